/*
 * Fixes how one line of the history becomes a HistorySnapshot, and how a snapshot is written back.
 * The table feeds single lines to fromLine() and compares the result with a snapshot built by at()
 * and with(), or expects none. A bad time costs the whole line, while a bad value elsewhere costs
 * only its own field. The last test ties the two writers together: their different texts for one
 * sample must read as equal and come back from toLine() in the application's form.
 */
#include "Charts/HistorySnapshot.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

const char *const kBase = R"("ts":"2026-03-01T14:05:09Z")";

struct LineCase {
    const char *name;
    std::string line;
    // Nothing: the line is dropped.
    std::optional<HistorySnapshot> expected;
};

// Turned to UTC, so the expected time has the same form as one read from a line that ends in Z.
HistorySnapshot at(const char *ts)
{
    HistorySnapshot snapshot;
    snapshot.ts = QDateTime::fromString(QString::fromLatin1(ts), Qt::ISODate).toUTC();
    return snapshot;
}

// Takes its snapshot by value: the shared kAt stays as it is, and a case states just the fields
// that differ from it.
HistorySnapshot with(HistorySnapshot snapshot, const std::function<void(HistorySnapshot &)> &edit)
{
    edit(snapshot);
    return snapshot;
}

// The comma is added only when fields follow, as a trailing one would make the line invalid JSON
// and test the wrong thing.
std::string line(const std::string &fields)
{
    return "{" + std::string(kBase) + (fields.empty() ? "" : "," + fields) + "}";
}

// Must stay above the table: globals in one source file are set up from top to bottom, and the
// cases copy this value.
const HistorySnapshot kAt = at("2026-03-01T14:05:09Z");

// Number rules differ by field. Gigabytes must be whole, so 12.5 gives 0, while saved bytes are
// cut towards zero, 12.7 to 12 and -12.7 to -12. A value past the signed 64-bit range gives 0 and
// does not wrap: 9223372036854775807 is kept, one more is not. For the folders, one bad size
// empties the whole map, so a partial list is never shown as if it were complete.
const std::vector<LineCase> kLineCases {
    { "OnlyTheTime", line(""), kAt },
    { "FractionalSecondsDrop", R"({"ts":"2026-03-01T14:05:09.123Z","internal_free_gb":1})", std::nullopt },
    { "NoZoneDrops", R"({"ts":"2026-03-01T14:05:09","internal_free_gb":1})", std::nullopt },
    { "DateOnlyDrops", R"({"ts":"2026-03-01"})", std::nullopt },
    { "TimeNotTextDrops", R"({"ts":1772373909})", std::nullopt },
    { "NoTimeDrops", R"({"internal_free_gb":1})", std::nullopt },
    { "OffsetZoneIsTheSameInstant", R"({"ts":"2026-03-01T15:05:09+01:00"})", kAt },
    { "NotJsonDrops", "ts=2026-03-01T14:05:09Z", std::nullopt },
    { "ArrayDrops", R"(["2026-03-01T14:05:09Z"])", std::nullopt },
    { "TruncatedDrops", R"({"ts":"2026-03-01T14:05:09Z","internal_free_gb":1)", std::nullopt },
    { "BinaryJunkDrops", std::string("\x01\x02{\x7f\"ts\"", 8), std::nullopt },
    { "AllFields",
        line(R"("internal_free_gb":120,"internal_total_gb":500,"nvme_free_gb":800,"nvme_total_gb":1000,)"
             R"("cumulative_saved_bytes":123456789012,"dirs_mb":{"~/Downloads":10,"~/Pictures":0})"),
        with(kAt,
            [](HistorySnapshot &s) {
                s.internalFreeGB = 120;
                s.internalTotalGB = 500;
                s.nvmeFreeGB = 800;
                s.nvmeTotalGB = 1000;
                // Larger than 32 bits can hold, so a narrower type anywhere on the way would show.
                s.cumulativeSavedBytes = 123456789012;
                // A folder of size 0 stays in the map: measured and empty is not the same as
                // absent.
                s.dirsMB = { { u"~/Downloads"_s, 10 }, { u"~/Pictures"_s, 0 } };
            }) },
    { "FractionalGigabytesGiveZero",
        line(R"("internal_free_gb":12.5,"nvme_total_gb":7)"),
        with(kAt, [](HistorySnapshot &s) { s.nvmeTotalGB = 7; }) },
    { "WholeFloatGigabytesCount",
        line(R"("internal_free_gb":12.0,"internal_total_gb":1e2)"),
        with(kAt,
            [](HistorySnapshot &s) {
                // JSON reads 12.0 and 1e2 as floating-point numbers, yet both are whole, so they
                // count as 12 and 100.
                s.internalFreeGB = 12;
                s.internalTotalGB = 100;
            }) },
    { "TextGigabytesGiveZero", line(R"("internal_free_gb":"12")"), kAt },
    { "NullAndBooleanGiveZero", line(R"("internal_free_gb":null,"internal_total_gb":true)"), kAt },
    { "GigabytesBeyond64BitsGiveZero",
        line(R"("internal_free_gb":18446744073709551616,"internal_total_gb":9223372036854775808,)"
             R"("nvme_free_gb":1e300,"nvme_total_gb":9223372036854775807)"),
        with(kAt, [](HistorySnapshot &s) { s.nvmeTotalGB = 9223372036854775807LL; }) },
    { "NegativeGigabytesAreKept",
        line(R"("nvme_free_gb":-3)"),
        with(kAt, [](HistorySnapshot &s) { s.nvmeFreeGB = -3; }) },
    { "SavedBytesTruncate",
        line(R"("cumulative_saved_bytes":12.7)"),
        with(kAt, [](HistorySnapshot &s) { s.cumulativeSavedBytes = 12; }) },
    { "NegativeSavedBytesTruncateTowardsZero",
        line(R"("cumulative_saved_bytes":-12.7)"),
        with(kAt, [](HistorySnapshot &s) { s.cumulativeSavedBytes = -12; }) },
    { "TextSavedBytesGiveZero", line(R"("cumulative_saved_bytes":"12")"), kAt },
    { "SavedBytesBeyond64BitsGiveZero", line(R"("cumulative_saved_bytes":99999999999999999999)"), kAt },
    { "OneFractionalFolderEmptiesTheMap", line(R"("dirs_mb":{"~/Movies":10,"~/Pictures":1.5})"), kAt },
    { "OneTextFolderEmptiesTheMap", line(R"("dirs_mb":{"~/Movies":10,"~/Pictures":"1"})"), kAt },
    { "FoldersNotAnObjectGiveAnEmptyMap", line(R"("dirs_mb":[10])"), kAt },
    { "EscapedAndOddFolderNamesAreKept",
        line(R"("dirs_mb":{"~\/Down\tloads \"$(x)\"":3,"~/-lead":1})"),
        with(kAt,
            [](HistorySnapshot &s) {
                // The raw string holds JSON escapes, so the parser turns \/ into a slash and \t
                // into a real tab; the name compared here is the decoded one.
                s.dirsMB = { { u"~/Down\tloads \"$(x)\""_s, 3 }, { u"~/-lead"_s, 1 } };
            }) },
    { "UnknownKeysAreIgnored",
        line(R"("extra":{"a":[1,2]},"nvme_free_gb":4)"),
        with(kAt, [](HistorySnapshot &s) { s.nvmeFreeGB = 4; }) },
    { "BlanksCarryNoMeaning",
        " { \"ts\" : \"2026-03-01T14:05:09Z\" ,\t\"nvme_free_gb\" : 4 }\r",
        with(kAt, [](HistorySnapshot &s) { s.nvmeFreeGB = 4; }) },
};

class LineTest : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LineTest, ReadsTheLineByTheFieldRules)
{
    const LineCase &c = GetParam();
    const std::optional<HistorySnapshot> read = HistorySnapshot::fromLine(c.line);
    // Stops the test on a mismatch, so both sides hold a value when they are read below, and
    // prints the line that was misread.
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.line;
    if (c.expected) {
        EXPECT_EQ(*read, *c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HistorySnapshotTest, LineTest, ::testing::ValuesIn(kLineCases), [](const ::testing::TestParamInfo<LineCase> &info) {
        return std::string(info.param.name);
    });

// The two writers' forms of one sample: the script's key order and plain "/", the
// application's sorted keys and "\/".
TEST(HistorySnapshotTest, ScriptAndApplicationFormsReadAlike)
{
    // Same values as the text below, but with the time first, the folders unsorted and the slashes
    // plain, so equality cannot come from matching text.
    const std::string script = R"({"ts":"2026-03-01T14:05:09Z","internal_free_gb":120,"internal_total_gb":500,)"
                               R"("nvme_free_gb":0,"nvme_total_gb":0,"cumulative_saved_bytes":12345,)"
                               R"("dirs_mb":{"~/Downloads":3,"~/.cache":40}})";
    const std::string app = R"({"cumulative_saved_bytes":12345,"dirs_mb":{"~\/.cache":40,"~\/Downloads":3},)"
                            R"("internal_free_gb":120,"internal_total_gb":500,"nvme_free_gb":0,"nvme_total_gb":0,)"
                            R"("ts":"2026-03-01T14:05:09Z"})";
    const std::optional<HistorySnapshot> fromScript = HistorySnapshot::fromLine(script);
    const std::optional<HistorySnapshot> fromApp = HistorySnapshot::fromLine(app);
    // Both must hold a value before they are read; otherwise the test stops here.
    ASSERT_TRUE(fromScript && fromApp);
    EXPECT_EQ(*fromScript, *fromApp);
    // The application's form is what the record writes back, byte for byte.
    EXPECT_EQ(fromScript->toLine(), app);
}

} // namespace
