#pragma once

#include "Space/FreeSpaceResult.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class FreeSpaceResultFake final : public FreeSpaceResult
{
public:
    void reload() override;
};
