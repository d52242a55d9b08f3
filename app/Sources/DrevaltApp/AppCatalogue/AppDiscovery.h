#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include "AppCatalogue/AppEntry.h"

class QObject;

// The installed applications: a scan of the application folders into AppEntry values, each
// measured with du, mdls and codesign, and the process-wide cache of the last list. Never
// instantiated. Callers are on the main thread; the scans run on the catalogue's own pool,
// one entry after another, and hand their result back to the main thread.
class AppDiscovery final
{
public:
    using ListHandler = std::function<void(std::vector<AppEntry>)>;
    using EntryHandler = std::function<void(AppEntry)>;

    AppDiscovery() = delete;

    // Every ".app" item of the catalogue folders, sorted: never-used apps first by name, then
    // from the one unused longest to the most recently used. `done` runs on the main thread,
    // unless `context` is gone by then. Never fails: a failure degrades one value of one entry.
    static void discoverApps(QObject *context, ListHandler done);
    // discoverApps(), then the list and the time become the cache (main thread). `done`, when
    // given, gets the list too.
    static void warmCache(QObject *context = nullptr, ListHandler done = {});
    // The entry of one bundle, built as discovery builds it.
    static void entry(const QString &appPath, QObject *context, EntryHandler done);

    // The last stored list and when it was stored; none until the first store. Main thread.
    static std::optional<std::vector<AppEntry>> cachedApps();
    static std::optional<QDateTime> cachedAt();
    // Replaces both, as a discovery of the caller's own does. Main thread.
    static void storeCache(std::vector<AppEntry> apps, const QDateTime &at);
    // Test builds only: back to no cache, as at the start of the process.
    static void resetCacheForTesting();

    // Runs the program with its standard error merged into its output and no time limit; the
    // exit status and the output as UTF-8 (empty when it is not valid UTF-8), or -1 and the
    // reason when it could not start. Blocks: never on the main thread.
    static std::pair<qint32, QString> run(const QString &executable, const QStringList &arguments);

    // The blocking parts the asynchronous operations run on the pool (the headless tool and
    // benchmarks call them directly).
    static std::vector<AppEntry> scan();
    static AppEntry buildEntry(const QString &path, const QSet<QString> &runningIdentifiers);
    static QSet<QString> runningIdentifiers();
    // The catalogue's order, stable.
    static void sort(std::vector<AppEntry> &entries);
};
