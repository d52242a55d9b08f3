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

class QThreadPool;
class QTimer;
class QWidget;
class ServiceStartupModel;
struct BusNotification;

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

    Neighbours m_neighbours;
    ServiceStartupModel &m_startup;
    QObject *m_model = nullptr;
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
    SplashPresenter m_splashPresenter;
    std::function<bool()> m_restartHelper;
    std::function<void()> m_exit;
};
