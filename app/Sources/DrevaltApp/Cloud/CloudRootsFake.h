#pragma once

#include "Cloud/CloudRoots.h"

// Stands in until the subsystem is built: publishes the roots a test sets (none otherwise)
// and records refresh() in NeighbourCallLog.
class CloudRootsFake final : public CloudRoots
{
public:
    // The instance CloudRoots::shared() hands out.
    static CloudRootsFake &instance();

    std::vector<CloudRoot> roots() const override;
    void refresh() override;

    std::vector<CloudRoot> publishedRoots;
};
