/*
 * Checks how single lines of rsync output are told apart: parse() must turn progress lines into
 * numbers and return nothing for others, and isFileLine() must accept transferred paths while
 * rejecting messages, summaries and blanks.
 */
#include "Relocation/RsyncProgress.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

struct ParseCase {
    const char *name;
    QString line;
    // Holds no value when the line must not be taken for progress.
    std::optional<RsyncProgressInfo> expected;
    // GoogleTest finds this through the argument's type and prints the case name instead of raw
    // bytes.
    friend void PrintTo(const ParseCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The three optional values come from the bracketed part of a line and stay empty when it is
// absent or unreadable.
RsyncProgressInfo info(qint64 bytes,
    double fraction,
    qint64 rate,
    int eta,
    std::optional<int> xfr = std::nullopt,
    std::optional<int> remaining = std::nullopt,
    std::optional<int> total = std::nullopt)
{
    return { bytes, fraction, rate, eta, xfr, remaining, total };
}

// Units are binary: 12.34MB/s is 12.34 × 1048576 = 12939427.84, cut to 12939427. The time 0:01:23
// becomes 83 seconds, and 150% is capped at 1. Four pieces are needed before the bracket, so a
// line without a byte count is no progress. An unreadable rate or time gives 0, and a malformed
// to-chk loses only its own two numbers.
const ParseCase kParseCases[] = {
    { "Typical",
        u"    1,234,567  45%   12.34MB/s    0:01:23 (xfr#12, to-chk=345/678)"_s,
        info(1234567, 0.45, 12939427, 83, 12, 345, 678) },
    { "ThreeHeadPieces", u"  100%  0.00kB/s  0:00:00 (xfr#1, to-chk=0/1)"_s, std::nullopt },
    { "Finished", u"1,024 100% 0.00kB/s 0:00:00 (xfr#1, to-chk=0/1)"_s, info(1024, 1, 0, 0, 1, 0, 1) },
    { "PercentCapped", u"5 150% 1MB/s 0:00:01"_s, info(5, 1, 1048576, 1) },
    { "CloseBeforeOpen", u"5 10% 1MB/s 0:00:01 ) (xfr#3"_s, info(5, 0.1, 1048576, 1) },
    { "ThreeCheckNumbers", u"5 10% 1MB/s 0:00:01 (xfr#2, to-chk=1/2/3)"_s, info(5, 0.1, 1048576, 1, 2) },
    { "UnreadableRateAndTime", u"7 20% fast soon"_s, info(7, 0.2, 0, 0) },
    { "Header", u"sending incremental file list"_s, std::nullopt },
    { "FileName", u"Album/song one.txt"_s, std::nullopt },
    { "Summary", u"sent 1,234 bytes  received 35 bytes  2,538.00 bytes/sec"_s, std::nullopt },
    { "PercentNotANumber", u"5 x% 1MB/s 0:00:01"_s, std::nullopt },
};

class RsyncProgressParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(RsyncProgressParseTest, ReadsTheLine)
{
    EXPECT_EQ(RsyncProgress::parse(GetParam().line), GetParam().expected);
}

// Test names may hold only letters, digits and underscores, so new case names must avoid blanks.
INSTANTIATE_TEST_SUITE_P(Lines, RsyncProgressParseTest, ::testing::ValuesIn(kParseCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(RsyncFileLineTest, OnlyTransferredPathsAreFileLines)
{
    // Message prefixes are matched whatever their case, and blanks around a path don't disqualify
    // it.
    const struct {
        QString line;
        bool file;
    } cases[] = {
        { u"Album/song.txt"_s, true },
        { u"  name with blank "_s, true },
        { u"io ERROR: some files vanished"_s, false },
        { u"IO error encountered"_s, false },
        { u"SENDING incremental file list"_s, false },
        { u"rsync: [sender] link_stat failed"_s, false },
        { u"total size is 5  speedup is 1.00"_s, false },
        { u"sent 1 bytes  received 2 bytes  3.00 bytes/sec"_s, false },
        { u" \t "_s, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(RsyncProgress::isFileLine(c.line), c.file);
    }
}

} // namespace
