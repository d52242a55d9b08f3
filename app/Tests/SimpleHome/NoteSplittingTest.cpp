// How the care note is cut into lines and sentences, hostile text included.
#include <gtest/gtest.h>

#include "SimpleHome/NoteSplitting.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

TEST(NoteSplittingTest, NotesSplitIntoLinesOrElseSentences)
{
    struct Case {
        const char *name;
        QString note;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        { "two lines", u"Freed 3.2 GB.\nYour Mac has room again"_s, { u"Freed 3.2 GB."_s, u"Your Mac has room again"_s } },
        { "a decimal stays whole", u"Freed 3.2 GB today. All clear!"_s, { u"Freed 3.2 GB today."_s, u"All clear!"_s } },
        { "three dots then a blank end a sentence", u"Working... Done."_s, { u"Working..."_s, u"Done."_s } },
        { "a bang before a letter does not", u"Wow!Nice work? Yes"_s, { u"Wow!Nice work?"_s, u"Yes"_s } },
        { "one line without an end", u"  Nothing to tidy today  "_s, { u"Nothing to tidy today"_s } },
        { "CR LF counts once", u"First line\r\nSecond line\r\n"_s, { u"First line"_s, u"Second line"_s } },
        { "blank and space-only lines drop", u"One\n\n \t \nTwo\u2028Three"_s, { u"One"_s, u"Two"_s, u"Three"_s } },
        { "a lone line with a trailing break is sentences", u"Done. Freed 2 GB.\n"_s, { u"Done."_s, u"Freed 2 GB."_s } },
        { "an abbreviation's stop before a lower-case word", u"Your last clean-up was 3 min. ago — it freed about 2.5 MB."_s,
            { u"Your last clean-up was 3 min. ago — it freed about 2.5 MB."_s } },
        { "and before a capital", u"Last clean-up 2 hr. Ago. Freed 1 GB!  then more"_s,
            { u"Last clean-up 2 hr."_s, u"Ago."_s, u"Freed 1 GB!"_s, u"then more"_s } },
        { "a quote after a stop", u"He said \"stop.\" then left."_s, { u"He said \"stop.\" then left."_s } },
        { "markup stays text", u"<b>Freed</b> 1 GB.\n<script>x</script>"_s, { u"<b>Freed</b> 1 GB."_s, u"<script>x</script>"_s } },
        { "nothing", QString(), {} },
        { "only breaks and blanks", u"\n\r\n \t\u0085"_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteSplitting::splitNoteLines(c.note), c.lines);
    }
}

TEST(NoteSplittingTest, LineBreaksAreEveryBreakCharacterAndSentencesEndOnlyBeforeABlankOrLineFeed)
{
    EXPECT_EQ(NoteSplitting::splitAtLineBreaks(u"a\u000Bb\u000Cc\u0085d\u2029e\rf"_s),
        (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s }));
    EXPECT_EQ(NoteSplitting::splitAtLineBreaks(u"\r\n\r\n"_s), QStringList());
    // A tab after a stop does not end the sentence; a line feed does.
    EXPECT_EQ(NoteSplitting::splitSentences(u"One.\tTwo.\nThree?"_s), (QStringList { u"One.\tTwo."_s, u"Three?"_s }));
    EXPECT_EQ(NoteSplitting::trimHorizontal(u"\t x \t"_s), u"x"_s);
}

TEST(NoteSplittingTest, HugeAndControlFilledNotesSplitWithoutLoss)
{
    QString note;
    for (int i = 0; i < 20000; ++i)
        note += u"Step %1 freed 0.%2 GB. "_s.arg(i).arg(i % 10);
    const QStringList sentences = NoteSplitting::splitNoteLines(note);
    ASSERT_EQ(sentences.size(), 20000);
    EXPECT_EQ(sentences.constLast(), u"Step 19999 freed 0.9 GB."_s);

    const QString controls = u"A\u0000B\u0007C. D\u001B[31mE"_s;
    EXPECT_EQ(NoteSplitting::splitNoteLines(controls), (QStringList { u"A\u0000B\u0007C."_s, u"D\u001B[31mE"_s }));
}
