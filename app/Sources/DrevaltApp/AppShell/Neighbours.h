#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

class AppRelocationStartup;
class AutoUpdater;
class CleanupCoordinator;
class CloudLaunch;
class CollabSyncFeature;
class ConflictLogStore;
class DmgUpdateWatcher;
class EngagementStore;
class FreeSpaceResult;
class GeneratedRulesStore;
class GlobalHotKey;
class Installer;
class JunkController;
class JunkCurtain;
class JunkSwitches;
class MeetingMonitor;
class NVMeMountNotifier;
class PerfReporter;
class RuzodaManager;
class SelfHealAudit;
class SimpleHomeModel;
class SmartCareRunner;
class SnapshotWriter;
class SyncManager;

// The services of other subsystems that the application delegate starts, stops and asks.
struct Neighbours {
    std::unique_ptr<CloudLaunch> cloud;
    // Not owned: the shared bridge manager.
    RuzodaManager *ruzoda = nullptr;
    // Not owned: the shared engagement store.
    EngagementStore *engagement = nullptr;
    // Not owned: the shared result, which the care routine reads too.
    FreeSpaceResult *freeSpace = nullptr;
    std::unique_ptr<DmgUpdateWatcher> dmgWatcher;
    std::unique_ptr<AppRelocationStartup> appRelocation;
    std::unique_ptr<Installer> installer;
    // Not owned: the shared curtain and the Junk controller that starts and stops it.
    JunkCurtain *junkCurtain = nullptr;
    JunkController *junkController = nullptr;
    // Not owned: the shared care runner.
    SmartCareRunner *smartCare = nullptr;
    // The gate chain and the main interface.
    std::unique_ptr<AutoUpdater> autoUpdater;
    // The process's shared instances.
    SelfHealAudit *selfHealAudit = nullptr;
    MeetingMonitor *meetingMonitor = nullptr;
    // Not owned: the shared coordinator.
    CleanupCoordinator *cleanupCoordinator = nullptr;
    // Not owned: the shared writer, which the care routine also drives.
    SnapshotWriter *snapshotWriter = nullptr;
    // Not owned: the shared drive notices.
    NVMeMountNotifier *mountNotifier = nullptr;
    // Not owned: the shared sync manager.
    SyncManager *syncManager = nullptr;
    // Not owned: the shared Apps hot key.
    GlobalHotKey *appsHotKey = nullptr;
    std::unique_ptr<JunkSwitches> junkSwitches;
    std::unique_ptr<CollabSyncFeature> collabSync;
    // Not owned: the shared rule store, read by the notification centre.
    GeneratedRulesStore *generatedRules = nullptr;
    // Not owned: the shared conflict log, read by the notification centre.
    ConflictLogStore *conflictLog = nullptr;
    // Not owned: the shared home model, read by the notification centre.
    SimpleHomeModel *simpleHome = nullptr;
    // Installs the crash handlers (main thread, once) and answers the pending-report folder.
    std::function<std::optional<QString>()> installCrashReporter;
    // Starts sending and deleting the reports an earlier crash left in the folder; lists it at once.
    std::function<void(const QString &folder)> resendPendingCrashReports;
    // The performance reporter, over this set's sync manager; started once by startPerfReporter.
    std::unique_ptr<PerfReporter> perfReporter;
    std::function<void()> startPerfReporter;
    // Starts the usage heartbeat (once; later calls do nothing).
    std::function<void()> startHeartbeat;
    // Writes the transfer-event and background-job stores' pending changes now and drains the scraps' worker.
    std::function<void()> flushStores;

    Neighbours();
    Neighbours(Neighbours &&) noexcept;
    Neighbours &operator=(Neighbours &&) noexcept;
    ~Neighbours();

    // What the application uses today: the real services where they exist, else fakes.
    static Neighbours current();
};
