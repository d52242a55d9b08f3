// The application delegate's tool windows: created on first demand, shown again on every
// later one.

#include <memory>
#include <utility>

#include <QTimer>
#include <QWidget>

#include "AppShell/AppDelegate.h"
#include "AppShell/Views/AboutView.h"
#include "AppShell/Views/EscapeMonitor.h"
#include "AppShell/Views/KeyableLightboxPanel.h"
#include "Foundation/Views/MakeWindow.h"
#include "Foundation/Views/RebuiltWindowContent.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "Charts/HistoryStore.h"
#include "Charts/StorageChartsModel.h"
#include "Charts/Views/SnapshotsView.h"
#include "Charts/Views/StorageChartsView.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/Views/AutoRulesView.h"
#include "CleanupRules/Views/LogWindowView.h"
#include "CleanupRules/Views/RulesWindowView.h"
#include "Cloud/RemoteManager.h"
#include "CollabSync/CollabSyncFeature.h"
#include "CollabSync/Views/CollabSyncView.h"
#include "Drives/Views/DriveSelectorView.h"
#include "Drives/Views/DriveTransferView.h"
#include "Drives/Views/InspectWindowView.h"
#include "Engagement/Views/HelpWindowView.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/TransferEventStore.h"
#include "Inspector/Views/JobInsightsView.h"
#include "Inspector/Views/StorageInspectorView.h"
#include "Junk/JunkSwitches.h"
#include "JunkWindow/Views/JunkLightboxStandaloneView.h"
#include "JunkWindow/Views/JunkWindowView.h"
#include "Platform/Views/ActivationPolicy.h"
#include "RestorePoints/Views/TimeMachineWindow.h"
#include "Ruzoda/RuzodaManager.h"
#include "Service/StatusModel.h"
#include "Setup/Views/UninstallWizardView.h"
#include "Space/VerifyConfigurationModel.h"
#include "Space/Views/VerifyConfigurationView.h"
#include "Transfers/SyncManager.h"
#include "Transfers/Views/TransfersWindowView.h"
#include "TwoPane/Views/TwoPaneWindowView.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kAutoRulesInterval = 21600;

WindowSpec tool(const QString &name, QSize size, std::optional<QSize> minimum = std::nullopt)
{
    return WindowSpec { u"Velmora — "_s + name, size, WindowStyle::Standard, minimum };
}

} // namespace

void AppDelegate::presentToolWindow(QWidget *window)
{
    ActivationPolicy::activate();
    // The window comes to the desktop the user is on.
    bringForward(window);
}

void AppDelegate::openToolWindow(
    QPointer<QWidget> &field, const WindowSpec &spec, const std::function<QWidget *()> &view)
{
    if (!field)
        field = makeWindow(spec, view());
    presentToolWindow(field);
}

void AppDelegate::openLogWindow()
{
    openToolWindow(m_tools.log, tool(u"Log"_s, QSize(720, 480)), [] { return new LogWindowView; });
}

void AppDelegate::openRulesWindow()
{
    openToolWindow(
        m_tools.rules, tool(u"Rules & Config"_s, QSize(700, 520)), [this] { return new RulesWindowView(m_model); });
}

void AppDelegate::openInspectWindow()
{
    openToolWindow(m_tools.inspect, tool(u"Inspect"_s, QSize(520, 600)), [] { return new InspectWindowView; });
}

void AppDelegate::openHelpWindow()
{
    openToolWindow(m_tools.help, tool(u"Help"_s, QSize(900, 640)), [] {
        return new HelpWindowView(u"USER-MANUAL"_s, std::nullopt);
    });
}

void AppDelegate::openLegalDocument(const QString &title, const QString &name)
{
    QPointer<QWidget> &field = m_tools.legalDocs[name];
    openToolWindow(field, tool(title, QSize(900, 640)), [name] { return new HelpWindowView(name, u"Legal"_s); });
}

void AppDelegate::openDriveSelector()
{
    openToolWindow(
        m_tools.driveSelector, tool(u"Choose Drive"_s, QSize(760, 560)), [] { return new DriveSelectorView; });
}

void AppDelegate::openDriveTransferWindow(TransferMode mode)
{
    const bool backup = mode == TransferMode::Backup;
    if (!m_tools.driveTransfer)
        m_tools.driveTransfer = makeWindow(tool(QString(), QSize(680, 520)), nullptr);
    // Every request shows a fresh view in the requested mode.
    m_tools.driveTransfer->setWindowTitle(backup ? u"Velmora — Backup Drive"_s : u"Velmora — Transfer Drive"_s);
    setWindowContent(
        m_tools.driveTransfer, new DriveTransferView(mode));
    presentToolWindow(m_tools.driveTransfer);
}

void AppDelegate::openTransfersWindow()
{
    openToolWindow(m_tools.transfers, tool(u"Transfers"_s, QSize(880, 580)), [] {
        return new TransfersWindowView(SyncManager::shared(), RemoteManager::shared(), false, std::nullopt);
    });
}

void AppDelegate::openUninstallWizard()
{
    // The wizard asks for the keyboard: the application gets a Dock icon first.
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
    ActivationPolicy::activate();
    if (!m_tools.uninstallWizard) {
        QPointer<AppDelegate> self(this);
        const auto onClose = [self] {
            if (!self || !self->m_tools.uninstallWizard)
                return;
            QWidget *window = self->m_tools.uninstallWizard;
            self->m_tools.uninstallWizard.clear();
            window->close();
            window->deleteLater();
            self->applyDockPresence();
        };
        const auto onQuit = [self] {
            if (self)
                self->requestTermination();
        };
        // The page, the options and a run under way live in the model the window keeps, so the
        // view can go while the window is hidden and come back as it was.
        auto model = std::make_shared<UninstallWizardModel>();
        m_tools.uninstallWizard =
            makeWindow(WindowSpec { u"Uninstall Velmora"_s, QSize(640, 520), WindowStyle::TitledClosable }, nullptr);
        RebuiltWindowContent::install(m_tools.uninstallWizard,
            [model, onClose, onQuit] { return new UninstallWizardView(*model, onClose, onQuit); });
    }
    bringForward(m_tools.uninstallWizard);
}

void AppDelegate::openStorageInspector()
{
    openToolWindow(m_tools.storageInspector, tool(u"Storage Inspector"_s, QSize(760, 580)), [this] {
        return new StorageInspectorView(*m_model, [self = QPointer(this)] {
            if (self)
                self->openLocalSnapshotsWindow();
        });
    });
}

void AppDelegate::openAppsWindow()
{
    openToolWindow(m_tools.apps, tool(u"Apps"_s, QSize(1350, 900), QSize(720, 480)), [this] {
        return new AppsWindowView(m_model, false);
    });
}

void AppDelegate::openTwoPaneWindow()
{
    if (!m_tools.twoPane) {
        // The folders, selections, pairing and toolbar state live in the model the window keeps,
        // so the view can go while the window is hidden and come back as it was.
        TwoPaneWindowModel::Hooks hooks;
        hooks.openRemotesWindow = [self = QPointer(this)] {
            if (self)
                self->openRemotesWindow(std::nullopt);
        };
        hooks.openTransfersWindow = [self = QPointer(this)] {
            if (self)
                self->openTransfersWindow();
        };
        auto model = std::make_shared<TwoPaneWindowModel>(std::move(hooks));
        // The view's own minimum is 960 × 540, wider than the window's first size would be.
        m_tools.twoPane = makeWindow(tool(u"Tier"_s, QSize(960, 600), TwoPaneWindowView::kMinimumSize), nullptr);
        RebuiltWindowContent::install(m_tools.twoPane, [model] { return new TwoPaneWindowView(*model); });
    }
    presentToolWindow(m_tools.twoPane);
}

void AppDelegate::openChartsWindow()
{
    if (!m_tools.charts) {
        // The range and zoom live in the model the window keeps, so the view can go while the
        // window is hidden and come back as it was.
        auto model = std::make_shared<StorageChartsModel>(HistoryStore::shared(), TransferEventStore::shared());
        m_tools.charts = makeWindow(tool(u"Charts"_s, QSize(820, 640)), nullptr);
        RebuiltWindowContent::install(m_tools.charts, [model] { return new StorageChartsView(*model); });
    }
    presentToolWindow(m_tools.charts);
}

void AppDelegate::openJobInsights()
{
    if (!m_tools.issues) {
        // The cards the user opened and closed outlive each view the window makes.
        auto disclosure = std::make_shared<JobInsightsView::Disclosure>();
        m_tools.issues = makeWindow(tool(u"Job Insights"_s, QSize(600, 520), QSize(600, 520)), nullptr);
        RebuiltWindowContent::install(
            m_tools.issues, [disclosure] { return new JobInsightsView(BackgroundJobsStore::shared(), disclosure); });
    }
    presentToolWindow(m_tools.issues);
}

void AppDelegate::openAutoRules()
{
    if (!m_tools.autoRules) {
        m_tools.autoRules = makeWindow(tool(u"Auto Rules"_s, QSize(600, 520)),
            new AutoRulesView(m_neighbours.cleanupCoordinator->store(), *m_neighbours.cleanupCoordinator));
    }
    // Every opening looks for new rules, at most every six hours.
    m_neighbours.cleanupCoordinator->runIfDue(false, kAutoRulesInterval);
    presentToolWindow(m_tools.autoRules);
}

void AppDelegate::openCollabSync()
{
    if (!m_neighbours.collabSync->collabSyncFeatureEnabled())
        return;
    openToolWindow(m_tools.collabSync, tool(u"Collab Sync"_s, QSize(620, 480)),
        [ruzoda = m_neighbours.ruzoda] {
            // The partners and link states are those of the bridge this delegate runs.
            CollabSyncView::Sources sources = CollabSyncView::Sources::shared();
            sources.ruzoda = ruzoda;
            return new CollabSyncView(sources);
        });
}

void AppDelegate::openLocalSnapshotsWindow()
{
    openToolWindow(
        m_tools.snapshots, tool(u"Local Snapshots"_s, QSize(720, 540)), [] { return new SnapshotsView; });
}

void AppDelegate::openRestorePointsWindow()
{
    openToolWindow(
        m_tools.timeMachine, tool(u"Restore Points"_s, QSize(700, 560)), [] { return new TimeMachineWindow; });
}

void AppDelegate::openVerifyConfiguration()
{
    VerifyConfigurationModel::shared().setStatusModel(m_model);
    if (!m_tools.verifyConfiguration) {
        // The results live in the shared model and the sweep's having run in the session the
        // window keeps, so the view can go while the window is hidden and come back as it was.
        auto session = std::make_shared<VerifyConfigurationView::Session>();
        m_tools.verifyConfiguration = makeWindow(tool(u"Verify Configuration"_s, QSize(620, 560)), nullptr);
        RebuiltWindowContent::install(m_tools.verifyConfiguration,
            [session] { return new VerifyConfigurationView(VerifyConfigurationModel::shared(), session); });
    }
    presentToolWindow(m_tools.verifyConfiguration);
}

void AppDelegate::openJunkWindow()
{
    if (!m_neighbours.junkSwitches->junkAllowed())
        return;
    openToolWindow(m_tools.junk, tool(u"Zozi Zore"_s, QSize(1025, 750), QSize(560, 420)), [] {
        return new JunkWindowView(true);
    });
}

void AppDelegate::openJunkLightbox(const QString &itemID)
{
    if (!m_neighbours.junkSwitches->junkAllowed())
        return;
    if (!m_tools.junkLightbox)
        m_tools.junkLightbox = new KeyableLightboxPanel;
    auto *panel = static_cast<KeyableLightboxPanel *>(m_tools.junkLightbox.data());
    // A text that names no scrap gives a view that closes as soon as it shows.
    auto *view = new JunkLightboxStandaloneView(JunkItem::idFromText(itemID), [self = QPointer(this)] {
        if (self)
            self->closeJunkLightbox();
    });
    panel->setContent(view);
    panel->setGeometry(view->windowFrame(KeyableLightboxPanel::mainScreenFrame()));
    panel->update();
    ActivationPolicy::activate();
    bringForward(panel);
}

void AppDelegate::menuAbout()
{
    if (!m_tools.about) {
        m_tools.about =
            makeWindow(WindowSpec { u"About Velmora"_s, QSize(430, 480), WindowStyle::TitledClosable }, new AboutView);
        if (!m_tools.aboutEscMonitor)
            m_tools.aboutEscMonitor = new EscapeMonitor(m_tools.about, {}, this);
    }
    ActivationPolicy::activate();
    bringForward(m_tools.about);
}

QWidget *AppDelegate::aboutWindow() const
{
    return m_tools.about;
}
