// The usage heartbeat and the health rows through velmora-tool, as separate processes against
// the test's HOME and a local HTTPS service: what one process counts, the next one reports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "DiagnosticsFixture.h"
#include "Foundation/PerMacFolder.h"
#include "Support/DriveFixture.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The file with its missing folders.
bool put(const QString &path, const QByteArray &content)
{
    // mkpath also succeeds when the folder already exists, so files can be added to the same
    // folder one after another.
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, content);
}

struct ToolRun {
    // Stays at -1 after a timeout or a crash, which matches none of the exit codes the tests
    // expect.
    int exitCode = -1;
    QString out;
    QString err;
};

class HeartbeatCommandsTest : public DiagnosticsFixture
{
protected:
    void SetUp() override
    {
        DiagnosticsFixture::SetUp();
        // The setting goes through the environment because the tool runs as a child process and
        // inherits it.
        m_environment.set("VELMORA_BUNDLE_DIR", QDir(m_bundle.resources() + u"/../.."_s).absolutePath());
        // The first report comes 30 to 120 ms after start.
        m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.001"_s);
    }

    static QString toolPath()
    {
        // The build folder comes from the environment of the test run; without that variable the
        // path would start at /bin.
        return qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
    }

    ToolRun tool(const QStringList &arguments)
    {
        QProcess process;
        process.start(toolPath(), arguments);
        ToolRun run;
        // Also false when the program could not be started at all, so a wrong tool path shows up
        // here as well.
        if (!process.waitForFinished(120000)) {
            ADD_FAILURE() << "velmora-tool did not end";
            process.kill();
            process.waitForFinished();
            return run;
        }
        // exitCode() has no meaning after a crash, so anything but a normal exit becomes -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The index follows the order of arrival. Text that is not JSON makes parse() throw, which
    // fails the test.
    nlohmann::json body(qsizetype index) const
    {
        return nlohmann::json::parse(m_server.requests().at(index).body.toStdString());
    }

    static LocalHttpServer::Answer ok()
    {
        // With a due date this far away, no later run in the same test becomes due by the passing
        // of time.
        return { .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = R"({"ok":true,"next_ping_after":"2099-01-01T00:00:00Z"})" };
    }
};

TEST_F(HeartbeatCommandsTest, CountersRecordedBeforeAKillGoOutAfterTheNextStart)
{
    ToolRun saved = tool({ u"heartbeat"_s, u"record-saved"_s, u"4242"_s });
    EXPECT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    EXPECT_EQ(saved.out, u"pending saved=4242 transferred=0\n"_s);
    ToolRun moved = tool({ u"heartbeat"_s, u"record-transferred"_s, u"17"_s });
    EXPECT_EQ(moved.out, u"pending saved=4242 transferred=17\n"_s);
    // A count that is no number, a missing count, a missing subcommand, a negative duration and an
    // unknown subcommand must all exit with 64. The 4242 and 17 reported further down show that
    // none of them touched the counters.
    for (const QStringList &bad : { QStringList { u"record-saved"_s, u"lots"_s },
             QStringList { u"record-saved"_s },
             QStringList {},
             QStringList { u"run"_s, u"--for"_s, u"-1"_s },
             QStringList { u"send"_s } }) {
        SCOPED_TRACE(bad.join(u' ').toStdString());
        EXPECT_EQ(tool(QStringList { u"heartbeat"_s } + bad).exitCode, 64);
    }

    // The first run is killed while its report hangs.
    m_server.enqueue({ .hang = true });
    // Started by hand because tool() waits for the process to end, and this one has to be killed
    // midway.
    QProcess first;
    first.start(toolPath(), { u"heartbeat"_s, u"run"_s });
    // The kill must wait for the request to arrive; otherwise no report would be in flight and
    // body(0) would have nothing to read.
    ASSERT_TRUE(m_server.waitForRequests(1, 60000));
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(body(0)["period_storage_saved_bytes"], 4242);

    // The next start reports the whole period again.
    m_server.enqueue(ok());
    ToolRun second = tool({ u"heartbeat"_s, u"run"_s });
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, u"heartbeat ok\npending saved=0 transferred=0\n"_s);
    ASSERT_EQ(m_server.requestCount(), 2);
    // Sending alone does not clear a counter. Only the accepted reply does, so the bytes of the
    // killed run appear here a second time.
    EXPECT_EQ(body(1)["period_storage_saved_bytes"], 4242);
    EXPECT_EQ(body(1)["period_data_transferred_bytes"], 17);

    // Reported bytes stay reported; the due date is far off, so a run with nothing pending
    // sends nothing and ends without a report.
    EXPECT_EQ(tool({ u"heartbeat"_s, u"record-saved"_s, u"5"_s }).out, u"pending saved=5 transferred=0\n"_s);
    // Five bytes are pending at this point, but starting arms the timer for the stored due date in
    // 2099, which even at a thousandth of the wait lies far beyond the 0.3 given here. The run
    // therefore ends with 1 instead of the 0 that follows a report.
    ToolRun idle = tool({ u"heartbeat"_s, u"run"_s, u"--for"_s, u"0.3"_s });
    EXPECT_EQ(idle.exitCode, 1);
    EXPECT_EQ(m_server.requestCount(), 2);
}

TEST_F(HeartbeatCommandsTest, TheBytesOfARealFolderMoveGoOut)
{
    m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    DriveFixture drive { { .sizeMiB = 32 } };
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(
        put(m_home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
    const QString folder = perMacFolder(drive.path());
    ASSERT_TRUE(put(folder + u"/.tandrel-managed"_s, "marker_version=1\nvolume_uuid=U\n"));
    const QString source = m_home.file(u"Projects"_s);
    ASSERT_TRUE(put(source + u"/a.bin"_s, QByteArray(300 * 1024, 'a')));
    ASSERT_TRUE(put(source + u"/deep/b.bin"_s, QByteArray(50 * 1024, 'b')));
    QProcess du;
    // Measured before the move, while the source still holds real files. du counts allocated
    // blocks in units of 1024 bytes, so the expected amount is disk usage and not the sum of the
    // file lengths.
    du.start(u"du"_s, { u"-sk"_s, source });
    ASSERT_TRUE(du.waitForFinished());
    const qint64 bytes = QString::fromUtf8(du.readAllStandardOutput()).section(u'\t', 0, 0).toLongLong() * 1024;
    // Output that cannot be parsed turns into 0, and this stops the test before such a value is
    // compared with anything.
    ASSERT_GT(bytes, 350 * 1024);

    // The move and the later heartbeat are separate processes, so the amounts have to survive in
    // the stored counters.
    ToolRun move = tool({ u"move"_s, source, folder + u"/Home"_s });
    ASSERT_EQ(move.exitCode, 0) << move.out.toStdString() << move.err.toStdString();
    // Each file of the source is now a link to its copy.
    ASSERT_TRUE(QFileInfo(source + u"/a.bin"_s).isSymLink());

    m_server.enqueue(ok());
    ToolRun run = tool({ u"heartbeat"_s, u"run"_s });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(m_server.requestCount(), 1);
    // Copied to the drive and, with the source replaced by a link, freed on the internal disk.
    EXPECT_EQ(body(0)["period_data_transferred_bytes"], bytes);
    EXPECT_EQ(body(0)["period_storage_saved_bytes"], bytes);
}

TEST_F(HeartbeatCommandsTest, HealthPrintsTheTwelveRows)
{
    ToolRun health = tool({ u"health"_s });
    ASSERT_EQ(health.exitCode, 0) << health.err.toStdString();
    // Skipping empty parts drops the piece after the final newline, which would otherwise count as
    // a thirteenth row.
    const QStringList lines = health.out.split(u'\n', Qt::SkipEmptyParts);
    // Fatal, because the checks below index up to row 11.
    ASSERT_EQ(lines.size(), 12) << health.out.toStdString();
    EXPECT_EQ(lines[0],
        u"red\tBackground service\tNot installed\tRun the setup wizard from the menu bar to install the background "
        "helper."_s);
    EXPECT_TRUE(lines[1].startsWith(u"yellow\tExternal drive\tNot configured\t"_s)) << lines[1].toStdString();
    EXPECT_TRUE(lines[11].startsWith(u"green\tSelf-healing monitor\tWatching\t"_s)) << lines[11].toStdString();
    EXPECT_EQ(tool({ u"health"_s, u"--json"_s }).exitCode, 64);
}

} // namespace
