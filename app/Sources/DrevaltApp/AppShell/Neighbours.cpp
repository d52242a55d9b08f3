/*
 * Assembles the set of services the application works with, mixing borrowed process-wide
 * instances, objects the set owns, and callable steps. The lambdas only store work: crash
 * handling, the performance reporter, the heartbeat and the flush run when the caller invokes
 * them. Some wiring between subsystems does happen during assembly, so the order of the statements
 * matters.
 */
#include "AppShell/Neighbours.h"

#include "AppRelocation/AppRelocationServices.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "Charts/SnapshotWriter.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/CloudLaunch.h"
#include "CollabSync/CollabGates.h"
#include "CollabSync/ConflictLogStore.h"
#include "Diagnostics/CrashReporter.h"
#include "Foundation/HeartbeatManager.h"
#include "Diagnostics/PerfReporter.h"
#include "Diagnostics/TelemetryClient.h"
#include "Drives/NVMeMountNotifier.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/RecordStores.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkFeatureSwitches.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Ruzoda/RuzodaManager.h"
#include "Service/Installer.h"
#include "Service/MeetingMonitor.h"
#include "Service/SelfHealAudit.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/FreeSpaceResult.h"
#include "Transfers/SyncManager.h"
#include "Updates/AutoUpdater.h"
#include "Updates/DmgUpdateWatcher.h"
#include "Updates/ManifestFetcherV2.h"

// The special members are defined here because the header only forward-declares the types held by
// unique_ptr, and destroying those pointers needs the complete types.
Neighbours::Neighbours() = default;
// A move empties the owning pointers of the source but merely copies its raw ones, so a moved-from
// set still points at the shared services.
Neighbours::Neighbours(Neighbours &&) noexcept = default;
Neighbours &Neighbours::operator=(Neighbours &&) noexcept = default;
Neighbours::~Neighbours() = default;

Neighbours Neighbours::current()
{
    Neighbours n;
    n.cloud = std::make_unique<CloudLaunch>();
    // Must be set before the next call, which passes this pointer on.
    n.ruzoda = &RuzodaManager::shared();
    // The combined volume lists the paired devices as members.
    CloudMountManager::shared().setPeerMounts(n.ruzoda);
    n.engagement = &EngagementStore::shared();
    n.freeSpace = &FreeSpaceResult::shared();
    // Stored through the base type AppRelocationStartup that the header names, so deletion goes
    // through that base and needs its virtual destructor. The junk switches and the collaboration
    // gate are held the same way.
    n.appRelocation = std::make_unique<AppRelocationServices>(AppRelocatorEngine::shared());
    TimeMachineManager::connectAppMoveBack(AppRelocatorEngine::shared());
    n.installer = std::make_unique<Installer>();
    n.junkCurtain = &JunkCurtain::shared();
    n.junkController = &JunkController::shared();
    n.smartCare = &SmartCareRunner::shared();
    // Must exist before the watcher below, whose constructor call dereferences it.
    n.autoUpdater = std::make_unique<AutoUpdater>();
    // A mounted image installs through the same updater the rest of the application watches.
    n.dmgWatcher = std::make_unique<DmgUpdateWatcher>(*n.autoUpdater);
    n.selfHealAudit = &SelfHealAudit::shared();
    n.meetingMonitor = &MeetingMonitor::shared();
    n.cleanupCoordinator = &CleanupCoordinator::shared();
    n.snapshotWriter = &SnapshotWriter::shared();
    n.mountNotifier = &NVMeMountNotifier::shared();
    n.syncManager = &SyncManager::shared();
    n.appsHotKey = &GlobalHotKey::shared();
    n.junkSwitches = std::make_unique<JunkFeatureSwitches>();
    n.collabSync = std::make_unique<CollabSyncFeatureGate>();
    n.generatedRules = &GeneratedRulesStore::shared();
    n.conflictLog = &ConflictLogStore::shared();
    n.simpleHome = &SimpleHomeModel::shared();
    n.installCrashReporter = [] {
        CrashReporter::install();
        // Made here, on the main thread, before the resend reaches it from a worker.
        TelemetryClient::shared();
        return CrashReporter::pendingFolder();
    };
    n.resendPendingCrashReports
        = [](const QString &folder) { CrashReporter::resendPendingReports(folder, TelemetryClient::shared()); };
    // Reads n.syncManager, so it has to stay below the line that sets it.
    n.perfReporter = std::make_unique<PerfReporter>(
        ManifestFetcherV2::shared(), TelemetryClient::shared(), n.syncManager, PerfReporter::Sources::system());
    // Captures the reporter's own address, not n: moving the set leaves the heap object where it
    // is, while a reference to the local n would dangle after the return. The function must not be
    // called once perfReporter has been reset or destroyed.
    n.startPerfReporter = [perf = n.perfReporter.get()] { perf->start(); };
    n.startHeartbeat = [] { HeartbeatManager::shared().start(); };
    n.flushStores = [] {
        flushRecordStoresNow();
        JunkStore::flushSharedNow();
    };
    return n;
}
