#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include "AppShell/AppDelegate.h"
#include "Foundation/ServiceStartupModel.h"
#include "CleanupRules/CleanupSource.h"
#include "Updates/ManifestV2.h"

class QPushButton;
class QWidget;
class AppRelocationStartup;
class BackgroundJobsStore;
class CleanupCoordinator;
class CloudLaunch;
class ConflictLogStore;
class EngagementStore;
class GeneratedRulesStore;
class AutoUpdater;
class DmgUpdateWatcher;
class SimpleHomeModel;
class FreeSpaceResult;
class GlobalHotKey;
class JunkController;
class JunkCurtain;
class JunkHotKeys;
class PerfReporter;
class RuzodaManager;
class SelfHealAudit;
class SnapshotWriter;
class NVMeMountNotifier;
class ManualCareClock;
class SmartCareRunner;

// An application delegate over today's neighbours, with a checklist of its own, the restart
// helper and the final exit counted instead of run.
class AppShellHarness
{
public:
    AppShellHarness();
    ~AppShellHarness();
    AppShellHarness(const AppShellHarness &) = delete;
    AppShellHarness &operator=(const AppShellHarness &) = delete;

    AppDelegate &delegate() const;

    ServiceStartupModel model;
    // The real one, over the shared volume and file-provider route.
    CloudLaunch *cloud = nullptr;
    // A real care runner of the harness's own, its waits on a clock the test moves.
    SmartCareRunner *smartCare = nullptr;
    ManualCareClock *careClock = nullptr;
    FreeSpaceResult *freeSpace = nullptr;
    AppRelocationStartup *appRelocation = nullptr;
    // The stores the notification centre reads. The engagement store is the harness's own: it
    // asks the test's service address (a closed port when none is set) and ships no highlights.
    EngagementStore *engagement = nullptr;
    AutoUpdater *autoUpdater = nullptr;
    DmgUpdateWatcher *dmgWatcher = nullptr;
    // The real reporter the delegate starts.
    PerfReporter *perfReporter = nullptr;
    // A store of the test home's own, in place of the shared one.
    GeneratedRulesStore *generatedRules = nullptr;
    // A real coordinator over that store whose discovery marks its start in the call log
    // ("CleanupDiscovery.discoverSources()") and then runs cleanupDiscovery, finding nothing
    // when that is unset; its clock is cleanupNow.
    CleanupCoordinator *cleanupCoordinator = nullptr;
    std::function<QFuture<QList<CleanupSource>>()> cleanupDiscovery;
    QDateTime cleanupNow = QDateTime::currentDateTimeUtc();
    // A log of the test home's own, in place of the shared one.
    ConflictLogStore *conflictLog = nullptr;
    SimpleHomeModel *simpleHome = nullptr;
    SelfHealAudit *selfHealAudit = nullptr;
    // A real Apps hot key of the harness's own; each reregister() marked in the call log.
    GlobalHotKey *appsHotKey = nullptr;
    // A real curtain and Junk controller of the harness's own, gated by the manifest below and
    // the home's local switch, over Junk hot keys of its own on the test's display and the
    // shared watcher and store; the curtain's window is a real one on the test's screens.
    JunkCurtain *junkCurtain = nullptr;
    JunkController *junkController = nullptr;
    JunkHotKeys *junkHotKeys = nullptr;
    // The manifest the Junk switches see; the local switch is the home's own setting.
    std::optional<ManifestV2> manifest;
    // Turns the manifest's "collab_sync" flag on or off (a manifest is published if none was).
    void setCollabSync(bool on);
    RuzodaManager *ruzoda = nullptr;
    int exits = 0;
    int restarts = 0;

private:
    // The real history writer, one per harness so its timer ends with the test; it outlives
    // the delegate.
    std::unique_ptr<SnapshotWriter> m_snapshotWriter;
    std::unique_ptr<GlobalHotKey> m_appsHotKey;
    std::unique_ptr<JunkHotKeys> m_junkHotKeys;
    std::unique_ptr<JunkCurtain> m_junkCurtain;
    std::unique_ptr<JunkController> m_junkController;
    // The real drive notices, one per harness so its mount watcher ends with the test.
    std::unique_ptr<NVMeMountNotifier> m_mountNotifier;
    std::unique_ptr<GeneratedRulesStore> m_generatedRules;
    std::unique_ptr<ConflictLogStore> m_conflictLog;
    // The coordinator records its runs here, not in the shared store the menus read.
    std::unique_ptr<BackgroundJobsStore> m_cleanupJobs;
    std::unique_ptr<CleanupCoordinator> m_cleanupCoordinator;
    std::unique_ptr<ManualCareClock> m_careClock;
    std::unique_ptr<SmartCareRunner> m_smartCare;
    // Outlives the delegate, which stops it at termination.
    std::unique_ptr<RuzodaManager> m_ruzoda;
    std::unique_ptr<EngagementStore> m_engagement;
    std::unique_ptr<AppDelegate> m_delegate;
};

class ScopedEnvironment;

// Every address of the service at a closed port on this machine: nothing is reachable.
void pointServicesAtClosedPort(ScopedEnvironment &environment);

// The agent property list of label `label` whose job writes its pid to `pidFile` and waits.
QString agentPlist(const QString &label, const QString &pidFile);
void writeFile(const QString &path, const QByteArray &data);
// The button of `in` with that text that is on screen; null when none is.
QPushButton *shownButton(QWidget *in, const QString &text);
// Pops up the status menu of `app` and chooses "Settings…" in it with the X server's pointer;
// the settings window once it is on screen, null when it did not come within `timeoutMs`.
QWidget *openSettingsFromStatusMenu(AppDelegate &app, int timeoutMs);
// An installed service in `home`: every script of the bundle copied into .velmora unchanged,
// so the launch-time upgrade finds nothing to do.
void installBundledScripts(const QString &home);
// A returning user's service in `home`: the bundled scripts, its loaded-at-login agent (a job
// that writes its pid to the returned file and waits) and a status file for a drive that is
// not mounted.
QString installReturningUsersService(const QString &home);
bool processAlive(qint64 pid);
// A complete status file of the service for the drive at `drive`; the free-space thresholds
// are 0, so the measured internal disk never counts as low.
QByteArray statusFile(const QString &drive, bool mounted, bool markerOk, bool paused = false);
qint64 readPid(const QString &pidFile);
