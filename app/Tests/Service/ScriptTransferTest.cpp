// The drive-to-drive transfer job between two real loop drives: backup, transfer
// and commit, unplugging mid-copy, the resume cap, pause, resume and cancel, and
// the job files' rendering.
#include <algorithm>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "Drives/DriveTransferModel.h"
#include "Platform/PlatformTools.h"
#include "Relocation/LocalFolderMover.h"
#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Relative path and SHA-256 of every file and link of a tree, sorted.
QStringList checksums(const QString &root)
{
    QStringList rows;
    // Hidden brings in the marker file, and System brings in links whose target is missing. Links
    // to folders are listed but not entered, so nothing is counted twice.
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The row keeps the leading slash, as in "/Caches/dir0". Filters elsewhere that look for
        // "/.tandrel-managed" or "/Velmora-Backup" rely on it. A folder's row is this path alone.
        QString row = path.mid(root.size());
        // Links are tested first because isFile() answers for the link's target; a link would
        // otherwise be recorded as a copy of the file it points to.
        if (info.isSymLink()) {
            char target[4096];
            // readlink() does not terminate its result, so the returned length bounds the string.
            // A failure (-1) gives an empty target.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            row += u" -> "_s + QString::fromLocal8Bit(target, n > 0 ? int(n) : 0);
        } else if (info.isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            row +=
                u' ' + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        }
        rows << row;
    }
    // Folder entries arrive in file system order, which can differ between two drives; sorted rows
    // make the lists comparable.
    rows.sort();
    return rows;
}

// Runs the script's transfer commands from m_source to m_dest. The copying goes on in a background
// supervisor after transfer-start returns, so the tests follow it through the job file that job(),
// phase() and the two wait helpers read. Tests compare against m_config and m_before, both taken
// in SetUp, to show that the configuration and the old drive were left alone.
class TransferTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_source);
        VELMORA_REQUIRE_DRIVE(m_dest);
        // The faked computer name decides the working folder's name: Lab gives VELM-Lab, the name
        // spelled out in m_working and destWorking().
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        m_script.setEnv(u"VL_XFER_CANCEL_WAIT"_s, u"0.2"_s);
        m_working = m_source.path() + u"/VELM-Lab"_s;
        QDir().mkpath(m_working);
        QFile marker(m_working + u"/.tandrel-managed"_s);
        marker.open(QIODevice::WriteOnly);
        marker.write("marker_version=1\n");
        marker.close();
        // Twelve blobs of 512 KiB make 6291456 bytes, about six seconds of work for slowCopy().
        // Blob i goes to folder i % 3, so blob0 is in dir0 and blob1 in dir1, the paths the tests
        // look for on the destination.
        for (int i = 0; i < 12; ++i) {
            const QString dir = m_working + u"/Caches/dir%1"_s.arg(i % 3);
            QDir().mkpath(dir);
            QFile f(dir + u"/blob%1.bin"_s.arg(i));
            f.open(QIODevice::WriteOnly);
            QByteArray data(512 * 1024, '\0');
            // Byte j of blob i is (31j + 7i) mod 256. The first bytes are 0, 7, 14 up to 77, so
            // each blob has its own checksum and swapped contents would be noticed.
            for (int j = 0; j < data.size(); ++j)
                data[j] = char((j * 31 + i * 7) & 0xff);
            f.write(data);
        }
        // The target is relative to the link's own folder, so the same link text also resolves
        // inside the copy. checksums() compares that text.
        QFile::link(u"Caches/dir0/blob0.bin"_s, m_working + u"/link-to-blob"_s);
        m_config = u"NVMe=\""_s + m_source.path() + u"\"\nWATCH_INTERVAL_SECS=30\n"_s;
        m_script.writeConfig(m_config);
        // Taken last, once the blobs, marker and link exist; anything added to the working folder
        // after this line would count as a change to the source.
        m_before = checksums(m_working);
    }

    // A copy slowed down to about 1 MB/s, so that it can be stopped half-way.
    void slowCopy()
    {
        // exec replaces the shell with rsync under the same pid, so a signal sent to the started
        // process reaches the copy itself. Tests that want the resumed copy at full speed unset
        // RSYNC again.
        m_script.writeExecutable(u"bin/rsync"_s, u"#!/bin/bash\nexec /usr/bin/rsync --bwlimit=1000 \"$@\"\n"_s);
        m_script.setEnv(u"RSYNC"_s, m_home.file(u"bin/rsync"_s));
    }

    // Reads the file afresh on each call. A missing or unparsable file gives a discarded value
    // instead of an exception, so code that polls must check is_object() before using a key.
    nlohmann::json job() const
    {
        return nlohmann::json::parse(
            m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
    }
    // An empty string stands for "no readable job" and matches no phase a test waits for, so
    // polling simply continues.
    std::string phase() const
    {
        const nlohmann::json j = job();
        return j.is_object() && j.contains("phase") ? j["phase"].get<std::string>() : std::string();
    }
    // Bounds, not waits: a loaded machine renders every job update slowly, and the verify
    // of a passing run can take minutes there.
    bool waitForPhase(const std::string &wanted, int ms = 240000) const
    {
        // Another final phase does not end the wait early: a job that went to failed while copied
        // was wanted is reported when the time is up.
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (phase() == wanted)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // A byte count above 0 shows that the copy is really under way and that its progress has
    // reached the job file. Tests wait for this before they unplug, kill or pause, so that they
    // interrupt a copy and not its preparation.
    bool waitForBytes(int ms = 30000) const
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            const nlohmann::json j = job();
            if (j.is_object() && j.value("bytesDone", 0) > 0)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // The final "1" is the user's confirmation; without an accepted value there the script refuses
    // to start. The call returns once the job is launched, not when the copy ends.
    ScriptHarness::Result start(const QString &kind)
    {
        return m_script.run({ u"transfer-start"_s, kind, m_dest.path(), u"1"_s });
    }
    QString conf() const
    {
        return m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s);
    }
    QString destWorking() const
    {
        return m_dest.path() + u"/VELM-Lab"_s;
    }
    // Runs one pass of the service's transfer check in a shell of its own, without loading the
    // service. The word "ticked" in the output shows that the pass returned and did not end the
    // shell.
    QString tick() const
    {
        return m_script.eval(u"load_cfg; _xfer_loop_tick; echo ticked"_s).output;
    }
    // Text that is not a number gives 0, so callers check for a positive pid before they signal
    // it.
    int supervisorPid() const
    {
        return m_script.readFile(m_script.statePath(u"transfer.pid"_s)).trimmed().toInt();
    }
    void TearDown() override
    {
        // Whatever a test left running stops before its drives go.
        for (const char *name : { "transfer.pid", "transfer-rsync.pid" }) {
            const int pid = m_script.readFile(m_script.statePath(QString::fromLatin1(name))).trimmed().toInt();
            // Pid 0 would address the test's own process group, so an empty or unreadable pid file
            // must not get as far as kill().
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
    }

    DriveFixture m_source;
    DriveFixture m_dest;
    QString m_working;
    QString m_config;
    QStringList m_before;
};

// A backup runs from start to done by itself, with no commit step, and releases the transfer lock
// at its end. The drive in use stays the old one, so the configuration must be identical to the
// one SetUp wrote.
TEST_F(TransferTest, BackupEndsDoneAndLeavesTheConfigurationAlone)
{
    const auto check = m_script.run({ u"transfer-check"_s, m_dest.path() });
    const nlohmann::json c = nlohmann::json::parse(check.output.toStdString(), nullptr, false);
    ASSERT_TRUE(c.is_object()) << check.output.toStdString();
    EXPECT_EQ(c["verdict"], "ok");
    EXPECT_EQ(c["destHasVelm"], false);
    // The source holds 12 x 524288 = 6291456 bytes in blobs alone, so the measured size must
    // exceed this bound.
    EXPECT_GT(c["sourceBytes"].get<long long>(), 6'000'000);

    const auto r = start(u"backup"_s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, u"Transfer started.\n"_s);
    ASSERT_TRUE(waitForPhase("done")) << job().dump();
    const nlohmann::json j = job();
    EXPECT_EQ(j["kind"], "backup");
    EXPECT_EQ(j["lastError"], "");
    EXPECT_EQ(j["consent"], true);
    EXPECT_EQ(conf(), m_config);
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"transfer.lock"_s)));
    EXPECT_EQ(checksums(m_working), m_before);
    QStringList copy = checksums(destWorking());
    // The marker's row is taken out of both lists because its content, and so its checksum,
    // differs between the drives. If no row matches, value(0) is an empty string and nothing is
    // removed.
    copy.removeAll(copy.filter(u"/.tandrel-managed"_s).value(0));
    QStringList original = m_before;
    original.removeAll(original.filter(u"/.tandrel-managed"_s).value(0));
    EXPECT_EQ(copy, original);
    // Each drive carries its own marker.
    EXPECT_TRUE(m_script.readFile(destWorking() + u"/.tandrel-managed"_s).contains(u"created_by=transfer"_s));
    // A finished backup has nothing to cancel.
    EXPECT_EQ(m_script.run({ u"transfer-cancel"_s }).output, u"No transfer to cancel.\n"_s);
    // The refused cancel must not have deleted the finished copy.
    EXPECT_TRUE(QFileInfo::exists(destWorking() + u"/Caches/dir0/blob0.bin"_s));
}

// Unlike a backup, a transfer stops at copied and keeps its lock until the user commits. The
// commit then switches the drive setting, leaves the other settings as they were, releases the
// lock and does not touch the old drive's files.
TEST_F(TransferTest, UserMovesToANewDriveAndCommits)
{
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_TRUE(waitForPhase("copied")) << job().dump();
    EXPECT_GE(job()["percent"].get<int>(), 90);
    EXPECT_GT(job()["bytesDone"].get<long long>(), 0);
    EXPECT_EQ(conf(), m_config) << "the configuration changes only at the commit";
    EXPECT_TRUE(QFileInfo::exists(m_script.statePath(u"transfer.lock"_s)));

    const auto commit = m_script.run({ u"transfer-commit"_s });
    EXPECT_EQ(commit.status, 0) << commit.output.toStdString();
    EXPECT_TRUE(commit.output.endsWith(u"Transfer complete. Now using "_s + m_dest.path() + u".\n"_s))
        << commit.output.toStdString();
    EXPECT_EQ(phase(), "done");
    EXPECT_TRUE(conf().contains(u"NVMe=\""_s + m_dest.path() + u"\"\n"_s));
    EXPECT_TRUE(conf().contains(u"WATCH_INTERVAL_SECS=30\n"_s));
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"transfer.lock"_s)));
    const auto status = m_script.run({ u"status"_s });
    EXPECT_TRUE(status.output.contains(u"mounted at "_s + m_dest.path())) << status.output.toStdString();
    EXPECT_EQ(checksums(m_working), m_before);
    // Committed: the commit is not repeated, nor cancelled.
    EXPECT_EQ(m_script.run({ u"transfer-commit"_s }).status, 1);
    EXPECT_EQ(m_script.run({ u"transfer-cancel"_s }).output, u"No transfer to cancel.\n"_s);
    // The refused cancel after the commit must leave the files of the drive that is now in use.
    EXPECT_TRUE(QFileInfo::exists(destWorking() + u"/Caches/dir1/blob1.bin"_s));
}

// Only a finished job is cleared, and then nothing of it is left to show: the next job
// starts from nothing.
TEST_F(TransferTest, OnlyAFinishedJobIsClearedAndThenTheStatusIsIdle)
{
    // A job in copied still waits for its commit, so dismissing it is refused and the phase stays.
    // After the commit the same command succeeds once; a second call finds nothing to clear.
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_TRUE(waitForPhase("copied")) << job().dump();
    EXPECT_EQ(m_script.run({ u"transfer-dismiss"_s }).output, u"No finished transfer to clear.\n"_s);
    EXPECT_EQ(phase(), "copied");
    ASSERT_EQ(m_script.run({ u"transfer-commit"_s }).status, 0);
    ASSERT_EQ(phase(), "done");

    const auto cleared = m_script.run({ u"transfer-dismiss"_s });
    EXPECT_EQ(cleared.status, 0);
    EXPECT_EQ(cleared.output, u"Transfer cleared.\n"_s);
    EXPECT_EQ(m_script.run({ u"transfer-status"_s }).output, u"{\"phase\":\"idle\"}\n"_s);
    // The job is kept as two files, the .kv lines and the JSON rendered from them. Both have to
    // go, or an old job could show up again.
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"transfer-job.json"_s)));
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"transfer-job.kv"_s)));
    EXPECT_EQ(m_script.run({ u"transfer-dismiss"_s }).output, u"No finished transfer to clear.\n"_s);
    // The copy it made stays where it is.
    EXPECT_TRUE(QFileInfo::exists(destWorking() + u"/Caches/dir1/blob1.bin"_s));
}

// The folder mover reads the job file the script writes: while a transfer runs or waits to be
// committed, an auto-sync move leaves no trace and a user's move fails with the hold text.
TEST_F(TransferTest, ARunningTransferHoldsFolderMoves)
{
    // Without the slowdown the copy could reach copied before the first round has tried its moves
    // in the copying phase.
    slowCopy();
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    const QString folder = m_home.file(u"Music"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString parent = m_source.path() + u"/VELM-Lab/Home"_s;
    const QString held = u"A drive transfer is in progress. This move was held — try again once it finishes."_s;
    DriveTransferModel::holdFolderMovesWhileLive();
    for (const std::string &wanted : { "copying", "copied" }) {
        SCOPED_TRACE(wanted);
        ASSERT_TRUE(waitForPhase(wanted)) << job().dump();
        LocalFolderMover mover;
        // The two triggers are refused differently: an auto-sync move gets no job at all, while a
        // user's move gets a job that has already failed and carries the text to show.
        EXPECT_EQ(
            mover.enqueue(folder, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::AutoSync), std::nullopt);
        const std::optional<QUuid> id =
            mover.enqueue(folder, parent, MoveConflictPolicy::Merge, true, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        EXPECT_EQ(mover.job(*id)->manifest.phase, MovePhase::Failed);
        EXPECT_EQ(mover.job(*id)->manifest.lastError, held);
        mover.forgetJob(*id);
    }
    // Neither attempt may have begun the move: the folder is still in the home and nothing named
    // Music is on the drive.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo::exists(parent + u"/Music"_s));
}

TEST_F(TransferTest, CommitOutsideCopiedIsRefusedAndChangesNothing)
{
    auto r = m_script.run({ u"transfer-commit"_s });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, u"Transfer is not ready to finalise.\n"_s);
    // Refusing a commit when there is no job must not create one, so the status is still idle.
    EXPECT_EQ(m_script.run({ u"transfer-status"_s }).output, u"{\"phase\":\"idle\"}\n"_s);
    EXPECT_EQ(conf(), m_config);
}

TEST_F(TransferTest, RefusedCommitReturnsToCopied)
{
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_TRUE(waitForPhase("copied")) << job().dump();
    // The destination vanished between the copy and the commit.
    m_script.eval(u"_kv_set destRoot /nonexistent/drive"_s);
    const auto r = m_script.run({ u"transfer-commit"_s });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.contains(u"target path does not exist"_s)) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(u"Transfer complete"_s));
    // Falling back to copied keeps the verified copy usable: the user can commit again once the
    // cause is gone, as the end of this test does.
    EXPECT_EQ(phase(), "copied");
    EXPECT_EQ(conf(), m_config);
    // An interrupted commit left in switching is finished by the next commit.
    m_script.eval(u"_kv_set destRoot '"_s + m_dest.path() + u"' phase switching"_s);
    EXPECT_EQ(m_script.run({ u"transfer-commit"_s }).status, 0);
    EXPECT_EQ(phase(), "done");
}

// Losing the drive is a waiting state, not a failure. Ticks while it is away change nothing, and
// the first tick after it returns starts the copy again and counts one resume.
TEST_F(TransferTest, UnpluggedDestinationWaitsAndTheNextTickResumes)
{
    slowCopy();
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_TRUE(waitForBytes()) << job().dump();
    ASSERT_TRUE(m_dest.unplug());
    ASSERT_TRUE(waitForPhase("waitingForDrive")) << job().dump();
    EXPECT_EQ(job()["lastError"], "Waiting for the drive to reconnect.");
    // Still unplugged: the tick keeps waiting.
    tick();
    EXPECT_EQ(phase(), "waitingForDrive");
    // Waiting does not use up an attempt. This matters because the number of resumes is capped,
    // and a drive can stay away for many ticks.
    EXPECT_EQ(job()["resumeCount"], 0);

    ASSERT_TRUE(m_dest.replug());
    // The resumed copy runs with the normal rsync, so the wait for copied is not stretched by the
    // speed limit.
    m_script.unsetEnv(u"RSYNC"_s);
    EXPECT_EQ(tick(), u"ticked\n"_s);
    EXPECT_EQ(job()["resumeCount"], 1);
    ASSERT_TRUE(waitForPhase("copied")) << job().dump();
    EXPECT_TRUE(
        m_script.readFile(m_script.velmoraDir() + u"/velmora.log"_s).contains(u"Resuming transfer (attempt 1)."_s));
    EXPECT_EQ(checksums(m_working), m_before);
}

TEST_F(TransferTest, KilledSupervisorIsResumedByTheLoop)
{
    slowCopy();
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_TRUE(waitForBytes()) << job().dump();
    const int pid = supervisorPid();
    ASSERT_GT(pid, 0);
    // Read before the kills, while the supervisor that wrote it is still running. rsync is a
    // process of its own and would go on copying after the supervisor's death.
    const int rsyncPid = m_script.readFile(m_script.statePath(u"transfer-rsync.pid"_s)).trimmed().toInt();
    ::kill(pid, SIGKILL);
    if (rsyncPid > 0)
        ::kill(rsyncPid, SIGKILL);
    QDeadlineTimer deadline(10000);
    // Signal 0 delivers nothing and only tests whether the pid exists. The tick must not run while
    // the old supervisor is still there, or it would have no dead supervisor to replace.
    while (::kill(pid, 0) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    // SIGKILL leaves no chance to update the job, so it still claims to be copying. The tick has
    // to notice the death from the missing process, not from the phase.
    EXPECT_EQ(phase(), "copying");
    m_script.unsetEnv(u"RSYNC"_s);
    tick();
    EXPECT_EQ(job()["resumeCount"], 1);
    EXPECT_NE(supervisorPid(), pid);
    ASSERT_TRUE(waitForPhase("copied")) << job().dump();
    // A healthy copy is left alone by the tick.
}

// The service's loop resumes a copy whose supervisor died; unloading the service
// then stops the loop but not the copy.
TEST_F(TransferTest, SupervisorStartedByTheServiceOutlivesItsUnload)
{
    slowCopy();
    // One second between loop passes instead of 30, so the resume comes soon after loading.
    // replace() edits m_config itself, so from here on it holds the changed text.
    m_script.writeConfig(m_config.replace(u"WATCH_INTERVAL_SECS=30"_s, u"WATCH_INTERVAL_SECS=1"_s));
    m_script.fakeTool(u"PGREP"_s, u"exit 0"_s);
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_TRUE(waitForBytes()) << job().dump();
    const int first = supervisorPid();
    const int rsyncPid = m_script.readFile(m_script.statePath(u"transfer-rsync.pid"_s)).trimmed().toInt();
    ::kill(first, SIGKILL);
    if (rsyncPid > 0)
        ::kill(rsyncPid, SIGKILL);

    const QString plist = m_script.writeServicePlist();
    const LoadedService service(plist);
    ASSERT_TRUE(service.isRunning());
    QDeadlineTimer deadline(30000);
    // The count goes up first, the new supervisor's pid follows.
    while ((job().value("resumeCount", 0) < 1 || supervisorPid() == first || supervisorPid() <= 0)
        && !deadline.hasExpired())
        QThread::msleep(50);
    // Read once after the wait and used for each check below, so that they concern the same
    // process even if the pid file changes.
    const int resumed = supervisorPid();
    EXPECT_EQ(job()["resumeCount"], 1);
    ASSERT_GT(resumed, 0);
    EXPECT_NE(resumed, first);
    EXPECT_EQ(runLaunchctl({ u"unload"_s, plist }), 0);
    EXPECT_EQ(::kill(resumed, 0), 0) << "the supervisor survives the service's unload";
    EXPECT_TRUE(waitForPhase("copied")) << job().dump();
    // The loop's daily self-backup is the only thing written to the old drive.
    QStringList now = checksums(m_working);
    // Rows are paths from the working folder's root, so the prefix matches the backup's folder and
    // everything below it. What remains must equal the state before the transfer.
    now.erase(
        std::remove_if(now.begin(), now.end(), [](const QString &row) { return row.startsWith(u"/Velmora-Backup"_s); }),
        now.end());
    EXPECT_EQ(now, m_before);
}

// With the counter set to 20 and the destination present, the next tick would normally resume. It
// fails the job instead and releases the lock, so a copy that keeps breaking off does not restart
// for ever.
TEST_F(TransferTest, TheTwentyFirstResumeDoesNotHappen)
{
    slowCopy();
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_EQ(m_script.run({ u"transfer-pause"_s }).output, u"Transfer paused.\n"_s);
    // A paused job is never resumed by the loop.
    tick();
    EXPECT_EQ(phase(), "paused");
    m_script.eval(u"_kv_set phase waitingForDrive resumeCount 20"_s);
    tick();
    EXPECT_EQ(phase(), "failed");
    EXPECT_EQ(job()["lastError"], "The transfer kept failing and was stopped. Your current drive is unchanged.");
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"transfer.lock"_s)));
    // A failed job's stale lock never blocks a new start.
    QDir().mkdir(m_script.statePath(u"transfer.lock"_s));
    // Clears what the failed copy left, so that the new start meets a destination without a
    // working folder.
    QDir(destWorking()).removeRecursively();
    m_script.unsetEnv(u"RSYNC"_s);
    EXPECT_EQ(start(u"backup"_s).status, 0);
    EXPECT_TRUE(waitForPhase("done")) << job().dump();
}

// Follows one job through pause, resume and cancel. A paused job still owns the transfer, so
// another start is refused and does not alter it; the cancel is what ends that ownership.
TEST_F(TransferTest, PauseResumeAndCancelKeepTheMutex)
{
    slowCopy();
    EXPECT_EQ(m_script.run({ u"transfer-pause"_s }).output, u"No transfer is running.\n"_s);
    EXPECT_EQ(m_script.run({ u"transfer-resume"_s }).output, u"No paused transfer to resume.\n"_s);
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_TRUE(waitForBytes()) << job().dump();
    // The pid has to be read now: the pause removes the pid file, and the test still needs the
    // number to see the process end.
    const int pid = supervisorPid();
    EXPECT_EQ(m_script.run({ u"transfer-pause"_s }).output, u"Transfer paused.\n"_s);
    EXPECT_EQ(phase(), "paused");
    EXPECT_EQ(job()["lastError"], "Paused.");
    QDeadlineTimer deadline(10000);
    while (::kill(pid, 0) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_NE(::kill(pid, 0), 0) << "the supervisor stops on pause";
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"transfer.pid"_s)));

    const auto again = start(u"backup"_s);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.output, u"A transfer is already in progress.\n"_s);
    EXPECT_EQ(phase(), "paused");

    EXPECT_EQ(m_script.run({ u"transfer-resume"_s }).output, u"Transfer resumed.\n"_s);
    EXPECT_EQ(phase(), "copying");
    // A resume asked for by the user raises the same counter as one made by the loop.
    EXPECT_EQ(job()["resumeCount"], 1);

    EXPECT_EQ(m_script.run({ u"transfer-cancel"_s }).output, u"Transfer cancelled.\n"_s);
    EXPECT_EQ(phase(), "failed");
    EXPECT_EQ(job()["lastError"], "Transfer cancelled. Your current drive is unchanged.");
    // The copy was unfinished when it was cancelled, so its folder is removed from the
    // destination. A copy that had reached copied is kept, as the next test shows.
    EXPECT_FALSE(QFileInfo::exists(destWorking()));
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"transfer.lock"_s)));
    EXPECT_EQ(checksums(m_working), m_before);
}

// Once the copy is verified, cancelling gives up the switch but not the files. The job ends as
// failed with the same text as a cancel during the copy, so the phase alone does not tell whether
// a copy remains.
TEST_F(TransferTest, CancelAfterTheVerifiedCopyKeepsTheDestination)
{
    ASSERT_EQ(start(u"transfer"_s).status, 0);
    ASSERT_TRUE(waitForPhase("copied")) << job().dump();
    const QStringList copy = checksums(destWorking());
    EXPECT_EQ(m_script.run({ u"transfer-cancel"_s }).output, u"Transfer cancelled.\n"_s);
    EXPECT_EQ(phase(), "failed");
    EXPECT_EQ(job()["lastError"], "Transfer cancelled. Your current drive is unchanged.");
    EXPECT_EQ(checksums(destWorking()), copy);
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"transfer.lock"_s)));
    // The log names the folder that was kept, so the user can find it later.
    EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.log"_s).contains(destWorking()));
    // Cancelling the failed job again still keeps it.
    EXPECT_EQ(m_script.run({ u"transfer-cancel"_s }).output, u"Transfer cancelled.\n"_s);
    EXPECT_EQ(checksums(destWorking()), copy);
    EXPECT_EQ(conf(), m_config);
}

// One row per entry with path, modification time and content hash. The time reveals a file
// rewritten with the same bytes, which the hash alone would miss. A folder cannot be read as a
// file, so its row has the hash of no data and relies on its time.
QStringList stateListing(const QString &dir)
{
    QStringList rows;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        rows << path + u' ' + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()) + u' '
                + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
    }
    rows.sort();
    return rows;
}

TEST_F(TransferTest, RefusedStartsChangeNothingInState)
{
    // The folder has to exist before the first listing; otherwise its creation by the script could
    // not be told from a change made by a refused start.
    QDir().mkpath(m_script.statePath(QString()));
    const QStringList before = stateListing(m_script.statePath(QString()));
    struct Refusal {
        QStringList args;
        QString output;
    };
    // The first three rows lack a valid confirmation: "0", "y" and none. The later rows confirm
    // with "1", "yes" or "true" and so get as far as the destination check, which refuses a
    // relative path, one with a line feed, an empty one and the current drive.
    const Refusal refusals[] = {
        { { u"transfer"_s, m_dest.path(), u"0"_s }, u"Start was not confirmed.\n"_s },
        { { u"transfer"_s, m_dest.path(), u"y"_s }, u"Start was not confirmed.\n"_s },
        { { u"transfer"_s, m_dest.path() }, u"Start was not confirmed.\n"_s },
        { { u"transfer"_s, u"relative/dest"_s, u"1"_s }, u"The destination drive isn't available.\n"_s },
        { { u"transfer"_s, m_dest.path() + u"/nope\nx"_s, u"1"_s }, u"The destination drive isn't available.\n"_s },
        { { u"transfer"_s, QString(), u"yes"_s }, u"The destination drive isn't available.\n"_s },
        // The current drive itself already holds this Mac's working folder.
        { { u"transfer"_s, m_source.path(), u"true"_s }, u"The destination can't be used right now.\n"_s },
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.args.join(u' ').toStdString());
        const auto r = m_script.run(QStringList { u"transfer-start"_s } + refusal.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, refusal.output);
        // Compared after each refusal and not once at the end, so the trace names the arguments
        // that left something behind.
        EXPECT_EQ(stateListing(m_script.statePath(QString())), before);
    }
    const auto check = m_script.run({ u"transfer-check"_s, u"relative"_s });
    // A refused check still prints a JSON object: the status tells a caller that it failed, the
    // reasons tell the user why.
    EXPECT_EQ(check.status, 1);
    const nlohmann::json c = nlohmann::json::parse(check.output.toStdString(), nullptr, false);
    ASSERT_TRUE(c.is_object());
    EXPECT_EQ(c["reasons"][0], "The destination drive isn't available.");
    const auto own = nlohmann::json::parse(
        m_script.run({ u"transfer-check"_s, m_source.path() }).output.toStdString(), nullptr, false);
    EXPECT_EQ(own["verdict"], "block");
    EXPECT_EQ(own["destHasVelm"], true);
}

// A piece of rsync output and the job values expected after folding it. A negative `bytes` marks a
// stream without a progress line, for which the remaining expected values are not compared.
struct FoldCase {
    const char *name;
    const char *stream;
    long long bytes;
    int percent;
    const char *rate;
    int eta;
    const char *file;
    friend void PrintTo(const FoldCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Thousands separators are dropped, so 1,234,567 becomes 1234567, and the time left becomes
// seconds: 1:02:03 is 3600 + 120 + 3 = 3723. The first stream ends its progress with a carriage
// return, so the fold must split lines there too to find Caches/b.bin. Names may contain spaces,
// and rsync's closing summary must not be taken for a name.
const FoldCase kFoldCases[] = {
    { "progress_then_file",
        "Caches/a.bin\n      1,234,567  42%   45.67MB/s    0:00:03\rCaches/b.bin\n",
        1234567,
        42,
        "45.67MB/s",
        3,
        "Caches/b.bin" },
    { "hours_eta",
        "     10,000,000   7%    1.02kB/s    1:02:03 (xfr#1, to-chk=5/9)\n",
        10000000,
        7,
        "1.02kB/s",
        3723,
        "" },
    { "summary_lines_skipped",
        "x/y z.txt\n  2,000 100%  1.00MB/s  0:00:00 (xfr#2, to-chk=0/3)\n\nsent 2,100 bytes  received 50 bytes  "
        "4,300.00 bytes/sec\ntotal size is 2,000  speedup is 0.93\n",
        2000,
        100,
        "1.00MB/s",
        0,
        "x/y z.txt" },
    { "no_progress_line_keeps_job", "building file list\nCaches/a.bin\n", -1, 0, "", 0, "" },
};

class TransferFoldTest : public ScriptCaseTest<FoldCase>
{
};

TEST_P(TransferFoldTest, FoldsTheLastProgressLine)
{
    const FoldCase &c = GetParam();
    m_script.writeConfig(u"NVMe=/nonexistent\n"_s);
    QDir().mkpath(m_script.statePath(QString()));
    QFile progress(m_script.statePath(u"transfer-progress.log"_s));
    progress.open(QIODevice::WriteOnly);
    progress.write(c.stream);
    progress.close();
    // The seeded 5 and "keep" occur in no stream, so afterwards it is clear whether the fold
    // replaced them or left them.
    m_script.eval(u"_kv_set phase copying bytesDone 5 currentFile keep"_s);
    m_script.eval(u"_xfer_fold"_s);
    const nlohmann::json j = nlohmann::json::parse(
        m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["phase"], "copying");
    // The last case does contain a file name, yet without a progress line the job keeps its old
    // name and byte count.
    if (c.bytes < 0) {
        EXPECT_EQ(j["bytesDone"], 5);
        EXPECT_EQ(j["currentFile"], "keep");
        return;
    }
    EXPECT_EQ(j["bytesDone"], c.bytes);
    EXPECT_EQ(j["percent"], c.percent);
    EXPECT_EQ(j["rate"], c.rate);
    EXPECT_EQ(j["etaSeconds"], c.eta);
    EXPECT_EQ(j["currentFile"], c.file);
}

INSTANTIATE_TEST_SUITE_P(Streams, TransferFoldTest, ::testing::ValuesIn(kFoldCases), CaseName());

// The .kv file is the source and the JSON is rendered from it, so damaged lines must not spread
// into what readers parse. Absent keys get defaults, here kind "transfer" and consent false.
TEST_F(ScriptTest, JobFileWithJunkStillRendersValidJson)
{
    m_script.writeConfig(u"NVMe=/nonexistent\n"_s);
    QDir().mkpath(m_script.statePath(QString()));
    QFile kv(m_script.statePath(u"transfer-job.kv"_s));
    kv.open(QIODevice::WriteOnly);
    // Traced through the rendering: 12abc and -3 are not plain whole numbers and become 0, 007
    // becomes 7, and the \x01 in the name is dropped while its quotes and backslash are escaped.
    kv.write("junk line without equals\nphase=copying\nbytesDone=12abc\npercent=-3\nunknownKey=1\n"
             "currentFile=a \"quoted\" \\ name\x01\nresumeCount=007\n");
    kv.close();
    // Setting a single key is enough to have the whole JSON file written again from the lines
    // above.
    m_script.eval(u"_kv_set rate 1MB/s"_s);
    const nlohmann::json j = nlohmann::json::parse(
        m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
    ASSERT_TRUE(j.is_object()) << m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString();
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["kind"], "transfer");
    EXPECT_EQ(j["phase"], "copying");
    EXPECT_EQ(j["bytesDone"], 0);
    EXPECT_EQ(j["percent"], 0);
    EXPECT_EQ(j["resumeCount"], 7);
    EXPECT_EQ(j["currentFile"], "a \"quoted\" \\ name");
    EXPECT_EQ(j["rate"], "1MB/s");
    EXPECT_EQ(j["consent"], false);
    EXPECT_FALSE(j.contains("rsyncBin"));
    EXPECT_FALSE(j.contains("unknownKey"));
    // Updated keys go to the end, each once; other lines keep their order.
    const QString text = m_script.readFile(m_script.statePath(u"transfer-job.kv"_s));
    // The junk line is carried along in the .kv file, although nothing of it appears in the JSON.
    EXPECT_TRUE(text.startsWith(u"junk line without equals\nphase=copying\n"_s));
    EXPECT_TRUE(text.endsWith(u"rate=1MB/s\n"_s));
    EXPECT_EQ(text.count(u"rate="_s), 1);
}

} // namespace
