#pragma once

#include "CleanupRules/CleanupCoordinator.h"

// Stands in until the subsystem is built: records each call in NeighbourCallLog.
class CleanupCoordinatorFake final : public CleanupCoordinator
{
public:
    void runIfDue(bool force, double minimumInterval) override;
};
