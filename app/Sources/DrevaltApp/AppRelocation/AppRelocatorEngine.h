#pragma once

#include <functional>

// Recovery of interrupted app moves and the vendor-reinstall monitor. The application shell's view of it.
class AppRelocatorEngine
{
public:
    virtual ~AppRelocatorEngine() = default;
    virtual void recoverPendingManifests(std::function<void()> done) = 0;
    virtual void reloadRegistry(std::function<void()> done) = 0;
    virtual void startVendorReinstallMonitor() = 0;
    virtual void stopVendorReinstallMonitor() = 0;
};
