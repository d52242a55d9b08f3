#pragma once

#include "Space/ICloudOptimiser.h"

// Stands in until the subsystem is built: records each run in NeighbourCallLog and runs for
// as long as a test says.
class ICloudOptimiserFake final : public ICloudOptimiser
{
public:
    // The instance ICloudOptimiser::shared() hands out.
    static ICloudOptimiserFake &instance();

    void run(const QString &path) override;
    bool isRunning() const override;

    // A run in progress, as if its process were still working.
    bool running = false;
};
