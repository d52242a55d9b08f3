/*
 * Runs the headless tool as a separate process against a local WebDAV server and checks its exit
 * status, its output and the files that arrive. runTool() suits commands that run to their end;
 * the signal test handles its own QProcess, since it has to act while the transfer is under way.
 * The runs share one temporary home, so an account created by one is there for the next until it
 * is removed.
 */
#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "CloudFixtures.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Support/QtPrinters.h"
#include "Support/FileChecks.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

QString tool()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
}

struct ToolRun {
    // -1 also marks a run that did not exit normally; real exit codes start at 0, so the two
    // cannot be confused.
    int status = -1;
    QString output;
};

ToolRun runTool(const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    // Error text lands in the same output, so an exact comparison also fails on an unexpected
    // warning.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool(), args);
    process.write(input);
    // Gives the tool end of file on its input; a command that reads to the end would otherwise
    // wait until the time limit.
    process.closeWriteChannel();
    // EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_TRUE(process.waitForFinished(300000)) << args.join(u' ').toStdString();
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}

// The children of a process, from the kernel's list.
QList<pid_t> childrenOf(qint64 pid)
{
    QList<pid_t> found;
    const QStringList tasks = QDir(u"/proc/%1/task"_s.arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The kernel lists children under the thread that started them, so reading the main thread's
    // list alone could miss some.
    for (const QString &task : tasks) {
        const QByteArray list = FileChecks::contentOf(u"/proc/%1/task/%2/children"_s.arg(pid).arg(task));
        for (const QByteArray &child : list.split(' ')) {
            // The list ends with a space: "12 34 " splits into 12, 34 and an empty piece, which
            // would otherwise become process 0.
            if (!child.trimmed().isEmpty())
                found.append(static_cast<pid_t>(child.trimmed().toLongLong()));
        }
    }
    return found;
}

// An account added, listed, remembered and used as a user would through the headless tool.
class CloudToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloudHome::installHelperScript();
        ASSERT_TRUE(m_server.isRunning());
    }
    QString writeJob(const QString &name, const QByteArray &json)
    {
        const QString path = m_home.file(name);
        EXPECT_TRUE(CloudHome::writeFile(path, json));
        return path;
    }

    CloudHome m_home;
    // Members are built in the order they are declared: the server needs this folder, and the
    // folder needs the home.
    QString m_served = m_home.folder(u"served"_s);
    WebDavServer m_server { m_served };
};

TEST_F(CloudToolTest, AnAccountAddedWithTheToolIsListedRememberedAndCopiedTo)
{
    const ToolRun located = runTool({ u"rclone"_s, u"locate"_s });
    EXPECT_EQ(located.status, 0);
    EXPECT_FALSE(located.output.trimmed().isEmpty());

    // The options go in through standard input as a JSON list of pairs. The space in the account
    // name checks that it stays one argument throughout.
    const ToolRun created = runTool({ u"rclone"_s, u"config-create"_s, u"dav box"_s, u"webdav"_s },
        R"([["url", ")" + m_server.url().toUtf8() + R"("], ["vendor", "other"]])");
    ASSERT_EQ(created.status, 0) << created.output.toStdString();
    const ToolRun listed = runTool({ u"remotes"_s, u"list"_s });
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, u"dav box\twebdav\n"_s);
    const ToolRun tested = runTool({ u"remotes"_s, u"test"_s, u"dav box"_s });
    EXPECT_EQ(tested.status, 0) << tested.output.toStdString();

    {
        // The block ends this store before a new one reads the name back, so the value must come
        // from what save() wrote.
        RemoteMetadata store;
        RemoteMetadataRecord record = store.recordFor(u"dav box"_s);
        record.displayName = u"Home server"_s;
        store.setRecord(u"dav box"_s, record);
        store.save();
    }
    EXPECT_EQ(RemoteMetadata().records().value(u"dav box"_s).displayName, u"Home server"_s) << "after a restart";

    const QString source = m_home.folder(u"Documents"_s);
    ASSERT_TRUE(CloudHome::writeFile(source + u"/report 2024.txt"_s, QByteArray(300000, 'r')));
    ASSERT_TRUE(CloudHome::writeFile(source + u"/notes/ünï.md"_s, "notes"));
    const ToolRun copied = runTool({ u"transfer"_s,
        writeJob(u"job.json"_s,
            R"({"mode": "copy", "source": ")" + source.toUtf8()
                + R"(", "destination": "dav box:backup", "transfers": 2, "checkers": 4})") });
    EXPECT_EQ(copied.status, 0) << copied.output.toStdString();
    EXPECT_EQ(QFileInfo(m_served + u"/backup/report 2024.txt"_s).size(), 300000);
    EXPECT_EQ(FileChecks::contentOf(m_served + u"/backup/notes/ünï.md"_s), "notes");
    // 300000 bytes of the report and 5 of "notes" make 300005, in two files.
    EXPECT_TRUE(copied.output.contains(u"progress bytes=300005 total=300005 files=2/2"_s)) << copied.output.toStdString();

    const ToolRun folders = runTool({ u"remotes"_s, u"folders"_s, u"dav box"_s, u"backup"_s });
    // The report lies in the same folder but is not printed: the command lists folders, not files.
    EXPECT_EQ(folders.output, u"notes\n"_s);
    const ToolRun removed = runTool({ u"remotes"_s, u"remove"_s, u"dav box"_s });
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(runTool({ u"remotes"_s, u"list"_s }).output, QString());
}

TEST_F(CloudToolTest, ATransferEndedBySignalExitsWithTheShellsStatus)
{
    int status = -1;
    m_home.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url"_s, m_server.url(), u"vendor"_s, u"other"_s },
        &status);
    ASSERT_EQ(status, 0);
    const QString source = m_home.folder(u"big"_s);
    // 8 MiB at 64 KiB a second takes about 128 s, longer than the 60 s allowed for finding rclone,
    // so the transfer is still running when the signal is sent.
    ASSERT_TRUE(CloudHome::writeFile(source + u"/big.bin"_s, QByteArray(8 * 1024 * 1024, 'b')));
    QProcess transfer;
    transfer.setProcessChannelMode(QProcess::MergedChannels);
    transfer.start(tool(),
        { u"transfer"_s,
            writeJob(u"slow.json"_s,
                R"({"mode": "copy", "source": ")" + source.toUtf8()
                    + R"(", "destination": "dav:slow", "bandwidthLimit": "64k"})") });
    ASSERT_TRUE(transfer.waitForStarted());
    // Once rclone runs (and has said something), end it as the system or the user would: the
    // child named by its command line, so the signal never meets one not yet past its exec.
    pid_t rclone = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const pid_t child : childrenOf(transfer.processId())) {
                const QByteArray command = FileChecks::contentOf(u"/proc/%1/cmdline"_s.arg(child));
                // The kernel separates arguments with zero bytes, so this compares whole
                // arguments. A child before its exec still shows the tool's own command line,
                // which names the job file and not the destination.
                if (command.split('\0').contains("dav:slow"))
                    rclone = child;
            }
            return rclone != 0 && transfer.bytesAvailable() > 0;
        },
        60000));
    ASSERT_EQ(::kill(rclone, SIGTERM), 0);
    ASSERT_TRUE(transfer.waitForFinished(120000));
    EXPECT_EQ(transfer.exitStatus(), QProcess::NormalExit);
    // The signal hits rclone, not the tool. The tool ends normally and passes the cause on as a
    // shell would: 128 + 15 = 143.
    EXPECT_EQ(transfer.exitCode(), 128 + SIGTERM);
}

TEST_F(CloudToolTest, BadInputIsRefusedWithAUsageStatus)
{
    // Three kinds of bad input share status 64: options that are not JSON, a job file that does
    // not exist and an unknown subcommand.
    EXPECT_EQ(runTool({ u"rclone"_s, u"config-create"_s, u"x"_s, u"local"_s }, "not json").status, 64);
    EXPECT_EQ(runTool({ u"transfer"_s, m_home.file(u"missing.json"_s) }).status, 64);
    EXPECT_EQ(runTool({ u"remotes"_s, u"frobnicate"_s }).status, 64);
}

} // namespace
