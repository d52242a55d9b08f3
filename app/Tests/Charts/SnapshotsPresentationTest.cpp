// The local snapshots window's figures and texts.
#include "Charts/SnapshotsPresentation.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
namespace P = SnapshotsPresentation;

namespace
{

// Sizes go in as KB, the unit the manifest keeps. With no completion time given, completedAt is
// left as a new manifest has it, which is how a folder without a recorded end is laid out.
RelocatedItem folder(qint64 sizeKB, RelocatedItem::Integrity integrity, std::optional<qint64> completedAtSecs)
{
    RelocatedItem item;
    item.manifest.id = QUuid::createUuid();
    item.manifest.srcSizeKB = sizeKB;
    if (completedAtSecs)
        item.manifest.completedAt = QDateTime::fromSecsSinceEpoch(*completedAtSecs);
    item.integrity = integrity;
    return item;
}

} // namespace

// The estimate sums srcSizeKB × 1024 over the folders that pass two filters: an integrity other
// than Missing or Empty, and a completion that is either absent or strictly later than the last
// reclaim. In the first case both folders pass, so (1 + 2) × 1024 = 3072 bytes. Sizes of zero or
// below add nothing instead of lowering the sum.
TEST(SnapshotsPresentation, PinnedEstimateFollowsCutoffAndIntegrity)
{
    using I = RelocatedItem::Integrity;
    // Fixed, so that cases can sit exactly on the cutoff and one second past it.
    constexpr qint64 reclaim = 1'700'000'000;
    const struct {
        const char *name;
        std::vector<RelocatedItem> items;
        // Seconds since the epoch as a double; 0 means no reclaim has happened, so no completion
        // time is cut off.
        double lastReclaim;
        // Bytes need 64 bits here: 4,000,000,000 KB × 1024 is 4,096,000,000,000.
        qint64 expected;
    } cases[] = {
        { "NoReclaimEverCountsAll",
            { folder(1, I::Intact, reclaim - 999), folder(2, I::Orphaned, std::nullopt) },
            0,
            3 * 1024 },
        { "CompletedExactlyAtTheReclaimDoesNotCount", { folder(5, I::Intact, reclaim) }, double(reclaim), 0 },
        { "OneSecondLaterCounts", { folder(5, I::Intact, reclaim + 1) }, double(reclaim), 5 * 1024 },
        { "WithoutCompletionAlwaysCounts", { folder(7, I::LayoutMismatch, std::nullopt) }, double(reclaim), 7 * 1024 },
        { "MissingAndEmptyNeverCount",
            { folder(9, I::Missing, std::nullopt),
                folder(9, I::Empty, reclaim + 5),
                folder(1, I::Intact, std::nullopt) },
            0,
            1024 },
        { "UnknownSizeAddsNothing", { folder(0, I::Intact, std::nullopt), folder(-4, I::Intact, std::nullopt) }, 0, 0 },
        { "LargeSizesDoNotWrap", { folder(4'000'000'000, I::Intact, std::nullopt) }, 0, 4'000'000'000LL * 1024 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(P::pinnedBytesEstimate(c.items, c.lastReclaim), c.expected);
    }
}

TEST(SnapshotsPresentation, CeilingAndClampOfTheCustomAmount)
{
    // The ceiling is the reclaimable figure rounded up to whole decimal GB and held to 500:
    // 1,200,000,000 bytes give 2, while exactly 1,000,000,000 stays at 1. An unknown or zero
    // figure gives the full 500, not 0.
    const struct {
        std::optional<qint64> reclaimable;
        double ceiling;
    } ceilings[] = {
        { std::nullopt, 500 },
        { 0, 500 },
        { 300'000'000, 1 },
        { 1'200'000'000, 2 },
        { 1'000'000'000, 1 },
        { 600'000'000'000, 500 },
    };
    for (const auto &c : ceilings) {
        // The trace prints -1 for an unknown figure, which keeps it apart from the case of a known
        // 0.
        SCOPED_TRACE(c.reclaimable.value_or(-1));
        EXPECT_EQ(P::customReclaimCeilingGB(c.reclaimable), c.ceiling);
    }
    // The lower bound is 1 and the upper one the ceiling. Fractions between them survive: 1.5
    // under a ceiling of 2 is kept, while 0.4 rises to 1.
    const struct {
        double typed;
        double ceiling;
        double kept;
    } clamps[] = { { 0, 500, 1 }, { 900, 500, 500 }, { 900, 2, 2 }, { 0.4, 2, 1 }, { 1.5, 2, 1.5 }, { -3, 1, 1 } };
    for (const auto &c : clamps) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(P::clampCustomReclaim(c.typed, c.ceiling), c.kept);
    }
}

TEST(SnapshotsPresentation, ByteTextsInDecimalUnits)
{
    // The unit is picked from the exact byte count before any rounding, so 999,999 bytes read
    // 1000.0 KB and not 1.0 MB. The rounded text drops the fraction in KB (1999 gives 1 KB) but
    // rounds halves up in MB (2,500,000 gives 3 MB). TB is the largest unit reached, so 10^15
    // bytes read 1000 TB.
    const struct {
        qint64 bytes;
        QString plain;
        QString rounded;
    } cases[] = {
        { 0, u"0 B"_s, u"0 B"_s },
        { 999, u"999 B"_s, u"999 B"_s },
        { 1000, u"1.0 KB"_s, u"1 KB"_s },
        { 1999, u"2.0 KB"_s, u"1 KB"_s },
        { 999'999, u"1000.0 KB"_s, u"999 KB"_s },
        { 1'000'000, u"1.0 MB"_s, u"1 MB"_s },
        { 1'500'000, u"1.5 MB"_s, u"2 MB"_s },
        { 2'500'000, u"2.5 MB"_s, u"3 MB"_s },
        { 12'000'000'000, u"12.0 GB"_s, u"12 GB"_s },
        { 12'345'678'901, u"12.3 GB"_s, u"12 GB"_s },
        { 1'000'000'000'000'000, u"1000.0 TB"_s, u"1000 TB"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(P::formatBytes(c.bytes), c.plain);
        EXPECT_EQ(P::formatBytesRounded(c.bytes), c.rounded);
    }
}

TEST(SnapshotsPresentation, ResultLinesSingularAndPlural)
{
    // Each actual text is computed while the table is built, before the loop runs. The noun
    // follows the total and not the number deleted, and the failure sentence appears when its
    // count is above zero. Whole GB amounts in texts are cut, not rounded: 12.9 reads 12 GB.
    const struct {
        QString actual;
        QString expected;
    } cases[] = {
        { P::deleteAllResult(1, 1, 0), u"Deleted 1 of 1 backed-up snapshot."_s },
        { P::deleteAllResult(0, 2, 2), u"Deleted 0 of 2 backed-up snapshots. 2 failed."_s },
        { P::deleteAllResult(2, 3, 1), u"Deleted 2 of 3 backed-up snapshots. 1 failed."_s },
        { P::deleteAllTooltip(0),
            u"Removes every snapshot that has already been archived to the Time Machine destination. 0 snapshots match."_s },
        { P::deleteAllTooltip(1),
            u"Removes every snapshot that has already been archived to the Time Machine destination. 1 snapshot match."_s },
        { P::holdingText(2'500'000'000, 1), u"Holding about 2.5 GB you can reclaim · 1 snapshot"_s },
        { P::holdingText(999, 4), u"Holding about 999 B you can reclaim · 4 snapshots"_s },
        { P::cardTitle(5'000'000), u"5.0 MB freed by past relocations may still be pinned"_s },
        { P::cardDetail(1).left(30), u"1 folder sits on NVMe but thei"_s },
        { P::cardDetail(2).left(30), u"2 folders sit on NVMe but thei"_s },
        { P::cardButtonTooltip(5'242'880),
            u"Run tmutil thinlocalsnapshots / 5242880 4 — APFS will expire enough local snapshots to free this much "
            u"space."_s },
        { P::customReclaimTooltip(12.9),
            u"Ask APFS to expire enough local snapshots to free 12 GB of purgeable space. Uses tmutil's "
            u"highest-urgency "
            u"thin level."_s },
        // Blank-only output counts as none.
        { P::pinnedReclaimResult(u"\n  \n\t\n"_s, 2'500'000),
            u"Reclaim of 3 MB requested. macOS expired snapshots as needed — re-check df."_s },
        { P::pinnedReclaimResult(u"\nThinned 2 snapshots\n"_s, 2'500'000), u"Reclaim done: Thinned 2 snapshots"_s },
        { P::customReclaimResult(u" \n\n"_s, 10.7), u"Thin requested for 10 GB. macOS expired snapshots as needed."_s },
        { P::customReclaimResult(u"Thinned\n"_s, 10), u"Thinned"_s },
    };
    for (const auto &c : cases) {
        // These cases have no names, so the expected text identifies a failing one.
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(c.actual, c.expected);
    }
}
