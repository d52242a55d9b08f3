#pragma once

#include <vector>

#include "Space/FreeSpaceResult.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class FreeSpaceResultFake final : public FreeSpaceResult
{
public:
    // The instance FreeSpaceResult::shared() hands out.
    static FreeSpaceResultFake &instance();

    void reload() override;
    std::optional<FreeSpaceSummary> latest() const override;
    bool freeSpaceRunning() const override;
    bool cloudOptimiserRunning() const override;
    void observeRunning(std::function<void()> changed) override;
    void runFreeSpace() override;
    bool hasUnacknowledgedResult() const override;
    void refreshAppsFootprint() override;

    void setFreeSpaceRunning(bool running);
    void setCloudOptimiserRunning(bool running);

    // What reload() publishes as latest().
    std::optional<FreeSpaceSummary> summaryOnDisk;

private:
    std::optional<FreeSpaceSummary> m_latest;
    bool m_freeSpaceRunning = false;
    bool m_cloudOptimiserRunning = false;
    std::vector<std::function<void()>> m_observers;
};
