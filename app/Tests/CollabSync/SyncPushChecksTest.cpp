/*
 * Checks which files a folder sync may push: first the name rules, then the glob matcher, then the
 * full decision on real files. The name and glob tests are pure tables of input and expected
 * answer. The ReadyToPushTest cases build a tree under a temporary home, set file times with
 * touch, and ask isReadyToPush and isFileInUse about it. Those two depend on lsof, so some tests
 * swap in a shell script through a tool path override, which TearDown has to clear again.
 */
#include "CollabSync/SyncPushChecks.h"

#include <optional>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

struct ExcludeCase {
    const char *relPath;
    bool excluded;
};

TEST(IsExcludedFromSyncTest, MatchesComponentsAgainstHiddenConflictAndPatterns)
{
    // Library/Caches/x is excluded by the pattern Caches matching its second component, not by the
    // pattern with the slash; the last expectation drops Caches and the same path passes. Matching
    // is case sensitive, so caches/x is kept. Doubled slashes yield empty components, which match
    // nothing: //a.tmp still fails on a.tmp, while /// has no name to exclude.
    const QStringList excludes { u"*.tmp"_s, u"Caches"_s, u"Library/Caches"_s };
    const ExcludeCase cases[] = {
        { "a.tmp", true },
        { "Library/Caches/x", true },
        { "notes.conflict-2024-05-01.txt", true },
        { "deep/er/notes.conflict-1", true },
        { ".git/config", true },
        { "src/.env", true },
        { "//a.tmp", true },
        { "a.tmpx", false },
        { "CachesOld/x", false },
        { "caches/x", false },
        { "Library/Cache/x", false },
        { "src/main.cpp", false },
        { "", false },
        { "///", false },
    };
    for (const ExcludeCase &c : cases)
        EXPECT_EQ(isExcludedFromSync(QString::fromUtf8(c.relPath), excludes), c.excluded) << c.relPath;
    // A pattern that holds "/" excludes nothing by itself.
    EXPECT_FALSE(isExcludedFromSync(u"Library/Caches/x"_s, { u"Library/Caches"_s, u"Library/*"_s }));
}

struct GlobCase {
    QString name;
    QString pattern;
    bool matches;
};

// Brackets, parentheses, plus, bar and caret are in the table because they would gain a meaning if
// the pattern were turned into a regular expression or a shell glob without escaping.
TEST(GlobMatchesTest, StarIsAnyRunAndEveryOtherCharacterItself)
{
    // Long enough that a matcher which retries every split between the stars would practically
    // never finish on the pattern ending in b. No time limit is asserted, so such a matcher shows
    // up as a hanging test.
    const QString tenThousand(10000, u'a');
    const GlobCase cases[] = {
        { u"a.tmp"_s, u"*.tmp"_s, true },
        { u".tmp"_s, u"*.tmp"_s, true },
        { u"atmp"_s, u"*.tmp"_s, false },
        { u"A.TMP"_s, u"*.tmp"_s, false },
        { u"file(1).txt"_s, u"file(1)*"_s, true },
        { u"file1.txt"_s, u"file(1)*"_s, false },
        { u"file(1) copy.txt"_s, u"file(1)*.txt"_s, true },
        { u"[draft] notes"_s, u"[draft]*"_s, true },
        { u"d"_s, u"[draft]*"_s, false },
        { u"draft"_s, u"[draft]*"_s, false },
        { u"a+b.txt"_s, u"a+b*"_s, true },
        { u"aab.txt"_s, u"a+b*"_s, false },
        { u"x"_s, u"x|y*"_s, false },
        { u"^x$"_s, u"^x*"_s, true },
        { u""_s, u"*"_s, true },
        { u"xyz"_s, u"x*y*z"_s, true },
        { u"xyy"_s, u"x*yy*y"_s, false },
        { u"xyyy"_s, u"x*yy*y"_s, true },
        { u"abc"_s, u"abc"_s, true },
        { u"abc"_s, u"ab"_s, false },
        { tenThousand, u"*a*a*a*a*a*a*b"_s, false },
        { tenThousand + u'b', u"*a*a*a*a*a*a*b"_s, true },
        { tenThousand, u"*a*a*a*a*a*a*a*a*a*a*a*a*"_s, true },
        { tenThousand + u".conflict-2"_s, u"*.conflict-*"_s, true },
        { tenThousand, u"*.conflict-*"_s, false },
    };
    for (const GlobCase &c : cases) {
        // The name is cut to 40 characters so that a failure on a ten thousand character name
        // stays readable.
        SCOPED_TRACE(c.pattern.toStdString() + " vs " + c.name.left(40).toStdString());
        EXPECT_EQ(globMatches(c.name, c.pattern), c.matches);
    }
}

// A file of the pair, its modification time set by touch -d.
class ReadyToPushTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root = home.file(u"Work/site"_s);
        ASSERT_TRUE(QDir().mkpath(root));
    }

    void TearDown() override
    {
        // The override is set without any object to hold it, so it would outlive this fixture and
        // point later tests at a script in a deleted directory.
        PlatformTools::setToolPathForTesting(Tool::Lsof, std::nullopt);
        if (holder.state() != QProcess::NotRunning) {
            // holdOpen ends in exec, so the kill hits the very process that has the file open, and
            // the test need not wait out its sleep.
            holder.kill();
            holder.waitForFinished();
        }
    }

    // The file, `secondsAgo` old (negative: in the future).
    QString file(const QString &relative, qint64 secondsAgo, const QByteArray &content = "data")
    {
        const QString path = root + u'/' + relative;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be
        // used in a function that returns a path.
        EXPECT_TRUE(TreeFiles::writeFile(path, content));
        // Must follow the write, which sets the modification time to now.
        touch(path, secondsAgo);
        return path;
    }

    static void touch(const QString &path, qint64 secondsAgo)
    {
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        // Seconds since the epoch with three decimals, as touch reads them after an @. At 1000.250
        // an age of 10 gives @990.250, and an age of -3600 gives @4600.250.
        const QString stamp = u"@"_s + QString::number(now - double(secondsAgo), 'f', 3);
        QString output;
        // With -h a symbolic link gets the time itself; without it the target would be stamped and
        // the link would stay fresh.
        EXPECT_TRUE(TreeFiles::run(u"/usr/bin/touch"_s, { u"-h"_s, u"-d"_s, stamp, path }, &output))
            << output.toStdString();
    }

    // Another process holding the file open until the test ends.
    void holdOpen(const QString &path)
    {
        // The path travels as $1, with sh filling $0, so quotes and newlines in it are never
        // parsed as shell code. Descriptor 3 is opened before ready is printed, and it survives
        // the exec into sleep.
        holder.start(u"/bin/sh"_s, { u"-c"_s, u"exec 3<\"$1\"; echo ready; exec sleep 60"_s, u"sh"_s, path });
        ASSERT_TRUE(holder.waitForStarted());
        // Waiting for the line guarantees that the file is already open when the test goes on to
        // probe it.
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        ASSERT_EQ(holder.readLine().trimmed(), "ready");
    }

    // A stand-in lsof with this shell body.
    void fakeLsof(const QByteArray &body)
    {
        const QString path = tools.filePath(u"lsof"_s);
        ASSERT_TRUE(TreeFiles::writeFile(path, "#!/bin/sh\n" + body + '\n', 0755));
        PlatformTools::setToolPathForTesting(Tool::Lsof, path);
    }

    TempHome home;
    QTemporaryDir tools;
    QString root;
    QProcess holder;
};

TEST_F(ReadyToPushTest, DecidesByPlaceNameTypeSizeAndAge)
{
    struct Case {
        const char *name;
        QString path;
        qint64 minSize;
        bool ready;
        // Set again right before the check, so the time the other cases take cannot age it.
        std::optional<qint64> secondsAgo = std::nullopt;
    };
    const QString old = file(u"docs/report.txt"_s, 60);
    const QString empty = file(u"empty.txt"_s, 60, QByteArray());
    ASSERT_TRUE(TreeFiles::makeLink(old, root + u"/link.txt"_s));
    // Aged like the regular files, so that the refusal comes from being a link and not from being
    // too new. The FIFO below gets the same treatment.
    touch(root + u"/link.txt"_s, 60);
    ASSERT_TRUE(TreeFiles::run(u"/usr/bin/mkfifo"_s, { root + u"/pipe"_s }));
    touch(root + u"/pipe"_s, 60);
    // Shares the leading text Work/site with the root, so comparing plain string prefixes would
    // wrongly take it for a file inside.
    const QString sibling = home.file(u"Work/site2/x.txt"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(sibling).path()));
    ASSERT_TRUE(TreeFiles::writeFile(sibling, "x"));
    touch(sibling, 60);
    // The files are created while this table is filled. Their default content, data, is 4 bytes
    // long: a minimum of 5 refuses it and a minimum of 4 accepts it. Ages of 9 and 10 seconds mark
    // both sides of the limit.
    const Case cases[] = {
        { "an old regular file", old, 0, true },
        { "an odd name reaches lsof whole", file(u"-rf \n'\"$(x).txt"_s, 60), 0, true },
        { "saved 9 seconds ago", file(u"nine.txt"_s, 9), 0, false, 9 },
        { "saved 10 seconds ago", file(u"ten.txt"_s, 10), 0, true, 10 },
        { "dated in the future", file(u"future.txt"_s, -3600), 0, false },
        { "an excluded name", file(u"build/x.tmp"_s, 60), 0, false },
        { "inside an excluded folder", file(u"Caches/blob"_s, 60), 0, false },
        { "a hidden file", file(u".env"_s, 60), 0, false },
        { "a conflict copy", file(u"a.conflict-2024-01-01.txt"_s, 60), 0, false },
        { "a symbolic link to an old file", root + u"/link.txt"_s, 0, false },
        { "a FIFO", root + u"/pipe"_s, 0, false },
        { "a folder", root + u"/docs"_s, 0, false },
        { "a missing file", root + u"/gone.txt"_s, 0, false },
        { "outside the root", sibling, 0, false },
        { "an empty file with no minimum", empty, 0, true },
        { "an empty file under a minimum of 1", empty, 1, false },
        { "a file under its minimum", old, 5, false },
        { "a file at its minimum", old, 4, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.secondsAgo)
            touch(c.path, *c.secondsAgo);
        EXPECT_EQ(isReadyToPush(c.path, root, { u"*.tmp"_s, u"Caches"_s }, c.minSize), c.ready);
        // A root given with its trailing slash is the same root.
        if (c.secondsAgo)
            touch(c.path, *c.secondsAgo);
        // The second check needs its own fresh stamp: if the first one took a second, the file
        // saved 9 seconds ago would have reached 10 and become ready.
        EXPECT_EQ(isReadyToPush(c.path, root + u'/', { u"*.tmp"_s, u"Caches"_s }, c.minSize), c.ready);
    }
}

TEST_F(ReadyToPushTest, AFileAnotherProcessHoldsOpenIsNotReady)
{
    // Sixty seconds old, like the free file, so the open handle is the one difference that can
    // decide the answer.
    const QString held = file(u"-held \n'\"name.txt"_s, 60);
    const QString free = file(u"free.txt"_s, 60);
    holdOpen(held);
    EXPECT_TRUE(isFileInUse(held));
    EXPECT_FALSE(isReadyToPush(held, root, {}, 0));
    EXPECT_FALSE(isFileInUse(free));
    EXPECT_TRUE(isReadyToPush(free, root, {}, 0));
}

TEST_F(ReadyToPushTest, AnUndecidedProbeCountsAsInUse)
{
    const QString path = file(u"report.txt"_s, 60);
    struct Case {
        const char *name;
        std::optional<QByteArray> lsofBody; // none: a path with no program
        bool inUse;
    };
    // The verdict follows the output and not the exit code: a process id means in use, while exit
    // 1 with no output means free. A probe that cannot start or runs out of time counts as in use,
    // so a file is held back rather than pushed in doubt.
    const Case cases[] = {
        { "no lsof at that path", std::nullopt, true },
        { "lsof is not executable", QByteArray("#"), true },
        { "lsof prints a process id", QByteArray("echo 4242"), true },
        { "lsof prints nothing and fails", QByteArray("exit 1"), false },
        { "lsof prints white space only", QByteArray("printf ' \\n\\t\\n'"), false },
        { "lsof prints bytes that are not UTF-8", QByteArray("printf '\\377\\376'"), false },
        { "lsof overruns its two seconds", QByteArray("exec sleep 30"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.lsofBody) {
            PlatformTools::setToolPathForTesting(Tool::Lsof, tools.filePath(u"missing/lsof"_s));
        } else {
            fakeLsof(*c.lsofBody);
            // Tied to the wording of the case name. If the two drifted apart, the script would
            // stay executable, print nothing, and the file would count as free.
            if (QByteArray(c.name).contains("not executable")) {
                ASSERT_TRUE(QFile::setPermissions(tools.filePath(u"lsof"_s), QFile::ReadOwner | QFile::WriteOwner));
            }
        }
        EXPECT_EQ(isFileInUse(path), c.inUse);
        // The file passes every other rule, so readiness has to be the exact opposite of being in
        // use.
        EXPECT_EQ(isReadyToPush(path, root, {}, 0), !c.inUse);
    }
}

TEST_F(ReadyToPushTest, LsofGetsThePathAsOneArgumentAfterTheEndOfOptions)
{
    const QString path = file(u"-n\n'\"quoted\".txt"_s, 60);
    const QString argsFile = tools.filePath(u"args"_s);
    // Each argument is recorded with a NUL after it, because the file name itself holds a newline.
    // All output goes to the file, so the probe sees none and reports the path as free.
    fakeLsof("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + QFile::encodeName(argsFile) + "'");
    EXPECT_FALSE(isFileInUse(path));
    const QByteArray recorded = FileChecks::contentOf(argsFile);
    // The NUL bytes are built with a count, since a zero inside a plain string literal would end
    // the text there.
    EXPECT_EQ(recorded, "-t" + QByteArray(1, '\0') + "--" + QByteArray(1, '\0') + QFile::encodeName(path) + '\0');
}

} // namespace
