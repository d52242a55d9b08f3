/*
 * Checks the functions that stand between a model's raw reply and the user, each with a table of
 * inputs and expected results. Two of them clean text: a single line comes back tidied or is
 * replaced by the caller's fallback, and a longer answer comes back as one line of plain prose.
 * The other two guard figures: digit runs are collected from a text, and a reply is flagged when
 * it states a number about the user's Mac that the facts don't hold. The tests share nothing but a
 * constant, so they can run in any order.
 */
#include "Assistant/ModelReplyChecks.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using namespace ModelReplyChecks;

namespace
{

// No cleaned line in the table reads like this, so a fallback can't pass for a cleaned result.
const QString kFallback = u"FALLBACK"_s;

TEST(ModelReplyChecksTest, CleaningOneLine)
{
    struct Case {
        // Plain pointers let the table tell a null, meaning the fallback, from an empty text.
        const char16_t *line;
        const char16_t *expected; // nullptr: the fallback
    };
    const Case cases[] = {
        { u"Headline: Your Mac is in great shape", u"Your Mac is in great shape" },
        { u"Verdict - All set", u"All set" },
        { u"**Line 1:**  Nearly there", u"Nearly there" },
        { u"line2: Tidy and calm", u"Tidy and calm" },
        { u"  `Detail`:\tAll good here  ", u"All good here" },
        { u"Here's a warm verdict:", nullptr },
        { u"You have 12 GB free", nullptr },
        { u"About 40 percent is used", nullptr },
        { u"Only 3% left", nullptr },
        { u"Open the Apps tab to move them.", nullptr },
        { u"Your disk is stable", nullptr }, // "tab" inside "stable"
        { u"Click to continue", nullptr },
        { u"Things look good:", nullptr },
        { u"A warm welcome back", nullptr },
        { u"", nullptr },
        { u"Line 2:", nullptr },
        { u"***", nullptr },
        { u"The 2 drives work as one", u"The 2 drives work as one" },
        { u"Your logs in ~/Library/Logs are tidy", u"Your logs in a folder in your home are tidy" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.line).toStdString());
        const QString expected = c.expected ? QString::fromUtf16(c.expected) : kFallback;
        EXPECT_EQ(cleanModelLine(QString::fromUtf16(c.line), kFallback), expected);
    }
}

// Unlike the one-line cleaner this takes no fallback, so a reply with nothing left comes back
// empty and the caller has to deal with that.
TEST(ModelReplyChecksTest, CleaningAnAnswer)
{
    struct Case {
        const char *name;
        QString reply;
        QString expected;
    };
    // Only one "answer:" is cut, so a second one stays as part of the text. A path ends before the
    // comma that follows it, which keeps the punctuation of the sentence.
    const Case cases[] = {
        { "action line dropped, answer label cut",
            u"Action: open settings\nAnswer: Your drive is connected."_s,
            u"Your drive is connected."_s },
        { "a bare label is empty", u"ANSWER:"_s, QString() },
        { "three spaces become two", u"One   two"_s, u"One two"_s },
        { "lines joined by spaces, marks removed",
            u"**Bold** start\n  `code` and #tag  \n"_s,
            u"Bold start code and tag"_s },
        { "action lines in any case", u"ACTION: freeUpSpace\nIt is fine."_s, u"It is fine."_s },
        { "only the first answer label counts", u"answer: first answer: second"_s, u"first answer: second"_s },
        { "paths become plain words",
            u"It lives in /Users/me/Movies, safely."_s,
            u"It lives in a location on your Mac, safely."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanModelAnswer(c.reply), c.expected);
    }
}

TEST(ModelReplyChecksTest, DigitRuns)
{
    // The comma is dropped before the text is split and the point is not: "1,234.5" becomes
    // "1234.5" and then the runs "1234" and "5".
    EXPECT_EQ(numberTokens(u"1,234.5 GB"_s), (QSet<QString> { u"1234"_s, u"5"_s }));
    EXPECT_EQ(numberTokens(u"no digits here"_s), QSet<QString>());
    // The result is a set, so a repeated number counts once and order is lost.
    EXPECT_EQ(numberTokens(u"12 and 12 and 7"_s), (QSet<QString> { u"12"_s, u"7"_s }));
    // Numeric characters beyond ASCII digits, as the Unicode numeric property has them.
    EXPECT_EQ(numberTokens(u"٣٤ or ½"_s), (QSet<QString> { u"٣٤"_s, u"½"_s }));
}

// Two things must come together for a figure to count as invented: one of its digit runs is
// missing from the facts, and a phrase about the user's machine stands close by. "50 GB" in the
// iCloud+ case is missing from the facts but has no such phrase near it, so it passes.
TEST(ModelReplyChecksTest, InventedFigures)
{
    struct Case {
        const char *name;
        QString reply;
        QString facts;
        bool invents;
    };
    const QString factsWithout512 = u"Facts: the internal disk has 120 GB free of 256 GB."_s;
    // The window is lopsided, with 45 units before a figure and 12 after it. For "12.5" the facts
    // hold "12" but not "5", and one missing run is enough.
    const Case cases[] = {
        { "a size near your mac that the facts lack", u"Your Mac has 512 GB free."_s, factsWithout512, true },
        { "the same size when the facts hold it", u"Your Mac has 512 GB free."_s, u"Disk: 512 GB"_s, false },
        { "a general figure far from any phrase", u"iCloud+ plans start at 50 GB."_s, factsWithout512, false },
        { "no figures at all", u"Your Mac is doing fine."_s, factsWithout512, false },
        { "grouping commas are ignored", u"You have 1,234 GB left."_s, u"1234 GB"_s, false },
        { "a fraction needs both runs in the facts", u"You have 12.5 GB left."_s, u"12 GB"_s, true },
        { "facts without digits leave nearness to decide", u"Your drive has 10% left."_s, u"no figures"_s, true },
        { "a phrase after the window does not count",
            u"10 GB is typical for a photo library and nothing here is about your mac."_s,
            QString(),
            false },
        { "a phrase just inside the 12 after", u"About 10 GB, your mac says."_s, QString(), true },
        { "percent spelled out", u"Your storage is at 93 percent."_s, u"93"_s, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inventsMacFigure(c.reply, c.facts), c.invents);
    }
}

TEST(ModelReplyChecksTest, TheWindowCountsUtf16Units)
{
    // 19 emoji between "your mac" and the figure are 38 UTF-16 units: the phrase falls outside
    // the 45 units before it, though it is fewer than 45 user-perceived characters away.
    const QString emoji = QString(u"😀"_s).repeated(19);
    // "your mac " takes 9 units, the emoji 38 and the space 1, so the figure starts at 48. The
    // window opens at 48 - 45 = 3, in the middle of "your", and the phrase is lost. Empty facts
    // leave the distance alone to decide.
    EXPECT_FALSE(inventsMacFigure(u"your mac "_s + emoji + u" 7 GB"_s, QString()));
    // With 19 letters of one unit each the figure starts at 9 + 19 + 1 = 29, and the window
    // reaches back to the start of the text.
    EXPECT_TRUE(inventsMacFigure(u"your mac "_s + QString(u'x').repeated(19) + u" 7 GB"_s, QString()));
}

} // namespace
