#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include "AppShell/Neighbours.h"
#include "AppShell/PreferencesOpener.h"

class GateWindow;
class PopoverWindow;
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
    void openRemotesWindow(const QString &tab);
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

    // The main interface.
    void connectMainUISources();
    void observeMainUINotifications();
    ContentViewActions contentViewActions();

    // Interface modes, Dock presence, menus and tool windows (AppDelegateModeHooks.cpp):
    // stand-ins until those land.
    void applyDockPresence();
    void showSimpleWindow(const QString &tab, bool regular);
    bool simpleWindowIsKey() const;
    void showStatusMenu();
    void buildMainMenu();
    void openToolWindow(const QString &opener);

    Neighbours m_neighbours;
    ServiceStartupModel &m_startup;
    StatusModel *m_model = nullptr;
    QTimer *m_restartTimer = nullptr;
    // Background work of the launch; finished before the neighbours it uses go.
    QThreadPool *m_background = nullptr;
    QElapsedTimer m_launchTime;
    bool m_launched = false;
    bool m_terminating = false;
    bool m_replied = false;
    bool m_daemonLifecycleOwned = false;
    QPointer<QWidget> m_preferencesWindow;
    QPointer<QWidget> m_remotesWindow;
    QPointer<QWidget> m_ruzodaActivityWindow;
    QPointer<QWidget> m_junkLightboxWindow;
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
    SplashPresenter m_splashPresenter;
    std::function<bool()> m_restartHelper;
    std::function<void()> m_exit;
};
