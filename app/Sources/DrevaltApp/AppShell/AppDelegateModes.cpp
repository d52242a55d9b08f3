// The application delegate's interface modes, simple window, reopen and Dock presence.

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "AppShell/AppDelegate.h"
#include "AppShell/Views/EscapeMonitor.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/PreferencesTab.h"
#include "Foundation/Views/CloseWatcher.h"
#include "Foundation/Views/MakeWindow.h"
#include "Junk/JunkSwitches.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Ruzoda/RuzodaManager.h"
#include "Service/StatusModel.h"
#include "SimpleRoot/Views/SimpleRootView.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// These strings name stored settings: changing a key leaves the value saved under the old one
// unread.
const QString kUIModeKey = u"UIMode"_s;
const QString kShowAppsInDockKey = u"ShowAppsInDock"_s;
const QString kNoTrayNoticeShownKey = u"NoTrayNoticeShown"_s;
const QString kAdvanced = u"advanced"_s;
const QString kSimple = u"simple"_s;
constexpr auto kPopoverAfterSwitch = 150ms;

// A stored Boolean; any other type is the default, false.
bool storedFlag(const QString &key)
{
    // The type is tested because toBool() alone would also accept other types: a stored text
    // "true" would count as true, while here it gives false. A missing key gives an invalid value
    // and so false too.
    const QVariant value = UserDefaults::shared().value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

bool AppDelegate::isAdvancedMode()
{
    return UserDefaults::shared().advancedInterface();
}

void AppDelegate::applyDockPresence()
{
    // Put off to the next turn of the event loop, so a window that is closing or being shown
    // finishes first, and the setting and tray are read then. The timer is bound to this object
    // and does not fire once it is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Without a tray there is no icon to click, so the application shows as regular even when
        // the setting is off. With a tray, or before the status item exists, the setting alone
        // decides.
        const bool showInDock = storedFlag(kShowAppsInDockKey) || (m_statusItem && !m_statusItem->trayAvailable());
        ActivationPolicy::shared().setPolicy(
            showInDock ? ActivationPolicy::Policy::Regular : ActivationPolicy::Policy::Accessory);
        if (showInDock)
            ActivationPolicy::activate();
    });
}

// Keeps one window: the first call builds it with the given tab, and later calls bring the same
// one forward and switch its tab.
void AppDelegate::showSimpleWindow(SimpleTab tab, bool regular)
{
    // Noted before the window is made, because the end of the method must tell a new window from
    // an old one.
    const bool existed = m_tools.simple;
    if (!existed) {
        // Turns a member without arguments into a callback that does nothing once the delegate is
        // gone. Actions that need an argument are written out below.
        const auto weak = [self = QPointer(this)](void (AppDelegate::*open)()) {
            return [self, open] {
                if (self)
                    (self.data()->*open)();
            };
        };
        QPointer<AppDelegate> self(this);
        SimpleRootView::Actions actions;
        actions.switchToAdvanced = weak(&AppDelegate::switchToAdvancedMode);
        actions.openSettings = [self] {
            if (self)
                self->openPreferences();
        };
        actions.openDriveTransfer = [self](TransferMode mode) {
            if (self)
                self->openDriveTransferWindow(mode);
        };
        actions.chooseDrive = weak(&AppDelegate::openDriveSelector);
        actions.openDriveBrowser = weak(&AppDelegate::openTwoPaneWindow);
        actions.openStorageInspector = weak(&AppDelegate::openStorageInspector);
        actions.openCharts = weak(&AppDelegate::openChartsWindow);
        actions.openTransfers = weak(&AppDelegate::openTransfersWindow);
        actions.openAccounts = weak(&AppDelegate::dockRemotes);
        actions.openSnapshots = weak(&AppDelegate::openLocalSnapshotsWindow);
        actions.openAppsWindow = weak(&AppDelegate::openAppsWindow);
        actions.openJobInsights = weak(&AppDelegate::openJobInsights);
        actions.openAutomaticMoves = weak(&AppDelegate::openRulesWindow);
        actions.openQuietHours = [self] {
            if (self)
                self->openPreferences(PreferencesTabs::rawValue(PreferencesTab::QuietHours));
        };
        actions.openFullDiskAccess = weak(&AppDelegate::showFullDiskAccessPrompt);
        actions.openLog = weak(&AppDelegate::openLogWindow);
        actions.openVerifySetup = weak(&AppDelegate::openVerifyConfiguration);
        actions.openDriveInspector = weak(&AppDelegate::openInspectWindow);
        actions.showSetupWizard = weak(&AppDelegate::showSetupWizard);
        actions.openRestorePoints = weak(&AppDelegate::openRestorePointsWindow);
        actions.restart = weak(&AppDelegate::menuRestart);
        actions.quit = weak(&AppDelegate::menuQuit);
        SimpleRootView::Services services;
        services.statusModel = m_model;
        services.engagement = m_neighbours.engagement;
        services.ruzoda = m_neighbours.ruzoda;
        // Passed as functions rather than values, so the view can ask for the current state each
        // time. Once the delegate is gone, Ruzoda counts as off and junk as allowed.
        services.ruzodaEnabled = [self] {
            return self && self->m_neighbours.ruzoda->isRuzodaEnabled();
        };
        services.junkInEffect = [self] {
            return !self || self->m_neighbours.junkSwitches->junkAllowed();
        };
        auto *view = new SimpleRootView(std::move(services), std::move(actions), tab);
        m_tools.simple = makeWindow(
            WindowSpec { u"Velmora"_s, QSize(1000, 800), WindowStyle::StandardNoZoom, QSize(640, 460) }, view);
        watchClose(m_tools.simple);
        if (!m_tools.simpleEscMonitor) {
            QPointer<QWidget> window = m_tools.simple;
            // The condition is false while a sheet is open over the window and after the window is
            // destroyed.
            m_tools.simpleEscMonitor = new EscapeMonitor(
                window, [window] { return window && !EscapeMonitor::hasSheet(window); }, this);
        }
    }
    QWidget *window = m_tools.simple;
    // A regular request sets the policy before the window comes forward, and it stays so until
    // windowWillClose() applies the stored presence again. Otherwise the window comes forward
    // first and applyDockPresence() settles the policy on the next turn.
    if (regular) {
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
        bringForward(window);
        ActivationPolicy::activate();
    } else {
        ActivationPolicy::activate();
        bringForward(window);
        applyDockPresence();
    }
    // A new window got its tab through the constructor; only one that already existed has to be
    // told.
    if (existed)
        AppBus::shared().post(u"Velmora.simpleShowTab"_s, rawValue(tab));
}

void AppDelegate::switchToAdvancedMode()
{
    // Stored before the window closes and the popover opens, so whatever runs from then on already
    // reads the new mode.
    UserDefaults::shared().setValue(kUIModeKey, kAdvanced);
    if (m_tools.simple)
        m_tools.simple->close();
    // The popover is tested again when the timer fires: if it was opened during the 150 ms,
    // toggling would hide it.
    QTimer::singleShot(kPopoverAfterSwitch, this, [this] {
        if (m_popover && !m_popover->isShown())
            togglePopover();
    });
}

void AppDelegate::switchToSimpleMode()
{
    UserDefaults::shared().setValue(kUIModeKey, kSimple);
    if (m_popover && m_popover->isShown())
        m_popover->hide();
    showSimpleWindow(SimpleTab::Home, false);
}

// Returns at once; the interface is shown on the next turn of the event loop.
bool AppDelegate::applicationShouldHandleReopen()
{
    QTimer::singleShot(0, this, [this] {
        ActivationPolicy::activate();
        // A shown popover comes forward; otherwise the status click's steps show the interface
        // of the mode (nothing in advanced mode before the main interface is built).
        if (isAdvancedMode() && m_popover && m_popover->isShown())
            bringForward(m_popover);
        else
            togglePopover();
    });
    return true;
}

// Shows the interface of the current mode under the regular policy, then explains the missing tray
// icon once; the stored flag keeps later calls from repeating the notice.
void AppDelegate::showWithoutTray()
{
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
    if (isAdvancedMode())
        togglePopover();
    else
        showSimpleWindow(SimpleTab::Home, true);
    if (storedFlag(kNoTrayNoticeShownKey))
        return;
    // Saved before the notice is shown, so quitting while it is open does not bring it back.
    UserDefaults::shared().setValue(kNoTrayNoticeShownKey, true);
    // Chosen after the interface was shown, since the simple window may only have been created
    // above. A null parent gives a notice of its own.
    QWidget *over = isAdvancedMode() ? static_cast<QWidget *>(m_popover) : m_tools.simple.data();
    auto *notice = new QMessageBox(QMessageBox::Information,
        u"Velmora"_s,
        u"Velmora keeps its window in your taskbar on this desktop"_s,
        QMessageBox::Ok,
        over);
    notice->setObjectName(u"noTrayNotice"_s);
    notice->setInformativeText(u"This desktop shows no tray icons, so Velmora has no icon to click. It goes on "
                               u"running when you close its window: to open it again, launch Velmora again from your "
                               u"desktop’s list of apps."_s);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // Non-modal and opened with show(), so this method returns without waiting for an answer and
    // the window behind stays usable. The notice deletes itself on closing.
    notice->setWindowModality(Qt::NonModal);
    m_noTrayNotice = notice;
    notice->show();
}

QWidget *AppDelegate::noTrayNotice() const
{
    return m_noTrayNotice;
}

QWidget *AppDelegate::simpleWindow() const
{
    return m_tools.simple;
}

bool AppDelegate::simpleWindowIsKey() const
{
    // A window that was never made or has been destroyed counts as not key.
    return m_tools.simple && m_tools.simple->isVisible() && m_tools.simple->isActiveWindow();
}

void AppDelegate::watchClose(QWidget *window)
{
    // One watcher, made on first use and owned by the delegate, serves every window passed here
    // and reports each closing to windowWillClose().
    if (!m_closeRules)
        m_closeRules = new CloseWatcher([this](QWidget *closing) { windowWillClose(closing); }, this);
    m_closeRules->watch(window);
}

void AppDelegate::windowWillClose(QWidget *window)
{
    // Needed before the comparison below: a null window would equal a preferences or simple window
    // that does not exist.
    if (!window)
        return;
    // These two windows may have been shown under the regular policy, so their closing works the
    // Dock presence out again. Any other window goes on to gateWindowWillClose().
    if (window == m_preferencesWindow || window == m_tools.simple) {
        applyDockPresence();
        return;
    }
    gateWindowWillClose(window);
}
