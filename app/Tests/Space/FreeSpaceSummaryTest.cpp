// Reading the summary file: the line rules, integers, fallbacks and the headline.
#include <limits>

#include <gtest/gtest.h>

#include "Space/FreeSpaceResult.h"

using namespace Qt::StringLiterals;

namespace
{

// Feeds literal texts to FreeSpaceSummary::parse and compares each result with a default summary
// changed by the case's own function, so a field the case leaves alone must come out at its
// default. Where a row gives a headline, the parsed summary has to produce it too. The byte total
// is then tried at the ends of the qint64 range on summaries filled in by hand, without parsing.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

struct SummaryCase {
    // Becomes the end of the test's name, so it has to be unique in the table and made of ASCII
    // letters and digits.
    const char *name;
    QString text;
    std::function<void(FreeSpaceSummary &)> expect; // applied to a default summary
    QString headline; // empty: not checked
};

FreeSpaceSummary expected(const SummaryCase &c)
{
    FreeSpaceSummary s;
    // Calling an empty std::function throws, and many rows have none.
    if (c.expect)
        c.expect(s);
    return s;
}

class SummaryParseTest : public ::testing::TestWithParam<SummaryCase>
{
};

TEST_P(SummaryParseTest, ReadsTheFileByItsRules)
{
    const SummaryCase &c = GetParam();
    const FreeSpaceSummary parsed = FreeSpaceSummary::parse(c.text);
    // Rows without a function depend on this comparing whole summaries: a refused value such as
    // 7.5 must leave the default, not 7.
    EXPECT_EQ(parsed, expected(c));
    if (!c.headline.isEmpty())
        EXPECT_EQ(parsed.headline(), c.headline);
}

// Keys and values are taken untrimmed: "files_moved = 5" and "caches_cleaned=2 " set nothing, and
// a trailing carriage return spoils a number, while started_at keeps its last space. An integer
// must fill the whole value, with an optional sign. An empty value leaves an earlier one standing,
// as files_moved=3 before files_moved= shows.
const SummaryCase kSummaryCases[] = {
    { "Empty", u""_s, nullptr, u"Already optimized \u2014 nothing to clean up"_s },
    { "FreedForm", u"files_moved=3\ncaches_cleaned=2\nbytes_moved=1500000000\n"_s,
        [](FreeSpaceSummary &s) {
            s.filesMoved = 3;
            s.cachesCleaned = 2;
            // The only byte count here, so the total is 1,500,000,000, shown as 1.5 GB in steps of
            // 1000.
            s.bytesMoved = 1'500'000'000;
        },
        u"Freed 1.5 GB \u2014 3 files moved, 2 caches cleaned"_s },
    { "CleanedForm", u"files_moved=0\ncaches_cleaned=4\nbytes_moved=0\nbytes_cleaned=0\ncloud_bytes_freed=0\n"_s,
        [](FreeSpaceSummary &s) { s.cachesCleaned = 4; }, u"Cleaned 0 files and 4 caches"_s },
    { "OneOfEachStaysPlural", u"files_moved=1\ncaches_cleaned=1\nbytes_cleaned=1000\n"_s,
        [](FreeSpaceSummary &s) {
            s.filesMoved = 1;
            s.cachesCleaned = 1;
            s.bytesCleaned = 1000;
        },
        u"Freed 1 KB \u2014 1 files moved, 1 caches cleaned"_s },
    { "SpacesAroundTheEquals", u"files_moved = 5\ncaches_cleaned=2 \n"_s, nullptr, {} },
    { "PlusSeven", u"files_moved=+7\n"_s, [](FreeSpaceSummary &s) { s.filesMoved = 7; }, {} },
    { "MinusTwo", u"files_moved=-2\n"_s, [](FreeSpaceSummary &s) { s.filesMoved = -2; }, {} },
    { "Fraction", u"files_moved=7.5\n"_s, nullptr, {} },
    { "SignAlone", u"files_moved=+\ncaches_cleaned=-\n"_s, nullptr, {} },
    { "Unit", u"bytes_moved=12GB\n"_s, nullptr, {} },
    { "CarriageReturn", u"files_moved=3\r\n"_s, nullptr, {} },
    { "StartedAtKeepsItsEquals", u"started_at=a=b c \n"_s, [](FreeSpaceSummary &s) { s.startedAt = u"a=b c "_s; }, {} },
    { "LeadingEqualsSkipped", u"==files_moved=4\n"_s, [](FreeSpaceSummary &s) { s.filesMoved = 4; }, {} },
    { "NoValueIgnored", u"files_moved=3\nfiles_moved=\n=\n==\nfiles_moved\n"_s,
        [](FreeSpaceSummary &s) { s.filesMoved = 3; }, {} },
    { "LastOccurrenceWins", u"files_moved=3\nfiles_moved=8\n"_s, [](FreeSpaceSummary &s) { s.filesMoved = 8; }, {} },
    { "KeysAreCaseSensitive", u"FILES_MOVED=3\nunknown=9\ncloud_evicted=4\ninclude_cloud_evict=1\n"_s, nullptr, {} },
    { "CacheRuleOnlyOnOne", u"user_has_cache_rule=1\n"_s, [](FreeSpaceSummary &s) { s.userHasCacheRule = true; }, {} },
    { "CacheRuleTrueIsNotOne", u"user_has_cache_rule=true\n"_s, nullptr, {} },
    { "CacheRuleWithSpace", u"user_has_cache_rule=1 \n"_s, nullptr, {} },
    { "GBFallbacks", u"before_free_gb=120\ndelta_gb=-3\nafter_free_gb=0\n"_s,
        [](FreeSpaceSummary &s) {
            s.beforeFreeGB = 120;
            // No before_free_bytes line is given, so the bytes come from the gigabytes: 120 x
            // 1,000,000,000. The sign carries over in the same way for delta_gb=-3.
            s.beforeFreeBytes = 120'000'000'000;
            s.deltaGB = -3;
            s.deltaBytes = -3'000'000'000;
        },
        {} },
    { "BytesWinOverGB", u"before_free_gb=120\nbefore_free_bytes=5\n"_s,
        [](FreeSpaceSummary &s) {
            s.beforeFreeGB = 120;
            // The byte line wins even though it disagrees with the 120 GB.
            s.beforeFreeBytes = 5;
        },
        {} },
    { "Largest", u"files_moved=9223372036854775807\ncaches_cleaned=-9223372036854775808\n"_s,
        [](FreeSpaceSummary &s) {
            // Both ends of the range are still read. One step beyond, as in the next row, the
            // number is dropped and the field keeps its default instead of being clamped.
            s.filesMoved = kMax;
            s.cachesCleaned = kMin;
        },
        {} },
    { "OutOfRange", u"files_moved=9223372036854775808\ncaches_cleaned=-9223372036854775809\nbytes_moved=99999999999999999999999\n"_s,
        nullptr, {} },
    { "FallbackHeldAtTheLimit", u"before_free_gb=9223372036854775807\ndelta_gb=-9223372036854775807\n"_s,
        [](FreeSpaceSummary &s) {
            s.beforeFreeGB = kMax;
            // A derived value is clamped where a read one is dropped: kMax x 1,000,000,000 can't
            // fit, so it stops at kMax, and the negative product below stops at kMin.
            s.beforeFreeBytes = kMax;
            s.deltaGB = -kMax;
            s.deltaBytes = kMin;
        },
        {} },
    { "TotalHeldAtTheLimit", u"files_moved=1\nbytes_moved=9223372036854775807\nbytes_cleaned=9223372036854775807\n"_s,
        [](FreeSpaceSummary &s) {
            s.filesMoved = 1;
            s.bytesMoved = kMax;
            s.bytesCleaned = kMax;
        },
        {} },
    { "TheServicesWholeFile",
        u"started_at=2026-12-20 10:00:00\nfinished_at=2026-12-20 10:01:05\nbefore_free_gb=10\nafter_free_gb=12\n"
        "delta_gb=2\nbefore_free_bytes=10000000000\nafter_free_bytes=12000000000\ndelta_bytes=2000000000\n"
        "files_moved=2\ncaches_cleaned=1\nbytes_moved=1500000\nbytes_cleaned=500000\ncloud_evicted=0\n"
        "cloud_bytes_freed=0\ninclude_cloud_evict=0\napps_gb=31\ndocuments_gb=40\ndesktop_gb=1\n"
        "apfs_snapshot_count=5\nuser_has_cache_rule=1\n"_s,
        [](FreeSpaceSummary &s) {
            s.startedAt = u"2026-12-20 10:00:00"_s;
            s.finishedAt = u"2026-12-20 10:01:05"_s;
            s.beforeFreeGB = 10;
            s.afterFreeGB = 12;
            s.deltaGB = 2;
            s.beforeFreeBytes = 10'000'000'000;
            s.afterFreeBytes = 12'000'000'000;
            s.deltaBytes = 2'000'000'000;
            s.filesMoved = 2;
            s.cachesCleaned = 1;
            // 1,500,000 moved and 500,000 cleaned add up to the 2 MB in the headline.
            s.bytesMoved = 1'500'000;
            s.bytesCleaned = 500'000;
            s.appsGB = 31;
            s.documentsGB = 40;
            s.desktopGB = 1;
            s.apfsSnapshotCount = 5;
            s.userHasCacheRule = true;
        },
        u"Freed 2 MB \u2014 2 files moved, 1 caches cleaned"_s },
};

INSTANTIATE_TEST_SUITE_P(Files, SummaryParseTest, ::testing::ValuesIn(kSummaryCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SummaryTotalTest, IsHeldAtBothLimits)
{
    FreeSpaceSummary s;
    s.bytesMoved = kMax;
    // bytesCleaned is still 0, so the sum is kMax + 1, which a plain signed addition would
    // overflow.
    s.cloudBytesFreed = 1;
    EXPECT_EQ(s.totalFreedBytes(), kMax);
    s.bytesMoved = kMin;
    s.cloudBytesFreed = -1;
    EXPECT_EQ(s.totalFreedBytes(), kMin);
    s.bytesMoved = kMax;
    s.bytesCleaned = kMin;
    // kMax + kMin is -1, and 5 more gives 4. Clamping after each step could go wrong in another
    // order: kMax + 5 held at kMax, then + kMin, would end at -1.
    s.cloudBytesFreed = 5;
    EXPECT_EQ(s.totalFreedBytes(), 4);
}

} // namespace
