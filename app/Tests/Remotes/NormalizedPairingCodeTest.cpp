/*
 * Checks normalizedPairingCode against a table of typed texts and the codes they must give. Each
 * row runs as a test of its own through one shared body, which also feeds the result back into the
 * function. A row therefore passes only if its output is right and a second pass leaves it as it
 * is.
 */
#include "Remotes/NormalizedPairingCode.h"

#include <gtest/gtest.h>

#include <QString>

using namespace Qt::StringLiterals;

namespace
{

struct PairingCodeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    QString typed;
    QString expected;
};

const PairingCodeCase kPairingCodeCases[] = {
    { "Empty", u""_s, u""_s },
    { "LowerCaseIsShownUpperCase", u"ab12"_s, u"AB12"_s },
    { "AFullCodeWithItsHyphensIsKept", u"AB12-CD34-EF56"_s, u"AB12-CD34-EF56"_s },
    { "BlanksAndHyphensAreDroppedAndReinserted", u" a b-1 2c d--34 "_s, u"AB12-CD34"_s },
    { "TheFifthCharacterStartsTheSecondGroup", u"ABCDE"_s, u"ABCD-E"_s },
    { "FourCharactersMakeOneGroup", u"abcd"_s, u"ABCD"_s },
    { "TheNinthStartsTheThird", u"123456789"_s, u"1234-5678-9"_s },
    { "BeyondTheTwelfthIsIgnored", u"AAAA-BBBB-CCCC-DDDD"_s, u"AAAA-BBBB-CCCC"_s },
    { "OnlyILOUAndPunctuationBecomeEmpty", u"I-L.O,U!il ou?"_s, u""_s },
    { "LettersThatLookLikeDigitsAreNotMapped", u"O0I1L"_s, u"01"_s },
    { "EmojiAndCombiningMarksAreDropped", u"A\U0001F600B\u0301C\u200DD"_s, u"ABCD"_s },
    { "LineFeedsAndTabsFromAPasteAreDropped", u"ab12\ncd34\r\n\tef56\n"_s, u"AB12-CD34-EF56"_s },
    { "FullWidthLettersAreNotTheAlphabet", u"\uFF21\uFF22AB"_s, u"AB"_s },
    { "SharpSUpperCasesToTwoLetters", u"\u00DF1"_s, u"SS1"_s },
    { "AccentedLettersAreDropped", u"\u00C9A\u00E9B"_s, u"AB"_s },
};

class NormalizedPairingCodeTest : public ::testing::TestWithParam<PairingCodeCase>
{
};

TEST_P(NormalizedPairingCodeTest, NormalisesAndIsStable)
{
    const PairingCodeCase &c = GetParam();
    const QString code = normalizedPairingCode(c.typed);
    EXPECT_EQ(code, c.expected);
    // Three groups of four and two hyphens make 14 characters, as in AB12-CD34-EF56; a fourth
    // group would break this limit.
    EXPECT_LE(code.size(), 14);
    // Writing the result back into the field ends the chain of edits.
    EXPECT_EQ(normalizedPairingCode(code), code);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    NormalizedPairingCodeTest,
    ::testing::ValuesIn(kPairingCodeCases),
    [](const ::testing::TestParamInfo<PairingCodeCase> &info) { return std::string(info.param.name); });

} // namespace
