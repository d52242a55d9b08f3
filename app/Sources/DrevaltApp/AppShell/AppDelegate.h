#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "AppShell/Neighbours.h"
#include "Foundation/PreferencesOpener.h"
#include "AppShell/ToolWindows.h"
#include "Foundation/Views/MakeWindow.h"
#include "Drives/TransferMode.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "SimpleRoot/SimpleTabModel.h"

class CloseWatcher;
class GateWindow;
class MainMenu;
class PopoverWindow;
class QMenu;
class QThreadPool;
class QTimer;
class QWidget;
class ServiceStartupModel;
class StatusItem;
class StatusModel;
class WizardModel;
struct BusNotification;
struct ContentViewActions;

// The application's delegate: starts the shared services in a fixed order once launching
// has finished, runs the start-up checklist and the storage service's bring-up behind the
// splash, owns the windows it opens, restarts after a day of uptime and decides how the
// application quits. Main thread only.
class AppDelegate final : public QObject, public PreferencesOpener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDelegate)

public:
    // Shows the splash and calls the completion when it has finished.
    using SplashPresenter = std::function<void(std::function<void()> completion)>;

    // `startup` is the checklist it reports to; ServiceStartupModel::shared() when null.
    explicit AppDelegate(Neighbours neighbours, ServiceStartupModel *startup = nullptr, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up order; runs once.
    void applicationDidFinishLaunching();

    // Every way out: the menu, the gates, relaunch, signals and logout. Replies once, after
    // the file-provider teardown or 4 seconds, then stops the services and exits.
    void requestTermination();

    void gracefulRestart(const QString &reason);
    // One tick of the restart check with this uptime.
    void checkUptime(std::chrono::milliseconds uptime);

    void postNoticeFromUserInfo(const BusNotification &notification, const QString &severity);

    void openPreferences(const std::optional<QString> &tab = std::nullopt);
    void openPreferences(const QString &tab) override;
    // The tab is used only when the window is made.
    void openRemotesWindow(std::optional<RemotesWindowView::CloudTab> tab);
    void openRuzodaActivityWindow();
    void closeJunkLightbox();

    bool daemonLifecycleOwned() const;
    QString launchAgentPlistPath() const;
    QWidget *preferencesWindow() const;
    QWidget *remotesWindow() const;
    QWidget *ruzodaActivityWindow() const;

    // The start-up gate chain, after the splash (AppDelegateGates.cpp).
    void runStartupGates();
    // Also opens the wizard again from elsewhere.
    void showSetupWizard();
    // The Full Disk Access prompt; also from the simple window.
    void showFullDiskAccessPrompt();
    GateWindow *updateRequiredWindow() const;
    GateWindow *legalAcceptanceWindow() const;
    GateWindow *fdaPromptWindow() const;
    GateWindow *wizardWindow() const;
    GateWindow *serviceStartWindow() const;

    // The main interface (AppDelegateMainUI.cpp): built once.
    void setUpMainUI();
    // The tray icon's left click, or the same steps with no click.
    void togglePopover();
    void fitPopover(double contentHeight);
    void refreshNotificationBadge();
    void refreshStatusDot();
    bool isBusy() const;
    void updateBlink();
    void flashForNewJunkItem();
    void appsHotKeyPressed();
    StatusModel *model() const;
    StatusItem *statusItem() const;
    PopoverWindow *popover() const;
    double popoverMaxHeight() const;
    double lastPopoverContentHeight() const;
    bool isBlinking() const;
    bool blinkOn() const;

    // What an offload of a relocated app tells the relocation side: its app-move manifest goes
    // and the registry of relocated apps is read again. Part of the launch.
    static void connectOffloaderToRelocation();

    // Interface mode, main window and Dock presence (AppDelegateModes.cpp).
    // Only the exact text "advanced" selects advanced mode.
    static bool isAdvancedMode();
    // Applies ShowAppsInDock after the current event; without a tray the windows keep their
    // taskbar entries, the one way back to them.
    void applyDockPresence();
    // A desktop without a tray: the mode's window stays open with a taskbar entry, and the user
    // is told once where Velmora lives.
    void showWithoutTray();
    // The notice of that, while it is open.
    QWidget *noTrayNotice() const;
    void showSimpleWindow(SimpleTab tab, bool regular);
    void switchToAdvancedMode();
    void switchToSimpleMode();
    // A second launch or the desktop asked for the application; always true.
    bool applicationShouldHandleReopen();
    QWidget *simpleWindow() const;
    // The simple window is shown and has the keyboard.
    bool simpleWindowIsKey() const;

    // Tool windows (AppDelegateWindows.cpp).
    void openLogWindow();
    void openRulesWindow();
    void openInspectWindow();
    void openHelpWindow();
    void openLegalDocument(const QString &title, const QString &name);
    void openDriveSelector();
    void openDriveTransferWindow(TransferMode mode);
    void openTransfersWindow();
    void openUninstallWizard();
    void openStorageInspector();
    void openAppsWindow();
    void openTwoPaneWindow();
    void openChartsWindow();
    void openJobInsights();
    void openAutoRules();
    void openCollabSync();
    void openLocalSnapshotsWindow();
    void openRestorePointsWindow();
    void openVerifyConfiguration();
    void openJunkWindow();
    void openJunkLightbox(const QString &itemID);
    // The closing rules of the windows the delegate watches.
    void windowWillClose(QWidget *window);

    // Menus and their actions (AppDelegateMenus.cpp).
    void buildMainMenu();
    // Shows a fresh status menu under the tray icon, else at the cursor.
    void showStatusMenu();
    // The status menu last shown, while it is open.
    QMenu *shownStatusMenu() const;
    MainMenu *mainMenu() const;
    // A new status menu; its owner deletes it.
    QMenu *statusMenu();
    QMenu *applicationDockMenu(QWidget *parent = nullptr);
    // The mounted drive's name, else empty.
    QString currentDriveName() const;
    void menuSettings();
    void menuRestart();
    void menuQuit();
    void menuAbout();
    void menuEject();
    void dockOpen();
    void dockDevices();
    void dockRuzodaActivity();
    void dockTransfers();
    void dockRemotes();
    void dockCharts();
    void dockIssues();
    void dockCollabSync();
    // A word of the single-instance socket (DesktopActions).
    void handleInstanceMessage(const QString &word);
    QWidget *aboutWindow() const;
    // The service's status model, for the process's life.
    StatusModel &statusModel();

    // Seams: the splash, the restart helper (true when it started) and the final exit.
    void setSplashPresenter(SplashPresenter presenter);
    void setRestartHelper(std::function<bool()> helper);
    void setExit(std::function<void()> exit);

Q_SIGNALS:
    void checklistFinished();
    void bringUpFinished();
    void splashFinished();

private:
    void runChecklist();
    void runServiceBringUp();
    void finishBringUp(bool migrated);
    void kickstart(bool migrated);
    void replyTerminate();
    void applicationWillTerminate();
    void unloadOwnedAgent();
    void bringForward(QWidget *window);
    // Steps 2 to 4 of every tool window opener.
    void presentToolWindow(QWidget *window);
    // Creates the window in `field` once, then presents it.
    void openToolWindow(QPointer<QWidget> &field, const WindowSpec &spec, const std::function<QWidget *()> &view);
    void watchClose(QWidget *window);

    // The gates.
    bool scriptExists() const;
    void continueAfterManifest();
    void showUpdateRequired();
    void checkLegalAcceptance();
    void checkFullDiskAccess();
    void leaveFullDiskAccessGate(const QString &logLine);
    void checkServiceInstalled();
    void finishSetupWizard();
    void closeSetupWizard();
    void afterSetupWizard();
    void checkServiceLoaded();
    void showServiceStartPrompt();
    void enterMainInterface();
    void showGateWindow(GateWindow *window);
    // A gate window's close button goes to windowWillClose's rules.
    std::function<void()> closeRules(GateWindow *window);
    // The gate windows' closing rules; false for any other window.
    bool gateWindowWillClose(QWidget *window);

    // The main interface.
    void connectMainUISources();
    void observeMainUINotifications();
    ContentViewActions contentViewActions();

    Neighbours m_neighbours;
    ServiceStartupModel &m_startup;
    StatusModel *m_model = nullptr;
    QTimer *m_restartTimer = nullptr;
    // Background work of the launch; finished before the neighbours it uses go.
    bool m_centreReadsNeighbours = false;
    QThreadPool *m_background = nullptr;
    QElapsedTimer m_launchTime;
    bool m_launched = false;
    bool m_terminating = false;
    bool m_replied = false;
    bool m_daemonLifecycleOwned = false;
    QPointer<QWidget> m_preferencesWindow;
    QPointer<QWidget> m_remotesWindow;
    QPointer<QWidget> m_ruzodaActivityWindow;
    QPointer<GateWindow> m_updateRequiredWindow;
    QPointer<GateWindow> m_legalAcceptanceWindow;
    QPointer<GateWindow> m_fdaPromptWindow;
    QPointer<GateWindow> m_wizardWindow;
    QPointer<WizardModel> m_wizardModel;
    QPointer<GateWindow> m_serviceStartWindow;
    StatusItem *m_statusItem = nullptr;
    PopoverWindow *m_popover = nullptr;
    double m_popoverMaxHeight = 720;
    double m_lastPopoverContentHeight = 0;
    QTimer *m_blinkTimer = nullptr;
    bool m_blinkOn = false;
    std::optional<std::chrono::steady_clock::time_point> m_junkFlashUntil;
    QTimer *m_junkFlashWork = nullptr;
    ToolWindows m_tools;
    MainMenu *m_mainMenu = nullptr;
    QPointer<QMenu> m_shownStatusMenu;
    QPointer<QWidget> m_noTrayNotice;
    CloseWatcher *m_closeRules = nullptr;
    SplashPresenter m_splashPresenter;
    std::function<bool()> m_restartHelper;
    std::function<void()> m_exit;
};
