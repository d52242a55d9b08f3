/*
 * Checks how RulesArray reads and rewrites the RULES shell array of a configuration file. The
 * first tests feed tables of text to the static splitting, parsing and quoting functions, with no
 * file involved. The others work on a real file in a temporary home: exact bytes are written, a
 * fresh RulesArray loads them, the test changes the rows or the marked auto region, and the file
 * is compared byte for byte. Often another fresh instance then reads the result back, to show that
 * it still parses to the same rules.
 */
#include "CleanupRules/RulesArray.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "Foundation/ConfigFile.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kHome = u"/home/u"_s;

TEST(RulesArrayWordsTest, SplitsLinesAsTheShellWouldWithoutExpanding)
{
    // Quotes join with the text that touches them, so 'a b'c is one word, and '' gives an empty
    // word where blank input gives none. Inside double quotes a backslash is plain text: in "a\"b
    // the second quote closes the string, the b is added bare, and the word is a\b. Outside quotes
    // a backslash takes the next character literally, and one at the very end is dropped. An
    // unclosed quote runs to the end of the line.
    const struct {
        QString line;
        QStringList words;
    } cases[] = {
        { u"a b"_s, { u"a"_s, u"b"_s } },
        { u"  a \t  b  "_s, { u"a"_s, u"b"_s } },
        { u"''"_s, { u""_s } },
        { u"'' ''"_s, { u""_s, u""_s } },
        { u"'a b'c"_s, { u"a bc"_s } },
        { u"\"x'y\" 'p\"q'"_s, { u"x'y"_s, u"p\"q"_s } },
        { u"\"$HOME\"'/x | y'"_s, { u"$HOME/x | y"_s } },
        { u"\"a\\\"b"_s, { u"a\\b"_s } },
        { u"a\\ b \\'c"_s, { u"a b"_s, u"'c"_s } },
        { u"end\\"_s, { u"end"_s } },
        { u"'unterminated text"_s, { u"unterminated text"_s } },
        { u"$X `cmd`"_s, { u"$X"_s, u"`cmd`"_s } },
        { u""_s, {} },
        { u"   "_s, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(RulesArray::splitShellWords(c.line), c.words);
    }
}

TEST(RulesArrayWordsTest, ReadsTheFiveColumnsOfARuleString)
{
    // $HOME is replaced in the source column, and not just at its start: $HOME/a$HOME gives
    // /home/u/a/home/u. ${HOME}, and a $HOME in the destination, stay as text. Four columns are
    // required, a fifth is optional and later ones are ignored. The age must be a whole number in
    // ASCII digits, with an optional sign; other text counts as 0. So does 9223372036854775808,
    // one more than qint64 can hold, which is not clamped.
    const struct {
        QString rule;
        std::optional<RuleRow> row;
    } cases[] = {
        { u"delete_old | $HOME/x | _N/A | 30"_s, RuleRow { {}, u"delete_old"_s, u"/home/u/x"_s, u"_N/A"_s, 30, {} } },
        { u"archive_big|$HOME/a$HOME|d|+5|800|more|bars"_s,
            RuleRow { {}, u"archive_big"_s, u"/home/u/a/home/u"_s, u"d"_s, 5, u"800"_s } },
        { u"\taction\t |  ${HOME}/x | $HOME | -3 | "_s,
            RuleRow { {}, u"action"_s, u"${HOME}/x"_s, u"$HOME"_s, -3, {} } },
        { u"a|b|c|3.5"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 0, {} } },
        { u"a|b|c|"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 0, {} } },
        { u"a|b|c|+"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 0, {} } },
        { u"a|b|c|9223372036854775807"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 9223372036854775807LL, {} } },
        { u"a|b|c|9223372036854775808"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 0, {} } },
        { u"a|b|c|99999999999999999999"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 0, {} } },
        { u"a|b|c|\u0663"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 0, {} } },
        { u"a|b|c|0x10"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 0, {} } },
        { u"\u00a0a\u2003|b|c|1"_s, RuleRow { {}, u"a"_s, u"b"_s, u"c"_s, 1, {} } },
        { u"a|b|c"_s, std::nullopt },
        { u"nothing"_s, std::nullopt },
        { u""_s, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule.toStdString());
        std::optional<RuleRow> row = RulesArray::parseRule(c.rule, kHome);
        ASSERT_EQ(row.has_value(), c.row.has_value());
        if (!row)
            continue;
        // A parsed row must carry an id. Its value can't be known in advance, so it is cleared
        // before the whole row is compared with the table.
        EXPECT_FALSE(row->id.isNull());
        row->id = {};
        EXPECT_EQ(*row, *c.row);
    }
}

// The user's own rule text: literal text single-quoted, references bare but in double quotes.
TEST(RulesArrayWordsTest, QuotesARuleStringAsOneWord)
{
    // A reference counts only when a valid shell name follows the dollar sign: $1b, ${}, ${1x},
    // the unclosed ${A and ${A-b} stay inside single quotes. Two references in a row become two
    // double-quoted pieces, which the shell joins into one word. An apostrophe closes the quotes,
    // adds an escaped one and reopens them. Line breaks turn into spaces, so the rule stays on one
    // line.
    const struct {
        QString rule;
        QString word;
    } cases[] = {
        { u"delete_old | $HOME/Downloads | _N/A | 30 | "_s, u"'delete_old | '\"$HOME\"'/Downloads | _N/A | 30 | '"_s },
        { u"it's"_s, u"'it'\\''s'"_s },
        { u"a$1b"_s, u"'a$1b'"_s },
        { u"cost$"_s, u"'cost$'"_s },
        { u"x${}y"_s, u"'x${}y'"_s },
        { u"${HOME}/x"_s, u"\"${HOME}\"'/x'"_s },
        { u"${1x}"_s, u"'${1x}'"_s },
        { u"${A"_s, u"'${A'"_s },
        { u"${A-b}"_s, u"'${A-b}'"_s },
        { u"$A_1$B"_s, u"\"$A_1\"\"$B\""_s },
        { u"a\nb\rc"_s, u"'a b c'"_s },
        { u""_s, u"''"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule.toStdString());
        EXPECT_EQ(RulesArray::shellQuoteRule(c.rule), c.word);
    }
}

TEST(RulesArrayWordsTest, NamesEachKindForTheUser)
{
    const struct {
        QString action;
        QString label;
    } cases[] = {
        { u"archive_old"_s, u"Move (by age)"_s },
        { u"archive_big"_s, u"Move (large files)"_s },
        { u"delete_old"_s, u"Delete"_s },
        { u"app_cache_clean"_s, u"Clean app caches"_s },
        { u"compress_old"_s, u"compress_old"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ((RuleRow { {}, c.action, {}, {}, 0, {} }.actionLabel()), c.label);
}

class RulesArrayFileTest : public ::testing::Test
{
protected:
    QString path() const
    {
        return m_home.file(u".velmora/velmora.conf"_s);
    }
    // Replaces the whole file, creating its folder if needed. An ASSERT that fails here ends this
    // helper, not the calling test.
    void write(const QByteArray &text)
    {
        QDir().mkpath(m_home.file(u".velmora"_s));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Gives a marker text when the file can't be opened, so a comparison before and after also
    // works where there is no file or a folder in its place.
    QByteArray read() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    std::unique_ptr<RulesArray> loaded()
    {
        auto array = std::make_unique<RulesArray>(path(), m_home.path());
        array->load();
        return array;
    }
    RuleRow row(const QString &action, const QString &source, qint64 age = 30, const QString &dest = u"_N/A"_s)
    {
        return RuleRow { QUuid::createUuid(), action, source, dest, age, {} };
    }
    static QStringList sources(const QList<RuleRow> &rows)
    {
        QStringList list;
        for (const RuleRow &r : rows)
            list << r.source;
        return list;
    }
    QString home() const
    {
        return m_home.path();
    }

    TempHome m_home;
};

TEST_F(RulesArrayFileTest, AFileWithoutAnArrayGetsOneAfterItsLines)
{
    // Both results have an empty line between B=2 and the new array. They differ in the last byte:
    // the result ends in a line break only if the input did, so the region text below leaves it
    // out.
    for (const QByteArray &text : { QByteArray("A=1\nB=2\n"), QByteArray("A=1\nB=2") }) {
        SCOPED_TRACE(text.toStdString());
        write(text);
        auto array = loaded();
        EXPECT_TRUE(array->rows().isEmpty());
        EXPECT_TRUE(array->autoRows().isEmpty());
        EXPECT_FALSE(array->hasAutoRegion());
        EXPECT_EQ(array->lastError(), std::nullopt);
        ASSERT_TRUE(array->writeAutoRules({ row(u"delete_old"_s, home() + u"/.npm/_cacache"_s) }));
        const QByteArray region =
            "\nRULES=(\n# >>> vl:auto-rules\n  'delete_old | '\"$HOME\"'/.npm/_cacache | _N/A | 30 | '\n"
            "# <<< vl:auto-rules\n)";
        EXPECT_EQ(read(), text.endsWith('\n') ? "A=1\nB=2\n" + region + "\n" : "A=1\nB=2\n" + region);
    }
}

// The installer's starting file: the one-line array becomes a multi-line one around the region.
TEST_F(RulesArrayFileTest, AOneLineArrayOpensAroundTheRegion)
{
    write("X=1\nRULES=()\nAPP_CACHE_PATHS=()\n");
    auto array = loaded();
    EXPECT_TRUE(array->rows().isEmpty());
    QSignalSpy autoChanged(array.get(), &RulesArray::autoRowsChanged);
    const RuleRow rule = row(u"delete_old"_s, home() + u"/.cache/pip"_s);
    ASSERT_TRUE(array->writeAutoRules({ rule }));
    EXPECT_EQ(read(),
        "X=1\nRULES=(\n# >>> vl:auto-rules\n  'delete_old | '\"$HOME\"'/.cache/pip | _N/A | 30 | '\n"
        "# <<< vl:auto-rules\n)\nAPP_CACHE_PATHS=()\n");
    EXPECT_EQ(array->autoRows(), QList<RuleRow> { rule });
    EXPECT_EQ(autoChanged.count(), 1);
    auto again = loaded();
    ASSERT_EQ(again->autoRows().size(), 1);
    EXPECT_EQ(again->autoRows()[0].source, rule.source);
    EXPECT_TRUE(again->hasAutoRegion());
    EXPECT_EQ(again->autoRegionBodyRaw(), QStringList { u"  'delete_old | '\"$HOME\"'/.cache/pip | _N/A | 30 | '"_s });
}

// A folder name with parentheses in a one-line array stays whole; a comment after it stays.
TEST_F(RulesArrayFileTest, AOneLineArrayKeepsItsRulesAndComment)
{
    // The closing parenthesis has to be looked for outside quotes, or the one in Photos (old)
    // would end the array inside its first rule. Both rules stay together on one line, with their
    // quoting unchanged.
    write("RULES=('archive_old | $HOME/Photos (old) | P | 90' 'delete_old|/tmp/x|_N/A|9') # mine\n");
    auto array = loaded();
    EXPECT_EQ(sources(array->rows()), (QStringList { home() + u"/Photos (old)"_s, u"/tmp/x"_s }));
    ASSERT_TRUE(array->writeAutoRules({}));
    EXPECT_EQ(read(),
        "RULES=(\n  'archive_old | $HOME/Photos (old) | P | 90' 'delete_old|/tmp/x|_N/A|9'\n"
        "# >>> vl:auto-rules\n# <<< vl:auto-rules\n) # mine\n");
    EXPECT_EQ(sources(loaded()->rows()), sources(array->rows()));
}

TEST_F(RulesArrayFileTest, WordsOnTheOpeningLineAreTheFirstContentLine)
{
    write("RULES=( 'delete_old | $HOME/a | _N/A | 30'\n  'delete_old | $HOME/b | _N/A | 30'\n)\n");
    auto array = loaded();
    EXPECT_EQ(sources(array->rows()), (QStringList { home() + u"/a"_s, home() + u"/b"_s }));
    ASSERT_TRUE(array->writeAutoRules({}));
    EXPECT_EQ(read(),
        "RULES=(\n  'delete_old | $HOME/a | _N/A | 30'\n  'delete_old | $HOME/b | _N/A | 30'\n"
        "# >>> vl:auto-rules\n# <<< vl:auto-rules\n)\n");
}

// The manual part survives the region's rewrite byte for byte, whatever its lines hold.
TEST_F(RulesArrayFileTest, WritingTheRegionKeepsEveryOtherLine)
{
    const QByteArray before = "# head\nNVMe=\"/Volumes/NVMe\"\n";
    const QByteArray manual = "  # my rules\n\n\t'delete_old | $HOME/x | _N/A | 30'  'odd'\n  not|a|rule\n"
                              "   \"archive_old | $HOME/Docs | Docs | 90\"\n";
    // A second RULES array further down has to be left alone: the first one is read and rewritten.
    const QByteArray after = "APP_CACHE_SAFE_DIRS=(Cache)\nRULES=(second array)\n";
    // The region starts out in the middle, with indented markers. After the write it stands last
    // in the array, so the rule that followed it moves up to the other manual lines. The comment
    // inside the region goes, as the body is replaced by the rows passed in.
    write(before + "RULES=(\n" + manual + "  # >>> vl:auto-rules\n  'old | rule | x | 1'\n # comment in region\n"
        + "\t# <<< vl:auto-rules\n" + "  'more | $HOME/y | z | 2'\n" + ")\n" + after);
    auto array = loaded();
    EXPECT_EQ(sources(array->rows()), (QStringList { home() + u"/x"_s, home() + u"/Docs"_s, home() + u"/y"_s }));
    EXPECT_EQ(sources(array->autoRows()), QStringList { u"rule"_s });
    EXPECT_EQ(array->autoRegionBodyRaw(), (QStringList { u"  'old | rule | x | 1'"_s, u" # comment in region"_s }));
    ASSERT_TRUE(array->writeAutoRules({ row(u"delete_old"_s, home()) }));
    EXPECT_EQ(read(),
        before + "RULES=(\n" + manual + "  'more | $HOME/y | z | 2'\n"
            + "# >>> vl:auto-rules\n  'delete_old | '\"$HOME\"' | _N/A | 30 | '\n# <<< vl:auto-rules\n)\n" + after);
}

TEST_F(RulesArrayFileTest, MarkerLinesAreExact)
{
    // White space around a marker is ignored, so the first two count. The third lacks the space
    // after the hash and is an ordinary comment, which leaves the rule below it outside the
    // region.
    write("RULES=(\n   # >>> vl:auto-rules   \n 'a|in|c|1'\n\t# <<< vl:auto-rules\n#>>> vl:auto-rules\n "
          "'a|out|c|1'\n)\n");
    auto array = loaded();
    EXPECT_EQ(sources(array->autoRows()), QStringList { u"in"_s });
    EXPECT_EQ(sources(array->rows()), QStringList { u"out"_s });
}

// A ")" inside the region does not end the array.
TEST_F(RulesArrayFileTest, AParenthesisInTheRegionDoesNotCloseTheArray)
{
    // Inside the region the scan looks for the end marker. If the parenthesis closed the array,
    // the rule after that marker would no longer be read.
    write("RULES=(\n# >>> vl:auto-rules\n) 'a|in|c|1'\n# <<< vl:auto-rules\n'a|out|c|1'\n)\nZ=1\n");
    auto array = loaded();
    EXPECT_EQ(sources(array->autoRows()), QStringList { u"in"_s });
    EXPECT_EQ(sources(array->rows()), QStringList { u"out"_s });
}

TEST_F(RulesArrayFileTest, SavingWritesOneLinePerRowAndKeepsTheOtherLines)
{
    // Covers what can happen to a line. Rules a and b share one with the word short, and each of
    // the three gets its own line and quotes. The line with lonely-word holds no rule and is kept
    // as it is. Rule c is removed below, so its line goes, and the new rule is added after the
    // manual lines, just ahead of the region.
    write("A=1\nRULES=(\n  # keep me\n\n  'delete_old|$HOME/a|_N/A|30' 'delete_old|$HOME/b|_N/A|+5' short\n"
          "  'delete_old|$HOME/c|_N/A|3.5'\n  lonely-word\n# >>> vl:auto-rules\n  'x|auto|y|1'\n# <<< "
          "vl:auto-rules\n)\nB=2\n");
    auto array = loaded();
    ASSERT_EQ(array->rows().size(), 3);
    EXPECT_EQ(array->rows()[1].ageDays, 5);
    EXPECT_EQ(array->rows()[2].ageDays, 0);
    QList<RuleRow> rows = array->rows();
    rows.removeAt(2);
    rows << row(u"archive_old"_s, u"/srv/new"_s, 60, u"New"_s);
    array->setRows(rows);
    ASSERT_TRUE(array->save());
    EXPECT_EQ(read(),
        "A=1\nRULES=(\n  # keep me\n\n"
        "  'delete_old | '\"$HOME\"'/a | _N/A | 30 | '\n"
        "  'delete_old | '\"$HOME\"'/b | _N/A | 5 | '\n"
        "  'short'\n"
        "  lonely-word\n"
        "  'archive_old | /srv/new | New | 60 | '\n"
        "# >>> vl:auto-rules\n  'x|auto|y|1'\n# <<< vl:auto-rules\n)\nB=2\n");
    EXPECT_EQ(array->lastError(), std::nullopt);
    auto again = loaded();
    EXPECT_EQ(sources(again->rows()), (QStringList { home() + u"/a"_s, home() + u"/b"_s, u"/srv/new"_s }));
    // A second save of the same rows changes nothing.
    ASSERT_TRUE(again->save());
    EXPECT_EQ(sources(loaded()->rows()), sources(again->rows()));
}

TEST_F(RulesArrayFileTest, SavingWritesTheRegionOnlyWhenTheFileHasOne)
{
    write("RULES=(\n  'a|b|c|1'\n)\n");
    auto array = loaded();
    // Plain saving normalises the rule but adds no region. The markers appear once writeAutoRules
    // has been called, even with an empty list, and a later save keeps them.
    ASSERT_TRUE(array->save());
    EXPECT_EQ(read(), "RULES=(\n  'a | b | c | 1 | '\n)\n");
    ASSERT_TRUE(array->writeAutoRules({}));
    EXPECT_EQ(read(), "RULES=(\n  'a | b | c | 1 | '\n# >>> vl:auto-rules\n# <<< vl:auto-rules\n)\n");
    ASSERT_TRUE(array->save());
    EXPECT_EQ(read(), "RULES=(\n  'a | b | c | 1 | '\n# >>> vl:auto-rules\n# <<< vl:auto-rules\n)\n");
}

// Another instance rewrote the region since this one loaded: saving keeps the newer region.
TEST_F(RulesArrayFileTest, SavingNeverUndoesANewerRegion)
{
    write("RULES=(\n  'a|$HOME/m|c|1'\n# >>> vl:auto-rules\n  'old|r|x|1'\n# <<< vl:auto-rules\n)\n");
    auto pane = loaded();
    // Both instances load the same file, then this one replaces the region while the pane still
    // holds the old one in memory. The pane's save must take the region from the file as it is
    // now, or the new rule would be lost.
    auto coordinator = loaded();
    ASSERT_TRUE(coordinator->writeAutoRules({ row(u"delete_old"_s, home() + u"/new"_s) }));
    // Changing the age saves at once, with no separate call. A negative age is raised to 0,
    // although parseRule itself accepts one such as -3.
    pane->updateAgeDays(pane->rows()[0].id, -4);
    EXPECT_EQ(pane->rows()[0].ageDays, 0);
    EXPECT_EQ(pane->lastError(), std::nullopt);
    auto after = loaded();
    EXPECT_EQ(sources(after->autoRows()), QStringList { home() + u"/new"_s });
    ASSERT_EQ(after->rows().size(), 1);
    EXPECT_EQ(after->rows()[0].ageDays, 0);
}

// A rule another writer added since the load is kept, not dropped.
TEST_F(RulesArrayFileTest, SavingKeepsARuleWrittenSinceTheLoad)
{
    write("RULES=(\n  'a|$HOME/one|c|1'\n)\n");
    auto pane = loaded();
    // Changes the file behind the pane's back. On saving, a rule that the pane never loaded is
    // kept, whereas one that was loaded and then removed is dropped, as in the test that takes out
    // rule c.
    write("RULES=(\n  'a|$HOME/one|c|1'\n  'a|$HOME/two|c|2'\n)\n");
    pane->updateAgeDays(pane->rows()[0].id, 9);
    auto after = loaded();
    ASSERT_EQ(after->rows().size(), 2);
    EXPECT_EQ(after->rows()[0].ageDays, 9);
    EXPECT_EQ(after->rows()[1].source, home() + u"/two"_s);
}

TEST_F(RulesArrayFileTest, AnUnreadableFileIsReportedAndNeverWritten)
{
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        { "missing",
            [] {
            } },
        { "not UTF-8",
            [this] {
                write("RULES=(\n  'a|\xff\xfe|c|1'\n)\n");
            } },
        { "a folder",
            [this] {
                QDir().mkpath(path());
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind: this call removes a file, the next one a
        // folder with its content.
        QFile::remove(path());
        QDir(path()).removeRecursively();
        c.make();
        RulesArray array(path(), home());
        array.load();
        EXPECT_EQ(array.lastError(), u"Couldn't read config at "_s + path());
        // With no file, or with a folder in its place, both reads give the helper's marker text,
        // so the comparison also shows that no file was created.
        const QByteArray before = read();
        const auto written = array.writeAutoRules({ row(u"delete_old"_s, u"/x"_s) });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), RulesArrayError::CouldntReadConfig);
        EXPECT_EQ(message(written.error()), u"Couldn't read config"_s);
        ASSERT_FALSE(array.save());
        EXPECT_EQ(read(), before);
    }
    QDir(path()).removeRecursively();
    // A failed load leaves what an earlier one read.
    write("RULES=(\n  'a|b|c|1'\n)\n");
    RulesArray array(path(), home());
    array.load();
    QFile::remove(path());
    array.load();
    EXPECT_EQ(array.rows().size(), 1);
    EXPECT_TRUE(array.lastError().has_value());
    // The edit stays in memory although the save behind it fails: the row shows 3, lastError
    // reports the failure, and the file is not created anew.
    array.updateAgeDays(array.rows()[0].id, 3);
    EXPECT_EQ(array.rows()[0].ageDays, 3);
    EXPECT_EQ(array.lastError(), u"Couldn't read config"_s);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(RulesArrayFileTest, AnUnclosedArrayOrRegionIsNeverRewritten)
{
    // In the first text no parenthesis closes the array. In the second the region has no end
    // marker, so the parenthesis counts as region content. Loading accepts both without an error,
    // but the end of the array is unknown, so both ways of writing refuse and the bytes stay.
    for (const QByteArray &text : { QByteArray("RULES=(\n  'a|b|c|1'\nX=1\n"),
             QByteArray("RULES=(\n# >>> vl:auto-rules\n  'a|b|c|1'\n)\nX=1\n") }) {
        SCOPED_TRACE(text.toStdString());
        write(text);
        auto array = loaded();
        EXPECT_EQ(array->lastError(), std::nullopt);
        const auto written = array->writeAutoRules({});
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), RulesArrayError::CouldntReadConfig);
        ASSERT_FALSE(array->save());
        EXPECT_EQ(read(), text);
    }
}

TEST_F(RulesArrayFileTest, ARuleNoStringCanCarryIsRefused)
{
    write("RULES=(\n)\n");
    auto array = loaded();
    // A NUL can't be part of a shell word, and a vertical bar would be read back as a column
    // break: the second rule would return with Docs as its source, x as its destination and 1 as
    // its age.
    for (const RuleRow &bad : { row(u"delete_old"_s, u"/x"_s + QChar(0) + u"y"_s),
             row(u"delete_old"_s, u"/home/u/Docs|x | 1"_s),
             row(u"delete_old"_s, u"/x"_s, 3, u"a|b"_s) }) {
        // One bad rule refuses the whole list: the valid first one isn't written either, and the
        // rows in memory stay empty.
        const auto written = array->writeAutoRules({ row(u"delete_old"_s, u"/fine"_s), bad });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), RulesArrayError::InvalidRule);
        EXPECT_EQ(read(), "RULES=(\n)\n");
    }
    EXPECT_TRUE(array->autoRows().isEmpty());
}

// Only a leading home followed by "/" or nothing is written as $HOME.
TEST_F(RulesArrayFileTest, OnlyTheLeadingHomeIsShortened)
{
    write("RULES=(\n)\n");
    auto array = loaded();
    // The first source merely begins with the same characters as the home, like /home/u2/x beside
    // /home/u, and the second has the home in the middle, so both are written in full. In the
    // third, the folder really named $HOME stays in single quotes.
    ASSERT_TRUE(array->writeAutoRules(
        { row(u"a"_s, home() + u"2/x"_s), row(u"a"_s, u"/srv"_s + home()), row(u"a"_s, home() + u"/$HOME"_s) }));
    EXPECT_EQ(read(),
        "RULES=(\n# >>> vl:auto-rules\n  'a | " + home().toUtf8() + "2/x | _N/A | 30 | '\n  'a | /srv" + home().toUtf8()
            + " | _N/A | 30 | '\n  'a | '\"$HOME\"'/$HOME | _N/A | 30 | '\n# <<< vl:auto-rules\n)\n");
}

TEST_F(RulesArrayFileTest, ItsWritersAndThePreferencesWriterKeepEachOthersLines)
{
    write("# Velmora configuration\nRULES=()\nAPP_CACHE_PATHS=()\n");
    ::chmod(QFile::encodeName(path()).constData(), 0640);
    auto array = loaded();
    ASSERT_TRUE(array->writeAutoRules({ row(u"delete_old"_s, home() + u"/c"_s) }));
    ConfigFile config(path());
    ASSERT_TRUE(config.save({ { u"QUIET_HOURS_BLOCKED"_s, u"9-19"_s } }));
    array->load();
    array->setRows({ row(u"archive_old"_s, home() + u"/m"_s, 90, u"M"_s) });
    ASSERT_TRUE(array->save());
    // Saving the same key again replaces its line, so the block at the end appears once, with
    // 8-18.
    ASSERT_TRUE(config.save({ { u"QUIET_HOURS_BLOCKED"_s, u"8-18"_s } }));
    EXPECT_EQ(read(),
        "# Velmora configuration\nRULES=(\n  'archive_old | '\"$HOME\"'/m | M | 90 | '\n# >>> vl:auto-rules\n"
        "  'delete_old | '\"$HOME\"'/c | _N/A | 30 | '\n# <<< vl:auto-rules\n)\nAPP_CACHE_PATHS=()\n\n"
        "# --- Set by the Preferences window ---\nQUIET_HOURS_BLOCKED='8-18'");
    struct stat facts {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &facts), 0);
    // The mask drops the file type and keeps the permission bits. The mode set at the start has to
    // survive all the rewrites above.
    EXPECT_EQ(facts.st_mode & 07777, 0640u);
}

} // namespace
