#pragma once

#include <vector>

#include "AppRelocation/AppRelocationStartup.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class AppRelocationStartupFake final : public AppRelocationStartup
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

// Stands in until the subsystem is built: reports what a test sets.
class VendorReinstallMonitorFake final : public VendorReinstallMonitor
{
public:
    // The instance VendorReinstallMonitor::shared() hands out.
    static VendorReinstallMonitorFake &instance();

    int waitingOnQuitCount() const override;
    int pendingEntitlementReviewCount() const override;
    std::optional<QDateTime> lastSweepAt() const override;

    int waitingOnQuit = 0;
    int pendingEntitlementReview = 0;
    std::optional<QDateTime> lastSweep;
};
