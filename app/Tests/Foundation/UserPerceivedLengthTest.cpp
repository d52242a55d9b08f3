/*
 * Feeds a table of strings through lastUserPerceived and checks that the tail is cut by grapheme
 * clusters, so that accents, surrogate pairs and joined emoji are not split.
 */
#include "Foundation/UserPerceivedLength.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

TEST(UserPerceivedLengthTest, TheLastCharactersAsAReaderSeesThem)
{
    struct Case {
        const char *name;
        QString text;
        qsizetype count;
        QString expected;
    };
    // The family emoji is five UTF-16 units, two surrogate pairs and a joiner, yet counts as one.
    const Case cases[] = {
        { "shorter than asked", u"abc"_s, 5, u"abc"_s },
        { "exactly as long", u"abc"_s, 3, u"abc"_s },
        { "plain letters", u"abcdef"_s, 2, u"ef"_s },
        { "a combining accent stays with its letter", u"xe\u0301e\u0301"_s, 2, u"e\u0301e\u0301"_s },
        { "a pair of surrogates is one", u"ab\U0001F600"_s, 2, u"b\U0001F600"_s },
        { "a family emoji is one", u"a\U0001F469\u200D\U0001F467"_s, 1, u"\U0001F469\u200D\U0001F467"_s },
        { "fewer clusters than code units", u"e\u0301e\u0301"_s, 3, u"e\u0301e\u0301"_s },
        { "none asked", u"abc"_s, 0, QString() },
        { "empty text", QString(), 4, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastUserPerceived(c.text, c.count), c.expected);
        // A bound, not an equality, because short text yields fewer: asking 5 of "abc" gives 3.
        EXPECT_LE(userPerceivedLength(lastUserPerceived(c.text, c.count)), c.count);
    }
}
