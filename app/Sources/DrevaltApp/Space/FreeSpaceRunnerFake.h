#pragma once

#include "Space/FreeSpaceRunner.h"

// Stands in until the subsystem is built: records each run in NeighbourCallLog and runs for as
// long as a test says.
class FreeSpaceRunnerFake final : public FreeSpaceRunner
{
public:
    // The instance FreeSpaceRunner::shared() hands out.
    static FreeSpaceRunnerFake &instance();

    bool isRunning() const override;
    void run() override;
    void setSuppressRestorePointImport(bool suppress) override;
    bool suppressRestorePointImport() const override;

    // A run in progress, as if its process were still working.
    bool running = false;

private:
    bool m_suppress = false;
};
