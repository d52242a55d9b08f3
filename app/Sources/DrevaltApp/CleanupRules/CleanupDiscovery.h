#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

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

// What to propose for each discovered folder: its tier with a reason, and at most one rule.
// Pure apart from the home path and the clock, which the context carries.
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

} // namespace CleanupDiscovery
