// The More panel's column and operations of ContentView.
#include "Popover/Views/ContentView.h"

#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "Foundation/LoginItem.h"
#include "Cloud/CloudRoots.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ThenWhileAlive.h"
#include "JunkCurtain/JunkController.h"
#include "Junk/JunkSwitches.h"
#include "Platform/AppBus.h"
#include "Platform/TestHooks.h"
#include "Popover/Views/BottomBar.h"
#include "Popover/Views/MorePanel.h"
#include "Service/StatusModel.h"
#include "Updates/AutoUpdater.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/Views/UpdateFromDMGView.h"

using namespace Qt::StringLiterals;
using MoreMenu::Action;

namespace
{

constexpr std::chrono::milliseconds kMaintenanceMessageLife { 3000 };
// Lets the More panel go before a dialog hangs on the bottom bar.
constexpr int kConfirmAfterCloseMs = 250;

// Chooses the given store, or the type's shared one for null. Signal connections and reads both go
// through it, so they concern the same object.
template <typename T>
T &storeOrShared(T *given)
{
    return given ? *given : T::shared();
}

// Calling an empty std::function throws, so an action the application left unset is skipped here.
void callIfSet(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace

// Wires the panel's rows to this class. Hooks that lead to another window close the panel first;
// the update check and the login switch leave it open, as their answer appears in the panel
// itself. To be run once, since another call would connect every signal again.
void ContentView::buildMorePanel()
{
    MorePanel::Hooks hooks;
    hooks.row = [this](Action action) { runMoreAction(action); };
    hooks.optimiseCloudRoot = [this](const QString &path) {
        closeMoreMenu();
        // Stored before the dialog is asked for, because setShowICloudConfirm() reads the path
        // from the state.
        m_state.iCloudTargetPath = path;
        setShowICloudConfirm(true);
    };
    hooks.refreshCloudRoots = [this] { storeOrShared(m_stores.cloudRoots).refresh(); };
    hooks.openLegal = [this](const MoreMenu::LegalDocument &document) {
        if (m_actions.openLegalDocument)
            m_actions.openLegalDocument(document.title, document.resource);
    };
    hooks.rerunSetup = [this] {
        closeMoreMenu();
        callIfSet(m_actions.openSetupWizard);
    };
    // Nothing is closed at this point: confirm() closes the panel once the user has agreed.
    hooks.reinstall = [this] { setShowConfirmation(Confirmation::Reinstall, true); };
    hooks.checkForUpdates = [this] { checkForUpdates(); };
    hooks.verifyConfiguration = [this] {
        closeMoreMenu();
        callIfSet(m_actions.openVerifyConfiguration);
    };
    hooks.toggleStartAtLogin = [this] { toggleStartAtLogin(); };
    hooks.restart = [this] { setShowConfirmation(Confirmation::Restart, true); };
    hooks.uninstall = [this] {
        closeMoreMenu();
        callIfSet(m_actions.openUninstaller);
    };
    m_morePanel = new MorePanel(std::move(hooks), [this] {
        m_state.showMoreMenu = false;
        m_morePanelClosedAt = QDateTime::currentDateTimeUtc();
    }, this);

    // What the column shows besides the status model; followed from the first opening on.
    const auto rerender = [this] { renderMorePanel(); };
    connect(&storeOrShared(m_stores.remoteManager), &RemoteManager::remotesChanged, this, rerender);
    connect(&storeOrShared(m_stores.cloudRoots), &CloudRoots::rootsChanged, this, rerender);
    connect(&storeOrShared(m_stores.backgroundJobs), &BackgroundJobsStore::jobsChanged, this, rerender);
    connect(&storeOrShared(m_stores.loginItem), &LoginItem::isEnabledChanged, this, rerender);
    connect(&storeOrShared(m_stores.manifestFetcher), &ManifestFetcherV2::manifestChanged, this, rerender);
}

// Collects the panel's whole content afresh from the model, the stores and the state, so any
// change can simply call it again. Before the panel is built it does nothing, which lets the
// message and update code call it at any time.
void ContentView::renderMorePanel()
{
    if (!m_morePanel)
        return;
    MoreMenu::Inputs in;
    if (m_model) {
        // Without a status, the two drive fields keep the defaults of Inputs.
        if (const std::optional<ServiceStatus> &s = m_model->status()) {
            in.driveMarked = s->markerOk;
            in.driveMounted = s->mounted;
        }
        // These names must match the commands sent by runMoreAction() and confirm(), or the rows
        // won't show as busy.
        in.remountBusy = m_model->actionsInFlight().contains(u"remount"_s);
        in.ejectBusy = m_model->actionsInFlight().contains(u"eject-nvme"_s);
    }
    // The user's accounts: the application's own (its cloud, the bridge's) are not theirs to count.
    in.cloudAccounts = int(storeOrShared(m_stores.remoteManager).userRemotes().size());
    in.jobsNeedingAttention = int(storeOrShared(m_stores.backgroundJobs).jobsNeedingAttention().size());
    // The two missing-value defaults are opposite: no switches store leaves Junk open, while an
    // unset bridge function counts as off.
    in.junkOpen = !m_stores.junkSwitches || m_stores.junkSwitches->junkAllowed();
    in.bridgeEnabled = m_stores.bridgeEnabled && m_stores.bridgeEnabled();

    const ManifestFetcherV2 &fetcher = storeOrShared(m_stores.manifestFetcher);
    // Stays empty until a manifest has been fetched.
    std::optional<QString> version;
    if (fetcher.manifest())
        version = fetcher.manifest()->version;
    MorePanel::Extras extras;
    extras.cloudRoots = storeOrShared(m_stores.cloudRoots).roots();
    extras.update = MoreMenu::updateItem(m_state.isCheckingForUpdates, fetcher.updateAvailable(), version);
    extras.startsAtLogin = storeOrShared(m_stores.loginItem).isEnabled();
    extras.message = m_state.maintenanceMessage;
    m_morePanel->render(in, extras);
}

// Clears the flag even if no panel was built. A panel that isn't visible is not closed again, so
// calling this twice does no harm.
void ContentView::closeMoreMenu()
{
    m_state.showMoreMenu = false;
    if (m_morePanel && m_morePanel->isVisible())
        m_morePanel->close();
}

// Runs one row of the panel. The menu closes before anything else, so each window or dialog opens
// without the popup in front of it.
void ContentView::runMoreAction(Action action)
{
    closeMoreMenu();
    switch (action) {
    case Action::TransferDrive:
        return callIfSet(m_actions.transferToNewDrive);
    case Action::BackupDrive:
        return callIfSet(m_actions.backUpDrive);
    case Action::ChooseDrive:
        return callIfSet(m_actions.chooseDrive);
    case Action::Remount:
        if (m_model)
            m_model->runServiceCommand(u"remount"_s);
        return;
    case Action::Eject:
    case Action::Unpair: {
        const Confirmation which = action == Action::Eject ? Confirmation::Eject : Confirmation::Unpair;
        // The delay gives the popup time to go. With this as the timer's context, the call is
        // dropped if the content is destroyed within those 250 ms.
        QTimer::singleShot(kConfirmAfterCloseMs, this, [this, which] { setShowConfirmation(which, true); });
        return;
    }
    case Action::LocalSnapshots:
        return callIfSet(m_stores.openLocalSnapshots);
    case Action::RestorePoints:
        return callIfSet(m_actions.openRestorePoints);
    case Action::StorageInspector:
        return callIfSet(m_actions.openStorageInspector);
    case Action::Apps:
        return callIfSet(m_actions.openApps);
    case Action::ZoziZore:
        if (m_stores.junk)
            m_stores.junk->openWindow();
        return;
    case Action::UpdateFromDMG:
        return openUpdateFromImage();
    case Action::Tier:
        return callIfSet(m_actions.openTwoPane);
    case Action::Charts:
        return callIfSet(m_actions.openCharts);
    case Action::CloudAccounts:
        return callIfSet(m_actions.openCloudAccounts);
    case Action::RuzodaDevices:
        // Announced by name on the application bus, so these two rows need no callback in the
        // actions.
        AppBus::shared().post(u"Velmora.openRuzodaDevices"_s);
        return;
    case Action::RuzodaActivity:
        AppBus::shared().post(u"Velmora.openRuzodaActivity"_s);
        return;
    case Action::JobInsights:
        return callIfSet(m_actions.openJobInsights);
    case Action::SwitchToIntelligence:
        return callIfSet(m_actions.switchToSimpleMode);
    case Action::Settings:
        return callIfSet(m_actions.openSettings);
    case Action::ShareExperience:
        return callIfSet(m_actions.openFeedback);
    }
}

// Opens a new, separate window for updating from a disk image, centred on the popover's screen.
void ContentView::openUpdateFromImage()
{
    // Without a parent the window doesn't vanish with the popover, but nothing owns it either; the
    // destroyed connection below takes care of its deletion.
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(u"Update Velmora"_s);
    // Replaces the default set of flags, leaving a title bar and a close button but asking for no
    // minimise or maximise button.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UpdateFromDMGView(storeOrShared(m_stores.autoUpdater), window));
    window->resize(470, 230);
    // Kept when closed, as every opening makes its own; gone with the content.
    connect(this, &QObject::destroyed, window, &QObject::deleteLater);
    // With no screen to ask, the rectangle is invalid and placement is left to the system.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    if (screen.isValid())
        window->move(screen.center() - QPoint(window->width() / 2, window->height() / 2));
    // Drops entries whose window has been deleted, so the list doesn't gather dead pointers.
    m_updateWindows.removeAll(nullptr);
    m_updateWindows.append(window);
    window->show();
    window->raise();
    window->activateWindow();
}

// Returns the windows that still exist, including those the user has closed, since closing only
// hides them.
QList<QWidget *> ContentView::updateWindows() const
{
    QList<QWidget *> windows;
    for (const QPointer<QWidget> &w : m_updateWindows) {
        if (w)
            windows << w;
    }
    return windows;
}

// Shows a short message in the panel and removes it after three seconds, a time tests can scale.
// With "A" at 0 s and "B" at 2 s, the timer of "A" finds "B" at 3 s and leaves it, and "B" goes at
// 5 s.
void ContentView::showMaintenanceMessage(const QString &text)
{
    m_state.maintenanceMessage = text;
    renderMorePanel();
    // Only an unchanged message is cleared: a newer one has its own timer.
    QTimer::singleShot(TestHooks::scaled(kMaintenanceMessageLife), this, [this, text] {
        if (m_state.maintenanceMessage == text) {
            m_state.maintenanceMessage.reset();
            renderMorePanel();
        }
    });
}

// Fetches the manifest and reports the outcome as a maintenance message. The flag turns away a
// second check while one is running, and the render right after setting it lets the panel show the
// check under way.
void ContentView::checkForUpdates()
{
    if (m_state.isCheckingForUpdates)
        return;
    m_state.isCheckingForUpdates = true;
    renderMorePanel();
    ManifestFetcherV2 &fetcher = storeOrShared(m_stores.manifestFetcher);
    thenWhileAlive(fetcher.fetch(), this, [this, &fetcher] {
        // Lowered before the message is shown, because showMaintenanceMessage() redraws the panel
        // and would otherwise still draw it as checking.
        m_state.isCheckingForUpdates = false;
        std::optional<QString> version;
        if (fetcher.manifest())
            version = fetcher.manifest()->version;
        // Failure takes this same path: the fetcher's last error is handed over for the wording.
        showMaintenanceMessage(MoreMenu::updateCheckMessage(fetcher.updateAvailable(), version, fetcher.lastError()));
    });
}

void ContentView::toggleStartAtLogin()
{
    LoginItem &item = storeOrShared(m_stores.loginItem);
    item.setEnabled(!item.isEnabled());
    // The state is read back instead of assumed, so the message tells what the login item reports
    // after the change.
    showMaintenanceMessage(MoreMenu::startAtLoginMessage(item.isEnabled()));
}
