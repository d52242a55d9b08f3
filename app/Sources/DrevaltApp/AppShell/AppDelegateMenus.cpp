// The application delegate's main menu, status menu, Dock menu and their actions.

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "AppShell/AppDelegate.h"
#include "AppShell/Views/MainMenu.h"
#include "CollabSync/CollabSyncFeature.h"
#include "Foundation/DesktopActions.h"
#include "Foundation/Relauncher.h"
#include "Foundation/StateFiles.h"
#include "Platform/AppBus.h"
#include "Platform/DrivePresence.h"
#include "Platform/SystemLog.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Ruzoda/RuzodaManager.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

namespace
{

// What each desktop action's word does.
void (AppDelegate::*actionFor(const QString &word))()
{
    // Built once, on the first call, and then shared. Words are compared exactly, so "Open" with a
    // capital finds nothing.
    static const QMap<QString, void (AppDelegate::*)()> actions {
        { u"open"_s, &AppDelegate::dockOpen },
        { u"transfers"_s, &AppDelegate::dockTransfers },
        { u"remotes"_s, &AppDelegate::dockRemotes },
        { u"charts"_s, &AppDelegate::dockCharts },
        { u"issues"_s, &AppDelegate::dockIssues },
        { u"settings"_s, &AppDelegate::menuSettings },
    };
    // An unknown word gives a null pointer, which handleInstanceMessage() has to test before
    // calling through it.
    return actions.value(word, nullptr);
}

} // namespace

// The reopen word is tested first because it is not in the map and leads to
// applicationShouldHandleReopen(), whose result is not needed here. A word that is neither the
// reopen word nor in the map does nothing.
void AppDelegate::handleInstanceMessage(const QString &word)
{
    if (word == QStringView(DesktopActions::kReopen)) {
        applicationShouldHandleReopen();
        return;
    }
    if (const auto action = actionFor(word))
        (this->*action)();
}

void AppDelegate::buildMainMenu()
{
    if (m_mainMenu)
        return;
    // The menu's callbacks hold a guarded pointer, so one that runs after the delegate is gone
    // does nothing.
    QPointer<AppDelegate> self(this);
    m_mainMenu = new MainMenu(
        [self] {
            if (self)
                self->openPreferences();
        },
        [self] {
            if (self)
                self->requestTermination();
        },
        this);
}

QMenu *AppDelegate::statusMenu()
{
    // The menu has no parent and deletes itself on closing. Each call builds a new one, so the
    // drive's name, the eject item's state and the Dock section are those of the moment it is
    // asked for.
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto item = [this, menu](const QString &text, void (AppDelegate::*action)(), const QKeySequence &key = {}) {
        QAction *added = menu->addAction(text);
        added->setShortcut(key);
        // After the menu has closed: some actions run modal alerts.
        connect(added, &QAction::triggered, this, action, Qt::QueuedConnection);
        return added;
    };
    item(u"Settings…"_s, &AppDelegate::menuSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // With a drive mounted at /media/Backup the item reads Eject “Backup”; with none it keeps the
    // plain text and is disabled.
    const QString drive = currentDriveName();
    QAction *eject = item(drive.isEmpty() ? u"Eject Drive"_s : u"Eject “%1”"_s.arg(drive), &AppDelegate::menuEject);
    eject->setEnabled(!drive.isEmpty());
    menu->addSeparator();
    item(u"Restart Velmora"_s, &AppDelegate::menuRestart);
    item(u"Quit Velmora"_s, &AppDelegate::menuQuit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    menu->addSeparator();
    item(u"About Velmora"_s, &AppDelegate::menuAbout);
    // What the Dock icon's menu would offer, while the application shows itself as regular.
    if (ActivationPolicy::shared().policy() == ActivationPolicy::Policy::Regular) {
        menu->addSeparator();
        // Parented to the status menu, so the submenu is deleted along with it.
        QMenu *dock = applicationDockMenu(menu);
        dock->setTitle(u"Velmora"_s);
        menu->addMenu(dock);
    }
    return menu;
}

void AppDelegate::showStatusMenu()
{
    m_shownStatusMenu = statusMenu();
    // Under the tray icon when the tray tells where it is, else at the panel's edge.
    QRect icon = m_statusItem ? m_statusItem->geometry() : QRect();
    if (!icon.isValid())
        icon = PopoverWindow::panelEdgeAnchor();
    // popup() returns at once, unlike exec(), so the caller goes on while the menu is open. When
    // the panel's edge gives no valid rectangle either, the menu opens at the pointer.
    m_shownStatusMenu->popup(icon.isValid() ? icon.bottomLeft() : QCursor::pos());
}

QMenu *AppDelegate::shownStatusMenu() const
{
    return m_shownStatusMenu;
}

MainMenu *AppDelegate::mainMenu() const
{
    return m_mainMenu;
}

// With a null parent the caller owns the menu. The Ruzoda and Collab Sync switches are read while
// it is built, so a menu that is kept does not follow later changes.
QMenu *AppDelegate::applicationDockMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const auto item = [this](QMenu *into, const QString &text, void (AppDelegate::*action)()) {
        connect(into->addAction(text), &QAction::triggered, this, action, Qt::QueuedConnection);
    };
    item(menu, u"Open Velmora"_s, &AppDelegate::dockOpen);
    menu->addSeparator();
    QMenu *more = menu->addMenu(u"More…"_s);
    // Collab Sync needs both switches on. The separator belongs to this block, so that the submenu
    // does not begin with one when Ruzoda is off.
    if (m_neighbours.ruzoda->isRuzodaEnabled()) {
        item(more, u"Devices (Ruzoda)…"_s, &AppDelegate::dockDevices);
        item(more, u"Ruzoda Activity…"_s, &AppDelegate::dockRuzodaActivity);
        if (m_neighbours.collabSync->collabSyncFeatureEnabled())
            item(more, u"Collab Sync…"_s, &AppDelegate::dockCollabSync);
        more->addSeparator();
    }
    item(more, u"Transfers…"_s, &AppDelegate::dockTransfers);
    item(more, u"Cloud Accounts…"_s, &AppDelegate::dockRemotes);
    item(more, u"Storage Charts…"_s, &AppDelegate::dockCharts);
    item(more, u"Background Activity…"_s, &AppDelegate::dockIssues);
    item(more, u"Settings…"_s, &AppDelegate::menuSettings);
    return menu;
}

QString AppDelegate::currentDriveName() const
{
    // An unplugged drive leaves its folder behind: only a mounted one has a name here.
    const std::optional<QString> path = reportedDrivePath();
    if (!path || !Platform::isDrivePresent(*path))
        return {};
    // cleanPath() drops a trailing slash, for which fileName() would be empty: /media/Backup/
    // gives Backup.
    return QFileInfo(QDir::cleanPath(*path)).fileName();
}

void AppDelegate::menuSettings()
{
    // The menus and actionFor() store pointers to members without arguments. This gives them one
    // for openPreferences(), which can also be called with a tab.
    openPreferences();
}

void AppDelegate::menuRestart()
{
    Relauncher::relaunch();
}

void AppDelegate::menuQuit()
{
    requestTermination();
}

void AppDelegate::menuEject()
{
    ActivationPolicy::activate();
    QMessageBox alert;
    alert.setIcon(QMessageBox::Question);
    alert.setText(u"Eject your external drive?"_s);
    alert.setInformativeText(u"Relocated folders and apps won't be reachable until you plug the drive back in."_s);
    QPushButton *eject = alert.addButton(u"Eject"_s, QMessageBox::AcceptRole);
    alert.addButton(u"Cancel"_s, QMessageBox::RejectRole);
    alert.setDefaultButton(eject);
    alert.exec();
    // Escape or closing the box counts as Cancel, so the command runs only after Eject itself is
    // chosen, by a click or by Return as the default button.
    if (alert.clickedButton() != eject)
        return;
    // The status the model keeps polling shows the outcome.
    statusModel().runServiceCommand(u"eject-nvme"_s);
}

void AppDelegate::dockOpen()
{
    ActivationPolicy::activate();
    // In simple mode the false leaves the Dock presence to the stored setting and the tray's state
    // instead of forcing the regular policy.
    if (isAdvancedMode())
        togglePopover();
    else
        showSimpleWindow(SimpleTab::Home, false);
}

void AppDelegate::dockDevices()
{
    // No window is opened here: the name goes out on the bus, and what happens next is up to its
    // subscribers.
    AppBus::shared().post(u"Velmora.openRuzodaDevices"_s);
}

void AppDelegate::dockRuzodaActivity()
{
    AppBus::shared().post(u"Velmora.openRuzodaActivity"_s);
}

void AppDelegate::dockTransfers()
{
    openTransfersWindow();
}

void AppDelegate::dockRemotes()
{
    openRemotesWindow(std::nullopt);
}

void AppDelegate::dockCharts()
{
    openChartsWindow();
}

void AppDelegate::dockIssues()
{
    openJobInsights();
}

void AppDelegate::dockCollabSync()
{
    openCollabSync();
}

StatusModel &AppDelegate::statusModel()
{
    // The model must be set before the first call, because the pointer is dereferenced without a
    // test.
    return *m_model;
}
