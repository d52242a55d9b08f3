#include "Preferences/RelaunchScript.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// A folder name a shell would expand or end early if the script quoted it badly.
const QString kHostileFolder = u"Apps it's $(touch pwned) `touch pwned2` \"q\" $HOME 100%1 %2"_s;

QStringList relaunchLines(const QString &path)
{
    // A file that cannot be opened gives an empty list, so the polling lambdas can call this
    // before the first line is written. Empty parts are dropped, so the newline at the end of
    // "a\nb\n" does not count as a third line.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool makeExecutable(const QString &path, const QByteArray &text)
{
    return TreeFiles::writeFile(path, text, 0755);
}

QStringList relaunchScriptsIn(const QString &folder)
{
    // A folder that does not exist gives an empty list too, so an empty result alone does not
    // prove that the folder was ever made.
    return QDir(folder).entryList({ u"vl-relaunch-*"_s }, QDir::Files | QDir::Hidden | QDir::System);
}

struct LogCase {
    const char *name;
    // Lines already in the log; -1: no state folder at all.
    int existingLines;
    // Counts the line the script adds as well. Three old lines give 4; 500 old lines give 201,
    // which is 200 kept plus the new one, so the limit applies to the old lines alone.
    int expectedLines;
};

class RelaunchScriptLog : public testing::TestWithParam<LogCase>
{
protected:
    TempHome m_home;
};

TEST_P(RelaunchScriptLog, OpensTheBundleLogsItLiterallyCutsTheLogAndRemovesItself)
{
    const LogCase &c = GetParam();
    // Bundle, log, script and opener all lie under this folder, so each path put into the script
    // text has to survive quoting.
    const QString folder = m_home.file(kHostileFolder);
    const QString bundle = folder + u"/Velmora.app"_s;
    ASSERT_TRUE(QDir().mkpath(bundle));
    const QString log = m_home.file(kHostileFolder + u"/state/relaunch.log"_s);
    if (c.existingLines >= 0) {
        QByteArray old;
        for (int i = 1; i <= c.existingLines; ++i)
            old += "old line " + QByteArray::number(i) + '\n';
        ASSERT_TRUE(QDir().mkpath(QFileInfo(log).path()));
        ASSERT_TRUE(TreeFiles::writeFile(log, old));
    }
    const QString record = m_home.file(u"opened"_s);
    const QString open = folder + u"/open 'stand-in'"_s;
    // Writes each argument on a line of its own. A bundle path split at its blanks would therefore
    // appear as several lines and fail the comparison with the one-element list.
    ASSERT_TRUE(makeExecutable(open, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$RECORD\"\n"));
    const QString script = folder + u"/vl-relaunch-TEST.sh"_s;
    ASSERT_TRUE(makeExecutable(script, RelaunchScript::text(bundle, log, script, open)));

    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"RECORD"_s, record);
    bash.setProcessEnvironment(env);
    // `touch pwned` would create its file in the working directory, so this has to be one of the
    // folders searched at the end of the test.
    bash.setWorkingDirectory(m_home.path());
    bash.start(u"/bin/bash"_s, { script });
    ASSERT_TRUE(bash.waitForFinished(30000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();

    // The stand-in was given exactly the bundle's path, as one argument.
    EXPECT_EQ(relaunchLines(record), QStringList { bundle });
    const QStringList lines = relaunchLines(log);
    // This must stop the test on a mismatch, because first() and last() below need a list that is
    // not empty.
    ASSERT_EQ(lines.size(), c.expectedLines) << lines.join(u" / "_s).toStdString();
    // The folder name holds `$`, `(` and other pattern characters, so it is escaped. The text in
    // brackets may be anything but a closing bracket.
    const QRegularExpression last(u"^\\[[^\\]]+\\] relaunching "_s + QRegularExpression::escape(bundle) + u'$');
    EXPECT_TRUE(last.match(lines.last()).hasMatch()) << lines.last().toStdString();
    if (c.existingLines > 0)
        EXPECT_EQ(lines.first(),
            u"old line "_s + QString::number(std::max(1, c.existingLines - RelaunchScript::kKeptLogLines + 1)));
    EXPECT_FALSE(QFileInfo::exists(log + u".tmp"_s));
    EXPECT_FALSE(QFileInfo::exists(script));
    // Nothing in a path ran.
    for (const QString &dir : { m_home.path(), folder })
        EXPECT_TRUE(QDir(dir).entryList({ u"pwned*"_s }).isEmpty()) << dir.toStdString();
}

const LogCase kLogCases[] = {
    { "NoStateFolder", -1, 1 },
    { "ThreeLines", 3, 4 },
    { "FiveHundredLines", 500, 201 },
};

INSTANTIATE_TEST_SUITE_P(
    Logs, RelaunchScriptLog, testing::ValuesIn(kLogCases), [](const testing::TestParamInfo<LogCase> &info) {
        // GoogleTest accepts only letters, digits and underscores here and wants unique names, so
        // entries in kLogCases must keep to that.
        return std::string(info.param.name);
    });

// A bundle whose executable is the probe and whose `open` is the build's stand-in, under `folder`.
QString makeProbeBundle(const QString &folder)
{
    const QString bundle = folder + u"/Velmora.app"_s;
    const QString built = QStringLiteral(VELMORA_BUNDLE_DIR);
    const QString executable = bundle + u"/Contents/MacOS/Velmora"_s;
    const QString open = bundle + u"/Contents/Resources/tools/open"_s;
    const auto executableMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // The order matters: QFile::copy creates no folders and does not overwrite, so the folders
    // come first. The first failure ends the chain and gives an empty string, which callers have
    // to check.
    if (!QDir().mkpath(bundle + u"/Contents/MacOS"_s) || !QDir().mkpath(bundle + u"/Contents/Resources/tools"_s)
        || !QFile::copy(built + u"/Contents/Info.plist"_s, bundle + u"/Contents/Info.plist"_s)
        || !QFile::copy(QStringLiteral(VELMORA_RELAUNCH_SCRIPT_PROBE), executable)
        || !QFile::setPermissions(executable, executableMode)
        || !QFile::copy(built + u"/Contents/Resources/tools/open"_s, open)
        || !QFile::setPermissions(open, executableMode))
        return {};
    return bundle;
}

// Start lines ("start", pid, executable) and quit lines ("quit", pid) of the probe. Without a
// script nothing waits for the old process to end before the bundle opens, so its quit line may
// come after the new start line (`ordered` false).
void expectQuitThenNewStart(const QStringList &lines, const QString &executable, bool ordered = true)
{
    // The at() calls below need three lines. ASSERT leaves only this helper, so the calling test
    // goes on after a failure here.
    ASSERT_EQ(lines.size(), 3) << lines.join(u" / "_s).toStdString();
    // For start, start, quit the quit line is at 2 and the restart at 1. With `ordered` true that
    // same sequence fails, because index 1 is then read as the quit line.
    const bool quitLast = !ordered && lines.at(2).startsWith(u"quit\t"_s);
    const QStringList started = lines.at(0).split(u'\t');
    const QStringList quit = lines.at(quitLast ? 2 : 1).split(u'\t');
    const QStringList restarted = lines.at(quitLast ? 1 : 2).split(u'\t');
    ASSERT_EQ(started.size(), 3);
    ASSERT_EQ(restarted.size(), 3);
    EXPECT_EQ(started.at(2), executable);
    EXPECT_EQ(quit, QStringList({ u"quit"_s, started.at(1) }));
    EXPECT_NE(restarted.at(1), started.at(1));
    EXPECT_EQ(restarted.at(2), executable);
}

TEST(RelaunchApplicationTest, TheOldProcessQuitsAndTheBundleStartsAgainFromAHostileFolder)
{
    TempHome home;
    const QString bundle = makeProbeBundle(home.file(kHostileFolder));
    ASSERT_FALSE(bundle.isEmpty());
    const QString executable = bundle + u"/Contents/MacOS/Velmora"_s;
    const QString record = home.file(u"record"_s);
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VELMORA_RELAUNCH_RECORD"_s, record);
    first.setProcessEnvironment(env);
    first.start(executable);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);

    // The second instance is not a child of `first`, so its start can only be seen in the record
    // file. It finds that file present and returns at once, which ends the chain at three lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relaunchLines(record).size() >= 3; }, 30000))
        << relaunchLines(record).join(u" / "_s).toStdString();
    expectQuitThenNewStart(relaunchLines(record), executable);
    const QString log = home.file(u".velmora/state/relaunch.log"_s);
    // The script removes itself after the bundle was opened.
    const QString temporary = home.file(u".cache/velmora/tmp"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return relaunchScriptsIn(temporary).isEmpty(); }, 30000))
        << relaunchScriptsIn(temporary).join(u", "_s).toStdString();
    struct stat folder {
    };
    // Also proves that the folder exists, which the empty listing above could not. The mode must
    // be exactly 0700, so no other user can read or replace a script in it.
    ASSERT_EQ(::stat(QFile::encodeName(temporary).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    const QStringList lines = relaunchLines(log);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(u"] relaunching "_s + bundle)) << lines.first().toStdString();
    EXPECT_TRUE(QDir(home.path()).entryList({ u"pwned*"_s }).isEmpty());
}

TEST(RelaunchApplicationTest, AnUnwritableTemporaryFolderOpensTheBundleAndQuitsWithNoScriptOrLog)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    const QString bundle = makeProbeBundle(home.file(kHostileFolder));
    ASSERT_FALSE(bundle.isEmpty());
    // The cache folder belongs to root: the user can create nothing in it.
    TempHome rootOwned;
    const QString cache = rootOwned.file(u"cache"_s);
    ASSERT_TRUE(QDir().mkpath(cache));
    // The parent must let other users pass through it. Otherwise the cache folder would be
    // unreachable for the test user instead of unwritable, which is a different failure.
    ASSERT_TRUE(QFile::setPermissions(
        rootOwned.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(
        cache, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString record = home.file(u"record"_s);
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_RELAUNCH_RECORD"_s, record);
    extra.insert(u"XDG_CACHE_HOME"_s, cache);
    const QString executable = bundle + u"/Contents/MacOS/Velmora"_s;
    const TestUser::Outcome out = user.run(executable, {}, home, extra);
    ASSERT_TRUE(out.finished) << out.output.toStdString();
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return relaunchLines(record).size() >= 3; }, 30000))
        << relaunchLines(record).join(u" / "_s).toStdString();
    expectQuitThenNewStart(relaunchLines(record), executable, false);
    EXPECT_FALSE(QFileInfo::exists(home.file(u".velmora/state/relaunch.log"_s)));
    // Hidden entries count too, so not even a partly built folder may be left behind.
    EXPECT_TRUE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

} // namespace
