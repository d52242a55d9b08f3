#pragma once

#include "CleanupRules/CleanupCoordinator.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class CleanupCoordinatorFake final : public CleanupCoordinator
{
public:
    void runIfDue(bool force, double minimumInterval) override;
};
