// The reading rules of one scan output line.
#include <gtest/gtest.h>

#include "Inspector/StorageScan.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

using Phase = StorageScan::PhaseFrame;
using Row = StorageScan::RowFrame;
using Frame = std::optional<StorageScan::ParsedFrame>;

// One input line and the frame it must give. An expected nullopt means the line is dropped;
// otherwise the frame holds a Phase, written as name, total bytes, probed count, or a Row, written
// as path, label, size, actionable. Note that the total comes before the probed count, although
// the JSON lines put them the other way round.
struct Case {
    const char *name;
    QByteArray line;
    Frame expected;
};

// The cases fix three rules. A string "phase" makes the line a phase frame whatever else it holds,
// and missing totals read as 0. Otherwise a row needs a string path, a string label and an
// actionable that is true, false, 1 or 0, or the line is dropped. A size never drops a row: one
// that is missing, a string, fractional or beyond 64 bits reads as 0, while 1e3 gives 1000 and -5
// is kept. The "Binary" bytes carry an explicit length, 3 + 16 = 19, because a plain literal would
// end at the embedded zero byte.
const Case kCases[] = {
    { "Empty", "", std::nullopt },
    { "Blanks", "   ", std::nullopt },
    { "NotJson", "not json", std::nullopt },
    { "Array", "[1,2]", std::nullopt },
    { "EmptyObject", "{}", std::nullopt },
    { "Binary", QByteArray("\xff\xfe\x00{\"phase\":\"done\"}", 19), std::nullopt },
    { "TruncatedObject", "{\"path\":\"/a\",\"label\":\"A\"", std::nullopt },
    { "Started", R"({"timestamp":"2026-01-01T00:00:00Z","phase":"started"})", Phase { u"started"_s, 0, 0 } },
    { "Done", R"({"timestamp":"t","phase":"done","probed":3,"total_bytes":12345})", Phase { u"done"_s, 12345, 3 } },
    { "DoneWithoutTotals", R"({"phase":"done"})", Phase { u"done"_s, 0, 0 } },
    { "OtherPhaseKeepsItsNumbers", R"({"phase":"scanning","probed":3})", Phase { u"scanning"_s, 0, 3 } },
    { "PhaseWinsOverRow", R"({"phase":"done","path":"/a","label":"A","actionable":true})", Phase { u"done"_s, 0, 0 } },
    { "NonStringPhaseIsARow",
        R"({"phase":5,"path":"/a","label":"A","actionable":true})",
        Row { u"/a"_s, u"A"_s, 0, true } },
    { "Row",
        R"({"path":"/h/Downloads","label":"Downloads","size_bytes":4096,"actionable":true})",
        Row { u"/h/Downloads"_s, u"Downloads"_s, 4096, true } },
    { "KeyOrderIgnored",
        R"({"actionable":false,"size_bytes":7,"label":"L","path":"/p","extra":[1]})",
        Row { u"/p"_s, u"L"_s, 7, false } },
    { "SizeAsStringIsZero",
        R"({"path":"/a","label":"A","size_bytes":"12","actionable":true})",
        Row { u"/a"_s, u"A"_s, 0, true } },
    { "FractionalSizeIsZero",
        R"({"path":"/a","label":"A","size_bytes":12.5,"actionable":true})",
        Row { u"/a"_s, u"A"_s, 0, true } },
    { "ExponentSizeCounts",
        R"({"path":"/a","label":"A","size_bytes":1e3,"actionable":true})",
        Row { u"/a"_s, u"A"_s, 1000, true } },
    { "MissingSizeIsZero", R"({"path":"/a","label":"A","actionable":true})", Row { u"/a"_s, u"A"_s, 0, true } },
    { "LargestSize",
        R"({"path":"/a","label":"A","size_bytes":9223372036854775807,"actionable":true})",
        Row { u"/a"_s, u"A"_s, std::numeric_limits<qint64>::max(), true } },
    { "SizeBeyond64Bits",
        R"({"path":"/a","label":"A","size_bytes":9223372036854775808,"actionable":true})",
        Row { u"/a"_s, u"A"_s, 0, true } },
    { "HugeExponentSize",
        R"({"path":"/a","label":"A","size_bytes":1e300,"actionable":true})",
        Row { u"/a"_s, u"A"_s, 0, true } },
    { "NegativeSizeKept",
        R"({"path":"/a","label":"A","size_bytes":-5,"actionable":true})",
        Row { u"/a"_s, u"A"_s, -5, true } },
    { "ActionableOne", R"({"path":"/a","label":"A","actionable":1})", Row { u"/a"_s, u"A"_s, 0, true } },
    { "ActionableZero", R"({"path":"/a","label":"A","actionable":0})", Row { u"/a"_s, u"A"_s, 0, false } },
    { "ActionableTwoDropped", R"({"path":"/a","label":"A","actionable":2})", std::nullopt },
    { "ActionableStringDropped", R"({"path":"/a","label":"A","actionable":"true"})", std::nullopt },
    { "ActionableMissingDropped", R"({"path":"/a","label":"A","size_bytes":1})", std::nullopt },
    { "PathNotAStringDropped", R"({"path":7,"label":"A","actionable":true})", std::nullopt },
    { "LabelMissingDropped", R"({"path":"/a","actionable":true})", std::nullopt },
    { "CarriageReturnIsWhiteSpace", "{\"phase\":\"done\",\"probed\":1}\r", Phase { u"done"_s, 0, 1 } },
    { "EscapedNameKeptExactly",
        R"({"path":"/h/a\nb\t\"c\"\\-d","label":"x","actionable":true})",
        Row { u"/h/a\nb\t\"c\"\\-d"_s, u"x"_s, 0, true } },
    { "InvalidUtf8Dropped", QByteArray("{\"path\":\"/h/\xff\",\"label\":\"x\",\"actionable\":true}"), std::nullopt },
};

// Flattens a frame to one line of text so that a failed comparison shows readable values. The
// leading word keeps the kinds apart: a row with path /a, label A, size 0 and actionable true
// becomes "row /a A 0 true", and a dropped line becomes "nothing".
std::string describe(const Frame &frame)
{
    if (!frame)
        return "nothing";
    // get_if takes a pointer to the variant inside the optional and gives null when another
    // alternative is held. The empty optional has to be ruled out first, since it must not be
    // dereferenced.
    if (const auto *phase = std::get_if<Phase>(&*frame))
        return "phase " + phase->name.toStdString() + " " + std::to_string(phase->totalBytes) + " "
            + std::to_string(phase->probed);
    // std::get throws if the variant holds anything but a Row, so this relies on the Phase branch
    // above having returned.
    const auto &row = std::get<Row>(*frame);
    return "row " + row.path.toStdString() + " " + row.label.toStdString() + " " + std::to_string(row.sizeBytes) + " "
        + (row.actionable ? "true" : "false");
}

} // namespace

// Parsing is a static call on a single line, so no script or process is involved. SCOPED_TRACE
// adds the case's name to a failure, and EXPECT rather than ASSERT lets the remaining cases run
// after one fails.
TEST(StorageScanFrame, EachLineFollowsTheReadingRules)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const Frame frame = StorageScan::parseFrame(c.line);
        // The text is compared first for a readable message; the comparison below then checks the
        // frames themselves with their own equality.
        EXPECT_EQ(describe(frame), describe(c.expected));
        EXPECT_EQ(frame, c.expected);
    }
}
