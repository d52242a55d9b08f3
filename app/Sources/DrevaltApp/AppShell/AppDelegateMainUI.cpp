// The main interface, built once after the gates: the tray icon with its badge and status
// dot, the popover, the subscriptions that keep the icon current and the interface's
// periodic work.

#include "AppShell/AppDelegate.h"

#include <cmath>

#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "AppCatalogue/AppDiscovery.h"
#include "AppRelocation/AppRelocationStartup.h"
#include "AppShell/GateViews.h"
#include "AppShell/StatusDotState.h"
#include "Charts/SnapshotWriter.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "Cloud/CloudLaunch.h"
#include "Diagnostics/Views/ShareExperienceWindowController.h"
#include "Drives/NVMeMountNotifier.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/FullDiskAccess.h"
#include "Junk/GlobalHotKey.h"
#include "JunkCurtain/JunkController.h"
#include "Notifications/NotificationCenterStore.h"
#include "Foundation/NotificationDrain.h"
#include "Platform/AppBus.h"
#include "Platform/TestHooks.h"
#include "Platform/UserNotifier.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Foundation/PreferencesTab.h"
#include "Relocation/LocalFolderMover.h"
#include "Ruzoda/RuzodaManager.h"
#include "Service/MeetingMonitor.h"
#include "Service/StatusModel.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "Space/FreeSpaceResult.h"
#include "Updates/ManifestFetcher.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// The dot changes phase on each tick, so a full cycle of bright and dim takes 1400 ms.
constexpr auto kBlinkInterval = 700ms;
constexpr auto kJunkFlash = 1600ms;
// Falls 100 ms after the flash has run out, so that isBusy already answers false when the timer
// calls updateBlink and the blink can stop.
constexpr auto kJunkFlashEnd = 1700ms;
constexpr auto kRefitDelay = 100ms;
constexpr auto kDiscoveryDelay = 3s;
constexpr double kCleanupInterval = 21600;
constexpr qreal kDimmedOpacity = 0.35;

const QString kRulesTab = PreferencesTabs::rawValue(PreferencesTab::Rules);

// The system's colours.
const QColor kGreen(0x34, 0xc7, 0x59);
const QColor kBlue(0x00, 0x7a, 0xff);
const QColor kOrange(0xff, 0x95, 0x00);
const QColor kYellow(0xff, 0xcc, 0x00);
const QColor kRed(0xff, 0x3b, 0x30);

// A missing severity is drawn like a warning. The switch has no default, so a compiler can point
// out a new enumerator; the last return covers a value outside the enumeration.
QColor severityColour(std::optional<NotifSeverity> severity)
{
    if (!severity)
        return kOrange;
    switch (*severity) {
    case NotifSeverity::Success:
        return kGreen;
    case NotifSeverity::Info:
        return kBlue;
    case NotifSeverity::Warning:
        return kOrange;
    case NotifSeverity::Critical:
        return kRed;
    }
    return kOrange;
}

// A value outside the enumeration falls back to red.
QColor dotColour(StatusDotLook::Colour colour)
{
    switch (colour) {
    case StatusDotLook::Colour::Green:
        return kGreen;
    case StatusDotLook::Colour::Orange:
        return kOrange;
    case StatusDotLook::Colour::Yellow:
        return kYellow;
    case StatusDotLook::Colour::Red:
        return kRed;
    }
    return kRed;
}

// Reads both conditions afresh and publishes them in their shared objects. The permission can be
// changed outside the application, so this runs when the interface is built, on each activation
// and when the popover opens. A change of the permission reaches the dot through isGrantedChanged.
void reprobe()
{
    FullDiskAccess::shared().setGranted(FullDiskAccess::probe());
    FstabAuditor::shared().setHasLegacyEntry(FstabAuditor::detectLegacyEntry());
}

} // namespace

void AppDelegate::setUpMainUI()
{
    // The status item doubles as the mark that the interface is built. The access prompt and the
    // wizard read it too, to tell a start-up step from a window opened later. It is made first
    // because the badge and dot refreshes return early without it.
    if (m_statusItem)
        return;
    const QPointer self(this);

    // 1. Status item.
    m_statusItem = new StatusItem(this);
    connect(m_statusItem, &StatusItem::toggleRequested, this, &AppDelegate::togglePopover);
    connect(m_statusItem, &StatusItem::menuRequested, this, &AppDelegate::showStatusMenu);
    m_statusItem->setMenuProvider([this] { return statusMenu(); });
    // A tray that appears later takes over from the taskbar entry.
    connect(m_statusItem, &StatusItem::trayAvailabilityChanged, this, [this] {
        if (m_noTrayNotice)
            m_noTrayNotice->close();
        applyDockPresence();
    });
    m_statusItem->show();

    // 2. Badge.
    NotificationCenterStore &centre = NotificationCenterStore::shared();
    centre.setInputs({ m_neighbours.engagement, m_neighbours.autoUpdater.get(),
        m_neighbours.generatedRules, m_neighbours.conflictLog, m_neighbours.simpleHome });
    // The centre is shared and does not belong to the delegate, so the flag remembers that it was
    // handed the neighbours' objects.
    m_centreReadsNeighbours = true;
    // The signal reports later changes only; the direct call after it shows what the centre
    // already holds.
    connect(&centre, &NotificationCenterStore::changed, this, &AppDelegate::refreshNotificationBadge);
    refreshNotificationBadge();

    // 3-4. The dot is part of the status item's image; the popover and its content.
    ContentViewStores stores;
    stores.freeSpace = m_neighbours.freeSpace;
    stores.cloud = m_neighbours.cloud.get();
    stores.appRelocator = m_neighbours.appRelocation.get();
    stores.syncManager = m_neighbours.syncManager;
    stores.junkSwitches = m_neighbours.junkSwitches.get();
    stores.junk = m_neighbours.junkController;
    stores.openLocalSnapshots = [self] {
        if (self)
            self->openLocalSnapshotsWindow();
    };
    stores.bridgeEnabled = [] { return RuzodaManager::shared().isRuzodaEnabled(); };
    stores.autoUpdater = m_neighbours.autoUpdater.get();
    m_popover = new PopoverWindow(GateViews::contentView(m_model, contentViewActions(), std::move(stores)));

    // 5. Subscriptions, each evaluated once now.
    connectMainUISources();
    // The sources are connected first, so no change is lost in between. Both calls are needed:
    // updateBlink redraws the dot only when blinking starts or stops, so with nothing running the
    // first drawing comes from refreshStatusDot.
    refreshStatusDot();
    updateBlink();

    // 6. Observers.
    observeMainUINotifications();

    // 7. Cleanup discovery.
    m_neighbours.cleanupCoordinator->runIfDue(false, kCleanupInterval);

    // 8. Status polling.
    m_model->startPolling();

    // 9. Refreshes, not awaited.
    QTimer::singleShot(0, this, [this] {
        // Runs on the next pass of the event loop, so building the interface does not wait for
        // these requests to be started.
        m_neighbours.cloud->refreshRemoteManager();
        m_neighbours.cloud->refreshCloudRoots();
        ManifestFetcher::shared().fetch();
    });

    // 10. Probes.
    reprobe();

    // 11. Notification drain; with no notification service the tray icon shows the notice.
    UserNotifier::shared().setActiveProbe([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    // The status item is tested on each notice, since the shared notifier keeps this callback and
    // may outlive the delegate.
    UserNotifier::shared().setFallback([self](const QString &title, const QString &body) {
        if (self && self->m_statusItem)
            self->m_statusItem->showMessage(title, body);
    });
    // Activated after the probe and the fallback are set, so notices drained now already find
    // both.
    NotificationDrain::shared().activate();

    // 12. Drive notices.
    if (!m_neighbours.mountNotifier->didStart())
        m_neighbours.mountNotifier->start();

    // 13-14. History writer, meeting monitor.
    m_neighbours.snapshotWriter->start();
    m_neighbours.meetingMonitor->start();

    // 15-17. Main menu, Dock presence and its preference.
    buildMainMenu();
    applyDockPresence();
    AppBus::shared().observe(
        u"Velmora.dockPreferenceChanged"_s, this, [this](const BusNotification &) { applyDockPresence(); });
    // Asked once, after the Dock presence is set. A tray that turns up later is handled by the
    // trayAvailabilityChanged connection above.
    if (!m_statusItem->trayAvailable())
        showWithoutTray();

    // 18. App discovery, a little later.
    QTimer::singleShot(TestHooks::scaled(kDiscoveryDelay), this,
        [] { AppDiscovery::warmCache(); });

    // 19. Apps hot key.
    GlobalHotKey &hotKey = *m_neighbours.appsHotKey;
    // The trigger is set before the handler is installed and the key registered, so the first
    // press already has something to call.
    hotKey.setTrigger([self] {
        if (self)
            self->appsHotKeyPressed();
    });
    // The handler is installed only if there is none; the registration is renewed in either case.
    if (!hotKey.hasHandler())
        hotKey.installHandler();
    hotKey.reregister();

    // 20. Junk.
    JunkController &junk = *m_neighbours.junkController;
    // Both openers are set before wire() connects the controller, so an item arriving at once can
    // already open its window.
    junk.setOpenWindow([self] {
        if (self)
            self->openJunkWindow();
    });
    // The identifier is passed on as upper-case text without braces:
    // {67c8770b-44f1-410a-ab9a-f9b5446f13ee} becomes 67C8770B-44F1-410A-AB9A-F9B5446F13EE.
    junk.setOpenLightbox([self](const QUuid &id) {
        if (self)
            self->openJunkLightbox(id.toString(QUuid::WithoutBraces).toUpper());
    });
    junk.wire();
}

void AppDelegate::connectMainUISources()
{
    const QPointer self(this);
    // Two kinds of source meet here. Service status, installation and permission change which dot
    // is shown, so they redraw it directly. Running work only decides whether it blinks, so it
    // goes through updateBlink.
    connect(m_model, &StatusModel::statusChanged, this, &AppDelegate::refreshStatusDot);
    connect(m_model, &StatusModel::serviceInstalledChanged, this, &AppDelegate::refreshStatusDot);
    connect(&FullDiskAccess::shared(), &FullDiskAccess::isGrantedChanged, this, &AppDelegate::refreshStatusDot);
    // This source takes a plain callback instead of a signal connection, so the guarded pointer
    // does what the context object does for connect.
    m_neighbours.freeSpace->observeRunning([self] {
        if (self)
            self->updateBlink();
    });
    connect(&LocalFolderMover::shared(), &LocalFolderMover::jobsChanged, this, &AppDelegate::updateBlink);
    m_neighbours.appRelocation->observePendingJobs([self] {
        if (self)
            self->updateBlink();
    });
    AppBus::shared().observe(u"JunkItemAdded"_s, this, [this](const BusNotification &) { flashForNewJunkItem(); });
}

void AppDelegate::observeMainUINotifications()
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Losing the focus needs no work; only coming back to the front does.
        if (state != Qt::ApplicationActive)
            return;
        reprobe();
        m_neighbours.engagement->refreshOnActivation();
    });
    AppBus &bus = AppBus::shared();
    // Adapts an opener without arguments to the bus, whose handlers receive a notification; its
    // content is dropped.
    const auto opener = [this](void (AppDelegate::*open)()) {
        return [this, open](const BusNotification &) { (this->*open)(); };
    };
    bus.observe(u"velmora.openJobInsights"_s, this, opener(&AppDelegate::openJobInsights));
    bus.observe(u"velmora.openAutoRules"_s, this, opener(&AppDelegate::openAutoRules));
    bus.observe(u"velmora.openCollabSync"_s, this, opener(&AppDelegate::openCollabSync));
    bus.observe(u"Velmora.surfaceForNudge"_s, this, [this](const BusNotification &) {
        // The window comes first, then the centre is revealed. Unlike the tray click, this asks
        // for a regular window.
        showSimpleWindow(SimpleTab::Home, true);
        NotificationCenterStore::shared().reveal();
    });
    bus.observe(u"velmora.openRulesEditor"_s, this, [this](const BusNotification &) { openPreferences(kRulesTab); });
}

ContentViewActions AppDelegate::contentViewActions()
{
    const QPointer self(this);
    // Wraps a member without arguments as an action that does nothing once the delegate is gone.
    // QPointer has no ->* operator, hence the plain pointer from data() after the test.
    const auto call = [self](void (AppDelegate::*member)()) {
        return [self, member] {
            if (self)
                (self.data()->*member)();
        };
    };
    // The flag is fixed when the action is made: true opens the window for a backup, false for a
    // transfer.
    const auto driveTransfer = [self](bool backup) {
        return [self, backup] {
            if (self)
                self->openDriveTransferWindow(backup ? TransferMode::Backup : TransferMode::Transfer);
        };
    };
    ContentViewActions a;
    a.openLog = call(&AppDelegate::openLogWindow);
    a.openRulesAndConfig = call(&AppDelegate::openRulesWindow);
    a.openDriveInspector = call(&AppDelegate::openInspectWindow);
    a.openHelp = call(&AppDelegate::openHelpWindow);
    a.openLegalDocument = [self](const QString &title, const QString &name) {
        if (self)
            self->openLegalDocument(title, name);
    };
    a.chooseDrive = call(&AppDelegate::openDriveSelector);
    a.transferToNewDrive = driveTransfer(false);
    a.backUpDrive = driveTransfer(true);
    a.openTransfers = call(&AppDelegate::openTransfersWindow);
    // Takes an argument, so call() cannot wrap it. Without a tab the choice is left to
    // openRemotesWindow.
    a.openCloudAccounts = [self] {
        if (self)
            self->openRemotesWindow(std::nullopt);
    };
    a.openSetupWizard = call(&AppDelegate::showSetupWizard);
    a.openUninstaller = call(&AppDelegate::openUninstallWizard);
    // Written out because openPreferences is overloaded; nullopt selects the version with an
    // optional tab.
    a.openSettings = [self] {
        if (self)
            self->openPreferences(std::nullopt);
    };
    a.switchToSimpleMode = call(&AppDelegate::switchToSimpleMode);
    a.openStorageInspector = call(&AppDelegate::openStorageInspector);
    a.openApps = call(&AppDelegate::openAppsWindow);
    a.openTwoPane = call(&AppDelegate::openTwoPaneWindow);
    a.openCharts = call(&AppDelegate::openChartsWindow);
    a.openJobInsights = call(&AppDelegate::openJobInsights);
    a.openFeedback = [] { ShareExperienceWindowController::show(); };
    a.openRestorePoints = call(&AppDelegate::openRestorePointsWindow);
    a.openVerifyConfiguration = call(&AppDelegate::openVerifyConfiguration);
    // Closes the sizing loop: the content reports its height, and fitPopover stores it and resizes
    // the window around it.
    a.reportContentHeight = [self](double height) {
        if (self)
            self->fitPopover(height);
    };
    a.closePopover = [self] {
        if (self && self->m_popover)
            self->m_popover->hide();
    };
    a.quit = call(&AppDelegate::requestTermination);
    return a;
}

void AppDelegate::togglePopover()
{
    // Simple mode has no popover: the click shows the Home tab, and a second click does not hide
    // it here.
    if (!isAdvancedMode()) {
        showSimpleWindow(SimpleTab::Home, false);
        return;
    }
    if (!m_popover)
        return;
    if (m_popover->isShown()) {
        m_popover->hide();
        return;
    }
    // Without a status item the anchor is an empty rectangle, and the popover has to choose its
    // place itself.
    const QRect anchor = m_statusItem ? m_statusItem->geometry() : QRect();
    const std::optional<QRect> area = m_popover->availableGeometry(anchor);
    // Computed anew on each opening, because the icon may have moved to a screen of another
    // height. fitPopover uses the stored value until the next opening.
    m_popoverMaxHeight = PopoverWindow::maximumHeight(area ? std::optional<double>(area->height()) : std::nullopt);
    // The stored height starts at 0, so the first opening takes the full maximum until the content
    // has reported. Later openings start at the last known height, limited by the maximum.
    const double height = m_lastPopoverContentHeight > 1
        ? PopoverWindow::fittedHeight(m_lastPopoverContentHeight, m_popoverMaxHeight)
        : m_popoverMaxHeight;
    m_popover->open(anchor, static_cast<int>(height));
    // The height is checked once more after the content has had time to lay itself out. If the
    // popover was closed meanwhile, fitPopover leaves the window alone.
    QTimer::singleShot(kRefitDelay, this, [this] {
        if (m_lastPopoverContentHeight > 1)
            fitPopover(m_lastPopoverContentHeight);
    });
    // Forgets the last loaded check, as after the wizard, before the deferred refresh. The
    // refreshes wait for the next pass so that the popover opens first.
    m_model->setLastServiceLoadedCheck(QDateTime());
    QTimer::singleShot(0, this, [this] {
        m_model->refresh();
        m_neighbours.cloud->refreshRemoteManager();
        m_neighbours.cloud->refreshCloudRoots();
    });
    reprobe();
}

void AppDelegate::fitPopover(double contentHeight)
{
    // NaN fails this test too.
    if (!(contentHeight > 1))
        return;
    // Kept even while the popover is hidden, so that the next opening starts at the right height.
    m_lastPopoverContentHeight = contentHeight;
    if (!m_popover || !m_popover->isShown())
        return;
    const double target = PopoverWindow::fittedHeight(contentHeight, m_popoverMaxHeight);
    // The tolerance of one pixel absorbs the truncation below. A target of 500.6 is set as 500;
    // the next report of the same height differs by only 0.6 and causes no resize, so reports and
    // resizes do not chase each other.
    if (std::abs(target - m_popover->height()) > 1)
        m_popover->setContentHeight(static_cast<int>(target));
}

void AppDelegate::refreshNotificationBadge()
{
    const NotificationCenterStore &centre = NotificationCenterStore::shared();
    const int count = centre.attentionCount();
    // The application's own badge is set even when there is no tray icon yet, and a count of 0 is
    // passed on as well.
    ActivationPolicy::shared().setBadgeCount(count);
    if (!m_statusItem)
        return;
    if (count > 0)
        m_statusItem->setBadge(StatusItem::Badge { StatusItem::badgeLabel(count), severityColour(centre.highestSeverity()) });
    else
        m_statusItem->setBadge(std::nullopt);
}

void AppDelegate::refreshStatusDot()
{
    if (!m_statusItem)
        return;
    const StatusDotState state
        = statusDotState(m_model->status(), m_model->serviceInstalled(), FullDiskAccess::shared().isGranted());
    // Work in progress can change the look of the same state, so the dot is computed from both. An
    // empty look removes it.
    const std::optional<StatusDotLook> look = statusDotLook(state, isBusy());
    if (!look) {
        m_statusItem->setDot(std::nullopt);
        return;
    }
    // Dimmed only in the off phase of a look that blinks. A steady look stays at full opacity
    // whatever m_blinkOn says.
    const qreal opacity = look->blinking && !m_blinkOn ? kDimmedOpacity : 1.0;
    m_statusItem->setDot(StatusItem::Dot { dotColour(look->colour), opacity });
}

bool AppDelegate::isBusy() const
{
    // The steady clock keeps the flash's length independent of changes to the system time. A
    // deadline that has passed is simply ignored, so nobody has to reset it.
    if (m_junkFlashUntil && *m_junkFlashUntil > std::chrono::steady_clock::now())
        return true;
    if (m_neighbours.freeSpace->freeSpaceRunning() || m_neighbours.freeSpace->cloudOptimiserRunning())
        return true;
    // The list can hold jobs that have ended, so the phase decides and not the length of the list.
    for (const MoveJob &job : LocalFolderMover::shared().jobs()) {
        if (!isTerminal(job.manifest.phase))
            return true;
    }
    return m_neighbours.appRelocation->hasUnfinishedPendingJobs();
}

// Acts only on a change between idle and busy, with the timer's existence as the stored state.
// Calls from several sources at once therefore do not restart the rhythm.
void AppDelegate::updateBlink()
{
    const bool busy = isBusy();
    if (busy && !m_blinkTimer) {
        m_blinkTimer = new QTimer(this);
        m_blinkTimer->setInterval(TestHooks::scaled(kBlinkInterval));
        connect(m_blinkTimer, &QTimer::timeout, this, [this] {
            m_blinkOn = !m_blinkOn;
            refreshStatusDot();
        });
        m_blinkTimer->start();
        // Blinking begins in the bright phase, and the dot is redrawn now instead of at the first
        // tick.
        m_blinkOn = true;
        refreshStatusDot();
    } else if (!busy && m_blinkTimer) {
        // Can be deleted on the spot: the timer's own slot only redraws the dot and does not come
        // back here.
        delete m_blinkTimer;
        m_blinkTimer = nullptr;
        m_blinkOn = false;
        refreshStatusDot();
    }
}

void AppDelegate::flashForNewJunkItem()
{
    // Must precede updateBlink, which asks isBusy, which reads this deadline.
    m_junkFlashUntil = std::chrono::steady_clock::now() + TestHooks::scaled(kJunkFlash);
    updateBlink();
    // Needed when the dot is already blinking for other work, since updateBlink then does nothing.
    refreshStatusDot();
    // A new item restarts the wait. With a second one 1000 ms after the first, the flash lasts
    // until 2600 ms and the check comes at 2700 ms instead of 1700 ms, when it would still find
    // the flash running.
    delete m_junkFlashWork;
    m_junkFlashWork = new QTimer(this);
    m_junkFlashWork->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, inside the flash, and the blink would never end.
    m_junkFlashWork->setTimerType(Qt::PreciseTimer);
    connect(m_junkFlashWork, &QTimer::timeout, this, &AppDelegate::updateBlink);
    m_junkFlashWork->start(TestHooks::scaled(kJunkFlashEnd));
}

void AppDelegate::appsHotKeyPressed()
{
    if (isAdvancedMode()) {
        openAppsWindow();
    } else if (simpleWindowIsKey()) {
        // The simple window already has the keyboard, so the key only switches its tab. The return
        // keeps the request for the grid of apps from following.
        AppBus::shared().post(u"Velmora.simpleToggleTab"_s);
        return;
    } else {
        showSimpleWindow(SimpleTab::Apps, false);
    }
    // Posted after the window was opened, for advanced and simple mode alike.
    AppBus::shared().post(u"Velmora.showAllAppsGrid"_s);
}

StatusModel *AppDelegate::model() const
{
    return m_model;
}

StatusItem *AppDelegate::statusItem() const
{
    return m_statusItem;
}

PopoverWindow *AppDelegate::popover() const
{
    return m_popover;
}

double AppDelegate::popoverMaxHeight() const
{
    return m_popoverMaxHeight;
}

// 0 until the content has reported a height above 1; smaller reports are not stored.
double AppDelegate::lastPopoverContentHeight() const
{
    return m_lastPopoverContentHeight;
}

bool AppDelegate::isBlinking() const
{
    return m_blinkTimer != nullptr;
}

// The current phase, not whether the dot blinks: it is false in each dim half and whenever
// blinking has stopped.
bool AppDelegate::blinkOn() const
{
    return m_blinkOn;
}
