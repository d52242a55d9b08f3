#pragma once

#include <functional>

// Cloud accounts, the combined cloud volume and the file-provider route: the application shell's
// view of them, over RemoteManager::shared(), CloudRoots::shared(), CloudMountManager::shared()
// and FileProviderRuzoda::shared(). Used on the main thread.
class CloudLaunch final
{
public:
    // RemoteManager.refresh(); `done` runs on the main thread when it has finished.
    void refreshRemotes(std::function<void()> done);
    void startIfEnabled(bool forceNFS);
    bool enabled() const;
    // The file-provider route, when it is preferred and the volume enabled. Returns at once.
    void enableAtLaunchIfPreferred();
    void disableForTerminate(std::function<void()> completion);
    void shutdownNow();

    // RemoteManager.refresh() and CloudRoots.refresh(), started and not awaited.
    void refreshRemoteManager();
    void refreshCloudRoots();
    // The same, `done` running on the main thread once the roots are published.
    void refreshCloudRoots(std::function<void()> done);

    // A remount repair is under way. A caller that wants one checks enabled() and this, sets
    // it and starts remountRepair(), which clears it when it ends, whatever the outcome.
    bool remounting() const;
    void setRemounting(bool remounting);
    void remountRepair();
};
