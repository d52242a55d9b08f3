/*
 * Turns the end of a watched process into a Qt signal. watch() opens a pidfd with a socket
 * notifier on it, the event loop calls ended() once that becomes readable, and ended() drops the
 * entry and emits. m_watched owns both under the descriptor's number, and a descriptor is closed
 * only after its notifier has gone.
 */
#include "Platform/RunningAppsMonitor.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

struct RunningAppsMonitor::Watched {
    RunningBundleApplication app;
    std::unique_ptr<QSocketNotifier> notifier;
};

RunningAppsMonitor &RunningAppsMonitor::shared()
{
    // Belongs to the application object and is destroyed with it, so calls must come while that
    // object exists.
    static RunningAppsMonitor *instance = new RunningAppsMonitor(QCoreApplication::instance());
    return *instance;
}

RunningAppsMonitor::RunningAppsMonitor(QObject *parent)
    : QObject(parent)
{
}

RunningAppsMonitor::~RunningAppsMonitor()
{
    for (auto &[fd, watched] : m_watched) {
        // The notifier goes first: it must not be left listening on a closed descriptor number.
        watched->notifier.reset();
        ::close(fd);
    }
}

bool RunningAppsMonitor::watch(const RunningBundleApplication &app)
{
    for (const auto &[fd, watched] : m_watched) {
        if (watched->app.pid == app.pid && watched->app.startTime == app.startTime)
            return true;
    }
    const int fd = int(::syscall(SYS_pidfd_open, app.pid, 0));
    if (fd < 0)
        return false;
    // Checked after the pidfd is open, so the process it names is the one that was found.
    if (RunningApps::startTime(app.pid) != app.startTime) {
        ::close(fd);
        return false;
    }
    auto watched = std::make_unique<Watched>();
    watched->app = app;
    watched->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(watched->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { ended(fd); });
    m_watched.emplace(fd, std::move(watched));
    return true;
}

int RunningAppsMonitor::watchRunning()
{
    int count = 0;
    for (const RunningBundleApplication &app : RunningApps::bundleApplications()) {
        if (watch(app))
            ++count;
    }
    return count;
}

bool RunningAppsMonitor::terminate(const RunningBundleApplication &app)
{
    // The result is ignored on purpose of order only: watching starts before the signal so the end
    // is noticed, and the signal is tried even if watching fails.
    watch(app);
    return RunningApps::terminate(app);
}

bool RunningAppsMonitor::forceTerminate(const RunningBundleApplication &app)
{
    watch(app);
    return RunningApps::forceTerminate(app);
}

void RunningAppsMonitor::ended(int fd)
{
    const auto found = m_watched.find(fd);
    if (found == m_watched.end())
        return;
    const QString bundleID = found->second->app.bundleIdentifier;
    found->second->notifier->setEnabled(false);
    // The notifier is inside its own signal: delete it later, and the pidfd with it.
    QSocketNotifier *notifier = found->second->notifier.release();
    m_watched.erase(found);
    connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    notifier->deleteLater();
    // Comes last and uses a copied identifier, since the entry is already erased: a slot sees
    // watchedCount() without this process.
    emit applicationTerminated(bundleID);
}
