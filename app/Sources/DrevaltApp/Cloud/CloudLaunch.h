#pragma once

#include <functional>

// Cloud accounts, the combined cloud volume and the file-provider route. The application shell's view of it.
class CloudLaunch
{
public:
    virtual ~CloudLaunch() = default;
    virtual void refreshRemotes(std::function<void()> done) = 0;
    virtual void startIfEnabled(bool forceNFS) = 0;
    virtual bool enabled() const = 0;
    virtual void bringUpFileProvider() = 0;
    virtual void disableForTerminate(std::function<void()> completion) = 0;
    virtual void shutdownNow() = 0;

    // RemoteManager.refresh() and CloudRoots.refresh(), started and not awaited.
    virtual void refreshRemoteManager() = 0;
    virtual void refreshCloudRoots() = 0;
    // The same, `done` running on the main thread once the roots are published.
    virtual void refreshCloudRoots(std::function<void()> done) = 0;

    // A remount repair is under way. A caller that wants one checks enabled() and this, sets
    // it and starts remountRepair(), which clears it when it ends, whatever the outcome.
    virtual bool remounting() const = 0;
    virtual void setRemounting(bool remounting) = 0;
    virtual void remountRepair() = 0;
};
