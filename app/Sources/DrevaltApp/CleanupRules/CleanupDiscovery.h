#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "CleanupRules/CleanupSource.h"
#include "CleanupRules/GeneratedRule.h"

// One row of the developer-cache table.
struct DevCacheDef {
    // The folder relative to the home, matched as a plain suffix of an absolute path.
    QString suffix;
    QString label;
    // "delete_old" or "archive_old".
    QString action;
    // The folder on the drive for "archive_old"; "_N/A" for "delete_old".
    QString dest;
    qint64 ageDays = 0;
    // Tier 2 (waits for the user) instead of tier 1.
    bool needsReview = false;

    bool operator==(const DevCacheDef &other) const = default;
};

// Where cleanup candidates come from (the service's app-cache report, the developer caches,
// the cache folders and the hidden folders' caches), and what to propose for each: its tier
// with a reason, and at most one rule. The home, the table, the clock and the size of a
// folder come from the context. Discovery only reads; every failure makes the list shorter.
namespace CleanupDiscovery
{

// The developer caches as macOS keeps them, 26 rows; lookups take the first match.
const QList<DevCacheDef> &devCacheTable();

// The table as this platform keeps those folders: each row's folder translated through the
// well-known folders (a row with no equivalent here, or one whose folder an earlier row
// already names, is left out), its suffix relative to `home` (absolute when the folder lies
// outside it). On macOS, the table itself.
QList<DevCacheDef> effectiveDevCacheTable(const QString &home);

struct Context {
    QString home;
    QList<DevCacheDef> table;
    std::function<QDateTime()> clock;
    // A folder's disk usage in bytes, 0 on any failure; empty: diskUsageBytes(). The walks
    // call it from several threads at once.
    std::function<qint64(const QString &)> diskUsage;

    // This process's home, this platform's table and the system clock.
    static Context current();
};

// The path with a leading home (followed by "/" or nothing) written as "$HOME"; a sibling
// such as /home/u2 of the home /home/u, or a home further in, stays as it is.
QString withHomeReference(const QString &path, const QString &home);

// The first row, in table order, whose suffix ends `path`.
std::optional<DevCacheDef> devCacheDef(const QString &path, const Context &context = Context::current());

std::pair<CleanupTier, QString> classify(const CleanupSource &source, const Context &context = Context::current());

// The rule for a classified source; none for tier 4, for folders under 50 MiB, for folders
// a rule outside the auto-rules region already covers (`existingSources`, absolute paths),
// and for app caches, external and uncategorised folders.
std::optional<GeneratedRule> makeRule(const CleanupSource &source,
    CleanupTier tier,
    const QString &reason,
    const QSet<QString> &existingSources,
    bool proposeOnly,
    const Context &context = Context::current());

// The sources of every origin in order (service, developer caches, cache folders, hidden
// folders' caches), a path reported twice kept where it came first. Runs on a pool thread;
// the service runs while the walks' folders are measured, several du at once, and the result
// is the one a du after another would give.
QFuture<QList<CleanupSource>> discoverSources(const Context &context = Context::current());

// The app-cache folders the service's discover-sources reports, in its order; none without
// the script (no process is started then). The script has 90 seconds; frames written until
// then count.
QFuture<QList<CleanupSource>> scriptSources(const Context &context = Context::current());
// The sources of discover-sources' newline-delimited frames.
QList<CleanupSource> parseSourceFrames(const QString &output);

QList<CleanupSource> devCacheSources(const Context &context = Context::current());
// The cache folders of 50 MiB or more directly inside the cache walk's parents.
QList<CleanupSource> cacheSources(const Context &context = Context::current());
QList<CleanupSource> dotFolderCacheSources(const Context &context = Context::current());
QList<CleanupSource> cacheFolderSources(const QString &parent, const Context &context = Context::current());
// The folders the cache walk lists: the platform's caches folder, then ~/.cache unless they
// are the same folder (on Linux they are).
QStringList cacheWalkParents(const Context &context = Context::current());

// du -sk of the folder, times 1024; 0 on any failure. du has 300 seconds, then it is
// terminated (killed 2 seconds later if need be) and the size is 0.
qint64 diskUsageBytes(const QString &path);
// The size in du -sk's output ("<KiB>\t<path>"), in bytes; none when it names no number.
std::optional<qint64> bytesFromDiskUsageOutput(const QByteArray &output);
// du's argument for a path: a relative path beginning with "-" gets "./", so du never reads
// it as an option.
QString diskUsageArgument(const QString &path);

// The folder endings of the hand-written rules that generated ones replace: the table's
// suffixes, then the four browser caches translated the same way.
QStringList legacyRuleSuffixes(const Context &context = Context::current());

} // namespace CleanupDiscovery
