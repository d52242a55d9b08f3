/*
 * Runs `velmora-tool collab` as a separate process in a temporary home and checks its exit code,
 * standard output and standard error. The audit test builds a small tree and takes its expected
 * numbers from `du` and `find` at run time, so they fit whatever file system the test runs on. A
 * refused folder is told apart from a command line that cannot be read: the first ends with 1 and
 * still prints a report, the second ends with 64 and a message on standard error.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

using ToolRun = VelmoraToolRun;

// One velmora-tool collab process, as a user would start it, in the test's HOME.
ToolRun collab(const QStringList &arguments)
{
    return runVelmoraTool(u"collab"_s, arguments);
}

// What a shell command prints, trimmed.
QString shellOutput(const QString &script, const QString &folder)
{
    QString output;
    // The folder travels as `$1`, with `sh` filling `$0`, so the shell never parses the path as
    // script text.
    EXPECT_TRUE(TreeFiles::run(u"/bin/sh"_s, { u"-c"_s, script, u"sh"_s, folder }, &output)) << output.toStdString();
    return output.trimmed();
}

TEST(CollabCommandsTest, AuditOfAProjectFolderPrintsWhatDuAndFindSee)
{
    TempHome home;
    const QString root = home.file(u"Work/clients/acme/site"_s);
    for (const QString &relative : { u"index.html"_s,
             u"src/app.js"_s,
             u"src/lib/util.js"_s,
             u"assets/logo.svg"_s,
             u"logs/build.log"_s,
             u"logs/test.log"_s,
             u"README"_s }) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root + u'/' + relative).path()));
        // Seven files of 7000 bytes make 49000, which is no multiple of 1024, so a plain sum of
        // file lengths could not equal the figure taken from `du` below.
        ASSERT_TRUE(TreeFiles::writeFile(root + u'/' + relative, QByteArray(7000, 'x')));
    }
    const ToolRun run = collab({ u"audit"_s, root, u"--exclude"_s, u"*.log"_s });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // `du -k` prints KiB, hence the factor 1024. The logs are part of this size, because
    // `--exclude` changes only the two counts.
    const QString size = QString::number(shellOutput(u"du -sk -- \"$1\" | cut -f1"_s, root).toLongLong() * 1024);
    const QString syncing = shellOutput(u"find \"$1\" -type f ! -name '*.log' | wc -l"_s, root);
    const QString skipped = shellOutput(u"find \"$1\" -type f -name '*.log' | wc -l"_s, root);
    EXPECT_EQ(QString::fromUtf8(run.out),
        u"path: %1\nsizeBytes: %2\nfileCount: %3\nskippedCount: %4\nisLarge: false\n"_s.arg(
            root, size, syncing, skipped));
    // A fixed number beside the measured ones: seven files less the two logs. Without it, a `find`
    // that matched nothing could agree with an equally empty report.
    EXPECT_EQ(syncing, u"5"_s);
}

TEST(CollabCommandsTest, AuditOfTheHomeFolderIsRefused)
{
    TempHome home;
    const ToolRun run = collab({ u"audit"_s, home.path() + u"/"_s });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    // The path went in with a slash appended and is reported without it.
    EXPECT_EQ(QString::fromUtf8(run.out),
        u"path: %1\nsizeBytes: 0\nfileCount: 0\nskippedCount: 0\nisLarge: false\n"
        "blockReason: Choose a specific folder, not your whole Home folder.\n"_s.arg(home.path()));
}

TEST(CollabCommandsTest, CommandLinesItCannotReadAreUsageErrors)
{
    TempHome home;
    // One row for each way to go wrong: no subcommand, no folder, two folders, `--exclude` without
    // its pattern, and a subcommand that is not accepted.
    for (const QStringList &arguments : { QStringList {},
             QStringList { u"audit"_s },
             QStringList { u"audit"_s, u"/a"_s, u"/b"_s },
             QStringList { u"audit"_s, u"/a"_s, u"--exclude"_s },
             QStringList { u"sync"_s } }) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ToolRun run = collab(arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_TRUE(run.err.startsWith("collab: ")) << run.err.toStdString();
    }
}

} // namespace
