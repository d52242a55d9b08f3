#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QString>

#include "AppCatalogue/AppCategory.h"
#include "AppCatalogue/AppEntry.h"
#include "AppCatalogue/OffloadRecord.h"
#include "AppsWindow/AppsWindowTypes.h"

// What the Apps window's lists are derived from, copied out of its state at one moment.
struct AppListSnapshot {
    std::vector<AppEntry> apps; // discovery order
    QString searchText;
    AppsSortOrder sortOrder = AppsSortOrder::Name;
    std::optional<AppCategory> categoryFilter;
    AppsLocationFilter locationFilter = AppsLocationFilter::All;
    bool hideRunning = true;
    int olderThanDays = 30; // 0 or less: any age
    QHash<QString, int> tiers; // classifier tier by AppEntry id
    std::vector<OffloadRecord> records; // the offloader's, in its order
    QDateTime now; // the age filter's "today"
};

// The lists the window shows, worked out afresh at every read. Every sort is stable and breaks
// ties by name (case-insensitive, in the current locale). Main thread.
namespace AppListRules
{

// The search text less the blanks and tabs at its ends (line breaks stay); empty: no search.
QString query(const QString &searchText);
// 0 same name, 1 name starts with it, 2 a word of the name does, 3 anywhere else; both sides
// lower-cased without regard to the locale.
int matchLevel(const QString &name, const QString &query);
// True when `a` goes before `b` by name.
bool nameBefore(const QString &a, const QString &b);

std::vector<AppEntry> sortedApps(std::vector<AppEntry> apps, const AppListSnapshot &state);
std::vector<AppEntry> filteredApps(const AppListSnapshot &state);
std::vector<AppEntry> filteredOffloadRecords(const AppListSnapshot &state);
// filteredApps, then the matching offloaded entries unless the filter is internal or moved.
std::vector<AppEntry> gridApps(const AppListSnapshot &state);
std::vector<AppEntry> unmovedApps(const AppListSnapshot &state);
std::vector<AppEntry> internalApps(const AppListSnapshot &state);
std::vector<AppCategory> availableCategories(const AppListSnapshot &state);
qint64 internalAppsBytes(const AppListSnapshot &state);
// An offloaded app as a grid entry: id "offloaded:<record id>", its archived bundle's path.
AppEntry offloadedEntry(const OffloadRecord &record);

// The sort and filter menu's counts and label: they count whole lists, never filtered ones.
int categoryCount(const AppListSnapshot &state, AppCategory category);
int locationCount(const AppListSnapshot &state, AppsLocationFilter filter);
// "Last used · Moved · Games": the order, then the location unless all, then the category.
QString sortFilterMenuTitle(const AppListSnapshot &state);

// What the All Apps tab shows instead of its grid: a symbol, a title and a message.
struct AppsEmptyStateText {
    QString symbolName;
    QString title;
    QString message;
    friend bool operator==(const AppsEmptyStateText &, const AppsEmptyStateText &) = default;
};
// Loading with no apps known yet, or an empty grid; none while the grid has entries. The
// search text is tested as typed, blanks included.
std::optional<AppsEmptyStateText> allAppsEmptyState(bool isLoading, const AppListSnapshot &state);
// The same with the grid already worked out.
std::optional<AppsEmptyStateText> allAppsEmptyState(
    bool isLoading, const AppListSnapshot &state, const std::vector<AppEntry> &grid);

// "3 offloaded · 1.5 GB on NVMe"; empty without records.
QString offloadedSummaryCount(const std::vector<OffloadRecord> &records);

} // namespace AppListRules
