#pragma once

#include <functional>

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
