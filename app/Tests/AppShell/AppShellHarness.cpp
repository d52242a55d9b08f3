/*
 * Builds an application delegate inside the test process from the current set of neighbours,
 * replacing some with instances the harness owns and wrapping others so that their calls leave a
 * mark in a call log. The neighbours and the harness's public fields point to the same objects, so
 * a test can reach what the delegate works with. The manifest, the cleanup time and the discovery
 * hook are read through lambdas at call time, so a test may change them after construction. The
 * delegate receives the finished set last and is destroyed first. The free functions prepare a
 * home with scripts, plist and status file, or open the settings window with a real pointer.
 */
#include "AppShell/AppShellHarness.h"

#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "Charts/SnapshotWriter.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "Cloud/CloudLaunch.h"
#include "CollabSync/CollabGates.h"
#include "CollabSync/ConflictLogStore.h"
#include "Drives/NVMeMountNotifier.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Junk/ClipboardCapture.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkFeatureGate.h"
#include "Junk/JunkFeatureSwitches.h"
#include "Junk/JunkHotKeys.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/Views/CurtainPanelWindow.h"
#include "Notifications/StorageWarningMonitor.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/PlatformPaths.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/TrayPresence.h"
#include "Ruzoda/RuzodaManager.h"
#include "Service/SelfHealAudit.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/FreeSpaceResult.h"
#include "Support/EngagementFeeds.h"
#include "Support/ManualCareClock.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Updates/AutoUpdater.h"
#include "Updates/DmgUpdateWatcher.h"

using namespace Qt::StringLiterals;

AppShellHarness::AppShellHarness()
{
    // The desktop has a tray, as the tests of other things assume: where none runs yet, the
    // icon waits for one to appear. The tests of a desktop without one set the real probe.
    TrayPresence::setProbe([] {
        // Only None is replaced; a kind found on the real desktop passes through unchanged.
        const TrayPresence::Kind kind = TrayPresence::probe();
        return kind == TrayPresence::Kind::None ? TrayPresence::Kind::Embedded : kind;
    });
    // The startup disk is the machine's, not the test's: the warning monitor starts in the state
    // the disk is in now, so a nearly full disk under the tests posts no notice of its own.
    if (const auto measured = VolumeMeasurement::measure(u"/"_s)) {
        // Classified with the monitor's own thresholds and stored under its own key before the
        // delegate is built. If the measurement fails, the stored state is left as it was.
        StorageWarningMonitor &monitor = StorageWarningMonitor::shared();
        const auto state = StorageWarningMonitor::classify(*measured, monitor.readThresholds());
        UserDefaults::shared().setValue(
            QString::fromUtf16(StorageWarningMonitor::kStateKey), StorageWarningMonitor::rawValue(state));
    }
    // A local set that is altered step by step and moved into the delegate at the end. The raw
    // pointers taken from it stay valid after that move, because moving a smart pointer leaves its
    // object where it is.
    Neighbours neighbours = Neighbours::current();
    cloud = neighbours.cloud.get();
    freeSpace = neighbours.freeSpace;
    appRelocation = neighbours.appRelocation.get();
    EngagementStore::Options feed;
    feed.baseURL = [] {
        return TestHooks::serviceAddress(u"serviceBaseURL"_s).value_or(QUrl(u"http://127.0.0.1:1"_s));
    };
    feed.resourcesPath = QDir::homePath();
    m_engagement = std::make_unique<EngagementStore>(feed);
    awaitCacheLoaded(*m_engagement);
    neighbours.engagement = m_engagement.get();
    engagement = m_engagement.get();
    autoUpdater = neighbours.autoUpdater.get();
    dmgWatcher = neighbours.dmgWatcher.get();
    m_generatedRules = std::make_unique<GeneratedRulesStore>(GeneratedRulesStore::standardUrl());
    neighbours.generatedRules = m_generatedRules.get();
    generatedRules = m_generatedRules.get();
    // A real coordinator whose runs go to a jobs store of its own, not the shared one the menus read.
    BackgroundJobsStore::Options jobs = BackgroundJobsStore::Options::standard();
    // The suffix keeps both files apart from those at the standard paths, so cleanup runs in a
    // test cannot mix with the jobs recorded there.
    jobs.jobsPath += u".cleanup-harness"_s;
    jobs.issuesPath += u".cleanup-harness"_s;
    jobs.loadAtStart = false;
    m_cleanupJobs = std::make_unique<BackgroundJobsStore>(jobs);
    CleanupCoordinator::Options cleanup;
    // Reads the field on each call, so a test moves the coordinator's time by assigning
    // cleanupNow.
    cleanup.clock = [this] { return cleanupNow; };
    cleanup.store = m_generatedRules.get();
    cleanup.jobs = m_cleanupJobs.get();
    cleanup.discover = [this] {
        NeighbourCallLog::record(u"CleanupDiscovery.discoverSources()"_s);
        // Without a hook from the test, discovery gives a future that is already finished and
        // holds an empty list, so nothing is found and nobody has to wait.
        return cleanupDiscovery ? cleanupDiscovery() : QtFuture::makeReadyFuture(QList<CleanupSource>());
    };
    m_cleanupCoordinator = std::make_unique<CleanupCoordinator>(std::move(cleanup));
    neighbours.cleanupCoordinator = m_cleanupCoordinator.get();
    cleanupCoordinator = m_cleanupCoordinator.get();
    m_conflictLog = std::make_unique<ConflictLogStore>(ConflictLogStore::standardUrl());
    neighbours.conflictLog = m_conflictLog.get();
    conflictLog = m_conflictLog.get();
    simpleHome = neighbours.simpleHome;
    // The process's one audit, as a fresh launch has it.
    selfHealAudit = neighbours.selfHealAudit;
    // The audit outlives a single harness, so the state left by an earlier test in this process
    // would otherwise carry over.
    selfHealAudit->resetForTesting();
    // Registered on the test's own display; what the build did before each registration shows.
    m_appsHotKey = std::make_unique<GlobalHotKey>();
    // The recorded text shows what was set at that moment: "GlobalHotKey.reregister() trigger
    // handler" means both were there, and a missing word means that part was not. The captured raw
    // pointer cannot outlive its key, because the connection ends with the sender.
    QObject::connect(m_appsHotKey.get(), &GlobalHotKey::reregistered, [key = m_appsHotKey.get()] {
        NeighbourCallLog::record(u"GlobalHotKey.reregister()"_s + (key->hasTrigger() ? u" trigger"_s : u""_s)
            + (key->hasHandler() ? u" handler"_s : u""_s));
    });
    neighbours.appsHotKey = m_appsHotKey.get();
    appsHotKey = m_appsHotKey.get();
    // Curtain and controller get the same gate, so they judge by the same rule. It combines the
    // manifest's flag with the local setting and looks both up when asked.
    const auto junkGate = [this] {
        return junkInEffect([this] { return manifestJunkFlag(manifest); }, [] { return junkEnabledLocally(); });
    };
    m_junkHotKeys = std::make_unique<JunkHotKeys>();
    junkHotKeys = m_junkHotKeys.get();
    JunkCurtain::Services curtain = standardCurtainServices();
    curtain.gate = junkGate;
    // Curtain and controller need each other, and the controller does not exist yet at this point.
    // The lambdas look up junkController when they run, so neither may be called before that field
    // is assigned further down.
    curtain.openWindow = [this] { junkController->openWindow(); };
    curtain.openLightbox = [this](const QUuid &id) { junkController->openLightbox(id); };
    curtain.logPath = QDir::homePath() + u"/.velmora/state/junk-curtain-debug.log"_s;
    m_junkCurtain = std::make_unique<JunkCurtain>(curtain);
    m_junkCurtain->setPanelMaker([curtain = m_junkCurtain.get()] { return makeCurtainPanelWindow(*curtain); });
    junkCurtain = m_junkCurtain.get();
    JunkController::Services controller;
    controller.watcher = &JunkClipboardWatcher::shared();
    controller.capture = &ClipboardCapture::shared();
    controller.hotKeys = junkHotKeys;
    controller.curtain = junkCurtain;
    controller.store = &JunkStore::shared();
    controller.gate = junkGate;
    m_junkController = std::make_unique<JunkController>(controller);
    junkController = m_junkController.get();
    neighbours.junkCurtain = junkCurtain;
    neighbours.junkController = junkController;
    // The manifest each test publishes, not the shared fetcher's.
    neighbours.junkSwitches = std::make_unique<JunkFeatureSwitches>([this] { return manifest; });
    neighbours.collabSync = std::make_unique<CollabSyncFeatureGate>([this] { return manifest; });
    // A real bridge manager over the test home; its gate reads the manifest each test publishes.
    RuzodaManager::Options bridge;
    bridge.manifest = [this] {
        return manifest;
    };
    m_ruzoda = std::make_unique<RuzodaManager>(bridge);
    neighbours.ruzoda = m_ruzoda.get();
    ruzoda = m_ruzoda.get();
    // The real history writer; its start marked in the call log so its place in the build shows.
    m_snapshotWriter = std::make_unique<SnapshotWriter>();
    // Connected before the delegate exists, as a start made earlier than the connection would go
    // unrecorded.
    QObject::connect(m_snapshotWriter.get(), &SnapshotWriter::started,
        [] { NeighbourCallLog::record(u"SnapshotWriter.start()"_s); });
    neighbours.snapshotWriter = m_snapshotWriter.get();
    m_mountNotifier = std::make_unique<NVMeMountNotifier>();
    QObject::connect(m_mountNotifier.get(), &NVMeMountNotifier::started, [] {
        NeighbourCallLog::record(u"NVMeMountNotifier.start(handleDidMount:, handleDidUnmount:)"_s);
    });
    neighbours.mountNotifier = m_mountNotifier.get();
    m_careClock = std::make_unique<ManualCareClock>();
    careClock = m_careClock.get();
    SmartCareRunner::Services care;
    care.clock = careClock;
    // The same writer the neighbours hold, so care runs and the delegate share one instance.
    care.snapshotWriter = m_snapshotWriter.get();
    m_smartCare = std::make_unique<SmartCareRunner>(care);
    smartCare = m_smartCare.get();
    neighbours.smartCare = smartCare;
    // The real crash reporter and performance reporter, each call marked in the call log.
    neighbours.installCrashReporter = [install = std::move(neighbours.installCrashReporter)] {
        NeighbourCallLog::record(u"installCrashReporter()"_s);
        return install();
    };
    neighbours.resendPendingCrashReports = [resend = std::move(neighbours.resendPendingCrashReports)](
                                               const QString &folder) {
        NeighbourCallLog::record(u"resendPendingCrashReports(in: "_s + folder + u')');
        resend(folder);
    };
    perfReporter = neighbours.perfReporter.get();
    neighbours.startPerfReporter = [start = std::move(neighbours.startPerfReporter)] {
        NeighbourCallLog::record(u"PerfReporter.start()"_s);
        start();
    };
    // The heartbeat is not started here (it would post to the service); its place in the order shows.
    neighbours.startHeartbeat = [] { NeighbourCallLog::record(u"HeartbeatManager.start()"_s); };
    // The real flush, marked in the call log so its place in the quit path shows.
    neighbours.flushStores = [flush = std::move(neighbours.flushStores)] {
        NeighbourCallLog::record(u"flushRecordStoresNow()"_s);
        flush();
    };
    // The local set must not be used after this move, which is why the pointers and wrappers are
    // all taken from it above.
    m_delegate = std::make_unique<AppDelegate>(std::move(neighbours), &model);
    // Counts exit requests, so that the quit path can run to its end without ending the test
    // process.
    m_delegate->setExit([this] { ++exits; });
    // The completion is dropped without being called, so whatever the delegate hangs on the end of
    // the splash does not run by itself.
    m_delegate->setSplashPresenter(
        [](std::function<void()>) { NeighbourCallLog::record(u"SplashWindow.show(completion:)"_s); });
    // Reports success without launching anything; restarts holds the number of requests.
    m_delegate->setRestartHelper([this] {
        ++restarts;
        return true;
    });
}

AppShellHarness::~AppShellHarness()
{
    // Goes first, while the stores, curtain and controller it has raw pointers to are still alive.
    // The explicit reset makes this independent of the order in which the members are declared.
    m_delegate.reset();
    TrayPresence::setProbe({});
    // The shared watcher the harness's controller started.
    JunkClipboardWatcher::shared().stop();
}

AppDelegate &AppShellHarness::delegate() const
{
    return *m_delegate;
}

// The job's shell writes its own pid and then exec turns that same process into sleep, so the
// number in the file remains the job's. Left alone, the job ends after 300 seconds. Escaping keeps
// an ampersand or angle bracket in a path from breaking the XML, and passing both values in one
// arg() call keeps a "%2" inside the label from being taken for a placeholder.
QString agentPlist(const QString &label, const QString &pidFile)
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>Label</key><string>%1</string>\n"
           "  <key>ProgramArguments</key>\n  <array>\n    <string>/bin/sh</string>\n    <string>-c</string>\n"
           "    <string>echo $$ &gt; \"$PID_FILE\"; exec sleep 300</string>\n  </array>\n"
           "  <key>EnvironmentVariables</key>\n  <dict><key>PID_FILE</key><string>%2</string></dict>\n"
           "</dict>\n</plist>\n"_s.arg(label.toHtmlEscaped(), pidFile.toHtmlEscaped());
}

void writeFile(const QString &path, const QByteArray &data)
{
    // QFile does not create missing directories, so the parents have to exist before open(). An
    // existing file is truncated and replaced.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

QPushButton *shownButton(QWidget *in, const QString &text)
{
    // Searches children at every depth. isVisible() is also false beneath a hidden parent, so a
    // button with the same text on a page not shown is passed over.
    for (QPushButton *button : in->findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

// Goes the way a user would, through the menu and a real click. Returns null as soon as a step
// fails: menu not exposed, entry absent, pointer not moved or clicked, or window not up within the
// timeout.
QWidget *openSettingsFromStatusMenu(AppDelegate &app, int timeoutMs)
{
    QMenu *menu = app.statusMenu();
    // popup() returns at once, where exec() would block here until the menu closed and leave no
    // chance to click.
    menu->popup(QGuiApplication::primaryScreen()->availableGeometry().center());
    if (!QTest::qWaitForWindowExposed(menu))
        return nullptr;
    QAction *settings = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Settings…"_s)
            settings = action;
    }
    if (!settings || !RealPointer::moveTo(*menu, menu->actionGeometry(settings).center()) || !RealPointer::click())
        return nullptr;
    QWidget *window = nullptr;
    const auto shown = [&] {
        // The application opens the window itself and hands back no pointer, so it is recognised
        // by its title among the visible top-level widgets.
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (candidate->isVisible() && candidate->windowTitle() == u"Velmora — Settings"_s)
                window = candidate;
        }
        return window != nullptr;
    };
    // The order matters: the first wait sets window, and only its success lets the second one use
    // the pointer, which is null until then.
    return QTest::qWaitFor(shown, timeoutMs) && QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

void AppShellHarness::setCollabSync(bool on)
{
    // Starts from an empty manifest if the test has published none; otherwise just this one flag
    // changes and the others stay as they were.
    if (!manifest)
        manifest.emplace();
    manifest->behaviour.featureFlags[u"collab_sync"_s] = on;
}

void installBundledScripts(const QString &home)
{
    QDir().mkpath(home + u"/.velmora"_s);
    const QDir scripts(PlatformPaths::scriptsPath());
    for (const QString &name : scripts.entryList({ u"*.sh"_s }, QDir::Files)) {
        const QString installed = home + u"/.velmora/"_s + name;
        QFile::copy(scripts.filePath(name), installed);
        // copy() takes over the permissions of the source, so the owner's right to read, write and
        // run is set explicitly.
        QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// Leaves the home as if the service had been installed earlier, with a status that reports the
// drive as neither mounted nor marked. Nothing is started here: the returned path is where the job
// writes its pid once the agent is loaded.
QString installReturningUsersService(const QString &home)
{
    installBundledScripts(home);
    const QString pidFile = home + u"/job.pid"_s;
    writeFile(home + u"/Library/LaunchAgents/com.velmora.service.plist"_s,
        agentPlist(u"com.velmora.service"_s, pidFile).toUtf8());
    writeFile(home + u"/.velmora/state/status.json"_s, statusFile(home + u"/Volumes/NVMe"_s, false, false));
    return pidFile;
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only tests whether the process can be signalled. The check for
    // a positive pid matters because readPid() gives 0 for "no job yet", and kill(0, 0) would
    // address the caller's own process group and succeed.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

qint64 readPid(const QString &pidFile)
{
    QFile file(pidFile);
    // A missing file, an empty one and text that is no number all give 0, so callers can poll for
    // a value above 0. trimmed() removes the newline that echo adds.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Joins the JSON from pieces without escaping, so the drive's path must contain no quotes or
// backslashes. Only the path and the three flags vary: mounted true with markerOk false gives
// "mounted": true, "marker_ok": false, and the other values are fixed.
QByteArray statusFile(const QString &drive, bool mounted, bool markerOk, bool paused)
{
    const auto flag = [](bool value) { return value ? QByteArray("true") : QByteArray("false"); };
    return R"({"timestamp": "2026-01-02T03:04:05Z", "version": 1, "nvme_path": ")" + drive.toUtf8()
        + R"(", "mounted": )" + flag(mounted) + R"(, "marker_ok": )" + flag(markerOk)
        + R"(, "internal_free_gb": 100, "internal_total_gb": 500, "idle_secs": 0, "quiet_hours": false,
  "paused": )" + flag(paused)
        + R"(, "auto_enabled": false, "low_space_warn_gb": 0, "low_space_critical_gb": 0,
  "auto_relocate_hour": 3, "quiet_hours_blocked": "", "rule_count": 0, "app_cache_path_count": 0})";
}

// Sends all four addresses to port 1 on the loopback interface, where a connection is normally
// refused at once, so the code under test gets a quick network error and not a real server's
// answer.
void pointServicesAtClosedPort(ScopedEnvironment &environment)
{
    for (const char *name : { "VELMORA_TEST_URL_serviceBaseURL", "VELMORA_TEST_URL_serviceFallbackBaseURL",
             "VELMORA_TEST_URL_manifestV1URL", "VELMORA_TEST_URL_productSiteURL" })
        environment.set(name, u"http://127.0.0.1:1"_s);
}
