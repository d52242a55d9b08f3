// The Apps window's derived lists: filters, search relevance, the four orders and their
// tie-breaks, offloaded entries, the Internal list's age filter (across a daylight-saving
// change too), categories, counts and the menu label.
#include "AppsWindow/AppListRules.h"

#include <ctime>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// The test tables fill this by position, so the order of the fields matters: { name, false, {}, 0,
// {}, false, 1 } is an app of tier 1 that has not been moved. The defaults let a row stop after
// the last field it needs. A new field belongs at the end, or the rows change their meaning.
struct AppSpec {
    QString name;
    bool moved = false;
    std::optional<AppCategory> category = std::nullopt;
    qint64 size = 0;
    std::optional<QDateTime> lastUsed = std::nullopt;
    bool running = false;
    std::optional<int> tier = std::nullopt;
    QString path = {};
};

// The id comes from the position in the list, so apps with equal names can still be told apart:
// the first is com.example.app0, the third com.example.app2. A moved app is expressed by
// isSymlink. The tier has no place in the entry and is added by listSnapshot().
AppEntry listEntry(const AppSpec &spec, int index)
{
    AppEntry entry;
    entry.id = u"com.example.app%1"_s.arg(index);
    entry.path = spec.path.isEmpty() ? u"/Applications/"_s + spec.name + u".app"_s : spec.path;
    entry.name = spec.name;
    entry.bundleID = entry.id;
    entry.sizeBytes = spec.size;
    entry.lastUsed = spec.lastUsed;
    entry.isRunning = spec.running;
    entry.isSymlink = spec.moved;
    entry.category = spec.category;
    return entry;
}

// Makes a record with a single item, the app bundle itself. The archive lies below a folder that
// is not expected to exist, so a test that depends on files in the archive must set archiveDir and
// the items itself.
OffloadRecord offloadRecord(const QString &name, qint64 bytes = 1000)
{
    OffloadRecord record;
    record.id = u"com.example.off."_s + name;
    record.displayName = name;
    record.originalBundlePath = u"/Applications/"_s + name + u".app"_s;
    record.archiveDir = u"/nonexistent/Offloaded/"_s + name;
    record.items.push_back({ record.originalBundlePath, record.archiveDir + u'/' + name + u".app"_s, true, bytes });
    return record;
}

AppListSnapshot listSnapshot(const std::vector<AppSpec> &specs)
{
    AppListSnapshot state;
    int index = 0;
    for (const AppSpec &spec : specs) {
        state.apps.push_back(listEntry(spec, index));
        // An app without a tier gets no entry in the map at all, which is how the tests express
        // "unclassified". Storing 0 instead would make it a tier of its own.
        if (spec.tier)
            state.tiers.insert(state.apps.back().id, *spec.tier);
        ++index;
    }
    // A fixed present keeps the ages in the tables from shifting with the day of the run. Counted
    // back from 1 June 2025, 3 May is 29 days ago and 2 May is 30, the two sides of the Internal
    // list's limit.
    state.now = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    return state;
}

QStringList namesOf(const std::vector<AppEntry> &entries)
{
    QStringList names;
    for (const AppEntry &entry : entries)
        names << entry.name;
    return names;
}

// Noon UTC is also the time of day of the snapshot's present, so the distance between the two is a
// whole number of days.
QDateTime utcDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC);
}

class AppListRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Order by name and the figures in the summary text can depend on the locale, so both the
        // environment and Qt's default are pinned to US English before each test.
        m_env.set("LANG", u"en_US.UTF-8"_s);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // Qt's default locale is global to the process and would otherwise carry over into the
        // tests that run after this fixture.
        QLocale::setDefault(QLocale::system());
    }
    ScopedEnvironment m_env;
};

// One row of the table: the apps, an optional change to the snapshot, the rule to call and the
// names expected in order. The comparison covers the order as well as the members of the list.
struct ListCase {
    const char *name;
    std::vector<AppSpec> apps;
    std::function<void(AppListSnapshot &)> configure;
    std::function<std::vector<AppEntry>(const AppListSnapshot &)> list;
    QStringList expected;
};

TEST_F(AppListRulesTest, ListsFollowTheirRules)
{
    const auto filtered = [](const AppListSnapshot &s) { return AppListRules::filteredApps(s); };
    const auto grid = [](const AppListSnapshot &s) { return AppListRules::gridApps(s); };
    const auto internal = [](const AppListSnapshot &s) { return AppListRules::internalApps(s); };
    // These helpers return functions that run later, from the loop, so they capture their argument
    // by value. A reference would point to a parameter that no longer exists.
    const auto search = [](QString text) {
        return [text](AppListSnapshot &s) { s.searchText = text; };
    };
    const auto order = [](AppsSortOrder sortOrder) {
        return [sortOrder](AppListSnapshot &s) { s.sortOrder = sortOrder; };
    };
    // For the query "code" these names cover each match level: the whole name, its beginning, the
    // beginning of a later word, and twice the inside of a word.
    const std::vector<AppSpec> codeApps = { { u"Xcode"_s }, { u"Barcode Scanner"_s }, { u"Easy Code Editor"_s },
        { u"Codex Tools"_s }, { u"Code"_s } };
    // The names mix upper and lower case, so an order by character code would put "Gamma" before
    // "beta". Alpha alone is moved and delta alone has no category, which gives the location and
    // category filters something to leave out.
    const std::vector<AppSpec> mixed = { { u"beta"_s, false, AppCategory::Games }, { u"Alpha"_s, true, AppCategory::Games },
        { u"Gamma"_s, false, AppCategory::Music }, { u"delta"_s } };

    // In the last-used row A and C have no date and lead by name, then B of 2020 comes before D of
    // 2024. In the safety row the two apps of tier 1 come first, then tier 4, and the app without
    // a tier is last.
    const std::vector<ListCase> cases = {
        { "name order is case-insensitive", mixed, {}, filtered, { u"Alpha"_s, u"beta"_s, u"delta"_s, u"Gamma"_s } },
        { "blanks around the query match like the word", mixed, search(u" \t beta  "_s), filtered, { u"beta"_s } },
        { "a query of blanks is no search", mixed, search(u"   "_s), filtered,
            { u"Alpha"_s, u"beta"_s, u"delta"_s, u"Gamma"_s } },
        { "a line break is not trimmed", mixed, search(u"beta\n"_s), filtered, {} },
        { "the bundle id and path are never searched", mixed, search(u"com.example"_s), filtered, {} },
        { "relevance beats every sort order", codeApps,
            [](AppListSnapshot &s) {
                // All sizes are 0, so the size order alone would fall back to names and put
                // "Barcode Scanner" first. The expected list starts with the exact match instead,
                // and names decide just between "Barcode Scanner" and "Xcode", which match equally
                // well.
                s.searchText = u"code"_s;
                s.sortOrder = AppsSortOrder::Size;
            },
            filtered, { u"Code"_s, u"Codex Tools"_s, u"Easy Code Editor"_s, u"Barcode Scanner"_s, u"Xcode"_s } },
        { "location internal", mixed, [](AppListSnapshot &s) { s.locationFilter = AppsLocationFilter::InternalDisk; },
            filtered, { u"beta"_s, u"delta"_s, u"Gamma"_s } },
        { "location moved", mixed, [](AppListSnapshot &s) { s.locationFilter = AppsLocationFilter::Moved; }, filtered,
            { u"Alpha"_s } },
        { "a category never matches an app without one", mixed,
            [](AppListSnapshot &s) { s.categoryFilter = AppCategory::Games; }, filtered, { u"Alpha"_s, u"beta"_s } },
        { "last used: never opened first, then oldest",
            { { u"D"_s, false, {}, 0, utcDay(2024, 1, 1) }, { u"C"_s }, { u"B"_s, false, {}, 0, utcDay(2020, 1, 1) },
                { u"A"_s } },
            order(AppsSortOrder::LastUsed), filtered, { u"A"_s, u"C"_s, u"B"_s, u"D"_s } },
        { "equal sizes go by name", { { u"b"_s, false, {}, 5 }, { u"A"_s, false, {}, 5 }, { u"big"_s, false, {}, 9 } },
            order(AppsSortOrder::Size), filtered, { u"big"_s, u"A"_s, u"b"_s } },
        { "safety: unclassified after blocked, ties by name",
            { { u"none"_s }, { u"blocked"_s, false, {}, 0, {}, false, 4 }, { u"safe2"_s, false, {}, 0, {}, false, 1 },
                { u"Safe1"_s, false, {}, 0, {}, false, 1 } },
            order(AppsSortOrder::Safety), filtered, { u"Safe1"_s, u"safe2"_s, u"blocked"_s, u"none"_s } },
        { "long, right-to-left and multi-line names still sort",
            { { u"\u05e9\u05dc\u05d5\u05dd"_s }, { QString(300, u'z') }, { u"two\nlines"_s } }, {}, filtered,
            { u"two\nlines"_s, QString(300, u'z'), u"\u05e9\u05dc\u05d5\u05dd"_s } },
        { "offloaded entries come after the apps, by name", mixed,
            [](AppListSnapshot &s) { s.records = { offloadRecord(u"Zeta"_s), offloadRecord(u"Eta"_s) }; }, grid,
            { u"Alpha"_s, u"beta"_s, u"delta"_s, u"Gamma"_s, u"Eta"_s, u"Zeta"_s } },
        { "location offloaded shows only matching offloaded entries", mixed,
            [](AppListSnapshot &s) {
                // Zeta drops out because it does not contain the query, and the app "beta" because
                // of the location. "Beta Off" is the closer match, yet "Abeta" comes first:
                // offloaded entries stay in order of name even during a search.
                s.records = { offloadRecord(u"Zeta"_s), offloadRecord(u"Beta Off"_s), offloadRecord(u"Abeta"_s) };
                s.locationFilter = AppsLocationFilter::Offloaded;
                s.searchText = u"beta"_s;
            },
            grid, { u"Abeta"_s, u"Beta Off"_s } },
        { "a category keeps every matching offloaded entry", mixed,
            [](AppListSnapshot &s) {
                // The record made here carries no category, so a category filter cannot rule it
                // out. Zeta stays under Music, next to the one app that really has that category.
                s.records = { offloadRecord(u"Zeta"_s) };
                s.categoryFilter = AppCategory::Music;
            },
            grid, { u"Gamma"_s, u"Zeta"_s } },
        { "internal and moved filters hold no offloaded entry", mixed,
            [](AppListSnapshot &s) {
                // With the Moved filter the record disappears and Alpha, the one moved app, is
                // left. Offloaded entries are a location of their own.
                s.records = { offloadRecord(u"Zeta"_s) };
                s.locationFilter = AppsLocationFilter::Moved;
            },
            grid, { u"Alpha"_s } },
        { "internal: running apps hidden, moved apps out, search ignored",
            { { u"run"_s, false, {}, 0, {}, true }, { u"moved"_s, true }, { u"idle"_s } }, search(u"zzz"_s), internal,
            { u"idle"_s } },
        { "internal: running apps listed with hide running off",
            { { u"run"_s, false, {}, 0, {}, true }, { u"idle"_s } },
            [](AppListSnapshot &s) { s.hideRunning = false; }, internal, { u"idle"_s, u"run"_s } },
        { "internal: 29 days hidden, 30 stays, never opened stays",
            { { u"d29"_s, false, {}, 0, utcDay(2025, 5, 3) }, { u"d30"_s, false, {}, 0, utcDay(2025, 5, 2) },
                { u"never"_s } },
            {}, internal, { u"d30"_s, u"never"_s } },
        { "internal: threshold 0 is any age", { { u"today"_s, false, {}, 0, utcDay(2025, 6, 1) } },
            [](AppListSnapshot &s) { s.olderThanDays = 0; }, internal, { u"today"_s } },
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppListSnapshot state = listSnapshot(c.apps);
        // Rows that need no change pass {}, an empty std::function. Calling it would throw, so it
        // is tested first.
        if (c.configure)
            c.configure(state);
        EXPECT_EQ(namesOf(c.list(state)), c.expected);
    }
}

TEST_F(AppListRulesTest, SameNamesKeepDiscoveryOrder)
{
    for (const AppsSortOrder order : allAppsSortOrders()) {
        SCOPED_TRACE(rawValue(order).toStdString());
        // The first and third apps are equal in size, date and tier, and their names differ just
        // in case, so no sort order has a reason to prefer one. The app between them has other
        // values and must not disturb their order.
        AppListSnapshot state = listSnapshot({ { u"Same"_s, false, {}, 7, utcDay(2024, 1, 1), false, 2 },
            { u"Other"_s, false, {}, 1 }, { u"same"_s, false, {}, 7, utcDay(2024, 1, 1), false, 2 } });
        state.sortOrder = order;
        std::vector<QString> sameIds;
        // The ids are collected because the names cannot show which of the two came first. "Other"
        // is left out, since its place changes with the sort order.
        for (const AppEntry &entry : AppListRules::filteredApps(state)) {
            if (entry.name.compare(u"same"_s, Qt::CaseInsensitive) == 0)
                sameIds.push_back(entry.id);
        }
        // The expected order is the one in which the apps were listed. An unstable sort, or a last
        // comparison that minds upper case, could swap the two.
        EXPECT_EQ(sameIds, (std::vector<QString> { u"com.example.app0"_s, u"com.example.app2"_s }));
    }
}

// A lower level is a better match: 0 for the whole name, 1 for its beginning, 2 for the beginning
// of a later word and 3 for any other place inside it.
TEST_F(AppListRulesTest, MatchLevels)
{
    struct Case {
        QString name;
        QString query;
        int level;
    };
    // The double space in "Easy  Code Editor" checks that an empty piece between two blanks does
    // not hide the word after it. "Über" checks that ignoring case also works beyond ASCII.
    const std::vector<Case> cases = { { u"Code"_s, u"code"_s, 0 }, { u"Codex Tools"_s, u"CODE"_s, 1 },
        { u"Easy  Code Editor"_s, u"code"_s, 2 }, { u"Xcode"_s, u"code"_s, 3 }, { u"Über Maps"_s, u"über"_s, 1 } };
    for (const Case &c : cases)
        EXPECT_EQ(AppListRules::matchLevel(c.name, c.query), c.level) << c.name.toStdString();
}

// A day of 23 hours between the two dates: whole calendar days still count.
TEST_F(AppListRulesTest, AgeFilterCountsCalendarDaysAcrossDaylightSaving)
{
    // The C library keeps the zone it has read, so a changed TZ takes effect for it just after
    // tzset().
    m_env.set("TZ", u"America/New_York"_s);
    ::tzset();
    const QTimeZone newYork("America/New_York");
    // New York moves its clocks forward on 8 March 2026, between these dates. From 18 February to
    // 20 March are 30 calendar days but 719 hours, or 2,588,400 seconds instead of 2,592,000.
    // Dividing the elapsed time by 86,400 would give 29 and wrongly hide the first app.
    const QDateTime now(QDate(2026, 3, 20), QTime(9, 0), newYork);
    const QDateTime day30(QDate(2026, 2, 18), QTime(9, 0), newYork);
    const QDateTime day29(QDate(2026, 2, 19), QTime(9, 0), newYork);
    ASSERT_LT(day30.secsTo(now), 30 * 86400); // the spring-forward hour is missing
    // The dates go in as UTC while the present is in New York time, so the rule has to deal with
    // mixed zones. 09:00 on 18 February is 14:00 UTC, but 09:00 on 20 March is 13:00 UTC.
    AppListSnapshot state = listSnapshot({ { u"d30"_s, false, {}, 0, day30.toUTC() }, { u"d29"_s, false, {}, 0, day29.toUTC() } });
    state.now = now;
    EXPECT_EQ(namesOf(AppListRules::internalApps(state)), QStringList { u"d30"_s });
    // TZ has to be put back before tzset() is called again. Without the second call the C library
    // would stay in New York time for the tests that follow.
    m_env.restore();
    ::tzset();
}

TEST_F(AppListRulesTest, OffloadedEntryPrefersTheArchivedBundle)
{
    QTemporaryDir drive;
    ASSERT_TRUE(drive.isValid());
    const QString archive = drive.path() + u"/Offloaded/Notes"_s;
    // Both bundles exist on disk, so a row's result shows which path the rule prefers and not
    // merely which one happened to be there.
    ASSERT_TRUE(QDir().mkpath(archive + u"/Notes.app"_s));
    ASSERT_TRUE(QDir().mkpath(archive + u"/Elsewhere.app"_s));

    struct Case {
        const char *name;
        std::vector<OffloadRecord::Archived> items;
        QString expectedPath;
    };
    const QString original = u"/Applications/Notes.app"_s;
    // In the first row the cache item comes first but is passed over, because its original path
    // does not end in ".app". In the last row the item is ignored although its archived bundle
    // exists, since the extension of the original is compared with case.
    const std::vector<Case> cases = {
        { "the item whose original is an app", { { u"/Users/x/Library/Caches/n"_s, archive + u"/cache"_s, false, 5 },
                                                   { original, archive + u"/Elsewhere.app"_s, true, 7 } },
            archive + u"/Elsewhere.app"_s },
        { "no app item: the archive folder and the bundle's name", { { u"/x/data"_s, archive + u"/data"_s, false, 5 } },
            archive + u"/Notes.app"_s },
        { "an upper-case extension is no app", { { u"/Applications/Notes.APP"_s, archive + u"/Elsewhere.app"_s, true, 1 } },
            archive + u"/Notes.app"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The helper's single item and its archive path are replaced by those of the row. The id
        // "rec" comes back as "offloaded:rec", so the entry's id shows that it stands for a record
        // and not for an installed app.
        OffloadRecord record = offloadRecord(u"Notes"_s);
        record.id = u"rec"_s;
        record.archiveDir = archive;
        record.originalBundlePath = original;
        record.items = c.items;
        const AppEntry entry = AppListRules::offloadedEntry(record);
        EXPECT_EQ(entry.path, c.expectedPath);
        EXPECT_EQ(entry.id, u"offloaded:rec"_s);
        EXPECT_TRUE(entry.isOffloaded);
        EXPECT_FALSE(entry.isSymlink);
        // The size counts all archived items, not the bundle alone: the first row gives 5 + 7 =
        // 12.
        qint64 total = 0;
        for (const auto &item : c.items)
            total += item.sizeBytes;
        EXPECT_EQ(entry.sizeBytes, total);
    }
    // With Notes.app gone from the archive and no item that is an app, there is no archived bundle
    // left to point to. The entry then falls back to the original path below /Applications.
    ASSERT_TRUE(QDir(archive + u"/Notes.app"_s).removeRecursively());
    OffloadRecord gone = offloadRecord(u"Notes"_s);
    gone.archiveDir = archive;
    gone.items = { { u"/x/data"_s, archive + u"/data"_s, false, 5 } };
    EXPECT_EQ(AppListRules::offloadedEntry(gone).path, gone.originalBundlePath);
}

TEST_F(AppListRulesTest, CategoriesCountsAndMenuTitle)
{
    // The sizes are chosen so that each selection of apps has its own sum, and a wrong one shows
    // at once. Leaving out the moved app gives 10 + 20 + 80 = 110, and counting it would give 150.
    AppListSnapshot state = listSnapshot({ { u"a"_s, false, AppCategory::Weather, 10 },
        { u"b"_s, false, AppCategory::Business, 20 }, { u"c"_s, true, AppCategory::Games, 40 },
        { u"d"_s, false, AppCategory::Weather, 80 }, { u"e"_s } });
    state.records = { offloadRecord(u"x"_s), offloadRecord(u"y"_s) };
    // Weather occurs twice and comes first in the input, yet the result names it once and after
    // Business. Games is missing because its one app has been moved, and the app without a
    // category adds nothing.
    EXPECT_EQ(AppListRules::availableCategories(state), (std::vector { AppCategory::Business, AppCategory::Weather }));
    EXPECT_EQ(AppListRules::categoryCount(state, AppCategory::Weather), 2);
    EXPECT_EQ(AppListRules::categoryCount(state, AppCategory::Games), 0); // only on the drive
    EXPECT_EQ(AppListRules::unmovedApps(state).size(), 4u);
    EXPECT_EQ(AppListRules::internalAppsBytes(state), 110);
    // All is the sum of the other three: four apps on the internal disk, one moved and two
    // offloaded make 7.
    const std::vector<std::pair<AppsLocationFilter, int>> counts = { { AppsLocationFilter::All, 7 },
        { AppsLocationFilter::InternalDisk, 4 }, { AppsLocationFilter::Moved, 1 }, { AppsLocationFilter::Offloaded, 2 } };
    // These settings would empty or shorten the visible lists. The counts must stay the same,
    // because they depend on the location alone.
    state.searchText = u"zzz"_s;
    state.hideRunning = false;
    state.categoryFilter = AppCategory::Business;
    for (const auto &[filter, count] : counts)
        EXPECT_EQ(AppListRules::locationCount(state, filter), count) << rawValue(filter).toStdString();
    EXPECT_EQ(AppListRules::internalAppsBytes(state), 110);

    struct TitleCase {
        AppsSortOrder order;
        AppsLocationFilter location;
        std::optional<AppCategory> category;
        QString title;
    };
    // The sort order is always named, while a location of All and a missing category add no part.
    // That is why the first title is just "Name" and the third goes straight from the order to the
    // category.
    const std::vector<TitleCase> titles = {
        { AppsSortOrder::Name, AppsLocationFilter::All, std::nullopt, u"Name"_s },
        { AppsSortOrder::LastUsed, AppsLocationFilter::Moved, AppCategory::Games, u"Last used · Moved · Games"_s },
        { AppsSortOrder::Safety, AppsLocationFilter::All, AppCategory::GraphicsDesign, u"Safety · Graphics & Design"_s },
        { AppsSortOrder::Size, AppsLocationFilter::Offloaded, std::nullopt, u"Size · Offloaded"_s },
    };
    for (const TitleCase &t : titles) {
        state.sortOrder = t.order;
        state.locationFilter = t.location;
        state.categoryFilter = t.category;
        EXPECT_EQ(AppListRules::sortFilterMenuTitle(state), t.title);
    }
    // An app without a category and an app that has been moved both contribute nothing, so the
    // list of categories can be empty even when there are apps.
    EXPECT_TRUE(AppListRules::availableCategories(listSnapshot({ { u"plain"_s }, { u"m"_s, true, AppCategory::News } })).empty());
}

TEST_F(AppListRulesTest, OffloadedSummaryCount)
{
    EXPECT_EQ(AppListRules::offloadedSummaryCount({}), QString());
    // The sizes add up to 1,500,000,000 bytes, shown as 1.5 GB, so a GB is 1,000,000,000 bytes
    // here and not a power of two. The total is formed before rounding: the three sizes are 1, 0.4
    // and 0.1 GB.
    EXPECT_EQ(AppListRules::offloadedSummaryCount(
                  { offloadRecord(u"a"_s, 1'000'000'000), offloadRecord(u"b"_s, 400'000'000), offloadRecord(u"c"_s, 100'000'000) }),
        u"3 offloaded · 1.5 GB on NVMe"_s);
    // Never beyond GB.
    EXPECT_EQ(AppListRules::offloadedSummaryCount({ offloadRecord(u"a"_s, 2'000'000'000'000) }),
        u"1 offloaded · 2,000 GB on NVMe"_s);
}

} // namespace
