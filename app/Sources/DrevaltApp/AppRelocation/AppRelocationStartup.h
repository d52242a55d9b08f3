#pragma once

#include <functional>
#include <optional>

#include <QDateTime>

// Recovery of interrupted app moves and the vendor-reinstall monitor. The application shell's view of it.
class AppRelocationStartup
{
public:
    virtual ~AppRelocationStartup() = default;
    virtual void recoverPendingManifests(std::function<void()> done) = 0;
    virtual void reloadRegistry(std::function<void()> done) = 0;
    virtual void startVendorReinstallMonitor() = 0;
    virtual void stopVendorReinstallMonitor() = 0;

    // Some job of the app relocator's pendingJobs is not done, cancelled or failed.
    virtual bool hasUnfinishedPendingJobs() const = 0;
    // `changed` runs on the main thread whenever pendingJobs is published; every observer is kept.
    virtual void observePendingJobs(std::function<void()> changed) = 0;
};

// The watch over relocated apps that their vendor reinstalls. Main thread.
class VendorReinstallMonitor
{
public:
    virtual ~VendorReinstallMonitor() = default;
    // How many relocated apps wait for the app to quit before their re-relocation.
    virtual int waitingOnQuitCount() const = 0;
    // How many updates wait for the user's approval of new privacy permissions.
    virtual int pendingEntitlementReviewCount() const = 0;
    // When the last sweep finished; none before the first.
    virtual std::optional<QDateTime> lastSweepAt() const = 0;

    static VendorReinstallMonitor &shared();
};
