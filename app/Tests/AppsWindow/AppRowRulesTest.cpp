// What the Internal, Moved and Offloaded rows show and offer: the last-use text at each
// boundary (across midnight and a daylight-saving day too), the tier table, the buttons'
// states and help texts, the offloaded and moved lines, sizes past a terabyte, the record
// lookup behind the grid's restore and removal, the summary and the overlay's sentence.
#include "AppsWindow/AppRowRules.h"

#include <ctime>

#include <gtest/gtest.h>

#include <QTimeZone>

#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;
using namespace AppRowRules;

namespace
{

// The id and the bundle id are the same string, while the path differs. Tests that drop the bundle
// id rely on this to tell a fallback to the path from a fallback to the id.
AppEntry rowApp(const std::optional<QDateTime> &lastUsed = std::nullopt)
{
    AppEntry app;
    app.id = u"com.example.Notes"_s;
    app.path = u"/Applications/Notes.app"_s;
    app.name = u"Notes"_s;
    app.bundleID = app.id;
    app.lastUsed = lastUsed;
    return app;
}

// The display name is "Paint" whatever the id, so records made here differ only in id and items.
// The offload date stays unset; a test that reads the line built from it must set it first.
OffloadRecord record(const QString &id, std::vector<OffloadRecord::Archived> items)
{
    OffloadRecord r;
    r.id = id;
    r.displayName = u"Paint"_s;
    r.items = std::move(items);
    return r;
}

// The first path gets an "/orig" prefix, so the two paths of an item always differ and a lookup
// that returned the wrong one would fail: "/orig/d/Paint.app" against "/d/Paint.app".
OffloadRecord::Archived item(const QString &path, bool isBundle, qint64 bytes)
{
    return { u"/orig"_s + path, path, isBundle, bytes };
}

// The size is in units of 1,024 bytes, not in bytes as in the offload records above. The move date
// stays unset here too.
RelocatedAppEntry moved(const QString &name, qint64 sizeKB)
{
    RelocatedAppEntry entry;
    entry.id = QUuid::createUuid();
    entry.displayName = name;
    entry.bundleID = u"com.example."_s + name;
    entry.originalPath = u"/Applications/"_s + name + u".app"_s;
    entry.nvmePath = u"/media/fast/Mac/Apps/"_s + name + u".app"_s;
    entry.sizeKB = sizeKB;
    return entry;
}

} // namespace

TEST(AppRowRulesTest, LastUsedTextAtEachBoundary)
{
    ScopedEnvironment env;
    // The process runs in the same zone as the dates below. tzset() has to follow, since the C
    // library picks up a changed TZ only when it rereads it.
    env.set("TZ", u"America/New_York"_s);
    ::tzset();
    const QTimeZone zone("America/New_York");
    // At ten in the morning, 3 hours back is still the same date, but 23 hours back is 11:00 on 9
    // June. That row must read "Today", so whole elapsed days count and not the change of date.
    const QDateTime now(QDate(2026, 6, 10), QTime(10, 0), zone);
    struct Case {
        const char *what;
        std::optional<QDateTime> lastUsed;
        QString text;
    };
    // The rows sit on both sides of each switch of unit. Days run from 2 to 29, then months are
    // days / 30 rounded down (59 gives 1, 364 gives 12), and from 365 years are days / 365 (729
    // gives 1, 730 gives 2). A date in the future reads as today, and the unit stays plural even
    // after 1.
    const std::vector<Case> cases = {
        { "never", std::nullopt, u"Never used"_s },
        { "earlier today", now.addSecs(-3 * 3600), u"Today"_s },
        { "23 hours, across midnight", now.addSecs(-23 * 3600), u"Today"_s },
        { "in the future", now.addDays(3), u"Today"_s },
        { "25 hours", now.addSecs(-25 * 3600), u"Yesterday"_s },
        { "1 day", now.addDays(-1), u"Yesterday"_s },
        { "2 days", now.addDays(-2), u"2 days ago"_s },
        { "29 days", now.addDays(-29), u"29 days ago"_s },
        { "30 days", now.addDays(-30), u"1 months ago"_s },
        { "59 days", now.addDays(-59), u"1 months ago"_s },
        { "364 days", now.addDays(-364), u"12 months ago"_s },
        { "365 days", now.addDays(-365), u"1 years ago"_s },
        { "729 days", now.addDays(-729), u"1 years ago"_s },
        { "730 days", now.addDays(-730), u"2 years ago"_s },
    };
    // The last use goes in as UTC while `now` is in New York time, so the two have to be brought
    // into one zone before days are counted.
    for (const Case &c : cases)
        EXPECT_EQ(lastUsedText(rowApp(c.lastUsed ? std::optional(c.lastUsed->toUTC()) : std::nullopt), now), c.text)
            << c.what;

    // Spring forward: 30 calendar days that hold only 719 hours still read as a month.
    const QDateTime march(QDate(2026, 3, 20), QTime(9, 0), zone);
    // 10 days to the end of February plus 20 in March make 30 calendar days. The clocks go forward
    // on 8 March, so 30 × 24 - 1 = 719 hours pass.
    const QDateTime before(QDate(2026, 2, 18), QTime(9, 0), zone);
    // Guards the premise: if the zone data held no clock change, the span would be a full 720
    // hours and the next check would prove nothing about it.
    ASSERT_LT(before.secsTo(march), 30 * 86400);
    EXPECT_EQ(lastUsedText(rowApp(before.toUTC()), march), u"1 months ago"_s);
    // The day of the change itself: 23 hours from the night before is not yet a day.
    const QDateTime changeDay(QDate(2026, 3, 8), QTime(23, 30), zone);
    // 22 hours 59 minutes before 23:30 is 23:31 the evening before, because the night lost an
    // hour. One minute earlier would make a full calendar day, although only 23 hours would have
    // passed.
    EXPECT_EQ(lastUsedText(rowApp(changeDay.addSecs(-23 * 3600 + 60).toUTC()), changeDay), u"Today"_s);
    // The variable must be back before tzset() runs; in the other order the C library would read
    // New York again and keep it for the tests that follow.
    env.restore();
    ::tzset();
}

TEST(AppRowRulesTest, TierTable)
{
    struct Case {
        int tier;
        TierPresentation presentation;
    };
    // Tiers 0 and 7 stand for values below and above the known range of 1 to 4. Both must give the
    // same "Unknown" row, with no way to move the app.
    const std::vector<Case> cases = {
        { 1, { u"Safe"_s, u"checkmark.seal.fill"_s, ColourRole::Green, ColourRole::Secondary, 1, MoveControl::MoveButton } },
        { 2, { u"Caveat"_s, u"info.circle.fill"_s, ColourRole::Orange, ColourRole::Orange, 1, MoveControl::MoveButton } },
        { 3, { u"Override"_s, u"exclamationmark.triangle.fill"_s, ColourRole::Red, ColourRole::Red, 1,
                 MoveControl::OverridePill } },
        { 4, { u"Blocked"_s, u"lock.fill"_s, ColourRole::Secondary, ColourRole::Secondary, 0.55, MoveControl::None } },
        { 0, { u"Unknown"_s, u"questionmark.circle"_s, ColourRole::Secondary, ColourRole::Secondary, 1, MoveControl::None } },
        { 7, { u"Unknown"_s, u"questionmark.circle"_s, ColourRole::Secondary, ColourRole::Secondary, 1, MoveControl::None } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(tierPresentation(c.tier), c.presentation) << c.tier;
    // The help text is the tier's number followed by the reason as it stands, including the
    // reason's own full stop.
    AppClassificationResult verdict;
    verdict.tier = 2;
    verdict.reason = u"Updates itself."_s;
    EXPECT_EQ(tierHelp(verdict), u"Tier 2: Updates itself."_s);
}

TEST(AppRowRulesTest, InternalControls)
{
    const QString moveHelp = u"Move Notes to NVMe and replace the original with a symlink."_s;
    const QString busyHelp = u"This move is already in progress."_s;
    struct Case {
        const char *what;
        int tier;
        bool inProgress;
        bool activeOp;
        bool drive;
        // Names the app being offloaded, by its bundle id or, when it has none, by its path. Empty
        // means that no offload is running.
        std::optional<QString> busyKey;
        bool useBundleID;
        MoveControl control;
        bool moveEnabled;
        QString help;
        bool offloadBusy;
        bool offloadEnabled;
    };
    // The flags are independent of each other. A blocked or unknown tier has no move control yet
    // still reports the move as enabled, so a caller has to look at the control first. Offloading
    // needs the drive and no offload of this same app, but a queued move doesn't stop it. A
    // missing drive disables the move without changing its help text.
    const std::vector<Case> cases = {
        { "safe, idle", 1, false, false, true, std::nullopt, true, MoveControl::MoveButton, true, moveHelp, false, true },
        { "caveat, queued", 2, true, false, true, std::nullopt, true, MoveControl::MoveButton, false, busyHelp, false,
            true },
        { "no drive", 1, false, false, false, std::nullopt, true, MoveControl::MoveButton, false, moveHelp, false,
            false },
        { "tier 3 idle", 3, false, false, true, std::nullopt, true, MoveControl::OverridePill, true, moveHelp, false,
            true },
        { "tier 3 with an operation", 3, true, true, true, std::nullopt, true, MoveControl::None, false, busyHelp,
            false, true },
        { "blocked", 4, false, false, true, std::nullopt, true, MoveControl::None, true, moveHelp, false, true },
        { "unknown", 9, false, false, true, std::nullopt, true, MoveControl::None, true, moveHelp, false, true },
        { "offloading this app", 1, false, false, true, u"com.example.Notes"_s, true, MoveControl::MoveButton, true,
            moveHelp, true, false },
        { "offloading another app", 1, false, false, true, u"com.example.Other"_s, true, MoveControl::MoveButton,
            true, moveHelp, false, true },
        { "no bundle id: the path is the key", 1, false, false, true, u"/Applications/Notes.app"_s, false,
            MoveControl::MoveButton, true, moveHelp, true, false },
        { "no bundle id: its old id is not", 1, false, false, true, u"com.example.Notes"_s, false,
            MoveControl::MoveButton, true, moveHelp, false, true },
    };
    for (const Case &c : cases) {
        AppEntry app = rowApp();
        // Only the bundle id goes; the id keeps the same "com.example.Notes". The last row thus
        // shows that the key falls back to the path and never to the id.
        if (!c.useBundleID)
            app.bundleID.reset();
        AppClassificationResult verdict;
        verdict.tier = c.tier;
        const InternalControls controls = internalControls(app, verdict, c.inProgress, c.activeOp, c.drive, c.busyKey);
        EXPECT_EQ(controls.moveControl, c.control) << c.what;
        EXPECT_EQ(controls.moveEnabled, c.moveEnabled) << c.what;
        EXPECT_EQ(controls.moveHelp, c.help) << c.what;
        EXPECT_EQ(controls.offloadBusy, c.offloadBusy) << c.what;
        EXPECT_EQ(controls.offloadEnabled, c.offloadEnabled) << c.what;
        // These three texts depend on the name alone, so they must hold in each row whatever its
        // state.
        EXPECT_EQ(controls.openHelp, u"Open Notes"_s);
        EXPECT_EQ(controls.offloadHelp,
            u"Move Notes and its data to your fast drive. It won't run until restored, but frees the most space."_s);
        EXPECT_EQ(controls.uninstallHelp, u"Remove Notes and its leftover data (moved to Trash)."_s);
    }
    EXPECT_EQ(identityText(std::nullopt, u"/Applications/Notes.app"_s), u"/Applications/Notes.app"_s);
    EXPECT_EQ(identityText(u"com.example.Notes"_s, u"/Applications/Notes.app"_s), u"com.example.Notes"_s);
}

TEST(AppRowRulesTest, OffloadedRowTexts)
{
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0), QTimeZone::utc());
    struct Case {
        const char *what;
        std::vector<OffloadRecord::Archived> items;
        QString countTail;
        std::optional<QString> bundle;
        qint64 bytes;
        QString size;
    };
    // The LL suffix makes the whole product 64-bit; 10^12 would overflow a 32-bit int.
    const qint64 tb = 1000LL * 1000 * 1000 * 1000;
    // Sizes count in thousands, so 1,500 bytes round to "2 KB". Gigabytes are the largest unit:
    // 2.5 × 10^12 bytes read "2,500 GB". The bundle is the first item flagged as one, even when
    // plain data comes before it, and there is none if no item is flagged.
    const std::vector<Case> cases = {
        { "no items", {}, u" · 0 items"_s, std::nullopt, 0, u"Zero KB"_s },
        { "one item", { item(u"/d/Paint.app"_s, true, 1'500'000'000) }, u" · 1 item"_s, u"/d/Paint.app"_s,
            1'500'000'000, u"1.5 GB"_s },
        { "no bundle among two", { item(u"/d/prefs"_s, false, 1000), item(u"/d/cache"_s, false, 500) }, u" · 2 items"_s,
            std::nullopt, 1500, u"2 KB"_s },
        { "first bundle wins", { item(u"/d/data"_s, false, 0), item(u"/d/A.app"_s, true, 0), item(u"/d/B.app"_s, true, 0) },
            u" · 3 items"_s, u"/d/A.app"_s, 0, u"Zero KB"_s },
        { "2.5 TB archive", { item(u"/d/Huge.app"_s, true, 2 * tb), item(u"/d/data"_s, false, tb / 2) },
            u" · 2 items"_s, u"/d/Huge.app"_s, 2 * tb + tb / 2, u"2,500 GB"_s },
    };
    for (const Case &c : cases) {
        OffloadRecord r = record(u"com.example.Paint"_s, c.items);
        // One full day before noon, which the line words as "yesterday". Only the start and the
        // end of the line are checked below, not what lies between.
        r.offloadedAt = now.addDays(-1);
        const QString line = offloadedLine(r, now);
        EXPECT_TRUE(line.startsWith(u"Offloaded yesterday"_s)) << c.what << " " << line.toStdString();
        EXPECT_TRUE(line.endsWith(c.countTail)) << c.what << " " << line.toStdString();
        EXPECT_EQ(archivedBundlePath(r), c.bundle) << c.what;
        EXPECT_EQ(archiveSize(r), c.bytes) << c.what;
        EXPECT_EQ(sizeText(archiveSize(r)), c.size) << c.what;
    }
    EXPECT_EQ(restoreHelp(u"Paint"_s), u"Copy Paint and its data back to this Mac."_s);
    EXPECT_EQ(removeOffloadedHelp(u"Paint"_s), u"Permanently remove Paint and its archived data (moved to Trash)."_s);

    // Only the busy record's row restores.
    const OffloadRecord paint = record(u"com.example.Paint"_s, {});
    // Both records carry the display name "Paint", so only a comparison by id can tell them apart.
    const OffloadRecord draw = record(u"com.example.Draw"_s, {});
    EXPECT_TRUE(isRestoring(u"com.example.Paint"_s, paint));
    EXPECT_FALSE(isRestoring(u"com.example.Paint"_s, draw));
    EXPECT_FALSE(isRestoring(std::nullopt, paint));
}

TEST(AppRowRulesTest, RecordLookupForGridEntries)
{
    // Two records share the Paint id. Their items' sizes, 1 and 2 bytes, show which of them a
    // lookup returned.
    const std::vector<OffloadRecord> records = { record(u"com.example.Paint"_s, { item(u"/a"_s, true, 1) }),
        record(u"com.example.Draw"_s, { item(u"/c"_s, true, 3) }), record(u"com.example.Paint"_s, { item(u"/b"_s, true, 2) }) };
    struct Case {
        const char *what;
        // A grid entry for an offloaded app has the id "offloaded:" plus the record's id. Its
        // bundle id stays "com.example.Notes" in all rows, so a match can come only from the
        // entry's id.
        QString entryID;
        std::optional<qint64> firstItemBytes;
    };
    const std::vector<Case> cases = {
        { "its record, the first of two with one key", u"offloaded:com.example.Paint"_s, 1 },
        { "an app on this Mac", u"com.example.Paint"_s, std::nullopt },
        { "case matters", u"offloaded:com.example.paint"_s, std::nullopt },
        { "another record's key", u"offloaded:com.example.Draw"_s, 3 },
    };
    for (const Case &c : cases) {
        AppEntry entry = rowApp();
        entry.id = c.entryID;
        const std::optional<OffloadRecord> found = recordForEntry(records, entry);
        if (!c.firstItemBytes) {
            EXPECT_FALSE(found) << c.what;
            continue;
        }
        // Has to stop the test here, as the next line dereferences the result.
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->items.front().sizeBytes, *c.firstItemBytes) << c.what;
    }
    EXPECT_EQ(missingRecordMessage(u"Paint"_s), u"Couldn't find the offload record for Paint."_s);
}

TEST(AppRowRulesTest, MovedRowTextsAndControls)
{
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0), QTimeZone::utc());
    RelocatedAppEntry entry = moved(u"Maps"_s, 1000);
    entry.relocatedAt = now.addDays(-7);
    EXPECT_EQ(movedLine(entry, now), u"Moved last week · on NVMe at /media/fast/Mac/Apps/Maps.app"_s);
    // 1,000 × 1,024 = 1,024,000 bytes, which is "1 MB" in decimal units.
    EXPECT_EQ(sizeText(entry.sizeKB * 1024), u"1 MB"_s);

    struct Chip {
        std::optional<UpdateFramework> framework;
        std::optional<QString> text;
    };
    // An app without a framework, with none, or with an unknown one gets no chip at all, rather
    // than an empty text.
    for (const Chip &c : std::vector<Chip> { { std::nullopt, std::nullopt }, { UpdateFramework::None, std::nullopt },
             { UpdateFramework::Unknown, std::nullopt }, { UpdateFramework::Mas, u"Mac App Store"_s } })
        EXPECT_EQ(updateChipText(c.framework), c.text);

    struct Case {
        const char *what;
        bool movingBack;
        bool drive;
        std::optional<QString> busyKey;
        bool noBundleID;
        MovedControls expected;
    };
    const QString open = u"Open Maps"_s;
    const QString offload = u"Archive Maps and its data so it stops taking any internal space. Restore it any time."_s;
    const QString uninstall = u"Remove Maps and its leftover data (moved to Trash)."_s;
    // The first flag follows the drive alone, and the second also drops while the app is moving
    // back. The third is set by a matching busy key. The fourth needs the drive, no move back and
    // no matching key. The fifth drops only during a move back, so it holds even with the drive
    // away.
    const std::vector<Case> cases = {
        { "idle", false, true, std::nullopt, false, { true, true, false, true, true, open, offload, uninstall } },
        { "moving back", true, true, std::nullopt, false, { true, false, false, false, false, open, offload, uninstall } },
        { "no drive", false, false, std::nullopt, false, { false, false, false, false, true, open, offload, uninstall } },
        { "offloading", false, true, u"com.example.Maps"_s, false,
            { true, true, true, false, true, open, offload, uninstall } },
        { "no bundle id: the path is the key", false, true, u"/Applications/Maps.app"_s, true,
            { true, true, true, false, true, open, offload, uninstall } },
    };
    for (const Case &c : cases) {
        // A copy for each row, so that a bundle id dropped for one can't be missing in the next.
        // The key then is the original path under /Applications, not the one on the drive.
        RelocatedAppEntry e = entry;
        if (c.noBundleID)
            e.bundleID.reset();
        EXPECT_EQ(movedControls(e, c.movingBack, c.drive, c.busyKey), c.expected) << c.what;
    }
    EXPECT_EQ(missingBundleTooltip(u"Maps"_s), u"Reconnect your fast drive to use Maps."_s);
}

TEST(AppRowRulesTest, MovedSummaryAndOverlay)
{
    struct Case {
        std::vector<RelocatedAppEntry> entries;
        QString text;
    };
    // Sizes are summed before formatting: 1,000 + 2,000,000,000 KB, times 1,024, is about 2.048 ×
    // 10^12 bytes, hence "2,048 GB". That product needs 64 bits.
    const std::vector<Case> cases = {
        { { moved(u"A"_s, 1000) }, u"1 app relocated · 1 MB total on NVMe"_s },
        { { moved(u"A"_s, 1000), moved(u"B"_s, 2'000'000'000) }, u"2 apps relocated · 2,048 GB total on NVMe"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(movedSummaryText(c.entries), c.text);
    // Without a status the overlay still shows a general word; a status that has text is shown
    // unchanged.
    EXPECT_EQ(overlayText(std::nullopt), u"Working…"_s);
    EXPECT_EQ(overlayText(QString()), u"Working…"_s);
    EXPECT_EQ(overlayText(u"Restoring Paint…"_s), u"Restoring Paint…"_s);
}
