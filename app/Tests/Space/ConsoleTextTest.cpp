// The consoles' text: strict UTF-8 per pipe and the cap on user-perceived characters.
#include <gtest/gtest.h>

#include "Space/CappedOutput.h"
#include "Space/ScriptChild.h"

using namespace Qt::StringLiterals;

namespace
{

// One row. Each element of `reads` goes to the decoder as a read of its own, so a boundary can
// fall inside a character.
struct DecodeCase {
    const char *name;
    std::vector<QByteArray> reads;
    QString text; // everything the reads delivered, joined
};

class Utf8ChunkDecoderTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(Utf8ChunkDecoderTest, DeliversWholeCharactersOnly)
{
    Utf8ChunkDecoder decoder;
    QString joined;
    for (const QByteArray &read : GetParam().reads)
        if (std::optional<QString> text = decoder.feed(read))
            joined += *text;
    EXPECT_EQ(joined, GetParam().text);
}

// Bad bytes cost the whole read, not one character. In BadContinuationDropsTheRead the e2 kept
// from the first read meets 41, so the second read goes, its z included, while the "a" delivered
// earlier stays.
const DecodeCase kDecodeCases[] = {
    { "Plain", { "abc\n" }, u"abc\n"_s },
    { "EmptyReads", { "", "a", "" }, u"a"_s },
    { "TwoByteSplit", { "x\xc3", "\xa9y" }, u"x\u00e9y"_s },
    { "ThreeByteSplitTwice", { "\xe2", "\x82", "\xac!" }, u"\u20ac!"_s },
    { "FourByteSplit", { "\xf0\x9f", "\x98\x80" }, u"\U0001F600"_s },
    { "InvalidReadDropped", { "ok\n", "\xff\xfe bad\n", "fine\n" }, u"ok\nfine\n"_s },
    { "BadContinuationDropsTheRead", { "a\xe2", "\x41z" }, u"a"_s },
    { "OverlongDropped", { "\xc0\xaf", "b" }, u"b"_s },
    { "SurrogateDropped", { "\xed\xa0\x80", "c" }, u"c"_s },
    { "CutSequenceNeverCompleted", { "a\xe2\x82", "b" }, u"a"_s },
    { "ByteOrderMarkKept", { "\xef\xbb\xbfz" }, u"\ufeffz"_s },
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reads, Utf8ChunkDecoderTest, ::testing::ValuesIn(kDecodeCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CappedOutputTest, KeepsTheLastCharactersAcrossChunks)
{
    struct CapCase {
        const char *name;
        QStringList chunks;
        qsizetype cap;
        QString text;
    };
    const QString e = u"e\u0301"_s; // one character, two units
    const QString flag = u"\U0001F1EB\U0001F1F7"_s; // one character, four units
    // In AMarkInTheNextChunkJoinsItsLetter the mark joins the e of the chunk before, which makes
    // three characters in all, and a cap of 2 drops only the x. In ManySmallChunks 400 chunks of
    // 10 make 4000 characters, of which the last 1000 are the ten digits 100 times.
    const std::vector<CapCase> cases {
        { "ExactlyTheCap", { QString(32000, u'a') }, 32000, QString(32000, u'a') },
        { "OneOver", { u"b"_s + QString(32000, u'a') }, 32000, QString(32000, u'a') },
        { "ManySmallChunks", QStringList(400, u"0123456789"_s), 1000, QString(u"0123456789"_s).repeated(100) },
        { "CombiningMarksCountOnce", { e.repeated(5) }, 3, e.repeated(3) },
        { "AMarkInTheNextChunkJoinsItsLetter", { u"xe"_s, u"\u0301y"_s }, 2, e + u"y"_s },
        { "FlagsAcrossChunks", { flag + u"\U0001F1EB"_s, u"\U0001F1F7"_s + u"z"_s }, 2, flag + u"z"_s },
        { "CrLfIsOneCharacter", { u"a\r"_s, u"\nb"_s }, 2, u"\r\nb"_s },
        { "CrLfInOneChunk", { u"xy\r\n"_s, u"z"_s }, 2, u"\r\nz"_s },
        // An Arabic number sign joins the digit that follows it, in the next chunk too.
        { "AsciiAfterAPrependMark", { u"x\u0600"_s, u"1a"_s }, 2, u"\u06001a"_s },
        { "AsciiFrontCutByCount", { u"abc"_s, u"def"_s }, 4, u"cdef"_s },
    };
    for (const CapCase &c : cases) {
        SCOPED_TRACE(c.name);
        CappedOutput output(c.cap);
        for (const QString &chunk : c.chunks)
            output.append(chunk);
        // Read after the last append, so a row fixes the final text and not the moment at which
        // the front is cut.
        EXPECT_EQ(output.text(), c.text);
    }
}

TEST(CappedOutputTest, ClearStartsAgain)
{
    CappedOutput output(4);
    output.append(u"abcdef"_s);
    EXPECT_EQ(output.text(), u"cdef"_s);
    // The count has to restart as well: with the old 4 still counted, two more characters would
    // pass the cap and the count below would not be 2.
    output.clear();
    output.append(u"xy"_s);
    EXPECT_EQ(output.text(), u"xy"_s);
    EXPECT_EQ(output.characterCount(), 2);
}

} // namespace
