/*
 * Runs the velmora-tool binary as a separate process and checks `sync` by what a script would see:
 * output, exit status and the jobs left on disk. A test queues work with `sync add`, takes the
 * job's id from the printed line, lets `sync run` or `sync tick` act on it, then reads the stored
 * list back. The jobs file in the test's home carries the state from one process to the next, so
 * the order of the commands matters. Where a test needs a state the commands do not give it, it
 * edits that file through a SyncManager of its own.
 */
#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "Support/FileChecks.h"
#include "Support/HomeProcesses.h"
#include "Support/StoreFilePlants.h"
#include "Support/VelmoraToolRun.h"
#include "SyncFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// What velmora-tool answers a command line it cannot understand.
constexpr int kUsageExit = 64;

// velmora-tool sync as a user runs it, in the test's home.
class SyncToolTest : public SyncFixture
{
protected:
    // For the test that must hold the QProcess itself to signal it midway; the others go through
    // runVelmoraTool.
    static QString toolPath()
    {
        return qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
    }
    // The id `sync add` printed.
    static QString addedId(const VelmoraToolRun &run)
    {
        // Takes the text before the first space: "<id> queued" gives "<id>". Output without a
        // space comes back whole, so check the exit code of the add first.
        return QString::fromUtf8(run.out).section(u' ', 0, 0);
    }
    // Loads the jobs file into a fresh manager, so the answer is what the tool saved and not a
    // state cached in the test. Null when the list has no such job; the returned pointer keeps the
    // job alive after the reader is gone.
    std::shared_ptr<SyncJob> stored(const QString &id)
    {
        SyncManager::Options o = options();
        // With no slot for a running job, loading a queued one cannot start it and change the very
        // state being read.
        o.maxConcurrent = 0;
        SyncManager reader(o);
        reader.load();
        return reader.job(QUuid::fromString(id));
    }

    QString m_served = home.folder(u"served"_s);
    // Kept in the fixture so the server outlives the tool processes a test starts; declared after
    // m_served, it is destroyed before it.
    std::unique_ptr<WebDavServer> m_server;
};

TEST_F(SyncToolTest, ACopyToTheAccountEndToEnd)
{
    m_server = serveAccount(m_served);
    const QString photos = sourceTree(u"Photos"_s, 3, 2000);
    // Quotes, spaces and $(x) would be altered if any step passed the path through a shell; the
    // listing below expects the name intact.
    ASSERT_TRUE(CloudHome::writeFile(photos + u"/odd 'name' $(x).jpg"_s, "odd"));
    const VelmoraToolRun added = runVelmoraTool(u"sync"_s, { u"add"_s, u"copy"_s, photos, u"dav:Backup/Photos"_s });
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.endsWith(" queued\n")) << added.out.toStdString();
    // The same job again is a duplicate while the first is queued.
    EXPECT_EQ(runVelmoraTool(u"sync"_s, { u"add"_s, u"copy"_s, photos, u"dav:Backup/Photos"_s }).exitCode, 1);

    const VelmoraToolRun run = runVelmoraTool(u"sync"_s, { u"run"_s });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("state running"));
    EXPECT_TRUE(run.out.contains("state completed"));
    // Three files of 2000 bytes and the 3 bytes of "odd" make 6003, shown here as 6 KB and
    // recorded exactly in the event below.
    EXPECT_TRUE(run.out.contains("run: Finished a cloud transfer of 6 KB.")) << run.out.toStdString();

    QStringList listed = home.rclone({ u"lsf"_s, u"-R"_s, u"dav:Backup/Photos"_s }).split(u'\n', Qt::SkipEmptyParts);
    // Sorted so that the comparison does not depend on the order in which rclone lists; a folder
    // such as "sub 0/" then comes just before its own file.
    listed.sort();
    EXPECT_EQ(listed,
        QStringList({ u"odd 'name' $(x).jpg"_s, u"sub 0/"_s, u"sub 0/file 0.bin"_s, u"sub 1/"_s, u"sub 1/file 1.bin"_s,
            u"sub 2/"_s, u"sub 2/file 2.bin"_s }));
    QFile events(home.file(u".velmora/state/transfer-events.ndjson"_s));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const nlohmann::json event = nlohmann::json::parse(events.readLine().toStdString());
    EXPECT_EQ(event["service"], "cloud_sync");
    EXPECT_EQ(event["direction"], "out");
    EXPECT_EQ(event["bytes"], 6003);

    const VelmoraToolRun list = runVelmoraTool(u"sync"_s, { u"list"_s });
    EXPECT_TRUE(list.out.startsWith(addedId(added).toUtf8() + " completed copy ")) << list.out.toStdString();
}

TEST_F(SyncToolTest, TheExitStatusSaysHowTheJobsEnded)
{
    const QString docs = sourceTree(u"Docs"_s, 1, 10);
    ASSERT_TRUE(CloudHome::writeFile(home.file(u"blocker"_s), "a file"));
    // A regular file stands where the destination needs a folder. The add still succeeds, and the
    // error appears only when rclone runs.
    EXPECT_EQ(runVelmoraTool(u"sync"_s, { u"add"_s, u"copy"_s, docs, home.file(u"blocker/x"_s) }).exitCode, 0);
    const VelmoraToolRun failed = runVelmoraTool(u"sync"_s, { u"run"_s });
    EXPECT_EQ(failed.exitCode, 1) << failed.out.toStdString();
    EXPECT_TRUE(failed.out.contains("run: rclone exited with code 1. Last log lines:")) << failed.out.toStdString();

    // Nothing left to do is success.
    EXPECT_EQ(runVelmoraTool(u"sync"_s, { u"run"_s }).exitCode, 0);
    // A refused command line has its own status, distinct from the 1 of a duplicate or a failed
    // job.
    EXPECT_EQ(runVelmoraTool(u"sync"_s, { u"add"_s, u"mirror"_s, docs, u"/x"_s }).exitCode, kUsageExit);
    EXPECT_EQ(runVelmoraTool(u"sync"_s, { u"add"_s, u"copy"_s, docs, u"/x"_s, u"--schedule"_s, u"daily:9"_s }).exitCode,
        kUsageExit);

    // A slow copy outlives its time limit: 3, and the job is queued again.
    const QString big = sourceTree(u"Big"_s, 1, 300000);
    // At 10 KiB a second, 300000 bytes take about 29 seconds, far beyond the two-second limit
    // given to the run.
    const VelmoraToolRun slow = runVelmoraTool(
        u"sync"_s, { u"add"_s, u"copy"_s, big, home.file(u"out"_s), u"--bwlimit"_s, u"10k"_s });
    ASSERT_EQ(slow.exitCode, 0);
    const VelmoraToolRun timedOut = runVelmoraTool(u"sync"_s, { u"run"_s, u"--timeout"_s, u"2"_s });
    EXPECT_EQ(timedOut.exitCode, 3) << timedOut.out.toStdString();
    EXPECT_EQ(stored(addedId(slow))->state(), JobState::Queued);
}

TEST_F(SyncToolTest, ATickCreatesTheDueRunOfAScheduleOnce)
{
    const QString docs = sourceTree(u"Docs"_s, 1, 10);
    const VelmoraToolRun added = runVelmoraTool(u"sync"_s,
        { u"add"_s, u"copy"_s, docs, home.file(u"out"_s), u"--schedule"_s, u"hourly:1"_s });
    ASSERT_EQ(added.exitCode, 0);
    EXPECT_EQ(runVelmoraTool(u"sync"_s, { u"run"_s }).exitCode, 0) << "the template itself runs first";
    // Created more than an hour ago, as a user who set it up yesterday.
    {
        SyncManager::Options o = options();
        o.maxConcurrent = 0;
        SyncManager editor(o);
        editor.load();
        // Moving the creation time back makes a run due without waiting an hour; the save must
        // come before the tick, which reads the file in another process.
        editor.job(QUuid::fromString(addedId(added)))->createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
        editor.save();
    }
    // A day of missed hours yields one run, not one for each hour; the tick right after finds
    // nothing more to create.
    EXPECT_TRUE(runVelmoraTool(u"sync"_s, { u"tick"_s }).out.contains("created 1 scheduled run"));
    EXPECT_TRUE(runVelmoraTool(u"sync"_s, { u"tick"_s }).out.contains("created 0 scheduled run"));
    EXPECT_EQ(runVelmoraTool(u"sync"_s, { u"run"_s }).exitCode, 0);
    EXPECT_TRUE(QFile::exists(home.file(u"out/sub 0/file 0.bin"_s)));
}

TEST_F(SyncToolTest, AKilledOrStoppedRunLeavesItsJobQueuedAndAPausedOnePaused)
{
    const QString big = sourceTree(u"Big"_s, 1, 400000);
    const VelmoraToolRun paused = runVelmoraTool(u"sync"_s, { u"add"_s, u"copy"_s, big, home.file(u"paused"_s) });
    // Rewrites one job's state in the file, between runs of the tool. The id must name a stored
    // job, as the result is used at once.
    const auto edit = [this](const QString &id, JobState state) {
        SyncManager::Options o = options();
        o.maxConcurrent = 0;
        SyncManager editor(o);
        editor.load();
        editor.job(QUuid::fromString(id))->setState(state);
        editor.save();
    };
    edit(addedId(paused), JobState::Paused);

    QString previous;
    // SIGKILL gives the tool no chance to save anything on its way out, while SIGTERM can be
    // handled; both must leave the job queued.
    for (const int signal : { SIGKILL, SIGTERM }) {
        SCOPED_TRACE(signal);
        // Each stop has a copy of its own; the one stopped before is out of the way.
        if (!previous.isEmpty())
            edit(previous, JobState::Canceled);
        // The signal number in the destination makes each job different, so the second add is not
        // taken for a duplicate.
        const VelmoraToolRun slow = runVelmoraTool(u"sync"_s,
            { u"add"_s, u"copy"_s, big, home.file(u"slow%1"_s.arg(signal)), u"--bwlimit"_s, u"10k"_s });
        ASSERT_EQ(slow.exitCode, 0);
        previous = addedId(slow);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(toolPath(), { u"sync"_s, u"run"_s });
        QByteArray out;
        // Waits for the first stats line, so the signal arrives while the copy is under way.
        // Output is accumulated, so a marker split between two reads is still found.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                run.waitForReadyRead(100);
                out += run.readAll();
                return out.contains("\"stats\"");
            },
            60000))
            << out.toStdString();
        HomeProcesses::signalChild(run, signal);
        ASSERT_TRUE(run.waitForFinished(30000));
        // 143 is 128 + 15, returned as a normal exit: the tool handled SIGTERM itself. A killed
        // process has no exit code worth checking.
        if (signal == SIGTERM) {
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.exitCode(), 143);
        }
        EXPECT_EQ(stored(previous)->state(), JobState::Queued);
        EXPECT_EQ(stored(addedId(paused))->state(), JobState::Paused);
    }
}

// A jobs file that is not the manager's own is never read: a FIFO does not block `sync list`,
// a link is not followed, a file past the size bound is not read. The next save moves it
// aside unchanged and writes the list in its place.
TEST_F(SyncToolTest, AJobsFileThatIsNotTheManagersOwnIsNeitherReadNorWrittenThrough)
{
    using Plant = StoreFilePlant;
    const QString docs = sourceTree(u"Docs"_s, 1, 10);
    const QString folder = home.file(u".velmora/sync"_s);
    const QString jobsFile = folder + u"/jobs.json"_s;
    const QString other = home.file(u"other/jobs.json"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(other).path()));
    for (const StoreFilePlantCase &c : kStoreFilePlants) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case moved aside; the count of exactly one such file below
        // depends on it.
        QDir(folder).removeRecursively();
        QFile::remove(other);
        // The planted content is a list the tool wrote itself, so only the kind or size of the
        // file can be the reason for refusing it.
        const VelmoraToolRun theirs = runVelmoraTool(u"sync"_s, { u"add"_s, u"copy"_s, docs, home.file(u"theirs"_s) });
        ASSERT_EQ(theirs.exitCode, 0) << theirs.err.toStdString();
        ASSERT_TRUE(QFile::rename(jobsFile, other));
        QByteArray otherBytes = FileChecks::contentOf(other);
        switch (c.plant) {
        case Plant::Fifo:
            // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
            ASSERT_EQ(::mkfifo(QFile::encodeName(jobsFile).constData(), 0600), 0);
            break;
        case Plant::Link:
            ASSERT_TRUE(QFile::link(other, jobsFile));
            break;
        case Plant::PastTheSizeBound: {
            // Still one readable job: JSON allows the white space.
            otherBytes += QByteArray(SyncManager::kMaxJobsFileBytes, ' ');
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(otherBytes), otherBytes.size());
            file.close();
            ASSERT_TRUE(QFile::rename(other, jobsFile));
            break;
        }
        }
        // The time limit turns a blocked open into a failed check instead of a hung test.
        const VelmoraToolRun list = runVelmoraTool(u"sync"_s, { u"list"_s }, 30000);
        ASSERT_TRUE(list.finished) << "sync list blocked";
        EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
        EXPECT_FALSE(list.out.contains(addedId(theirs).toUtf8())) << list.out.toStdString();
        const VelmoraToolRun mine = runVelmoraTool(u"sync"_s, { u"add"_s, u"copy"_s, docs, home.file(u"mine"_s) }, 30000);
        ASSERT_TRUE(mine.finished) << "sync add blocked";
        ASSERT_EQ(mine.exitCode, 0) << mine.err.toStdString();
        // isFile() follows links, so the link check is needed as well.
        EXPECT_TRUE(QFileInfo(jobsFile).isFile() && !QFileInfo(jobsFile).isSymLink());
        EXPECT_TRUE(stored(addedId(mine)));
        EXPECT_FALSE(stored(addedId(theirs)));
        // Qt lists a FIFO only when QDir::System is asked for.
        const QStringList aside = QDir(folder).entryList({ u"jobs.json.unreadable-*"_s }, QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        const QFileInfo kept(folder + u'/' + aside[0]);
        // The link itself was moved, and the file it points to kept its bytes.
        if (c.plant == Plant::Link) {
            EXPECT_EQ(kept.symLinkTarget(), other);
            EXPECT_EQ(FileChecks::contentOf(other), otherBytes);
        }
        if (c.plant == Plant::PastTheSizeBound)
            EXPECT_EQ(kept.size(), otherBytes.size());
    }
}

} // namespace
