/*
 * Works out the Apps window's lists, counts and labels from a snapshot, which it leaves unchanged;
 * the entries it returns are copies. The grid joins two sources, the discovered apps and the
 * offload records turned into entries, while internalApps() filters the discovered apps by rules
 * of its own. With a search the filtered apps are ranked by how well the name matches, and without
 * one by the chosen sort order. Both orders fall back on nameBefore(), whose cached collator is
 * the only state kept between calls.
 */
#include "AppsWindow/AppListRules.h"

#include <algorithm>
#include <limits>

#include <QCollator>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include "Platform/ByteCountFormatter.h"

using namespace Qt::StringLiterals;

namespace
{

bool isQueryBlank(QChar c)
{
    // Separator_Space includes the no-break space, so that is trimmed too. Line breaks belong to
    // another category and stay.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool nameContains(const QString &name, const QString &query)
{
    // An empty query matches nothing here, though QString::contains() would say it matches
    // everything. Callers must test for "no search" first.
    return !query.isEmpty() && name.contains(query, Qt::CaseInsensitive);
}

bool locationKeeps(AppsLocationFilter filter, const AppEntry &app)
{
    // The flags are tested separately: an entry with both set passes Moved and Offloaded, while
    // InternalDisk needs both clear.
    switch (filter) {
    case AppsLocationFilter::All:
        return true;
    case AppsLocationFilter::InternalDisk:
        return !app.isSymlink && !app.isOffloaded;
    case AppsLocationFilter::Moved:
        return app.isSymlink;
    case AppsLocationFilter::Offloaded:
        return app.isOffloaded;
    }
    return false;
}

int tierOf(const AppListSnapshot &state, const AppEntry &app)
{
    // Unclassified apps sort after every verdict, Blocked included.
    return state.tiers.value(app.id, std::numeric_limits<int>::max());
}

// A before B under the chosen order; names break every tie.
bool orderedBefore(const AppListSnapshot &state, const AppEntry &a, const AppEntry &b)
{
    using AppListRules::nameBefore;
    switch (state.sortOrder) {
    case AppsSortOrder::Name:
        return nameBefore(a.name, b.name);
    case AppsSortOrder::LastUsed:
        // Apps without a last-use date come first, then the longest unused: none, 1 March, 5 June.
        // Past this test both entries have a date or neither has, so checking `a` alone is enough
        // before both are dereferenced below.
        if (a.lastUsed.has_value() != b.lastUsed.has_value())
            return !a.lastUsed.has_value();
        if (a.lastUsed && *a.lastUsed != *b.lastUsed)
            return *a.lastUsed < *b.lastUsed;
        return nameBefore(a.name, b.name);
    case AppsSortOrder::Size:
        // Largest first, unlike the other orders, which ascend.
        if (a.sizeBytes != b.sizeBytes)
            return a.sizeBytes > b.sizeBytes;
        return nameBefore(a.name, b.name);
    case AppsSortOrder::Safety: {
        const int ta = tierOf(state, a);
        const int tb = tierOf(state, b);
        // The lower tier goes first. Two unclassified apps share the same maximum value and so
        // fall through to their names.
        if (ta != tb)
            return ta < tb;
        return nameBefore(a.name, b.name);
    }
    }
    return false;
}

// `before` must be a strict ordering, false for equal entries, as std::stable_sort requires; equal
// entries then keep their incoming order.
template <typename Before> std::vector<AppEntry> stableSortedBy(std::vector<AppEntry> entries, Before before)
{
    std::vector<const AppEntry *> order;
    order.reserve(entries.size());
    for (const AppEntry &entry : entries)
        order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(), [&before](const AppEntry *a, const AppEntry *b) { return before(*a, *b); });
    std::vector<AppEntry> sorted;
    sorted.reserve(entries.size());
    // Moving out through the const pointer is allowed because `entries` is this function's own
    // non-const copy. Each entry has exactly one pointer in `order`, so none is moved from twice,
    // and `entries` must not be resized while the pointers are in use.
    for (const AppEntry *entry : order)
        sorted.push_back(std::move(*const_cast<AppEntry *>(entry)));
    return sorted;
}

} // namespace

namespace AppListRules
{

QString query(const QString &searchText)
{
    qsizetype start = 0;
    qsizetype end = searchText.size();
    while (start < end && isQueryBlank(searchText.at(start)))
        ++start;
    // Stopping at `start` keeps the two ends from crossing: for text made of blanks only they
    // meet, and the result is empty.
    while (end > start && isQueryBlank(searchText.at(end - 1)))
        --end;
    return searchText.mid(start, end - start);
}

// For the name "Red Paint Box", "red" gives 1, "pain" gives 2 and "ain" gives 3. A name that does
// not contain the query at all also gives 3, so callers filter with nameContains() first.
int matchLevel(const QString &name, const QString &query)
{
    const QString n = name.toLower();
    const QString q = query.toLower();
    if (n == q)
        return 0;
    if (n.startsWith(q))
        return 1;
    // Words are split at plain spaces only: "bar" in "Foo-Bar" gives 3, and so does a query of two
    // words found in the middle of a name.
    const QStringList words = n.split(u' ', Qt::SkipEmptyParts);
    if (std::any_of(words.begin(), words.end(), [&q](const QString &word) { return word.startsWith(q); }))
        return 2;
    return 3;
}

bool nameBefore(const QString &a, const QString &b)
{
    // One collator per thread and locale: building one per comparison would dominate a sort.
    thread_local QCollator collator;
    // Starts empty, so the first call on each thread builds the collator.
    thread_local QString collatorLocale;
    const QLocale locale;
    // The default locale is read at every call, so a change of it takes effect at the next
    // comparison. A new collator has lost the case setting, which is why it is set again.
    if (collatorLocale != locale.name()) {
        collator = QCollator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collatorLocale = locale.name();
    }
    // "Box" and "box" compare as equal, so neither goes before the other and a stable sort leaves
    // them as they came.
    return collator.compare(a, b) < 0;
}

std::vector<AppEntry> sortedApps(std::vector<AppEntry> apps, const AppListSnapshot &state)
{
    // Sorting pointers: an entry is a dozen fields, moved many times over by a merge sort.
    return stableSortedBy(std::move(apps),
        [&state](const AppEntry &a, const AppEntry &b) { return orderedBefore(state, a, b); });
}

std::vector<AppEntry> filteredApps(const AppListSnapshot &state)
{
    const QString q = query(state.searchText);
    std::vector<AppEntry> kept;
    for (const AppEntry &app : state.apps) {
        if (!locationKeeps(state.locationFilter, app))
            continue;
        // An app without a category never equals the chosen one, so any category filter drops it.
        if (state.categoryFilter && app.category != state.categoryFilter)
            continue;
        if (!q.isEmpty() && !nameContains(app.name, q))
            continue;
        kept.push_back(app);
    }
    // The chosen sort order applies only without a search; a search replaces it with the ranking
    // below.
    if (q.isEmpty())
        return sortedApps(std::move(kept), state);
    // For the query "box" this gives "Box" (0), "Boxer" (1), "Red Box" (2), "Inbox" (3); within
    // one level names decide.
    return stableSortedBy(std::move(kept), [&q](const AppEntry &a, const AppEntry &b) {
        const int la = matchLevel(a.name, q);
        const int lb = matchLevel(b.name, q);
        return la != lb ? la < lb : nameBefore(a.name, b.name);
    });
}

// Only the search narrows the records, and they go by name whatever sort order is chosen. They are
// filtered and sorted as pointers into the snapshot, so offloadedEntry(), which looks at the disk,
// runs only for those kept.
std::vector<AppEntry> filteredOffloadRecords(const AppListSnapshot &state)
{
    const QString q = query(state.searchText);
    std::vector<const OffloadRecord *> kept;
    for (const OffloadRecord &record : state.records) {
        if (q.isEmpty() || nameContains(record.displayName, q))
            kept.push_back(&record);
    }
    std::stable_sort(kept.begin(), kept.end(),
        [](const OffloadRecord *a, const OffloadRecord *b) { return nameBefore(a->displayName, b->displayName); });
    std::vector<AppEntry> entries;
    entries.reserve(kept.size());
    for (const OffloadRecord *record : kept)
        entries.push_back(offloadedEntry(*record));
    return entries;
}

std::vector<AppEntry> gridApps(const AppListSnapshot &state)
{
    std::vector<AppEntry> list = filteredApps(state);
    if (state.locationFilter == AppsLocationFilter::All || state.locationFilter == AppsLocationFilter::Offloaded) {
        std::vector<AppEntry> offloaded = filteredOffloadRecords(state);
        // The offloaded entries are appended as a block and not sorted in among the apps: even by
        // size, a large offloaded app stands after the smallest installed one.
        list.insert(list.end(), std::make_move_iterator(offloaded.begin()), std::make_move_iterator(offloaded.end()));
    }
    return list;
}

std::vector<AppEntry> unmovedApps(const AppListSnapshot &state)
{
    std::vector<AppEntry> unmoved;
    // Only the symlink flag is tested; an entry marked as offloaded stays in.
    std::copy_if(state.apps.begin(), state.apps.end(), std::back_inserter(unmoved),
        [](const AppEntry &app) { return !app.isSymlink; });
    return unmoved;
}

std::vector<AppEntry> internalApps(const AppListSnapshot &state)
{
    std::vector<AppEntry> kept;
    // The loop runs over a temporary list of copies that lives until the loop ends, so entries can
    // be moved out of it without touching the snapshot. The search text and the location filter
    // play no part here.
    for (AppEntry &app : unmovedApps(state)) {
        if (state.hideRunning && app.isRunning)
            continue;
        if (state.categoryFilter && app.category != state.categoryFilter)
            continue;
        // An app with no known last use passes at any age limit. With a limit of 30, one used 29
        // days ago is dropped and one used 30 days ago is kept.
        if (state.olderThanDays > 0 && app.lastUsed) {
            const std::optional<int> days = app.daysSinceLastUse(state.now);
            if (days && *days < state.olderThanDays)
                continue;
        }
        kept.push_back(std::move(app));
    }
    return sortedApps(std::move(kept), state);
}

std::vector<AppCategory> availableCategories(const AppListSnapshot &state)
{
    QSet<int> seen;
    std::vector<AppCategory> categories;
    for (const AppEntry &app : state.apps) {
        // A category is offered only if some app that has not been moved carries it, the same
        // condition categoryCount() counts by, so each one offered has a count of at least 1.
        if (app.isSymlink || !app.category || seen.contains(int(*app.category)))
            continue;
        seen.insert(int(*app.category));
        categories.push_back(*app.category);
    }
    // Plain code-point order of the display names, not the collator's.
    std::stable_sort(categories.begin(), categories.end(),
        [](AppCategory a, AppCategory b) { return displayName(a).toUcs4() < displayName(b).toUcs4(); });
    return categories;
}

qint64 internalAppsBytes(const AppListSnapshot &state)
{
    qint64 total = 0;
    for (const AppEntry &app : state.apps) {
        // The same test as the InternalDisk filter, but over all apps, whatever is being searched
        // or filtered.
        if (!app.isSymlink && !app.isOffloaded)
            total += app.sizeBytes;
    }
    return total;
}

AppEntry offloadedEntry(const OffloadRecord &record)
{
    QString location;
    for (const OffloadRecord::Archived &item : record.items) {
        // The first archived item that was an .app bundle wins, since a record can hold other
        // items too. The suffix is compared with regard to case.
        if (QFileInfo(item.originalPath).suffix() == u"app"_s) {
            location = item.archivedPath;
            break;
        }
    }
    if (location.isEmpty())
        location = record.archiveDir + u'/' + record.originalBundlePath.section(u'/', -1);
    // The archive may be out of reach, for example on a drive that is not connected. The original
    // path then stands in, and whether it exists is not checked.
    if (!QFileInfo::exists(location))
        location = record.originalBundlePath;

    AppEntry entry;
    // The prefix tells these ids apart from the bare record id; code that looks up an entry by id
    // has to use the prefixed form.
    entry.id = u"offloaded:"_s + record.id;
    entry.path = location;
    entry.name = record.displayName;
    entry.bundleID = record.bundleID;
    // Every archived item counts towards the size, not just the bundle.
    for (const OffloadRecord::Archived &item : record.items)
        entry.sizeBytes += item.sizeBytes;
    entry.isOffloaded = true;
    return entry;
}

int categoryCount(const AppListSnapshot &state, AppCategory category)
{
    return int(std::count_if(state.apps.begin(), state.apps.end(),
        [category](const AppEntry &app) { return !app.isSymlink && app.category == category; }));
}

int locationCount(const AppListSnapshot &state, AppsLocationFilter filter)
{
    const auto count = [&state](auto keep) {
        return int(std::count_if(state.apps.begin(), state.apps.end(), keep));
    };
    switch (filter) {
    case AppsLocationFilter::All:
        // The apps and the records together, as gridApps() joins them: 40 apps and 3 records give
        // 43.
        return int(state.apps.size() + state.records.size());
    case AppsLocationFilter::InternalDisk:
        return count([](const AppEntry &app) { return !app.isSymlink && !app.isOffloaded; });
    case AppsLocationFilter::Moved:
        return count([](const AppEntry &app) { return app.isSymlink; });
    case AppsLocationFilter::Offloaded:
        return int(state.records.size());
    }
    return 0;
}

QString sortFilterMenuTitle(const AppListSnapshot &state)
{
    QStringList parts { title(state.sortOrder) };
    if (state.locationFilter != AppsLocationFilter::All)
        parts << title(state.locationFilter);
    if (state.categoryFilter)
        parts << displayName(*state.categoryFilter);
    return parts.join(u" · "_s);
}

std::optional<AppsEmptyStateText> allAppsEmptyState(bool isLoading, const AppListSnapshot &state)
{
    // Builds the whole grid just to see whether it is empty; a caller that already has the grid
    // should use the overload below.
    return allAppsEmptyState(isLoading, state, gridApps(state));
}

std::optional<AppsEmptyStateText> allAppsEmptyState(
    bool isLoading, const AppListSnapshot &state, const std::vector<AppEntry> &grid)
{
    // Tested before the grid, because offload records can fill the grid while the first scan is
    // still running; the loading text is shown even then.
    if (isLoading && state.apps.empty())
        return AppsEmptyStateText { u"square.grid.2x2"_s, u"Loading your apps…"_s,
            u"Scanning the places macOS keeps applications."_s };
    if (!grid.empty())
        return std::nullopt;
    if (state.searchText.isEmpty())
        return AppsEmptyStateText { u"square.grid.2x2"_s, u"No apps found"_s,
            u"Nothing turned up in your Applications folders."_s };
    return AppsEmptyStateText { u"magnifyingglass"_s, u"No matches"_s,
        u"No app matches “"_s + state.searchText + u"”."_s };
}

QString offloadedSummaryCount(const std::vector<OffloadRecord> &records)
{
    if (records.empty())
        return {};
    qint64 total = 0;
    for (const OffloadRecord &record : records) {
        for (const OffloadRecord::Archived &item : record.items)
            total += item.sizeBytes;
    }
    ByteCountFormatter formatter;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    // The number counts records, not archived items: three records of two items each read as "3
    // offloaded", with all six sizes in the total.
    return QString::number(records.size()) + u" offloaded · "_s + formatter.string(total) + u" on NVMe"_s;
}

} // namespace AppListRules
