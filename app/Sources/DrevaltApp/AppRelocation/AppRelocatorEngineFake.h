#pragma once

#include <vector>

#include "AppRelocation/AppRelocatorEngine.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class AppRelocatorEngineFake final : public AppRelocatorEngine
{
public:
    void recoverPendingManifests(std::function<void()> done) override;
    void reloadRegistry(std::function<void()> done) override;
    void startVendorReinstallMonitor() override;
    void stopVendorReinstallMonitor() override;
    bool hasUnfinishedPendingJobs() const override;
    void observePendingJobs(std::function<void()> changed) override;

    void setUnfinishedPendingJobs(bool unfinished);

private:
    bool m_unfinished = false;
    std::vector<std::function<void()>> m_observers;
};
