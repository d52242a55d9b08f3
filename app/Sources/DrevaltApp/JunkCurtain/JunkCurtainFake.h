#pragma once

#include "JunkCurtain/JunkCurtain.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class JunkCurtainFake final : public JunkCurtain
{
public:
    void clearFocus() override;
    void releaseHold() override;
};
