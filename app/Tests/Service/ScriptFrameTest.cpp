// The service script's frame: dispatch, exit statuses, permissions, the
// per-Mac folder name and the GNU rsync resolver.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Checks how the script behaves as a command, with no drive attached. Most tests run a subcommand
// through the harness and compare its exit status, its output and the files it leaves in the
// velmora folder. Two parameterised suites take one table row per test, for folder naming and for
// choosing an rsync, and plant fake tools before the script is evaluated. The last test runs
// nothing: it reads the script's text and looks for dispatcher words listed twice.
int modeOf(const QString &path)
{
    struct stat st {
    };
    // A path that cannot be examined gives -1, which equals no mode, so a missing file fails the
    // comparison.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // folder's 040700 becomes 0700.
    return st.st_mode & 07777;
}

// Adds nothing to ScriptTest but a suite name of its own.
class ScriptFrameTest : public ScriptTest
{
protected:
};

TEST_F(ScriptFrameTest, HelpNeedsNoConfigurationAndPrintsTheUsageHeader)
{
    for (const QString &word : { u"help"_s, u"-h"_s, u"--help"_s }) {
        SCOPED_TRACE(word.toStdString());
        const auto result = m_script.run({ word });
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(
            result.output.startsWith(u"velmora.sh: smart storage management for an always-attached external drive"_s))
            << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(u"  remount             Force-remount NVMe by UUID\n"_s));
        EXPECT_TRUE(result.output.contains(u"  pause / resume      Disable / enable auto-actions\n"_s));
        EXPECT_TRUE(result.output.contains(u"$HOME/.velmora/state/status.json   (updated every watch tick)"_s));
        // This is a line of shell code, so its absence shows that the help text ends before the
        // code begins.
        EXPECT_FALSE(result.output.contains(u"set -uo pipefail"_s));
    }
}

TEST_F(ScriptFrameTest, UnknownWordIsRefusedWithStatusTwo)
{
    const auto result = m_script.run({ u"frobnicate"_s });
    // Status 2 means wrong usage, as for a bad log count, while a missing configuration gives 1.
    // None is written here, so the word is refused before the configuration matters.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, u"Unknown subcommand: frobnicate\n"_s);
}

TEST_F(ScriptFrameTest, CommandsThatNeedTheConfigurationFailWithoutIt)
{
    for (const QString &word : { u"status"_s, u"json"_s, u"rules"_s, u"doctor"_s, u"remount"_s, u""_s }) {
        SCOPED_TRACE(word.toStdString());
        // The empty word stands for a call without arguments, which is not the same as passing one
        // empty argument.
        const auto result = m_script.run(word.isEmpty() ? QStringList {} : QStringList { word });
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.output.contains(
            u"ERROR: config not found at "_s + m_script.velmoraDir() + u"/velmora.conf. Run install-service.sh."_s))
            << result.output.toStdString();
    }
    // A command that fails for want of a configuration must not leave a status file behind.
    EXPECT_FALSE(QFile::exists(m_script.statePath(u"status.json"_s)));
}

TEST_F(ScriptFrameTest, NoArgumentBehavesLikeStatus)
{
    // $HOME is written literally and expanded by the shell when the script reads the file.
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
    const auto bare = m_script.run({});
    const auto status = m_script.run({ u"status"_s });
    EXPECT_EQ(bare.status, 0);
    EXPECT_TRUE(bare.output.startsWith(u"== drevalt status ==\n"_s));
    // The only line that may differ between two runs is the internal free space.
    auto withoutInternal = [](QString text) {
        QStringList lines = text.split(u'\n');
        // Idle: is dropped along with Internal:, as both values can change between the two runs.
        lines.removeIf(
            [](const QString &line) { return line.startsWith(u"Internal:"_s) || line.startsWith(u"Idle:"_s); });
        return lines.join(u'\n');
    };
    EXPECT_EQ(withoutInternal(bare.output), withoutInternal(status.output));
}

TEST_F(ScriptFrameTest, PauseWithoutConfigurationStillPauses)
{
    const auto result = m_script.run({ u"pause"_s });
    // The flag and the log entry are made before the configuration is needed, so the pause holds
    // even though the command ends with 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.startsWith(u"Paused.\n"_s)) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"ERROR: config not found"_s));
    EXPECT_TRUE(QFile::exists(m_script.statePath(u"paused"_s)));
    EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.log"_s).contains(u"  paused\n"_s));
}

TEST_F(ScriptFrameTest, PauseAndResumeRewriteTheStatusFile)
{
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    auto result = m_script.run({ u"pause"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, u"Paused.\n"_s);
    // The command itself rewrites the status file, so its readers see the change without waiting
    // for a watch tick.
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"status.json"_s)).contains(u"\"paused\": true,"_s));
    result = m_script.run({ u"resume"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, u"Resumed.\n"_s);
    // Being paused is the mere existence of this file, so resuming has to delete it.
    EXPECT_FALSE(QFile::exists(m_script.statePath(u"paused"_s)));
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"status.json"_s)).contains(u"\"paused\": false,"_s));
    EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.log"_s).contains(u"  resumed\n"_s));
}

TEST_F(ScriptFrameTest, LogTailsWithoutConfigurationAndRefusesNonNumbers)
{
    // With nothing logged yet the command succeeds and prints nothing.
    auto result = m_script.run({ u"log"_s, u"5"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, u""_s);

    QFile log(m_script.velmoraDir() + u"/velmora.log"_s);
    ASSERT_TRUE(log.open(QIODevice::Append));
    for (int i = 1; i <= 60; ++i)
        log.write(QByteArray("2026-01-01 00:00:00  line ") + QByteArray::number(i) + '\n');
    log.close();
    result = m_script.run({ u"log"_s, u"2"_s });
    EXPECT_EQ(result.output, u"2026-01-01 00:00:00  line 59\n2026-01-01 00:00:00  line 60\n"_s);
    result = m_script.run({ u"log"_s });
    // Without a count the last 50 lines are shown; of 60 lines these are 11 to 60.
    EXPECT_EQ(result.output.count(u'\n'), 50);
    EXPECT_TRUE(result.output.startsWith(u"2026-01-01 00:00:00  line 11\n"_s));

    for (const QString &bad : { u"x"_s, u"-3"_s, u"2.5"_s }) {
        SCOPED_TRACE(bad.toStdString());
        result = m_script.run({ u"log"_s, bad });
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.output.startsWith(u"Usage: "_s));
    }
}

TEST_F(ScriptFrameTest, RulesPrintsEachConfiguredLine)
{
    // Three entries: one with blanks around its fields, an empty one and a tight one. The empty
    // one is skipped, the others keep their spacing, and $HOME is already expanded in the output.
    m_script.writeConfig(u"RULES=(\n  \"archive_old | $HOME/Downloads | Downloads-Archive | 30 |\"\n  \"\"\n"
                         "  \"delete_old|/tmp/x||9|\"\n)\n"_s);
    auto result = m_script.run({ u"rules"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
        u"archive_old | "_s + m_home.path() + u"/Downloads | Downloads-Archive | 30 |\ndelete_old|/tmp/x||9|\n"_s);
    // An empty array is a case of its own, because under set -u older bash versions treat
    // expanding one as an unbound variable.
    m_script.writeConfig(u"RULES=()\n"_s);
    result = m_script.run({ u"rules"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, u""_s);
}

// Whatever the caller's umask, what the script creates is the user's alone.
TEST_F(ScriptFrameTest, CreatedFilesArePrivateUnderAPermissiveUmask)
{
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
    // A umask of 022 would leave new files at 0644 and folders at 0755, so the modes below can
    // only come from the script itself. exec starts it afresh with that umask in force.
    const auto result =
        m_script.eval(u"umask 022; exec bash \"$0\" json"_s.replace(u"$0"_s, ScriptHarness::scriptPath()));
    ASSERT_EQ(result.status, 0) << result.output.toStdString();
    EXPECT_EQ(modeOf(m_script.velmoraDir() + u"/state"_s), 0700);
    EXPECT_EQ(modeOf(m_script.velmoraDir() + u"/velmora.log"_s), 0600);
    EXPECT_EQ(modeOf(m_script.velmoraDir() + u"/velmora.actions.tsv"_s), 0600);
    EXPECT_EQ(modeOf(m_script.statePath(u"status.json"_s)), 0600);
    // The velmora folder itself is created by the script too when missing.
    TempHome fresh;
    ScriptHarness other(fresh);
    // Even help, which needs no configuration, creates the folders.
    other.eval(u"umask 022; exec bash \""_s + ScriptHarness::scriptPath() + u"\" help"_s);
    EXPECT_EQ(modeOf(other.velmoraDir()), 0700);
    EXPECT_EQ(modeOf(other.velmoraDir() + u"/state"_s), 0700);
}

// The folder name table; the application computes the same names (Foundation).
struct NameCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    QString computerName;
    // Used when the computer name is empty.
    QString hostName;
    QString expected;
    // GoogleTest finds this function through its argument type and prints the row's name instead
    // of its raw bytes.
    friend void PrintTo(const NameCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Quotes vanish, blanks become hyphens, hyphens at the ends go and one .local ending is cut:
// "Design Lab’s iMac" gives Design-Labs-iMac, and "a.local.local" gives a.local. A name made only
// of quotes has nothing left and becomes Mac; it does not fall back to the host name h.
const NameCase kNameCases[] = {
    { "CurlyApostrophe", u"Design Lab\u2019s iMac"_s, u"h"_s, u"VELM-Design-Labs-iMac"_s },
    { "TrailingLocal", u"office-mac.local"_s, u"h"_s, u"VELM-office-mac"_s },
    { "HyphensAndSpaces", u" - Lab - "_s, u"h"_s, u"VELM-Lab"_s },
    { "OnlyQuotes", u"'\"\u2019'"_s, u"h"_s, u"VELM-Mac"_s },
    { "EmptyNameUsesHost", u""_s, u"build-host"_s, u"VELM-build-host"_s },
    { "NothingAtAll", u""_s, u""_s, u"VELM-Mac"_s },
    { "NonAsciiKept", u"Jürgen's Mäc"_s, u"h"_s, u"VELM-Jürgens-Mäc"_s },
    { "OnlyOneLocalRemoved", u"a.local.local"_s, u"h"_s, u"VELM-a.local"_s },
    { "CaseKept", u"MacBook Pro"_s, u"h"_s, u"VELM-MacBook-Pro"_s },
};

using FolderNameTest = ScriptCaseTest<NameCase>;

TEST_P(FolderNameTest, MatchesTheNamingRules)
{
    const NameCase &c = GetParam();
    m_script.setEnv(u"FAKE_COMPUTER_NAME"_s, c.computerName);
    m_script.setEnv(u"FAKE_HOST_NAME"_s, c.hostName);
    // With an empty computer name the chain stops at its -n test, so the fake prints nothing and
    // fails, which sends the script on to the host name.
    m_script.fakeTool(u"SCUTIL"_s,
        u"[ \"$1 $2\" = \"--get ComputerName\" ] && [ -n \"$FAKE_COMPUTER_NAME\" ] && printf '%s\\n' \"$FAKE_COMPUTER_NAME\""_s);
    m_script.fakeTool(
        u"HOSTNAME"_s, u"[ \"$1\" = -s ] && [ -n \"$FAKE_HOST_NAME\" ] && printf '%s\\n' \"$FAKE_HOST_NAME\""_s);
    // The echo supplies the line break between the two results, as the first function prints none.
    const auto result = m_script.eval(u"_velm_folder_name; echo; _resolve_working_dir /Volumes/NVMe"_s);
    EXPECT_EQ(result.output, c.expected + u"\n/Volumes/NVMe/"_s + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNameTest, ::testing::ValuesIn(kNameCases), [](const auto &info) {
    return std::string(info.param.name);
});

// The resolver: GNU rsync 3.x from RSYNC or the candidates, never openrsync or 2.x.
struct RsyncCase {
    const char *name;
    QString rsyncEnv; // "gnu", "open", "old", "none", "missing"
    QString candidates; // space-separated: "gnu" for the real one, "open", "old", "missing"
    QString expected; // "gnu" (real), "" (none)
    friend void PrintTo(const RsyncCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// A usable RSYNC is enough by itself, as the row with an empty candidate list shows. An unusable
// one is passed over in favour of the candidates, and when these fail too the result is empty.
const RsyncCase kRsyncCases[] = {
    { "DefaultsFindDebiansGnuRsync", u"none"_s, u"default"_s, u"gnu"_s },
    { "OpenrsyncInEnvironmentIgnored", u"open"_s, u"gnu"_s, u"gnu"_s },
    { "Rsync2InEnvironmentIgnored", u"old"_s, u"gnu"_s, u"gnu"_s },
    { "GnuInEnvironmentTaken", u"gnu"_s, u""_s, u"gnu"_s },
    { "MissingEnvironmentPathSkipped", u"missing"_s, u"missing gnu"_s, u"gnu"_s },
    { "OnlyBadCandidates", u"open"_s, u"old open missing"_s, u""_s },
};

using RsyncResolverTest = ScriptCaseTest<RsyncCase>;

TEST_P(RsyncResolverTest, AcceptsOnlyGnuRsync3)
{
    const RsyncCase &c = GetParam();
    const QString open = m_script.writeExecutable(u"bin/openrsync"_s,
        u"#!/bin/bash\necho 'openrsync: protocol version 29'\necho 'rsync version 2.6.9 compatible'\n"_s);
    // Its version number, 3.2.7, would pass a check for 3.x, so only the word OpenRsync, in mixed
    // case, gives it away.
    const QString openLike = m_script.writeExecutable(
        u"bin/rsync-open"_s, u"#!/bin/bash\necho 'rsync  version 3.2.7 (OpenRsync compatible)'\n"_s);
    const QString old =
        m_script.writeExecutable(u"bin/rsync2"_s, u"#!/bin/bash\necho 'rsync  version 2.6.9  protocol version 29'\n"_s);
    auto pathOf = [&](const QString &kind) -> QString {
        if (kind == u"gnu"_s)
            return u"/usr/bin/rsync"_s;
        // The row without a usable rsync takes the harder imitation; the others take the one that
        // names itself at the start.
        if (kind == u"open"_s)
            return c.name == std::string("OnlyBadCandidates") ? openLike : open;
        if (kind == u"old"_s)
            return old;
        // Nothing is ever created at this path.
        return m_home.file(u"bin/absent"_s);
    };
    // "none" leaves RSYNC unset, whereas "missing" sets it to a path that does not exist.
    if (c.rsyncEnv != u"none"_s)
        m_script.setEnv(u"RSYNC"_s, pathOf(c.rsyncEnv));
    // "default" leaves the script's own list in place; an empty string sets an empty list, which
    // is a different case.
    if (c.candidates != u"default"_s) {
        QStringList list;
        for (const QString &kind : c.candidates.split(u' ', Qt::SkipEmptyParts))
            list << pathOf(kind);
        m_script.setEnv(u"VL_RSYNC_CANDIDATES"_s, list.join(u' '));
    }
    const auto result = m_script.eval(u"printf '%s' \"$RSYNC_BIN\""_s);
    EXPECT_EQ(result.output, c.expected == u"gnu"_s ? u"/usr/bin/rsync"_s : QString());
}

INSTANTIATE_TEST_SUITE_P(Resolver, RsyncResolverTest, ::testing::ValuesIn(kRsyncCases), [](const auto &info) {
    return std::string(info.param.name);
});

// An arm the dispatcher can never reach hides whichever of the two someone edits next.
TEST(ScriptDispatcher, EachSubcommandHasOneArm)
{
    QFile file(ScriptHarness::scriptPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The function is cut out of the text by its opening line and the first closing brace at the
    // start of a line, so _main has to keep that layout.
    const qsizetype start = text.indexOf(u"\n_main() {\n"_s);
    ASSERT_GE(start, 0);
    const qsizetype end = text.indexOf(u"\n}\n"_s, start);
    ASSERT_GT(end, start);
    const QString body = text.mid(start, end - start);
    // The arms sit at one indent inside `case "$sub" in`; an arm may list words with '|'.
    static const QRegularExpression arm(u"^    ([A-Za-z0-9_| -]+)\\)"_s, QRegularExpression::MultilineOption);
    QSet<QString> seen;
    QStringList twice;
    for (auto it = arm.globalMatch(body); it.hasNext();) {
        // An arm such as help|-h|--help counts as three words, so a word repeated within one arm
        // is caught as well as one repeated in another.
        for (QString word : it.next().captured(1).split(u'|')) {
            word = word.trimmed();
            if (seen.contains(word))
                twice << word;
            seen.insert(word);
        }
    }
    // If the arms' indent changed, the pattern would match nothing and the check for duplicates
    // would pass empty; this lower bound prevents that.
    EXPECT_GT(seen.size(), 20) << "the dispatcher's arms were not found";
    EXPECT_TRUE(twice.isEmpty()) << twice.join(u", "_s).toStdString();
}

} // namespace
