// The strict readers of the service script's drive answers, over canned outputs.
#include "Drives/DriveRecords.h"

#include <gtest/gtest.h>

#include "Foundation/ProcessRunner.h"

using namespace Qt::StringLiterals;

namespace
{

// Serves as input and as the exact text encode must give back, so key order and spacing count. The
// tests below derive their variants by replacing pieces of this text; after a change here, check
// that each replaced piece still occurs, because a replace that finds nothing leaves the good
// record as it was.
const char *const kDrive = R"({"name":"Work","path":"/mnt/Work","filesystem":"ext4","protocol":"USB","removable":"No",)"
                           R"("location":"External","device":"loop3","uuid":"U-1","free_mb":500000,"total_mb":1000000,)"
                           R"("is_current":false,"has_marker":true})";

// Joins nothing and checks nothing, so a case can pass in several elements or a broken one, such
// as a record followed by ",3".
QString drives(const QString &elements)
{
    return u'[' + elements + u']';
}

struct ListingCase {
    const char *name;
    // The exit status handed to ProcessResult; the row for a failed launch uses -1.
    int status;
    QString output;
    int count; // -1: no answer
};

// One bad element costs the whole listing: a good drive followed by one with a fractional size
// gives no answer, not a list of one. An empty array, by contrast, is a valid answer with no
// drives.
TEST(DriveRecordsTest, ListingsAreAcceptedWholeOrNotAtAll)
{
    // QString::replace edits in place, so each variant starts as a copy of the good record and
    // departs from it in one respect.
    const QString one = QString::fromUtf8(kDrive);
    QString fractional = one;
    fractional.replace(u"500000"_s, u"500000.5"_s);
    QString whole = one;
    // 500000.0 and the 5e5 below both equal 500000, yet are refused: an integer has to be written
    // as one.
    whole.replace(u"500000"_s, u"500000.0"_s);
    QString exponent = one;
    exponent.replace(u"500000"_s, u"5e5"_s);
    QString nulled = one;
    nulled.replace(u"\"loop3\""_s, u"null"_s);
    QString missing = one;
    // The comma goes with the key, so the text remains valid JSON and only the missing key can
    // cause the refusal.
    missing.replace(u"\"uuid\":\"U-1\","_s, QString());
    QString stringly = one;
    stringly.replace(u"false"_s, u"\"false\""_s);
    QString extra = one;
    extra.replace(u"{\"name\""_s, u"{\"colour\":[1,2],\"name\""_s);
    QString control = one;
    // The doubled backslash puts a JSON escape in the text, which turns into a control character
    // only when parsed. The raw tab in the table covers the unescaped form.
    control.replace(u"Work\""_s, u"Wo\\u0007rk\""_s);
    QString odd = one;
    odd.replace(u"\"Work\""_s, u"\"A \\\"q\\\" \\\\ $(x) Ä\""_s);
    const ListingCase cases[] = {
        { "Empty", 0, u"[]"_s, 0 },
        { "Two", 0, drives(one + u',' + one), 2 },
        { "FractionalFreeMb", 0, drives(one + u',' + fractional), -1 },
        { "WholeButFloating", 0, drives(whole), -1 },
        { "Exponent", 0, drives(exponent), -1 },
        { "NullText", 0, drives(nulled), -1 },
        { "MissingKey", 0, drives(missing), -1 },
        { "TextForBoolean", 0, drives(stringly), -1 },
        { "UnknownKeysIgnored", 0, drives(extra), 1 },
        { "TrailingWarning", 0, drives(one) + u"\nwarning: something\n"_s, -1 },
        { "LeadingLine", 0, u"note\n"_s + drives(one), -1 },
        { "NonZeroExit", 1, drives(one), -1 },
        { "LaunchFailed", -1, u"Launch failed: No such file"_s, -1 },
        { "EmptyOutput", 0, QString(), -1 },
        { "ObjectNotArray", 0, one, -1 },
        { "ElementNotObject", 0, drives(one + u",3"_s), -1 },
        { "EscapedControlCharacter", 0, drives(control), -1 },
        { "RawControlCharacter", 0, drives(one).replace(u"Work\""_s, u"Wo\trk\""_s), -1 },
        { "OddButPlainName", 0, drives(odd), 1 },
    };
    for (const ListingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QList<Drive>> decoded = DriveRecords::acceptListing(ProcessResult { c.status, c.output });
        if (c.count < 0) {
            EXPECT_FALSE(decoded.has_value());
            continue;
        }
        // Must be an ASSERT, because the next line dereferences the optional. It ends the whole
        // test, so later rows don't run after such a failure.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->size(), c.count);
    }
}

TEST(DriveRecordsTest, ADriveKeepsEveryFieldAndEncodesBack)
{
    // decodeDrives takes the text alone; acceptListing is the one that is also given the exit
    // status.
    const std::optional<QList<Drive>> decoded = DriveRecords::decodeDrives(drives(QString::fromUtf8(kDrive)));
    ASSERT_TRUE(decoded && decoded->size() == 1);
    const Drive &d = decoded->constFirst();
    EXPECT_EQ(d.name, u"Work"_s);
    EXPECT_EQ(d.path, u"/mnt/Work"_s);
    EXPECT_EQ(d.filesystem, u"ext4"_s);
    EXPECT_EQ(d.protocol, u"USB"_s);
    EXPECT_EQ(d.removable, u"No"_s);
    EXPECT_EQ(d.location, u"External"_s);
    EXPECT_EQ(d.device, u"loop3"_s);
    EXPECT_EQ(d.uuid, u"U-1"_s);
    EXPECT_EQ(d.free_mb, 500000);
    EXPECT_EQ(d.total_mb, 1000000);
    EXPECT_FALSE(d.is_current);
    EXPECT_TRUE(d.has_marker);
    // An exact match also shows that absent byte sizes are left out of the encoded text instead of
    // being written as null.
    EXPECT_EQ(DriveRecords::encode(d), QByteArray(kDrive));
    EXPECT_EQ(DriveRecords::decodeDrives(u'[' + QString::fromUtf8(DriveRecords::encode(d)) + u']'), decoded);
    EXPECT_FALSE(d.free_bytes) << "an older listing has no bytes";
    EXPECT_FALSE(d.total_bytes);
}

// The script's byte figures ride along when it has them; null when the volume gave none, and a
// listing whose bytes are not whole numbers is refused as a whole.
TEST(DriveRecordsTest, ByteSizesAreReadWhenListed)
{
    const QString one = QString::fromUtf8(kDrive);
    // The figures are spliced in as raw JSON text, so callers can pass null, a fraction or a
    // quoted number. The closing brace is part of the replaced piece and is put back at the end.
    const auto withBytes = [&](const QString &free, const QString &total) {
        QString element = one;
        element.replace(u"\"has_marker\":true}"_s, u"\"has_marker\":true,\"free_bytes\":"_s + free + u",\"total_bytes\":"_s + total + u'}');
        return drives(element);
    };
    const std::optional<QList<Drive>> listed = DriveRecords::decodeDrives(withBytes(u"52700000"_s, u"57400000"_s));
    ASSERT_TRUE(listed && listed->size() == 1);
    // An empty optional never equals a number, so this also proves that the value is present.
    EXPECT_EQ(listed->front().free_bytes, 52'700'000);
    EXPECT_EQ(listed->front().total_bytes, 57'400'000);
    // Encoding has to write the byte sizes when they are there, or the second decoding would
    // differ.
    EXPECT_EQ(DriveRecords::decodeDrives(u'[' + QString::fromUtf8(DriveRecords::encode(listed->front())) + u']'), listed);
    // Null is accepted for these two keys, unlike for a text field such as device, where it spoils
    // the listing.
    const std::optional<QList<Drive>> unknown = DriveRecords::decodeDrives(withBytes(u"null"_s, u"null"_s));
    ASSERT_TRUE(unknown && unknown->size() == 1);
    EXPECT_FALSE(unknown->front().free_bytes);
    EXPECT_FALSE(unknown->front().total_bytes);
    EXPECT_FALSE(DriveRecords::decodeDrives(withBytes(u"1.5"_s, u"57400000"_s)));
    EXPECT_FALSE(DriveRecords::decodeDrives(withBytes(u"\"52700000\""_s, u"57400000"_s)));
}

struct AssessmentCase {
    const char *name;
    int status;
    QString output;
    bool decodes;
    // Whether filesystem and location are filled in; looked at only when the output decodes.
    bool hasFacts;
};

// The exit status doesn't decide here: a complete answer with exit 1 decodes, while one lacking
// warnings fails with exit 0 and exit 1 alike. Reasons and warnings are required; a location that
// is null counts as absent.
TEST(DriveRecordsTest, AssessmentsDecodeOnExitZeroOrAnyOutput)
{
    // The final newline is accepted, but the "oops" that the last row puts after it is not.
    const QString full =
        uR"({"verdict":"ok","filesystem":"ext4","protocol":"","removable":"No","location":"External","reasons":[],"warnings":[]})"_s
        + u'\n';
    const AssessmentCase cases[] = {
        { "Full", 0, full, true, true },
        { "WithoutOptionalFacts", 0, uR"({"verdict":"warn","reasons":[],"warnings":["w"]})"_s, true, false },
        { "NullOptionalFact", 0, uR"({"verdict":"warn","location":null,"reasons":[],"warnings":[]})"_s, true, false },
        { "WithoutWarnings",
            1,
            uR"({"verdict":"block","reasons":["Path does not exist or is not a directory"]})"_s,
            false,
            false },
        { "WithoutWarningsExitZero", 0, uR"({"verdict":"block","reasons":["r"]})"_s, false, false },
        { "CompleteWithExitOne", 1, uR"({"verdict":"block","reasons":["r"],"warnings":[]})"_s, true, false },
        { "EmptyWithExitZero", 0, QString(), false, false },
        { "EmptyWithExitOne", 1, QString(), false, false },
        { "NumberInReasons", 0, uR"({"verdict":"ok","reasons":[1],"warnings":[]})"_s, false, false },
        { "TrailingText", 0, full + u"oops"_s, false, false },
    };
    for (const AssessmentCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Assessment> decoded = DriveRecords::acceptAssessment(ProcessResult { c.status, c.output });
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            EXPECT_EQ(decoded->filesystem.has_value(), c.hasFacts);
            EXPECT_EQ(decoded->location.has_value(), c.hasFacts);
        }
    }
    // Facts that were absent must stay absent when encoded, with no null or empty text in their
    // place.
    const std::optional<Assessment> bare =
        DriveRecords::decodeAssessment(uR"({"verdict":"warn","reasons":[],"warnings":["w"]})"_s);
    ASSERT_TRUE(bare);
    EXPECT_EQ(DriveRecords::encode(*bare), QByteArray(R"({"verdict":"warn","reasons":[],"warnings":["w"]})"));
}

TEST(DriveRecordsTest, BenchmarksNeedEveryKeyAndOnlyTheOutputCounts)
{
    const QString good =
        uR"({"size_mb":128,"write_mbps":30,"read_mbps":200,"min_read_mbps":40,"min_write_mbps":25,"warn_read_mbps":120,"warn_write_mbps":80,"verdict":"warn","notes":["n"]})"_s
        + u'\n';
    // Exit status 3 with complete output is accepted, so the refusals below are due to what the
    // output holds.
    const std::optional<Benchmark> decoded = DriveRecords::acceptBenchmark(ProcessResult { 3, good });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->write_mbps, 30);
    EXPECT_EQ(decoded->read_mbps, 200);
    EXPECT_EQ(decoded->notes, QStringList { u"n"_s });
    // encode adds no newline of its own, hence the one appended before comparing.
    EXPECT_EQ(DriveRecords::encode(*decoded) + '\n', good.toUtf8());
    EXPECT_FALSE(DriveRecords::acceptBenchmark(ProcessResult { 1, u"{\"error\":\"Drive is not writable\"}\n"_s }));
    QString fractional = good;
    // The opening quote in the pattern keeps it from matching inside min_read_mbps or
    // warn_read_mbps. As with drive sizes, 200.0 is not taken for 200.
    fractional.replace(u"\"read_mbps\":200"_s, u"\"read_mbps\":200.0"_s);
    EXPECT_FALSE(DriveRecords::acceptBenchmark(ProcessResult { 0, fractional }));
    QString noNotes = good;
    noNotes.replace(u",\"notes\":[\"n\"]"_s, QString());
    EXPECT_FALSE(DriveRecords::acceptBenchmark(ProcessResult { 0, noNotes }));
    EXPECT_FALSE(DriveRecords::acceptBenchmark(ProcessResult { 0, QString() }));
}

} // namespace
