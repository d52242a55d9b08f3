// The manual's sections, their keywords, the digest of the best-matching section and the
// sentences it leaves out, from manual texts and real files in a scratch home.
#include <gtest/gtest.h>

#include <QFile>

#include "Assistant/ManualKnowledge.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Reduces sections to their titles in order, so that one list comparison checks count, order and
// spelling together, and a mismatch shows the titles that were found.
QStringList titlesOf(const QList<ManualKnowledge::Section> &sections)
{
    QStringList titles;
    for (const ManualKnowledge::Section &section : sections)
        titles << section.title;
    return titles;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper, not the test
// that called it. The file closes when the function ends, so the bytes are on disk before a caller
// reads the path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Sections are built in pairs that compete: General holds more of the words in "purge rotate logs
// trash" than Logs does, and Drive Beta repeats "Alpha" in its body to tie with Drive Alpha.
// Changing a word here can shift the scores in the answer test below.
const QString kManual = uR"(Text above the first heading belongs to no section.
# Fast Drive
The fast drive holds your moved folders. It stays attached. Links point to it.

## Nothing Here

# General
Purge, rotate, logs and trash all live here. Nothing else.
# Logs
Logs are kept for a week.
# Snapshots
Reclaim old snapshots. Done.
# Drive Alpha
Alpha first body. More.
# Drive Beta
Alpha second body. More.
#hashtag line
A hashtag body sentence. Second one.
# Only Pictures
![gauge](gauge.png)
| a | b |
> quoted
```
```
)"_s;

TEST(ManualKnowledgeTest, SectionsStartAtEveryHashLineAndNeedATitleAndABody)
{
    const QList<ManualKnowledge::Section> sections = ManualKnowledge::parse(kManual);
    // "Nothing Here" drops out because the next heading follows with only a blank line between.
    // "Only Pictures" stays: parsing asks for a body, not for prose, and the digest does the
    // filtering later.
    EXPECT_EQ(titlesOf(sections),
        (QStringList { u"Fast Drive"_s, u"General"_s, u"Logs"_s, u"Snapshots"_s, u"Drive Alpha"_s, u"Drive Beta"_s,
            u"hashtag line"_s, u"Only Pictures"_s }))
        << "no section above the first heading, none for a heading without a body";
    // Stops the test before an empty list is indexed.
    ASSERT_FALSE(sections.isEmpty());
    EXPECT_EQ(sections[0].body, u"The fast drive holds your moved folders. It stays attached. Links point to it."_s);
    EXPECT_TRUE(sections[0].keywords.contains(u"fast"_s));
    EXPECT_TRUE(sections[0].keywords.contains(u"drive"_s)) << "the title's words are keywords too";
    // "the" is long enough to be a keyword and goes as a stop word, while "it" has only two
    // letters.
    EXPECT_FALSE(sections[0].keywords.contains(u"the"_s));
    EXPECT_FALSE(sections[0].keywords.contains(u"it"_s));

    // Only the leading marks and spaces leave a heading; an empty heading keeps no title.
    const QList<ManualKnowledge::Section> odd = ManualKnowledge::parse(u"## Closing marks ##  \nbody\n###\norphan body"_s);
    // The bare "###" opens no section, yet it still ends the one above. Otherwise "orphan body"
    // would run on into the body of "Closing marks ##".
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd[0].title, u"Closing marks ##  "_s);
    EXPECT_EQ(odd[0].body, u"body"_s);
}

TEST(ManualKnowledgeTest, KeywordsAreLowercasedLetterRunsOfThreeOrMoreWithoutStopWords)
{
    // A digit or hyphen ends a run of letters: "Photos-Library" gives two keywords and "drive2"
    // gives "drive".
    EXPECT_EQ(ManualKnowledge::keywords(u"How do I MOVE my Photos-Library to the drive2?"_s),
        (QSet<QString> { u"move"_s, u"photos"_s, u"library"_s, u"drive"_s }));
    // Letters outside ASCII belong to a run and are lowercased too, so "ÜBER" becomes "über" and
    // is not cut down to "ber".
    EXPECT_EQ(ManualKnowledge::keywords(u"Éclair café ÜBER naïve"_s),
        (QSet<QString> { u"éclair"_s, u"café"_s, u"über"_s, u"naïve"_s }));
    EXPECT_TRUE(ManualKnowledge::keywords(u"what is the 2.5 ?? ab"_s).isEmpty());
    // Pins the size of the list, so adding or removing a stop word means changing this number as
    // well.
    EXPECT_EQ(ManualKnowledge::stopWords().size(), 49);
}

// As the cases show, a shared keyword counts 1, a title match adds 2 once, and 4 is enough for an
// answer. "fast" gives 1 + 2 = 3 and fails; "fast drive" gives 2 + 2 = 4 and passes. A section
// that reaches 4 on body words alone is still refused.
TEST(ManualKnowledgeTest, OnlyAStrongMatchWithTheTitleBonusIsAnswered)
{
    const ManualKnowledge manual(ManualKnowledge::parse(kManual));
    struct Case {
        const char *name;
        QString question;
        std::optional<QString> answer;
    };
    // In "snap reclaim", "snap" is part of "Snapshots" and earns the bonus, but it is no whole
    // keyword: 1 + 2 = 3. Adding "old" makes it 4. For "drive alpha" both Drive Alpha and Drive
    // Beta reach 4, and the first in the manual wins.
    const Case cases[] = {
        { "one title keyword scores 3: no digest", u"fast?"_s, std::nullopt },
        { "two title keywords score 4: a digest of two sentences",
            u"Tell me about the fast drive"_s,
            u"The fast drive holds your moved folders. It stays attached."_s },
        { "stop words only", u"what is the, and how?"_s, std::nullopt },
        { "short words and non-letters only", u"ab cd 42 ?!"_s, std::nullopt },
        { "the best has no title bonus, a lower one has", u"purge rotate logs trash"_s, std::nullopt },
        { "part of a title word earns the bonus but no overlap", u"snap reclaim"_s, std::nullopt },
        { "part of a title word with two whole keywords", u"snap reclaim old"_s, u"Reclaim old snapshots. Done."_s },
        { "equal scores: the earlier section", u"drive alpha"_s, u"Alpha first body. More."_s },
        { "a hashtag line titles a section", u"hashtag line"_s, u"A hashtag body sentence. Second one."_s },
        { "a body of pictures, tables and quotations has no digest", u"only pictures"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manual.answer(c.question), c.answer);
    }
    EXPECT_EQ(ManualKnowledge().answer(u"fast drive"_s), std::nullopt) << "a manual without sections answers nothing";
}

TEST(ManualKnowledgeTest, TheDigestKeepsTwoSentencesOfProse)
{
    struct Case {
        const char *name;
        QString body;
        QString digest;
    };
    // The first two pieces that survive are joined again with full stops. "Version 2.5 is here.
    // More text." splits into "Version 2", "5 is here" and "More text", which gives "Version 2. 5
    // is here." Noise is removed before the two are counted, so four noise sentences in front
    // don't use up the places.
    const Case cases[] = {
        { "one sentence gets its full stop", u"Only one sentence"_s, u"Only one sentence."_s },
        { "every full stop splits, inside numbers too", u"Version 2.5 is here. More text."_s, u"Version 2. 5 is here."_s },
        { "bullets lose their marks", u"- First point.\n* Second point.\n- Third."_s, u"First point. Second point."_s },
        { "emphasis and code marks go", u"Press **Run Quillo** or `vmra`. Then wait."_s, u"Press Run Quillo or vmra. Then wait."_s },
        { "three spaces become two", u"Wide   gap. End."_s, u"Wide  gap. End."_s },
        { "fences go, the code between them stays", u"```\nlet answer\n```"_s, u"let answer."_s },
        { "headings, tables, images and quotations go",
            u"#### Deep\n| x |\n![i](i.png)\n> said\nKept line."_s,
            u"Kept line."_s },
        { "noise sentences are left out",
            u"Internal note here. Changelog entry. Build rev 7 notes. Fixed in v2. Real one. Real two. Real three."_s,
            u"Real one. Real two."_s },
        { "nothing left", u"```\n```\n| a |"_s, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ManualKnowledge::summary(c.body), c.digest);
    }
}

// A version is a "v" at the start of a word with a digit behind it: "(v3)" counts, but "av1" and a
// lone "v" don't. "Revisions" shows that "rev" must not match inside a longer word, and
// "CHANGELOG" that case is ignored.
TEST(ManualKnowledgeTest, NoiseSentencesAreVersionsRevisionsAndInternalNotes)
{
    const struct {
        const char *sentence;
        bool noise;
    } cases[] = {
        { "v2 brings speed", true },
        { "Works since (v3)", true },
        { "Works since v10 and later", true },
        { "The rev 2 board", true },
        { "See the CHANGELOG", true },
        { "Internal only", true },
        { "v", false },
        { "Revisions are kept", false },
        { "Move very large folders", false },
        { "Drive v", false },
        { "av1 video", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(ManualKnowledge::isNoiseSentence(QString::fromUtf8(c.sentence)), c.noise);
    }
}

TEST(ManualKnowledgeTest, AManualFileThatCannotBeReadGivesFewerSectionsNeverACrash)
{
    TempHome home;
    const QString path = home.file(u"USER-MANUAL.md"_s);
    QByteArray big;
    // The running number makes each section distinct, and the loop stops at the first section that
    // brings the text to 6 MiB.
    for (int i = 0; big.size() < 6 * 1024 * 1024; ++i)
        big += "# Section " + QByteArray::number(i) + "\nBody of section " + QByteArray::number(i) + ".\n";
    // The short section after the huge line proves that reading goes on past it, hence two
    // sections.
    const QByteArray longLine = "# Long\n" + QByteArray(2 * 1024 * 1024, 'a') + "\n# Short\nShort body.\n";
    struct Case {
        const char *name;
        // No value means that no file is written; an empty array means a file of zero bytes.
        std::optional<QByteArray> bytes;
        qsizetype sections;
    };
    const Case cases[] = {
        { "missing", std::nullopt, 0 },
        { "empty", QByteArray(), 0 },
        { "not UTF-8", "# Title\nBody \xff\xfe here.\n", 0 },
        { "Markdown without headings", "Just prose.\n\nMore prose.\n", 0 },
        { "a line of two megabytes", longLine, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind, without which "missing" would read an old file.
        // The result is ignored because there may be nothing to remove.
        QFile::remove(path);
        if (c.bytes)
            writeFile(path, *c.bytes);
        EXPECT_EQ(ManualKnowledge::fromFile(path).sections().size(), c.sections);
    }

    // Past a few megabytes the manual is read up to a whole line: fewer sections, all whole.
    writeFile(path, big);
    const ManualKnowledge manual = ManualKnowledge::fromFile(path);
    // Counts the headings really written, so the upper bound follows the generated text. The lower
    // bound of 1000 catches a cut that comes far too early.
    const qsizetype written = big.count("# Section ");
    EXPECT_GT(manual.sections().size(), 1000);
    EXPECT_LT(manual.sections().size(), written);
    // Each generated body ends in a full stop, so a last section cut inside its line would show
    // here.
    EXPECT_TRUE(manual.sections().constLast().body.endsWith(u'.'));

    // A folder in the file's place.
    QFile::remove(path);
    // The file had to go first, since a folder can't be made under a name that a file still holds.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_TRUE(ManualKnowledge::fromFile(path).sections().isEmpty());
}

} // namespace
