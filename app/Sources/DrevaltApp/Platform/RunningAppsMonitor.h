#pragma once

#include <map>
#include <memory>

#include <QObject>
#include <QString>

#include "Platform/RunningApps.h"

class QSocketNotifier;

// Tells the main thread when a watched bundle application's process ends, as the workspace's
// did-terminate notice does: a pidfd per process, readable once it has exited. A process is
// watched from watch() (terminate and forceTerminate watch what they signal) until it ends;
// applicationTerminated comes once per process, with its bundle's identifier.
class RunningAppsMonitor : public QObject
{
    Q_OBJECT

public:
    static RunningAppsMonitor &shared();

    explicit RunningAppsMonitor(QObject *parent = nullptr);
    ~RunningAppsMonitor() override;

    // Starts watching the process; false when it has already gone or was replaced (then no
    // notice comes). Watching one twice is once. Main thread only, as every member here.
    bool watch(const RunningBundleApplication &app);
    // Watches every bundle application running now; how many are watched.
    int watchRunning();
    // Watches, then sends SIGTERM or SIGKILL; false when the signal could not be sent.
    bool terminate(const RunningBundleApplication &app);
    bool forceTerminate(const RunningBundleApplication &app);

    int watchedCount() const
    {
        return static_cast<int>(m_watched.size());
    }

signals:
    void applicationTerminated(const QString &bundleID);

private:
    struct Watched;
    void ended(int fd);

    std::map<int, std::unique_ptr<Watched>> m_watched; // by pidfd
};
