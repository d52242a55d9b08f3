#pragma once

#include "Ruzoda/RuzodaManager.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class RuzodaManagerFake final : public RuzodaManager
{
public:
    void start() override;
    void stop() override;
};
