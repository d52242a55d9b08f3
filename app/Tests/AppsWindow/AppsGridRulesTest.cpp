// The All Apps grid's rules from values alone: the column count, the arrow keys, the
// highlight, the footer's totals and texts, the Internal bar's counts and texts, and a tile's
// clicks, tooltip and context menu for each kind of app.
#include <gtest/gtest.h>

#include "AppsWindow/AppTile.h"
#include "AppsWindow/AppsGridRules.h"

using namespace Qt::StringLiterals;
using namespace AppsGridRules;

namespace
{

// Builds an entry from a name alone. The id is "com.example." plus the name exactly as given, so
// an expected id such as com.example.B can be written by hand. Size, last use, running state and
// category keep the defaults of AppEntry, so a test that depends on one of them has to set it
// itself.
AppEntry app(const QString &name, bool moved = false, bool offloaded = false)
{
    AppEntry entry;
    entry.id = u"com.example."_s + name;
    entry.path = u"/Applications/"_s + name + u".app"_s;
    entry.name = name;
    entry.isSymlink = moved;
    entry.isOffloaded = offloaded;
    return entry;
}

TEST(AppsGridRulesTest, ColumnsFromTheWidth)
{
    // The widths sit on both sides of the points where a column is added: 269 gives 1 and 270
    // gives 2, 635 gives 4 and 636 gives 5. Between 270 and 636 three columns are gained over 366,
    // so each costs 122. 1200 lies 930 past 270, room for seven more, hence 9. Zero and negative
    // widths still give one column, so the result can serve as a step or a divisor.
    const std::vector<std::pair<int, int>> cases = {
        { 100, 1 }, { 0, 1 }, { -50, 1 }, { 166, 1 }, { 269, 1 }, { 270, 2 },
        { 700, 5 }, { 636, 5 }, { 635, 4 }, { 1200, 9 }, { 5000, 40 },
    };
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(gridColumns(width), columns) << width;
}

TEST(AppsGridRulesTest, ArrowKeysClampIntoTheList)
{
    struct Case {
        int index;
        Direction direction;
        int columns;
        int count;
        std::optional<int> expected;
    };
    // The step comes first and the clamp after it: 14 Left is 13, then 9 in a list of 10, where
    // clamping first would end at 8; -3 Right is -2, then 0, not 1. The largest int moved Down by
    // 5 must also land on 9, so that sum may not be formed in a plain int, where it would
    // overflow. An empty list has no tile to name and gives nullopt instead of an index.
    const std::vector<Case> cases = {
        { 0, Direction::Right, 5, 0, std::nullopt }, // empty list: nothing
        { 3, Direction::Down, 5, 0, std::nullopt },
        { 0, Direction::Right, 5, 12, 1 },
        { 4, Direction::Down, 5, 12, 9 },
        { 9, Direction::Down, 5, 12, 11 }, // last row: the last tile, not past it
        { 11, Direction::Down, 5, 12, 11 },
        { 2, Direction::Up, 5, 12, 0 }, // first row: the first tile
        { 0, Direction::Left, 5, 12, 0 },
        { 11, Direction::Right, 5, 12, 11 },
        { 7, Direction::Up, 5, 12, 2 },
        { 3, Direction::Down, 1, 12, 4 }, // one column: up and down by one
        { 3, Direction::Up, 1, 12, 2 },
        { 14, Direction::Left, 5, 10, 9 }, // a stale index from a longer list clamps back
        { 40, Direction::Other, 5, 10, 9 },
        { -3, Direction::Right, 5, 10, 0 },
        { 2147483647, Direction::Down, 5, 10, 9 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(movedHighlight(c.index, c.direction, c.columns, c.count), c.expected)
            << c.index << " " << int(c.direction) << " " << c.columns << " " << c.count;
}

TEST(AppsGridRulesTest, TabClampsAndTheHighlightedTile)
{
    // Unlike movedHighlight, clampedHighlight answers an empty list with 0 and not with an empty
    // optional, and never with count - 1, which would be -1 here.
    EXPECT_EQ(clampedHighlight(0, 0), 0);
    EXPECT_EQ(clampedHighlight(14, 10), 9);
    EXPECT_EQ(clampedHighlight(-2, 10), 0);
    EXPECT_EQ(clampedHighlight(3, 10), 3);

    const std::vector<AppEntry> grid = { app(u"A"_s), app(u"B"_s), app(u"C"_s) };
    struct Case {
        int index;
        bool focus;
        QString search;
        std::optional<QString> expected;
    };
    // Text in the search field picks the first tile without the grid having the focus, and also
    // when index 7 lies past the three tiles. With no text the index decides, and then the grid
    // must have the focus and the index must be inside the list.
    const std::vector<Case> cases = {
        { 1, true, u""_s, u"com.example.B"_s },
        { 1, false, u""_s, std::nullopt },
        { 1, false, u"b"_s, u"com.example.A"_s }, // typing: the first tile
        { 7, true, u""_s, std::nullopt }, // shrunk list: no highlight
        { 7, true, u"x"_s, u"com.example.A"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(highlightedAppID(grid, c.index, c.focus, c.search), c.expected) << c.index;
    // Search text asks for the first tile, but an empty grid has none, so the emptiness check has
    // to come before the first element is read.
    EXPECT_EQ(highlightedAppID({}, 0, false, u"x"_s), std::nullopt);
}

TEST(AppsGridRulesTest, DriveBytesAndFooterTexts)
{
    // The two sources use different units: sizeKB counts 1024 bytes each, while a record's items
    // hold plain bytes. The sum is 1,024,000 + 3,072 + 5,001,000 = 6,028,072. Both items of the
    // record count, although their flags differ.
    RelocatedAppEntry moved;
    moved.sizeKB = 1000;
    RelocatedAppEntry other;
    other.sizeKB = 3;
    OffloadRecord record;
    record.items = { { u"/a"_s, u"/d/a"_s, true, 5'000'000 }, { u"/b"_s, u"/d/b"_s, false, 1'000 } };
    EXPECT_EQ(driveAppsBytes({}, {}), 0);
    EXPECT_EQ(driveAppsBytes({ moved, other }, { record }), 1000 * 1024 + 3 * 1024 + 5'001'000);

    struct Case {
        qint64 internal;
        std::optional<qint64> caches;
        qint64 drive;
        FooterTexts expected;
    };
    const QString hint = u"Tab to the grid, arrow keys to choose, Return to open"_s;
    // The caches are added to the first text, 2 GB + 500 MB = 2.5 GB, and the total repeats that
    // sum. An unset cache size is not the same as 0: unset shows "(summing caches…)", while 0 is a
    // finished result and shows a total. The texts use decimal units, so 1'500'000 bytes read 1.5
    // MB.
    const std::vector<Case> cases = {
        // Before the first summation: the apps alone.
        { 2'000'000'000, std::nullopt, 1'500'000,
            { u"On this Mac · 2 GB"_s, u"Fast drive · 1.5 MB"_s, u"(summing caches…)"_s, hint } },
        { 2'000'000'000, 500'000'000, 1'500'000,
            { u"On this Mac · 2.5 GB"_s, u"Fast drive · 1.5 MB"_s, u"· 2.5 GB total (apps + caches)"_s, hint } },
        // Terabytes stay in gigabytes.
        { 3'000'000'000'000, 0, 0,
            { u"On this Mac · 3,000 GB"_s, u"Fast drive · Zero KB"_s, u"· 3,000 GB total (apps + caches)"_s, hint } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(footerTexts(c.internal, c.caches, c.drive), c.expected) << c.internal;
}

TEST(AppsGridRulesTest, HiddenInternalCountsAndSummary)
{
    // One instant serves both the entries' dates and the snapshot's clock. An app used five days
    // ago is therefore exactly five days old, and the thresholds 5 and 6 below fall on either side
    // of it.
    const QDateTime now = QDateTime::currentDateTime();
    // A negative daysAgo leaves lastUsed unset, which stands for an app that was never opened. A
    // name starting with G puts the entry into Games, so GameRecent is the one app here that a
    // category filter would treat differently.
    const auto used = [&](const QString &name, int daysAgo, bool running = false, bool moved = false) {
        AppEntry entry = app(name, moved);
        if (daysAgo >= 0)
            entry.lastUsed = now.addDays(-daysAgo);
        entry.isRunning = running;
        entry.category = name.startsWith(u'G') ? std::optional(AppCategory::Games) : std::nullopt;
        return entry;
    };
    AppListSnapshot base;
    base.now = now;
    // With the defaults, RunningRecent counts as running, and Recent and GameRecent count as
    // newer. MovedRecent is in neither count because it is moved to the drive, and Never is not
    // newer because it has no date. Old passes a threshold of 30 but not one of 365, which raises
    // the newer count there to 3.
    base.apps = { used(u"Old"_s, 100), used(u"Recent"_s, 3), used(u"Never"_s, -1), used(u"RunningRecent"_s, 5, true),
        used(u"MovedRecent"_s, 1, false, true), used(u"GameRecent"_s, 2) };
    struct Case {
        const char *what;
        bool hideRunning;
        int olderThan;
        std::optional<AppCategory> category;
        HiddenCounts expected;
        QString summary;
    };
    // A running app is counted once: as running while hideRunning is on, by its age when it is
    // off. At 30 days the counts thus go from { 1, 2 } to { 0, 3 }. Newer means strictly less than
    // the threshold, so RunningRecent at 5 days is left out at 5 and counted at 6. A threshold of
    // 0 turns the age rule off.
    const std::vector<Case> cases = {
        { "defaults", true, 30, std::nullopt, { 1, 2 }, u"1 running, 2 newer than 30d hidden"_s },
        { "switch off: the running app is newer", false, 30, std::nullopt, { 0, 3 }, u"3 newer than 30d hidden"_s },
        { "switch off, threshold 5", false, 5, std::nullopt, { 0, 2 }, u"2 newer than 5d hidden"_s },
        { "switch off, threshold 6", false, 6, std::nullopt, { 0, 3 }, u"3 newer than 6d hidden"_s },
        { "any age", true, 0, std::nullopt, { 1, 0 }, u"1 running hidden"_s },
        { "any age, switch off", false, 0, std::nullopt, { 0, 0 }, u""_s },
        { "the category plays no part", true, 30, AppCategory::Games, { 1, 2 }, u"1 running, 2 newer than 30d hidden"_s },
        { "threshold 365", true, 365, std::nullopt, { 1, 3 }, u"1 running, 3 newer than 365d hidden"_s },
    };
    for (const Case &c : cases) {
        // Each case changes a fresh copy of the base, so no switch, threshold or category carries
        // over into the next one.
        AppListSnapshot state = base;
        state.hideRunning = c.hideRunning;
        state.olderThanDays = c.olderThan;
        state.categoryFilter = c.category;
        const HiddenCounts counts = hiddenInternalCounts(state);
        EXPECT_EQ(counts, c.expected) << c.what << ": " << counts.running << "/" << counts.newer;
        EXPECT_EQ(hiddenSummary(counts.running, counts.newer, c.olderThan), c.summary) << c.what;
    }
    // The snapshot above holds a single running app, so larger counts are handed to the text
    // function directly.
    EXPECT_EQ(hiddenSummary(2, 14, 30), u"2 running, 14 newer than 30d hidden"_s);
}

TEST(AppsGridRulesTest, BarTexts)
{
    EXPECT_EQ(compactCount(0), u"0 apps"_s);
    EXPECT_EQ(compactCount(1), u"1 app"_s);
    EXPECT_EQ(compactCount(12), u"12 apps"_s);
    // 0 means "no limit" for the stepper, the chips and their help alike. The stepper has no
    // singular, so 1 reads "1 days", whereas compactCount does write "1 app".
    EXPECT_EQ(stepperLabel(0), u"Any age"_s);
    EXPECT_EQ(stepperLabel(1), u"1 days"_s);
    EXPECT_EQ(stepperLabel(365), u"365 days"_s);
    // The "All" chip is not part of kChipDays, so its title is put in front by hand. Comparing the
    // joined list also pins down the values in kChipDays, their number and their order.
    QStringList titles { chipTitle(0) };
    for (int days : kChipDays)
        titles << chipTitle(days);
    EXPECT_EQ(titles, (QStringList { u"All"_s, u"30d"_s, u"60d"_s, u"90d"_s, u"180d"_s, u"365d"_s }));
    EXPECT_EQ(chipHelp(0), u"Show every app regardless of when it was last used"_s);
    EXPECT_EQ(chipHelp(90), u"Show only apps not opened in at least 90 days"_s);
}

// The menu as "title [symbol]" lines, dividers as "—", the section as "# name", disabled
// items marked "(off)" and destructive ones "(!)".
QStringList menuLines(const AppTile &tile)
{
    QStringList lines;
    // The "(!)" mark is written before "(off)", so a disabled destructive item ends in "(!) (off)"
    // and the expected lines must keep that order. Dividers and sections are written without
    // symbol or marks.
    for (const AppTileRules::MenuEntry &entry : AppTileRules::menu(tile)) {
        switch (entry.kind) {
        case AppTileRules::MenuEntry::Kind::Divider:
            lines << u"—"_s;
            break;
        case AppTileRules::MenuEntry::Kind::Section:
            lines << u"# "_s + entry.title;
            break;
        default:
            lines << entry.title + u" ["_s + entry.symbol + u"]"_s + (entry.destructive ? u" (!)"_s : u""_s)
                    + (entry.enabled ? u""_s : u" (off)"_s);
        }
    }
    return lines;
}

// Gives the callbacks an empty function, because the menu leaves out an action whose callback is
// null. A test can then clear one of them to see its item go. Both measured sizes stay unset.
AppTile fullTile(const AppEntry &entry)
{
    AppTile tile;
    tile.app = entry;
    const auto nothing = [] {};
    tile.onSelect = tile.onOpen = tile.onReveal = tile.onMoveToDrive = tile.onOffload = tile.onUninstall =
        tile.onMoveBack = tile.onRestore = tile.onRemove = nothing;
    return tile;
}

TEST(AppsGridRulesTest, ContextMenusForEachKindOfApp)
{
    AppEntry internal = app(u"Notes"_s);
    internal.sizeBytes = 12'300'000;
    // The entry says 12.3 MB and the measurement 45.6 MB, so the menu's text shows which of the
    // two was used. The measured size has to win.
    AppTile measured = fullTile(internal);
    measured.appSizeBytes = 45'600'000;
    measured.dataSizeBytes = 4'000;
    AppEntry empty = app(u"Empty"_s);
    AppEntry offloaded = app(u"Away"_s, false, true);
    // Without onRemove the menu loses the Remove item together with one of its dividers, so no two
    // dividers end up side by side.
    AppTile offloadedTile = fullTile(offloaded);
    offloadedTile.onRemove = nullptr;
    AppTile busy = fullTile(internal);
    busy.isBusy = true;
    // Just onOpen is set here. The groups for moving and uninstalling vanish but their dividers
    // stay, so the expected lines hold two dividers in a row.
    AppTile bare;
    bare.app = internal;
    bare.onOpen = [] {};

    struct Case {
        const char *what;
        AppTile tile;
        QStringList lines;
    };
    // The size rows follow their own rules. An unmeasured tile falls back on the entry's size, and
    // on "Calculating…" if that is 0. A moved app's size row is disabled and shows the external
    // drive, while its data row stays enabled. An offloaded app has a single archive row. Being
    // busy disables the actions and leaves the size rows as they were.
    const std::vector<Case> cases = {
        { "on this Mac, size from the entry", fullTile(internal),
            { u"Open [arrow.up.forward.app]"_s, u"Reveal in Finder [folder]"_s, u"—"_s,
                u"Move to Fast Drive [externaldrive.badge.plus]"_s, u"Offload to Fast Drive [tray.and.arrow.down]"_s,
                u"—"_s, u"Uninstall… [trash] (!)"_s, u"—"_s, u"# Notes"_s, u"App size: 12.3 MB [internaldrive]"_s,
                u"Data & caches: Calculating… [internaldrive]"_s } },
        { "measured", measured,
            { u"Open [arrow.up.forward.app]"_s, u"Reveal in Finder [folder]"_s, u"—"_s,
                u"Move to Fast Drive [externaldrive.badge.plus]"_s, u"Offload to Fast Drive [tray.and.arrow.down]"_s,
                u"—"_s, u"Uninstall… [trash] (!)"_s, u"—"_s, u"# Notes"_s, u"App size: 45.6 MB [internaldrive]"_s,
                u"Data & caches: 4 KB [internaldrive]"_s } },
        { "size 0 before measuring", fullTile(empty),
            { u"Open [arrow.up.forward.app]"_s, u"Reveal in Finder [folder]"_s, u"—"_s,
                u"Move to Fast Drive [externaldrive.badge.plus]"_s, u"Offload to Fast Drive [tray.and.arrow.down]"_s,
                u"—"_s, u"Uninstall… [trash] (!)"_s, u"—"_s, u"# Empty"_s, u"App size: Calculating… [internaldrive]"_s,
                u"Data & caches: Calculating… [internaldrive]"_s } },
        { "moved", fullTile(app(u"Far"_s, true)),
            { u"Open [arrow.up.forward.app]"_s, u"Reveal in Finder [folder]"_s, u"—"_s,
                u"Move Back to This Mac [arrow.uturn.left]"_s, u"—"_s, u"Uninstall… [trash] (!)"_s, u"—"_s,
                u"# Far"_s, u"App size: Calculating… [externaldrive] (off)"_s,
                u"Data & caches: Calculating… [internaldrive]"_s } },
        { "offloaded", fullTile(offloaded),
            { u"Restore to This Mac [arrow.down.app]"_s, u"—"_s, u"Remove from Fast Drive… [trash] (!)"_s, u"—"_s,
                u"# Away"_s, u"Archived size: Calculating… [externaldrive] (off)"_s } },
        { "offloaded without remove", offloadedTile,
            { u"Restore to This Mac [arrow.down.app]"_s, u"—"_s, u"# Away"_s,
                u"Archived size: Calculating… [externaldrive] (off)"_s } },
        { "only Open given", bare,
            { u"Open [arrow.up.forward.app]"_s, u"—"_s, u"—"_s, u"# Notes"_s, u"App size: 12.3 MB [internaldrive]"_s,
                u"Data & caches: Calculating… [internaldrive]"_s } },
        { "busy: every action off", busy,
            { u"Open [arrow.up.forward.app] (off)"_s, u"Reveal in Finder [folder] (off)"_s, u"—"_s,
                u"Move to Fast Drive [externaldrive.badge.plus] (off)"_s,
                u"Offload to Fast Drive [tray.and.arrow.down] (off)"_s, u"—"_s, u"Uninstall… [trash] (!) (off)"_s,
                u"—"_s, u"# Notes"_s, u"App size: 12.3 MB [internaldrive]"_s,
                u"Data & caches: Calculating… [internaldrive]"_s } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(menuLines(c.tile), c.lines) << c.what << ":\n" << menuLines(c.tile).join(u'\n').toStdString();
}

TEST(AppsGridRulesTest, ClicksTooltipsAndMeasuring)
{
    struct Case {
        const char *what;
        AppEntry app;
        bool busy;
        bool withSelect;
        int clicks;
        int opens;
    };
    // Each tile gets one click and then one double click. A clicks value of 1 therefore also shows
    // that the double click does not select a second time. The last tile has no onSelect, so click
    // has to accept an empty callback, and the double click must still open.
    const std::vector<Case> cases = {
        { "internal", app(u"A"_s), false, true, 1, 1 },
        { "offloaded: no double click", app(u"B"_s, false, true), false, true, 1, 0 },
        { "busy: nothing", app(u"C"_s), true, true, 0, 0 },
        { "no onSelect", app(u"D"_s, true), false, false, 0, 1 },
    };
    for (const Case &c : cases) {
        // The counters belong to one case and are declared before the tile, whose callbacks hold
        // references to them.
        int clicks = 0;
        int opens = 0;
        AppTile tile;
        tile.app = c.app;
        tile.isBusy = c.busy;
        if (c.withSelect)
            tile.onSelect = [&clicks] { ++clicks; };
        tile.onOpen = [&opens] { ++opens; };
        AppTileRules::click(tile);
        AppTileRules::doubleClick(tile);
        EXPECT_EQ(clicks, c.clicks) << c.what;
        EXPECT_EQ(opens, c.opens) << c.what;
    }
    EXPECT_EQ(AppTileRules::tooltip(app(u"A"_s)), u"A — on this Mac. Click to select, double-click to open."_s);
    EXPECT_EQ(AppTileRules::tooltip(app(u"A"_s, true)),
        u"A — relocated to your fast drive. Click to select, double-click to open."_s);
    EXPECT_EQ(AppTileRules::tooltip(app(u"A"_s, false, true)),
        u"A — offloaded to your fast drive. Right-click to restore it."_s);

    AppTile tile;
    tile.app = app(u"A"_s);
    EXPECT_TRUE(AppTileRules::needsMeasurement(tile));
    tile.appSizeBytes = 1;
    EXPECT_TRUE(AppTileRules::needsMeasurement(tile)); // one size alone is not enough
    // A size of 0 is a finished measurement and differs from an unset one. Otherwise an app
    // without data would be measured over and over.
    tile.dataSizeBytes = 0;
    EXPECT_FALSE(AppTileRules::needsMeasurement(tile));
    // Starting again from an empty tile drops both sizes, so the false that follows can come from
    // isMeasuring alone: a second measurement must not start while one is running.
    tile = {};
    tile.app = app(u"A"_s);
    tile.isMeasuring = true;
    EXPECT_FALSE(AppTileRules::needsMeasurement(tile));
    // Again no sizes and no running measurement, so here the answer depends on the app being
    // offloaded.
    tile = {};
    tile.app = app(u"A"_s, false, true);
    EXPECT_FALSE(AppTileRules::needsMeasurement(tile));
}

} // namespace
