#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

class QObject;

// One application bundle as the catalogue found it.
struct AppEntry {
    // The bundle's full path.
    QString path;
    // Bytes on disk (du -sk × 1024; 0 when du reports nothing).
    qint64 sizeBytes = 0;
    // Its bundle identifier was among the running applications when the entry was built.
    bool isRunning = false;

    friend bool operator==(const AppEntry &, const AppEntry &) = default;
};

// The app catalogue's discovery of installed apps and its process-wide cached list. Main
// thread only.
class AppDiscovery
{
public:
    virtual ~AppDiscovery() = default;
    // Runs the discovery again and keeps its result with the time it was taken.
    virtual void refreshCachedDiscovery() = 0;
    // Lists and measures the installed apps; `done` runs once on the thread of `context`, and
    // not at all when the context is gone by then. Leaves the cached list alone.
    virtual void discoverApps(QObject *context, std::function<void(std::vector<AppEntry>)> done) = 0;
    // The cached list and when it was taken; none until first written.
    virtual std::optional<std::vector<AppEntry>> cachedApps() const = 0;
    virtual std::optional<QDateTime> cachedAppsAt() const = 0;

    static AppDiscovery &shared();
};
