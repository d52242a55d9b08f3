/*
 * Checks the fixed facts about each job kind and the reading and writing of a job record as one
 * line of JSON. Two tables drive most of it: kKindRows holds the expected answers per kind, and
 * kLines holds raw lines with whether they should parse. Each row becomes a named test of its own.
 * Plain tests cover what rows can't show: the order of the kinds, names that match nothing, and a
 * full trip from record to line and back.
 */
#include "Foundation/BackgroundJob.h"

#include <ostream>

#include <gtest/gtest.h>

#include "Foundation/RecordJson.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// The answers expected for one job kind. The raw name also becomes the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct KindRow {
    JobKind kind;
    const char *raw;
    const char *title;
    const char *symbol;
    TransferService feature;
    const char *detail;
    const char *cadence;

    // GoogleTest finds this by argument-dependent lookup and prints the raw name in its messages,
    // instead of dumping the struct's bytes.
    friend void PrintTo(const KindRow &row, std::ostream *os)
    {
        *os << row.raw;
    }
};

// Rows stand in the order of kAllJobKinds. A test below compares the two index by index, so a new
// kind has to go at the same position in both.
const KindRow kKindRows[] = {
    { JobKind::AutoSync,
        "auto_sync",
        "Auto-sync",
        "arrow.triangle.2.circlepath",
        TransferService::AutoSync,
        "Watches your chosen folders and copies new files to your fast drive automatically.",
        "Checks every minute" },
    { JobKind::FileMoves,
        "file_moves",
        "File moves",
        "arrow.left.arrow.right",
        TransferService::Tier,
        "Carries out the file moves you've queued between your drives.",
        "Runs when there are files to move" },
    { JobKind::AppsRelocator,
        "apps_relocator",
        "Apps relocator",
        "app.badge",
        TransferService::AppsRelocator,
        "Moves large apps to your fast drive and keeps them working in place.",
        "Runs when you move an app, and watches for reinstalls" },
    { JobKind::CloudTransfers,
        "cloud_transfers",
        "Transfers",
        "cloud",
        TransferService::CloudSync,
        "Uploads and downloads files between this Mac and your cloud accounts.",
        "Runs when a transfer is scheduled or queued" },
    { JobKind::FreeUpSpace,
        "free_up_space",
        "Free Up Space",
        "sparkles",
        TransferService::FreeUpSpace,
        "Clears caches and moves rarely-used files to free up room on your startup disk.",
        "Runs when you ask it to" },
    { JobKind::OptimiseCloud,
        "optimise_cloud",
        "Optimise Cloud Storage",
        "cloud.bolt",
        TransferService::CloudSync,
        "Frees local space by keeping cloud files online-only until you need them.",
        "Runs when you ask it to" },
    { JobKind::LocalSnapshots,
        "local_snapshots",
        "Local snapshots",
        "clock.arrow.circlepath",
        TransferService::Unknown,
        "Tidies old APFS restore points so freed space comes back to your startup disk.",
        "Runs after moves and on demand" },
    { JobKind::UsageHistory,
        "usage_history",
        "Storage history",
        "chart.xyaxis.line",
        TransferService::Unknown,
        "Records how much space you're using each hour to draw the Storage charts.",
        "Records once an hour" },
    { JobKind::StorageWatch,
        "storage_watch",
        "Storage watch",
        "gauge.with.dots.needle.bottom.50percent",
        TransferService::Unknown,
        "Keeps an eye on free space and warns you before your disk fills up.",
        "Checks every half-minute" },
    { JobKind::DriveTransfer,
        "drive_transfer",
        "Drive transfer",
        "arrow.left.arrow.right.square",
        TransferService::Unknown,
        "Copies everything to another drive — and, for a transfer, switches over to it once verified.",
        "Runs when you transfer or back up to another drive" },
    { JobKind::TimeMachine,
        "time_machine",
        "Restore points",
        "clock.arrow.2.circlepath",
        TransferService::Unknown,
        "Quietly records each batch of moves so you can roll the last one back, then tidies old records away.",
        "Records after each batch of moves; tidies up automatically" },
    { JobKind::CleanupDiscovery,
        "cleanup_discovery",
        "Cleanup rules",
        "wand.and.stars",
        TransferService::Unknown,
        "Finds caches and clutter on your Mac and suggests safe cleanup rules — applying the safest automatically.",
        "Reviews daily and on demand" },
    { JobKind::CollabSync,
        "collab_sync",
        "Collab Sync",
        "arrow.triangle.2.circlepath.circle",
        TransferService::Unknown,
        "Keeps a shared folder mirrored with another paired Mac — newest version wins, no cloud in between.",
        "Mirrors the moment a file changes, and when the other Mac reconnects" },
};

class JobKindTableTest : public ::testing::TestWithParam<KindRow>
{
};

// Each direction of the raw name is compared with the row and not with the other function, so the
// same slip in both would still show.
TEST_P(JobKindTableTest, TextsAndIssueFeature)
{
    const KindRow &row = GetParam();
    EXPECT_EQ(rawValue(row.kind), QString::fromLatin1(row.raw));
    EXPECT_EQ(jobKindFromRaw(QString::fromLatin1(row.raw)), row.kind);
    EXPECT_EQ(title(row.kind), QString::fromUtf8(row.title));
    EXPECT_EQ(symbolName(row.kind), QString::fromUtf8(row.symbol));
    // A feature doesn't identify a kind: CloudTransfers and OptimiseCloud both give CloudSync, and
    // seven kinds give Unknown.
    EXPECT_EQ(issueFeature(row.kind), row.feature);
    // Some details contain an em dash, which fromLatin1 would turn into several wrong characters.
    // The raw names are plain ASCII, so they can use it.
    EXPECT_EQ(detail(row.kind), QString::fromUtf8(row.detail));
    EXPECT_EQ(cadence(row.kind), QString::fromUtf8(row.cadence));
}

// Names each case after its raw value, for example
// Kinds/JobKindTableTest.TextsAndIssueFeature/auto_sync.
INSTANTIATE_TEST_SUITE_P(Kinds, JobKindTableTest, ::testing::ValuesIn(kKindRows), [](const auto &info) {
    return std::string(info.param.raw);
});

TEST(JobKindTest, CaseOrderIsTheTableOrderAndUnknownRawIsNoKind)
{
    // Must stop the test on a mismatch: the loop below indexes kKindRows by the size of
    // kAllJobKinds and could read past its end.
    ASSERT_EQ(std::size(kKindRows), kAllJobKinds.size());
    for (size_t i = 0; i < kAllJobKinds.size(); ++i)
        EXPECT_EQ(kAllJobKinds[i], kKindRows[i].kind) << i;
    // Matching is case-sensitive: "auto_sync" is a kind and "Auto_sync" is not. The same holds for
    // outcomes, where "OK" gives nothing.
    EXPECT_FALSE(jobKindFromRaw(u"Auto_sync"_s).has_value());
    EXPECT_FALSE(jobKindFromRaw(u"storage_inspector"_s).has_value());
    EXPECT_EQ(jobOutcomeFromRaw(u"skipped"_s), JobOutcome::Skipped);
    EXPECT_FALSE(jobOutcomeFromRaw(u"OK"_s).has_value());
}

// An input line and whether it should parse. As with KindRow, the name has to be usable as a test
// name.
struct LineCase {
    const char *name;
    const char *line;
    bool reads;

    friend void PrintTo(const LineCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The five counters without a comma at either end, so each row supplies its own. The macros work
// by joining adjacent string literals, which is why they can't be constants.
#define COUNTERS R"("totalRuns":3,"succeeded":2,"failed":1,"itemsHandled":10,"bytesHandled":2048)"
#define ISSUE                                                                                                          \
    R"({"signature":"s","feature":"tier","message":"m","count":1,"firstSeen":"2025-01-02T03:04:05Z","lastSeen":"2025-01-02T03:04:05Z"})"

// Each refused line but the last departs from a readable one in a single respect. In
// CounterBeyond64Bits the number is 2^64 - 1, which fits an unsigned 64-bit integer but not a
// signed one, whose limit is 2^63 - 1. UndecodableIssue shows that one bad issue refuses the whole
// record, rather than being dropped from its list.
const LineCase kLines[] = {
    { "Minimal", R"({"kind":"file_moves",)" COUNTERS R"(,"issues":[]})", true },
    { "Full",
        R"({"kind":"file_moves","lastRunAt":"2025-01-02T03:04:05Z","lastOutcome":"partial","lastSummary":"",)" COUNTERS
        R"(,"issues":[)" ISSUE "]}",
        true },
    { "OptionalNulls",
        R"({"kind":"file_moves","lastRunAt":null,"lastOutcome":null,)" COUNTERS R"(,"issues":[]})",
        true },
    { "UnknownKind", R"({"kind":"backups",)" COUNTERS R"(,"issues":[]})", false },
    { "UnknownOutcome", R"({"kind":"file_moves","lastOutcome":"done",)" COUNTERS R"(,"issues":[]})", false },
    { "FractionalDate",
        R"({"kind":"file_moves","lastRunAt":"2025-01-02T03:04:05.5Z",)" COUNTERS R"(,"issues":[]})",
        false },
    { "CounterWithFraction",
        R"({"kind":"file_moves","totalRuns":1.5,"succeeded":0,"failed":0,"itemsHandled":0,"bytesHandled":0,"issues":[]})",
        false },
    { "CounterBeyond64Bits",
        R"({"kind":"file_moves","totalRuns":1,"succeeded":0,"failed":0,"itemsHandled":0,"bytesHandled":18446744073709551615,"issues":[]})",
        false },
    { "MissingCounter",
        R"({"kind":"file_moves","totalRuns":1,"succeeded":0,"failed":0,"itemsHandled":0,"issues":[]})",
        false },
    { "MissingIssues", R"({"kind":"file_moves",)" COUNTERS "}", false },
    { "UndecodableIssue", R"({"kind":"file_moves",)" COUNTERS R"(,"issues":[{"signature":"s"}]})", false },
    { "NotJson", "file_moves", false },
};

#undef COUNTERS
#undef ISSUE

class BackgroundJobLineTest : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(BackgroundJobLineTest, ReadsOnlyValidRecords)
{
    const LineCase &c = GetParam();
    // Only acceptance is checked here; the round trip below compares the values that were read.
    EXPECT_EQ(BackgroundJob::fromLine(QByteArray(c.line)).has_value(), c.reads);
}

INSTANTIATE_TEST_SUITE_P(Lines, BackgroundJobLineTest, ::testing::ValuesIn(kLines), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(BackgroundJobTest, AbsentOptionalsAreLeftOutAndTheRecordRoundTrips)
{
    BackgroundJob job = BackgroundJob::fresh(JobKind::CollabSync);
    const auto bare = job.toJson();
    EXPECT_FALSE(bare.contains("lastRunAt"));
    EXPECT_FALSE(bare.contains("lastOutcome"));
    EXPECT_FALSE(bare.contains("lastSummary"));
    // A fresh record still writes its zero counters and its empty issue list, because the reader
    // refuses a line that lacks them.
    for (const char *key : { "kind", "totalRuns", "succeeded", "failed", "itemsHandled", "bytesHandled", "issues" })
        EXPECT_TRUE(bare.contains(key)) << key;

    // This is 2025-01-02T03:04:05Z. It has to be a whole second, since a date with a fraction is
    // refused on reading.
    job.lastRunAt = QDateTime::fromSecsSinceEpoch(1735787045, Qt::UTC);
    job.lastOutcome = JobOutcome::Failed;
    // A null string inside the optional still counts as present, so it is written as "" and not
    // left out. Qt treats null and empty strings as equal, so the comparison at the end holds.
    job.lastSummary = QString();
    // The largest signed 64-bit value would not survive a detour through a double, so this shows
    // that counters stay integers both ways.
    job.totalRuns = std::numeric_limits<qint64>::max();
    // The escapes end where they should only because # and k aren't hex digits; a letter from a to
    // f after \x1f would be swallowed into the escape.
    job.issues.append(BackgroundIssue { u"collab_sync\x1f#key\x1fk"_s,
        TransferService::Unknown,
        u"Locked"_s,
        u"Notes"_s,
        4,
        *job.lastRunAt,
        *job.lastRunAt });
    const QByteArray line = RecordJson::line(job.toJson());
    EXPECT_TRUE(line.contains(R"("lastRunAt":"2025-01-02T03:04:05Z")"));
    EXPECT_TRUE(line.contains(R"("lastSummary":"")"));
    // chopped(1) takes off the line end that RecordJson::line adds.
    EXPECT_EQ(BackgroundJob::fromLine(line.chopped(1)), job);
}

} // namespace
