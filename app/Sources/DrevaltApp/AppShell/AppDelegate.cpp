#include "AppShell/AppDelegate.h"

#include <memory>
#include <signal.h>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocationStartup.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Foundation/AppVersion.h"
#include "Foundation/ServiceStartupModel.h"
#include "AppShell/Views/GateWindow.h"
#include "Foundation/Views/MakeWindow.h"
#include "Foundation/Views/RebuiltWindowContent.h"
#include "AppShell/Views/SplashWindow.h"
#include "Cloud/CloudLaunch.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/RemoteManager.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Diagnostics/TelemetryClient.h"
#include "Drives/DriveTransferModel.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/Launchctl.h"
#include "Foundation/Relauncher.h"
#include "Foundation/StateFiles.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "Notifications/NotificationCenterStore.h"
#include "Foundation/NotificationDrain.h"
#include "Notifications/StorageWarningMonitor.h"
#include "Platform/AppBus.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/HiddenWindowRelease.h"
#include "Platform/Views/ScreenColormap.h"
#include "Platform/Workspace.h"
#include "Foundation/PreferencesTab.h"
#include "Preferences/Views/PreferencesView.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/Views/DevicesTabView.h"
#include "RuzodaViews/Views/RuzodaActivityView.h"
#include "Service/Installer.h"
#include "Service/ServiceHealth.h"
#include "Service/StatusModel.h"
#include "Service/StatusModelReference.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/FreeSpaceResult.h"
#include "Transfers/SyncManager.h"
#include "Updates/AutoUpdater.h"
#include "Updates/DmgUpdateWatcher.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Service = ServiceStartupModel::Service;
using Status = ServiceStartupModel::Status;

namespace
{

constexpr auto kRestartCheckInterval = 1800s;
constexpr auto kRestartUptime = 86400s;
constexpr auto kChecklistPause = 250ms;
constexpr auto kTerminateFallback = 4s;
constexpr auto kUnloadWait = 5s;
constexpr auto kUnloadPoll = 50ms;

const QString kUIModeKey = u"UIMode"_s;

std::chrono::milliseconds scaled(std::chrono::milliseconds wait)
{
    return TestHooks::scaled(wait);
}

} // namespace

AppDelegate::AppDelegate(Neighbours neighbours, ServiceStartupModel *startup, QObject *parent)
    : QObject(parent)
    , m_neighbours(std::move(neighbours))
    , m_startup(startup ? *startup : ServiceStartupModel::shared())
    , m_model(new StatusModel(this))
    , m_background(new QThreadPool(this))
    , m_restartHelper([] { return Relauncher::relaunchWhenGone(); })
    , m_exit([] { QCoreApplication::exit(0); })
{
    // Before any command runs: each of them, and each the service script runs, finds the
    // bundle's tools.
    PlatformTools::putToolsOnPath();
    // Before the first window: screenshots of the X screen then read every window of ours.
    ScreenColormap::install();
    // Closed windows kept for their next show give back their native windows meanwhile.
    HiddenWindowRelease::install();
    // Accepted manifests' debug targets reach the opt-in debug capture.
    LocalDebugLogger::followManifests();
    // A drive transfer holds new folder moves while it runs.
    DriveTransferModel::holdFolderMovesWhileLive();
    // The service health's free-up-space and transfers rows read the shared engines.
    FreeSpaceResult::reportToServiceHealth();
    SyncManager::reportToServiceHealth();
    // The Remotes window's Devices tab is the bridge's devices view.
    DevicesTabView::fillRemotesWindows();
    // The bridge repairs this volume after link changes; it goes with the neighbours.
    if (m_neighbours.ruzoda)
        m_neighbours.ruzoda->setCloudVolume(m_neighbours.cloud.get());
    m_splashPresenter = [this](std::function<void()> completion) {
        SplashWindow::show(
            std::move(completion), [this] { requestTermination(); }, &m_startup);
    };
}

AppDelegate::~AppDelegate()
{
    m_background->waitForDone();
    if (m_neighbours.ruzoda)
        m_neighbours.ruzoda->setCloudVolume(nullptr);
    // The centre lives on; the stores it reads go with the neighbours.
    if (m_centreReadsNeighbours)
        NotificationCenterStore::shared().setInputs({});
    delete m_preferencesWindow.data();
    delete m_remotesWindow.data();
    delete m_ruzodaActivityWindow.data();
    delete m_updateRequiredWindow.data();
    delete m_legalAcceptanceWindow.data();
    delete m_fdaPromptWindow.data();
    delete m_wizardWindow.data();
    delete m_serviceStartWindow.data();
    delete m_popover;
}

void AppDelegate::connectOffloaderToRelocation()
{
    // An offloaded app is no longer relocated: its app-move manifest goes.
    AppOffloader::shared().setManifestDelete([](const QUuid &id) { AppManifestStore::shared().deleteManifest(id); });
    AppOffloader::shared().setCopyOwnership([](const QUuid &id, const QString &nvmePath) {
        return AppManifestStore::shared().copyOwnedElsewhere(id, nvmePath);
    });
    AppOffloader::shared().setRegistryReload([](std::function<void()> done) {
        RelocatedAppRegistry::shared().reload();
        done();
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    Installer &installer = *m_neighbours.installer;

    // 1. Interface mode: an existing choice stays.
    if (!UserDefaults::shared().contains(kUIModeKey)) {
        const bool configured = QFileInfo::exists(installer.homeVelmora() + u"/velmora.conf"_s);
        UserDefaults::shared().setValue(kUIModeKey, configured ? u"advanced"_s : u"simple"_s);
    }

    // 2. Crash telemetry; earlier reports are resent off the main thread.
    if (const std::optional<QString> folder = m_neighbours.installCrashReporter()) {
        m_background->start([resend = m_neighbours.resendPendingCrashReports, folder = *folder] { resend(folder); },
            QThread::LowPriority);
    }

    // 3. Cloud accounts, then the combined cloud volume.
    // The shared accounts' refresh can end after this delegate is gone.
    QTimer::singleShot(0, this, [this] {
        m_neighbours.cloud->refreshRemotes([self = QPointer(this)] {
            if (self)
                QTimer::singleShot(0, self, [self] { self->m_neighbours.cloud->startIfEnabled(false); });
        });
    });

    // 4. File-provider drive: decided now, brought up after launching.
    m_neighbours.cloud->enableAtLaunchIfPreferred();

    // 5. Restart check.
    m_launchTime.start();
    m_restartTimer = new QTimer(this);
    m_restartTimer->setInterval(scaled(kRestartCheckInterval));
    connect(m_restartTimer, &QTimer::timeout, this, [this] {
        checkUptime(std::chrono::milliseconds(m_launchTime.elapsed()));
    });
    m_restartTimer->start();

    // 6. Peer bridge: the daemon when devices are remembered, then sharing as it was at the last quit.
    m_neighbours.ruzoda->startIfPaired();
    m_neighbours.ruzoda->restoreSharingAtLaunch();

    // 7. Splash; the gate chain follows it.
    m_splashPresenter([self = QPointer(this)] {
        if (!self)
            return;
        QTimer::singleShot(0, self, [self] {
            Q_EMIT self->splashFinished();
            self->runStartupGates();
        });
    });
    // The launch event goes out on its own; nobody waits for it.
    QTimer::singleShot(0, this, [] {
        TelemetryClient::shared().sendEvent(u"app_launch"_s, { { { u"version"_s, AppVersion::currentAppVersion() } } });
    });

    // 8-16. Heartbeat, engagement feed, performance reporter, free-space result, low-disk
    // monitor, update-image watcher, interrupted app moves, vendor reinstalls, drive transfers.
    if (m_neighbours.startHeartbeat)
        m_neighbours.startHeartbeat();
    m_neighbours.engagement->start();
    m_neighbours.startPerfReporter();
    m_neighbours.freeSpace->reload();
    AppOffloader::shared().setFootprintRefresh(
        [freeSpace = m_neighbours.freeSpace] { freeSpace->refreshAppsFootprint(); });
    connectOffloaderToRelocation();
    StorageWarningMonitor::shared().startMonitoring();
    m_neighbours.dmgWatcher->start();
    QTimer::singleShot(0, this, [this] {
        m_neighbours.appRelocation->recoverPendingManifests(
            [this] { QTimer::singleShot(0, this, [this] { m_neighbours.appRelocation->reloadRegistry([] {}); }); });
    });
    m_neighbours.appRelocation->startVendorReinstallMonitor();
    // A job left by an earlier run is followed, reported or switched.
    DriveTransferModel::shared().refresh();

    // 17. App-wide notifications, for the life of the process.
    AppBus &bus = AppBus::shared();
    const auto notice = [this](const QString &severity) {
        return [this, severity](const BusNotification &note) {
            postNoticeFromUserInfo(note, severity);
        };
    };
    bus.observe(u"Velmora.VendorReinstallDetected"_s, this, notice(u"info"_s));
    bus.observe(u"Velmora.openRuzodaDevices"_s, this, [this](const BusNotification &) {
        openRemotesWindow(RemotesWindowView::CloudTab::Devices);
    });
    bus.observe(u"Velmora.openRuzodaActivity"_s, this, [this](const BusNotification &) { openRuzodaActivityWindow(); });
    // The check's re-create repair asks for a fresh read of the service's status.
    bus.observe(u"velmora.refresh-status"_s, this, [this](const BusNotification &) { m_model->refresh(); });
    bus.observe(u"Velmora.VendorReinstallNeedsEntitlementReview"_s, this, notice(u"warn"_s));
    bus.observe(u"Velmora.RelocatedAppDamaged"_s, this, notice(u"warn"_s));
    bus.observe(u"Velmora.RelocatedAppRestored"_s, this, notice(u"info"_s));

    // 18. Service health and the drive notices read the delegate's status model.
    statusModelReference() = m_model;
    ServiceHealth::setStatusModel(m_model);

    // 19. Start-up checklist.
    QTimer::singleShot(0, this, [this] { runChecklist(); });

    // 20. Service bring-up when the service script is installed.
    if (QFileInfo::exists(installer.homeVelmora() + u"/velmora.sh"_s))
        QTimer::singleShot(0, this, [this] { runServiceBringUp(); });
}

void AppDelegate::runChecklist()
{
    ServiceStartupModel &m = m_startup;
    const std::vector<std::function<void()>> reports = {
        [&m] { m.begin(Service::Config); },
        [&m] { m.set(Service::Config, Status::Ok); },
        [&m] { m.begin(Service::Telemetry); },
        [&m] { m.set(Service::Telemetry, Status::Ok); },
        [&m] { m.begin(Service::Nvme); },
        [&m] {
            // The drive the service manages, not only the default mount point.
            const QString drive = drivePath();
            if (Platform::isDrivePresent(drive))
                m.set(Service::Nvme, Status::Ok);
            else
                m.set(Service::Nvme, Status::Warn, u"Drive not connected"_s);
        },
        [&m] { m.begin(Service::WarningMonitor); },
        [&m] { m.set(Service::WarningMonitor, Status::Ok); },
        [&m] { m.begin(Service::Manifest); },
    };
    // Each report, then a pause, except after the last.
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [this, reports, step](std::size_t index) {
        reports[index]();
        if (index + 1 == reports.size()) {
            Q_EMIT checklistFinished();
            return;
        }
        QTimer::singleShot(scaled(kChecklistPause), this, [step, index] { (*step)(index + 1); });
    };
    (*step)(0);
}

void AppDelegate::runServiceBringUp()
{
    m_neighbours.installer->upgradeInstalledScripts([this](const QStringList &replaced) {
        if (!replaced.isEmpty())
            SystemLog::write(
                u"Velmora: upgraded %1 script(s) pre-splash: %2"_s.arg(replaced.size()).arg(replaced.join(u", "_s)));
        m_neighbours.installer->migrateLaunchAgentIfNeeded([this](bool migrated) { finishBringUp(migrated); });
    });
}

void AppDelegate::finishBringUp(bool migrated)
{
    m_startup.begin(Service::Daemon);
    launchctlReload(launchAgentPlistPath(), this, [this, migrated](const ProcessResult &load) {
        if (load.status != 0) {
            SystemLog::write(
                u"Velmora: pre-splash launchctl load returned %1: %2"_s.arg(load.status).arg(load.output.trimmed()));
            m_startup.set(Service::Daemon, Status::Warn, u"load rc=%1; SelfHealAudit will retry"_s.arg(load.status));
            Q_EMIT bringUpFinished();
            return;
        }
        kickstart(migrated);
    });
}

void AppDelegate::kickstart(bool migrated)
{
    launchctlKickstart(m_neighbours.installer->serviceLabel(), this, [this, migrated](const ProcessResult &kick) {
        // Loaded by this process either way: quitting unloads it.
        m_daemonLifecycleOwned = true;
        if (kick.status != 0) {
            SystemLog::write(u"Velmora: pre-splash launchctl kickstart returned %1: %2"_s.arg(kick.status)
                                 .arg(kick.output.trimmed()));
            m_startup.set(
                Service::Daemon, Status::Warn, u"loaded; kickstart rc=%1, SelfHealAudit will retry"_s.arg(kick.status));
        } else {
            SystemLog::write(u"Velmora: daemon loaded + kickstarted pre-splash (app-centric lifecycle)"_s);
            m_startup.set(Service::Daemon, Status::Ok, migrated ? u"migrated + started"_s : u"started"_s);
        }
        Q_EMIT bringUpFinished();
    });
}

void AppDelegate::checkUptime(std::chrono::milliseconds uptime)
{
    if (uptime < scaled(kRestartUptime) || m_neighbours.smartCare->isBusy())
        return;
    gracefulRestart(u"24h uptime"_s);
}

void AppDelegate::gracefulRestart(const QString &reason)
{
    SystemLog::write(u"Velmora: graceful auto-restart (%1)"_s.arg(reason));
    // A helper that cannot start is ignored: the application still quits.
    m_restartHelper();
    requestTermination();
}

void AppDelegate::requestTermination()
{
    if (m_terminating)
        return;
    m_terminating = true;
    QTimer::singleShot(scaled(kTerminateFallback), this, &AppDelegate::replyTerminate);
    // The teardown may complete on any thread; the reply is only touched on the main thread.
    m_neighbours.cloud->disableForTerminate(
        [this] { QMetaObject::invokeMethod(this, &AppDelegate::replyTerminate, Qt::QueuedConnection); });
}

void AppDelegate::replyTerminate()
{
    if (m_replied)
        return;
    m_replied = true;
    applicationWillTerminate();
    m_exit();
}

void AppDelegate::applicationWillTerminate()
{
    StorageWarningMonitor::shared().stopMonitoring();
    m_neighbours.cloud->shutdownNow();
    m_neighbours.ruzoda->stop();
    m_neighbours.appRelocation->stopVendorReinstallMonitor();
    // The update transfer goes on from here at the next launch.
    m_neighbours.autoUpdater->stopBackgroundDownloads();
    // Deferred saves would otherwise be lost with the process.
    if (m_neighbours.flushStores)
        m_neighbours.flushStores();
    if (m_daemonLifecycleOwned)
        unloadOwnedAgent();
}

void AppDelegate::unloadOwnedAgent()
{
    // Detached, so a launchctl that hangs is left running rather than killed with us.
    QProcess unload;
    unload.setProgram(PlatformTools::path(Tool::Launchctl));
    unload.setArguments({ u"unload"_s, launchAgentPlistPath() });
    unload.setStandardOutputFile(QProcess::nullDevice());
    unload.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!unload.startDetached(&pid)) {
        SystemLog::write(u"Velmora: launchctl unload spawn failed: "_s + unload.errorString());
        return;
    }
    QElapsedTimer waited;
    waited.start();
    const qint64 limit = scaled(kUnloadWait).count();
    bool running = ::kill(static_cast<pid_t>(pid), 0) == 0;
    while (running && waited.elapsed() < limit) {
        std::this_thread::sleep_for(kUnloadPoll);
        running = ::kill(static_cast<pid_t>(pid), 0) == 0;
    }
    SystemLog::write(running ? u"Velmora: launchctl unload did not return within 5 s; leaving for OS to reap"_s
                             : u"Velmora: daemon LaunchAgent unloaded (app-centric lifecycle)"_s);
}

void AppDelegate::postNoticeFromUserInfo(const BusNotification &notification, const QString &severity)
{
    const QVariant title = notification.userInfo.value(u"title"_s);
    const QVariant body = notification.userInfo.value(u"body"_s);
    const QVariant thread = notification.userInfo.value(u"threadID"_s);
    const auto isText = [](const QVariant &v) {
        return v.typeId() == QMetaType::QString;
    };
    if (!isText(title) || !isText(body) || !isText(thread))
        return;
    NotificationPayload payload;
    payload.thread = thread.toString();
    payload.severity = severity;
    NotificationDrain::shared().deliver(title.toString(), body.toString(), payload);
}

void AppDelegate::bringForward(QWidget *window)
{
    // A minimized window comes back: asking for it again (a tray click, another launch) is the
    // user's way back to it, and an accessory's windows have no taskbar entry to click.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::openPreferences(const std::optional<QString> &tab)
{
    if (tab) {
        if (const std::optional<PreferencesTab> landing = PreferencesTabs::fromRawValue(*tab))
            PreferencesView::setPendingLandingTab(landing);
    }
    if (!m_preferencesWindow) {
        PreferencesView::Stores stores = PreferencesView::Stores::shared();
        stores.appsHotKey = m_neighbours.appsHotKey;
        stores.rules.generatedRules = m_neighbours.generatedRules;
        stores.rules.coordinator = m_neighbours.cleanupCoordinator;
        stores.curtain = m_neighbours.junkCurtain;
        stores.junkSwitches = m_neighbours.junkSwitches.get();
        stores.cleanup = m_neighbours.cleanupCoordinator;
        auto *view = new PreferencesView(stores);
        // The window grows to what its content asks for.
        m_preferencesWindow =
            makeWindow(u"Velmora — Settings"_s, QSize(560, 440).expandedTo(view->sizeHint()), false, view);
        watchClose(m_preferencesWindow);
    }
    // Settings need the keyboard: the application shows itself like a regular one.
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
    bringForward(m_preferencesWindow);
    if (tab) {
        // An already open settings window switches to the tab.
        QTimer::singleShot(0, this, [tab = *tab] {
            AppBus::shared().post(u"Velmora.preferences.landOn"_s, {}, { { u"tab"_s, tab } });
        });
    }
}

void AppDelegate::openPreferences(const QString &tab)
{
    openPreferences(std::optional<QString>(tab));
}

void AppDelegate::openRemotesWindow(std::optional<RemotesWindowView::CloudTab> tab)
{
    if (!m_remotesWindow) {
        const RemotesWindowView::Stores stores { &RemoteManager::shared(), &CloudMountManager::shared(),
            m_neighbours.ruzoda ? m_neighbours.ruzoda : &RuzodaManager::shared(), &Workspace::shared() };
        m_remotesWindow = makeWindow(WindowSpec { u"Velmora — Remotes & Accounts"_s, QSize(720, 500),
                                         WindowStyle::Standard, RemotesWindowView::kMinimumSize },
            new RemotesWindowView(tab, stores));
    }
    bringForward(m_remotesWindow);
}

void AppDelegate::openRuzodaActivityWindow()
{
    if (!m_ruzodaActivityWindow) {
        RuzodaManager &manager = m_neighbours.ruzoda ? *m_neighbours.ruzoda : RuzodaManager::shared();
        // What the user chose and the live series live in the state the window keeps, so the
        // view can go while the window is hidden and come back as it was.
        auto state = std::make_shared<RuzodaActivityState>(manager, RuzodaActivityState::Options {});
        m_ruzodaActivityWindow = makeWindow(u"Velmora — Ruzoda Activity"_s, QSize(860, 680), true, nullptr);
        RebuiltWindowContent::install(m_ruzodaActivityWindow, [state] { return new RuzodaActivityView(*state); });
    }
    bringForward(m_ruzodaActivityWindow);
}

void AppDelegate::closeJunkLightbox()
{
    if (m_tools.junkLightbox)
        m_tools.junkLightbox->hide();
    JunkCurtainSelection::shared().setFocusID(std::nullopt);
    m_neighbours.junkCurtain->setHeldOpen(false);
    m_neighbours.junkCurtain->scheduleHide();
}

bool AppDelegate::daemonLifecycleOwned() const
{
    return m_daemonLifecycleOwned;
}

QString AppDelegate::launchAgentPlistPath() const
{
    return m_neighbours.installer->launchAgentsDir() + u'/' + m_neighbours.installer->serviceLabel() + u".plist"_s;
}

QWidget *AppDelegate::preferencesWindow() const
{
    return m_preferencesWindow;
}

QWidget *AppDelegate::remotesWindow() const
{
    return m_remotesWindow;
}

QWidget *AppDelegate::ruzodaActivityWindow() const
{
    return m_ruzodaActivityWindow;
}

void AppDelegate::setSplashPresenter(SplashPresenter presenter)
{
    m_splashPresenter = std::move(presenter);
}

void AppDelegate::setRestartHelper(std::function<bool()> helper)
{
    m_restartHelper = std::move(helper);
}

void AppDelegate::setExit(std::function<void()> exit)
{
    m_exit = std::move(exit);
}
