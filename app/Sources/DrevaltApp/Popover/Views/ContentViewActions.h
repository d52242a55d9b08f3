#pragma once

#include <functional>

#include <QString>

class AppRelocationStartup;
class AutoUpdater;
class BackgroundJobsStore;
class CloudLaunch;
class CloudRoots;
class FreeSpaceResult;
class JunkController;
class JunkSwitches;
class LocalDebugLogger;
class LoginItem;
class ManifestFetcherV2;
class RemoteManager;
class SyncManager;

// What the popover's content asks of the application, in the order the content is given them.
struct ContentViewActions {
    std::function<void()> openLog;
    std::function<void()> openRulesAndConfig;
    std::function<void()> openDriveInspector;
    std::function<void()> openHelp;
    std::function<void(const QString &title, const QString &name)> openLegalDocument;
    std::function<void()> chooseDrive;
    std::function<void()> transferToNewDrive;
    std::function<void()> backUpDrive;
    std::function<void()> openTransfers;
    std::function<void()> openCloudAccounts;
    std::function<void()> openSetupWizard;
    std::function<void()> openUninstaller;
    std::function<void()> openSettings;
    std::function<void()> switchToSimpleMode;
    std::function<void()> openStorageInspector;
    std::function<void()> openApps;
    std::function<void()> openTwoPane;
    std::function<void()> openCharts;
    std::function<void()> openJobInsights;
    std::function<void()> openFeedback;
    std::function<void()> openRestorePoints;
    std::function<void()> openVerifyConfiguration;
    std::function<void(double height)> reportContentHeight;
    std::function<void()> closePopover;
    std::function<void()> quit;
};

// The shared stores the popover observes besides the status model and the shared singletons
// (folder mover, Full Disk Access, fstab auditor, debug logger), owned by the application;
// any may be null, which reads as "nothing running, nothing to show".
struct ContentViewStores {
    // The free-space result, the free-space runner and the cloud-provider optimiser.
    FreeSpaceResult *freeSpace = nullptr;
    // RemoteManager and CloudRoots.
    CloudLaunch *cloud = nullptr;
    AppRelocationStartup *appRelocator = nullptr;
    SyncManager *syncManager = nullptr;
    JunkSwitches *junkSwitches = nullptr;
    // The Junk controller, whose window hook the Zozi Zore button calls.
    JunkController *junk = nullptr;
    // The application delegate's Local Snapshots window.
    std::function<void()> openLocalSnapshots;
    // What the More panel reads and drives; null stands for the shared one.
    LoginItem *loginItem = nullptr;
    ManifestFetcherV2 *manifestFetcher = nullptr;
    RemoteManager *remoteManager = nullptr;
    CloudRoots *cloudRoots = nullptr;
    BackgroundJobsStore *backgroundJobs = nullptr;
    AutoUpdater *autoUpdater = nullptr;
    // Log Push mode's capture and consent; null stands for the shared one.
    LocalDebugLogger *debugLogger = nullptr;
    // Whether the device bridge is enabled; unset reads as off.
    std::function<bool()> bridgeEnabled;
};
