#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;
class ServiceStartupModel;
class SplashManifestFetch;
class SplashView;
class SplashViewModel;

// The splash of every launch: it stays while the private folder's permissions are tightened
// and the cached signed manifest is judged, refreshed or awaited, and then tells its caller it
// has finished. Cancel and the close button quit instead. Main thread.
class SplashWindow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplashWindow)

public:
    enum class Outcome { Fetched, Failed, TimedOut };

    static constexpr std::chrono::milliseconds kMinimumDuration { 10000 };
    static constexpr std::chrono::milliseconds kFetchTimeout { 5000 };
    static constexpr std::chrono::milliseconds kMaxOnScreen { 20000 };
    static constexpr std::chrono::seconds kCacheTTL { 43200 };
    static constexpr std::chrono::milliseconds kCachedSplash { 5000 };

    // Shows a new splash (replacing an earlier one). `terminate` is the application's
    // termination request.
    static void show(
        std::function<void()> completion, std::function<void()> terminate, ServiceStartupModel *startup = nullptr);
    static SplashWindow *current();

    SplashWindow(std::function<void()> completion, std::function<void()> terminate, ServiceStartupModel &startup);
    ~SplashWindow() override;

    void present();
    void dismiss();

    SplashViewModel &viewModel() const;
    QWidget *window() const;
    SplashView *view() const;
    bool isDismissed() const;
    static QString outcomeName(Outcome outcome);
    // Age in seconds of the cache file; nothing without a readable modification date.
    static std::optional<double> manifestCacheAge();
    // Not a first install: the legal documents accepted and the service script installed.
    static bool isLaterLaunch();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runLaunchSequence();
    void afterAudit();
    void startManifestTask();
    void race(std::chrono::milliseconds limit, std::function<void(Outcome)> decided);
    void after(std::chrono::milliseconds wait, std::function<void()> then);

    std::function<void()> m_completion;
    std::function<void()> m_terminate;
    ServiceStartupModel &m_startup;
    QPointer<QWidget> m_window;
    SplashView *m_view = nullptr;
    SplashViewModel *m_viewModel = nullptr;
    SplashManifestFetch *m_manifest = nullptr;
    QElapsedTimer m_started;
    bool m_dismissed = false;
    bool m_watchingClose = false;
};
