/*
 * Drives the transfer queue end to end: which jobs it takes, when they wait, start, pause or end,
 * and what it leaves in the jobs file. Rules of the queue alone are tested with a manager that has
 * no slots, so states set by hand stay put; the slot, account and drive tests start real rclone
 * processes and wait on the event loop for their ends. The drive is known from a status file that
 * the tests write, and due times come from the fixture's clock. New jobs go to the front of the
 * list, which many index checks rely on.
 */
#include "Transfers/SyncManager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformTools.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "SyncFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using JobList = SyncManager::JobList;

// Adds to the common fixture a manager that holds its jobs, and direct access to the two files the
// manager reads or writes.
class SyncQueueTest : public SyncFixture
{
protected:
    // A manager that starts nothing: every job it takes stays where the queue leaves it.
    SyncManager &openHolding()
    {
        SyncManager::Options o = options();
        o.maxConcurrent = 0;
        // The new manager is built before the old one is destroyed, and any reference from an
        // earlier call is invalid afterwards. Tests that loop over rows therefore fetch it anew in
        // each row.
        manager = std::make_unique<SyncManager>(o);
        return *manager;
    }
    void writeStatus(const QByteArray &json)
    {
        ASSERT_TRUE(CloudHome::writeFile(home.file(u".velmora/state/status.json"_s), json));
    }
    QByteArray jobsFile() const
    {
        // A missing file reads as an empty array, so the text checks on it fail normally without a
        // separate test for existence.
        QFile file(home.file(u".velmora/sync/jobs.json"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(SyncQueueTest, TheDuplicateRuleDropsOnlyAnInFlightTwin)
{
    struct Row {
        const char *name;
        JobState twin;
        bool added;
    };
    // Paused, waiting and queued twins count as in flight and block the new job; a finished one,
    // however it ended, does not.
    const Row rows[] = {
        { "paused twin", JobState::Paused, false },
        { "waiting twin", JobState::WaitingForDrive, false },
        { "queued twin", JobState::Queued, false },
        { "completed twin", JobState::Completed, true },
        { "failed twin", JobState::Failed, true },
        { "canceled twin", JobState::Canceled, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SyncManager &m = openHolding();
        auto twin = job(JobMode::Copy, u"/src"_s, u"dav:dst"_s);
        twin->setState(row.twin);
        // The list is set directly, which puts a twin in place in a state that adding it through
        // `enqueue` would not give.
        m.setJobs({ twin });
        m.enqueue(job(JobMode::Copy, u"/src"_s, u"dav:dst"_s));
        // With a completed twin the list grows to 2, with a paused one it stays at 1. The two jobs
        // added below are new in either case, which gives 4 and 3.
        EXPECT_EQ(m.jobs().size(), row.added ? 2 : 1);
        // Another mode, or a destination that differs in letter case, is no twin.
        m.enqueue(job(JobMode::Move, u"/src"_s, u"dav:dst"_s));
        m.enqueue(job(JobMode::Copy, u"/src"_s, u"dav:Dst"_s));
        EXPECT_EQ(m.jobs().size(), row.added ? 4 : 3);
    }
}

TEST_F(SyncQueueTest, WhichJobsNeedTheDrive)
{
    const QString drive = home.folder(u"Drive"_s);
    // The pieces join to `{"nvme_path":"<drive>"}`; the path goes in unescaped, so it must hold no
    // quote or backslash.
    writeStatus(R"({"nvme_path":")" + drive.toUtf8() + R"("})");
    struct Row {
        const char *name;
        QString source;
        QString destination;
        bool needs;
    };
    // A plain prefix test would fail here: `Drive2/x` begins with the drive's path but lies beside
    // it, so the match has to end at a path boundary. A location is remote when a colon comes
    // before its first slash, hence `dav:` followed by the drive path is remote, while `Drive/a:b`
    // below the drive is local.
    const Row rows[] = {
        { "the drive path itself", u"/a"_s, drive, true },
        { "the drive path with a slash", u"/a"_s, drive + u"/"_s, true },
        { "below the drive", drive + u"/VELM-x/Photos"_s, u"dav:x"_s, true },
        { "a sibling whose name begins with the drive's", u"/a"_s, drive + u"2/x"_s, false },
        { "a remote location", u"Drive:x"_s, u"dav:y"_s, false },
        { "a colon after the first slash is local", u"/a"_s, drive + u"/a:b"_s, true },
        { "a remote form naming the drive path", u"dav:"_s + drive, u"/b"_s, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SyncManager::needsDrive(*job(JobMode::Copy, row.source, row.destination)), row.needs);
    }
    // A trailing slash on the reported path changes nothing.
    writeStatus(R"({"nvme_path":")" + drive.toUtf8() + R"(/"})");
    EXPECT_TRUE(SyncManager::needsDrive(*job(JobMode::Copy, u"/a"_s, drive + u"/x"_s)));
    // Checked again with the slash in place, since cutting it off must not bring back the match
    // with the sibling `Drive2`.
    EXPECT_FALSE(SyncManager::needsDrive(*job(JobMode::Copy, u"/a"_s, drive + u"2"_s)));

    // Without a usable status file nothing needs the drive.
    for (const QByteArray &status : { QByteArray("[1]"), QByteArray(R"({"nvme_path":""})"),
             QByteArray(R"({"nvme_path":5})"), QByteArray("not json") }) {
        writeStatus(status);
        EXPECT_FALSE(SyncManager::needsDrive(*job(JobMode::Copy, u"/a"_s, drive + u"/x"_s))) << status.constData();
    }
    QFile::remove(home.file(u".velmora/state/status.json"_s));
    // With the file gone there is no status at all, as opposed to one without a usable path.
    EXPECT_FALSE(SyncManager::readDriveStatus());
}

TEST_F(SyncQueueTest, AJobForAnAbsentDriveWaitsEvenWhenItsMountFolderExists)
{
    // The folder is there, but nothing is mounted on it.
    const QString drive = home.folder(u"Drive"_s);
    writeStatus(R"({"nvme_path":")" + drive.toUtf8() + R"("})");
    // Standard options without the background services: the queue is free to start jobs, so only
    // the absent drive can be what holds this one back.
    SyncManager &m = open();
    auto waiting = job(JobMode::Copy, u"dav:x"_s, drive + u"/Photos"_s);
    m.enqueue(waiting);
    EXPECT_EQ(waiting->state(), JobState::WaitingForDrive);
    EXPECT_TRUE(m.hasWaitingJobs());
    EXPECT_TRUE(jobsFile().contains("\"waiting_for_drive\""));
    // Looking again must come to the same answer; taking the mere folder for the drive would start
    // the copy onto the system's own disk.
    m.recheckDrive();
    EXPECT_EQ(waiting->state(), JobState::WaitingForDrive);

    auto other = job(JobMode::Copy, u"dav:y"_s, drive + u"/Other"_s);
    m.enqueue(other);
    // A waiting job has no process to end, so it is canceled at once and already has its end time
    // on the next line.
    m.cancel(*other);
    EXPECT_EQ(other->state(), JobState::Canceled);
    EXPECT_TRUE(other->completedAt);
    // Touches only jobs that are still waiting. The one canceled by hand before keeps its empty
    // message, while the abandoned one is given the reason.
    m.abandonWaitingJobs();
    EXPECT_EQ(waiting->state(), JobState::Canceled);
    EXPECT_EQ(waiting->errorMessage, std::optional(u"Cancelled while waiting for external drive."_s));
    EXPECT_FALSE(other->errorMessage);
    EXPECT_TRUE(m.hasFinishedJobs());
    // Both jobs are canceled by now and canceled counts as finished, so the list ends up empty.
    m.clearFinished();
    EXPECT_TRUE(m.jobs().isEmpty());
}

TEST_F(SyncQueueTest, TheJobsFileIsPrivateSortedAndReadElementByElement)
{
    {
        SyncManager &m = openHolding();
        auto a = job(JobMode::Copy, u"/a"_s, u"dav:a"_s);
        auto b = job(JobMode::Move, u"/b"_s, u"dav:b"_s);
        m.enqueue(a);
        m.enqueue(b);
        // The states are set by hand with no process behind them, leaving a file like the one of a
        // program that stopped in the middle of a transfer.
        b->setState(JobState::Running);
        a->setState(JobState::Paused);
        m.save();
    }
    const QString path = home.file(u".velmora/sync/jobs.json"_s);
    EXPECT_EQ(QFileInfo(path).permissions() & 0077, 0);
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    const QByteArray text = jobsFile();
    // A job lists `createdAt` before `checkers` when it writes itself, so finding them the other
    // way round shows that the file sorts its keys.
    EXPECT_LT(text.indexOf("\"checkers\""), text.indexOf("\"createdAt\"")) << "keys sorted";
    // Two spaces of indent for each level, and `bisyncResync` as the first key. That holds because
    // these jobs have no `bandwidthLimit`, which would sort before it.
    EXPECT_TRUE(text.contains("\n  {\n    \"bisyncResync\""));
    EXPECT_FALSE(text.contains("null"));

    // The running job comes back queued, the paused one paused; neither starts by itself.
    SyncManager &again = open();
    again.load();
    ASSERT_EQ(again.jobs().size(), 2);
    // The job added last stands first, and the file keeps that order.
    EXPECT_EQ(again.jobs()[0]->source, u"/b"_s);
    EXPECT_EQ(again.jobs()[0]->state(), JobState::Queued);
    EXPECT_EQ(again.jobs()[1]->state(), JobState::Paused);
    EXPECT_EQ(rcloneChildren(), 0);
}

// A save that would write what the file holds leaves the file alone; a change replaces it.
TEST_F(SyncQueueTest, ASaveThatChangesNothingLeavesTheJobsFileAlone)
{
    SyncManager &m = openHolding();
    auto a = job(JobMode::Copy, u"/a"_s, u"dav:a"_s);
    m.enqueue(a);
    const QString path = home.file(u".velmora/sync/jobs.json"_s);
    // Gives the file's inode number, or 0 when there is no file. A save puts a new file in place
    // of the old one, so an unchanged number shows that nothing was written, which equal content
    // alone could not.
    const auto inode = [&path] {
        struct stat info {
        };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    const QByteArray text = jobsFile();
    m.save();
    // A schedule check with no template in the list has nothing to record and must leave the file
    // alone too.
    m.checkSchedules();
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(jobsFile(), text);

    a->setState(JobState::Paused);
    m.save();
    EXPECT_NE(inode(), first);
    EXPECT_TRUE(jobsFile().contains("\"state\": \"paused\"")) << jobsFile().toStdString();
    // A file someone cut short is written whole again.
    const QByteArray whole = jobsFile();
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(whole.size() / 2));
    cut.close();
    // No job has changed since the last save, so the manager can only know that it has to write by
    // looking at the file itself.
    m.save();
    EXPECT_EQ(jobsFile(), whole);
}

TEST_F(SyncQueueTest, ADamagedJobsFileLosesOnlyItsBadElementsAndIsKeptAsideOnce)
{
    const QString path = home.file(u".velmora/sync/jobs.json"_s);
    auto good = job(JobMode::Copy, u"/a"_s, u"dav:a"_s);
    nlohmann::json bad = nlohmann::json::parse(good->toJson().dump());
    bad["state"] = "exploded";
    // The bad element comes first, so the good one loads only if reading goes on after a failure.
    const QByteArray damaged
        = "[" + QByteArray::fromStdString(bad.dump()) + "," + QByteArray::fromStdString(good->toJson().dump()) + "]";
    struct Row {
        const char *name;
        QByteArray content;
        int loaded;
    };
    const Row rows[] = {
        { "one element with an unknown state", damaged, 1 },
        { "an object, not a list", R"({"jobs":[]})", 0 },
        { "not JSON", "\xff\xfe garbage", 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the row before left behind; an older copy set aside would spoil the count
        // below.
        QDir(QFileInfo(path).path()).removeRecursively();
        ASSERT_TRUE(CloudHome::writeFile(path, row.content));
        SyncManager &m = openHolding();
        m.load();
        EXPECT_EQ(m.jobs().size(), row.loaded);
        m.save();
        EXPECT_FALSE(jobsFile().contains("exploded"));
        const QStringList aside = QDir(QFileInfo(path).path()).entryList({ u"jobs.json.unreadable-*"_s }, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(path).path() + u'/' + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy set aside holds the damaged content byte for byte, so the elements that did not
        // load can still be recovered from it.
        EXPECT_EQ(kept.readAll(), row.content);
        // The first save replaced the damaged file, so this one finds a readable file and must not
        // set a second copy aside.
        m.save();
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList({ u"jobs.json.unreadable-*"_s }, QDir::Files).size(), 1);
    }
}

TEST_F(SyncQueueTest, ADailyTemplateGivesOneRunPerDueTickAndNoneWhileARunIsInFlight)
{
    const QDateTime today = QDateTime::currentDateTime();
    const QDate yesterday = today.date().addDays(-1);
    // The manager's clock reads this field at each call, so assigning it moves time for the
    // manager created below and for later ticks alike.
    now = QDateTime(today.date(), QTime(10, 0, 5));
    SyncManager &m = openHolding();
    // Created yesterday at 12:00 and never run, so its creation is the reference: the next 09:30
    // after it is today's, already past at 10:00:05, and one run is due.
    auto templ = std::make_shared<SyncJob>(JobMode::Copy, u"/Users/me/Photos"_s, u"dav:Photos"_s,
        QDateTime(yesterday, QTime(12, 0)));
    templ->schedule = Schedule::daily(9, 30);
    templ->bandwidthLimit = u"1M"_s;
    templ->transfers = 2;
    templ->bisyncResync = true;
    templ->postSuccessAction = SyncJob::PostSuccessAction::PurgeSource;
    // A finished template is not in flight and so does not block its own run, which has the same
    // mode, source and destination.
    templ->setState(JobState::Completed);
    m.setJobs({ templ });

    m.checkSchedules();
    ASSERT_EQ(m.jobs().size(), 2);
    const auto run = m.jobs()[0];
    // The run takes over the transfer settings, but not the schedule, or it would become a
    // template itself. The bisync resync and the purge of the source are not passed on either.
    EXPECT_TRUE(run->isScheduledInstance);
    EXPECT_EQ(run->schedule, Schedule::none());
    EXPECT_EQ(run->bandwidthLimit, templ->bandwidthLimit);
    EXPECT_EQ(run->transfers, 2);
    EXPECT_FALSE(run->bisyncResync);
    EXPECT_EQ(run->postSuccessAction, SyncJob::PostSuccessAction::None);
    EXPECT_EQ(run->createdAt, now);
    EXPECT_EQ(templ->lastScheduledRun, std::optional(now));

    // At 10:00:45 the reference is the tick of 10:00:05, after which the next 09:30 is tomorrow's.
    now = now.addSecs(40);
    m.checkSchedules();
    EXPECT_EQ(m.jobs().size(), 2) << "a second tick that minute creates nothing";

    // The next day the earlier run still runs: no run, and the reference stays.
    const QDateTime firstTick = *templ->lastScheduledRun;
    now = now.addDays(1);
    run->setState(JobState::Running);
    m.checkSchedules();
    EXPECT_EQ(m.jobs().size(), 2);
    // Keeping the reference leaves the run due, so the check after the earlier run has ended
    // creates it; moving it here would lose that day's run.
    EXPECT_EQ(templ->lastScheduledRun, std::optional(firstTick));
    // Once it has ended, the next tick creates the run.
    run->setState(JobState::Completed);
    m.checkSchedules();
    EXPECT_EQ(m.jobs().size(), 3);
    EXPECT_EQ(templ->lastScheduledRun, std::optional(now));

    // A template that is itself queued at its due time: the run is dropped, the reference moves.
    now = now.addDays(1);
    // The second run is finished first, so that the template remains as the only job in flight.
    m.jobs()[0]->setState(JobState::Completed);
    templ->setState(JobState::Queued);
    m.checkSchedules();
    EXPECT_EQ(m.jobs().size(), 3);
    // Unlike the case of a run still in flight, this due time counts as used: the reference is
    // now, and no run is made up for it later.
    EXPECT_EQ(templ->lastScheduledRun, std::optional(now));
}

TEST_F(SyncQueueTest, OutOfRangeSchedulesNeverRun)
{
    SyncManager &m = openHolding();
    JobList templates;
    // Each schedule has one value out of range: day 0, hour 25 and weekday 9.
    for (const Schedule &s : { Schedule::monthly(0, 10, 0), Schedule::daily(25, 0), Schedule::weekly(9, 1, 0) }) {
        // Forty days back is longer than any month, so a valid schedule of these kinds would be
        // due by now and the test could not pass merely because too little time had gone by.
        auto templ = std::make_shared<SyncJob>(JobMode::Copy, u"/a"_s, u"dav:a"_s, now.addDays(-40));
        templ->schedule = s;
        templ->setState(JobState::Completed);
        templates.append(templ);
    }
    m.setJobs(templates);
    m.checkSchedules();
    EXPECT_EQ(m.jobs().size(), 3);
}

TEST_F(SyncQueueTest, TheVersionProbeTakesTheSecondWordOfTheFirstLine)
{
    struct Row {
        const char *name;
        QByteArray script;
        std::optional<QString> expected;
    };
    // The first script prints a blank line before the version, which the probe has to pass over. A
    // single word has no second one to take, and text on standard error is not read.
    const Row rows[] = {
        { "rclone's own", "echo; echo 'rclone v1.60.1-DEV'; echo '- os/version: debian'", u"v1.60.1-DEV"_s },
        { "one word", "echo rclone", std::nullopt },
        { "nothing", "exit 0", std::nullopt },
        { "only on standard error", "echo 'rclone v9' >&2", std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString program = home.file(u"bin/rclone"_s);
        CloudHome::writeProgram(program, row.script);
        EXPECT_EQ(SyncManager::probeRcloneVersion(program), row.expected);
    }
    EXPECT_EQ(SyncManager::probeRcloneVersion(home.file(u"missing/rclone"_s)), std::nullopt);
    // Ties the test to the rclone installed on the machine: another version there fails this line
    // without any change in the code.
    EXPECT_EQ(SyncManager::probeRcloneVersion(u"/usr/bin/rclone"_s), std::optional(u"v1.60.1-DEV"_s));
}

TEST_F(SyncQueueTest, BothSlotsTakenTheNewestQueuedStartsFirstAndNeverAThirdChild)
{
    // 400000 bytes at 10 KiB a second take about 39 seconds, long enough for the steps below to
    // find the copies still running.
    const QString source = sourceTree(u"Slow"_s, 1, 400000);
    SyncManager &m = open();
    // The destinations differ by name, which keeps the jobs from being twins of each other.
    const auto throttled = [&](const QString &name) {
        auto j = job(JobMode::Copy, source, home.file(u"out/"_s + name));
        j->bandwidthLimit = u"10k"_s;
        return j;
    };
    auto x = throttled(u"x"_s);
    auto y = throttled(u"y"_s);
    m.enqueue(x);
    m.enqueue(y);
    // Taking a job starts it within the same call while a slot is free, so no wait is needed
    // before this check.
    ASSERT_EQ(x->state(), JobState::Running);
    ASSERT_EQ(y->state(), JobState::Running);
    auto a = throttled(u"a"_s);
    auto b = throttled(u"b"_s);
    m.enqueue(a);
    m.enqueue(b);
    EXPECT_EQ(a->state(), JobState::Queued);
    EXPECT_EQ(b->state(), JobState::Queued);
    EXPECT_EQ(m.runningCount(), 2);
    EXPECT_LE(rcloneChildren(), 2);
    // The same copy again while its twin is queued is dropped.
    m.enqueue(throttled(u"a"_s));
    EXPECT_EQ(m.jobs().size(), 4);
    m.pause(*a);
    EXPECT_EQ(a->state(), JobState::Queued) << "only a running process can be paused";
    EXPECT_FALSE(a->resumesStoppedRun);

    QSignalSpy recorded(backgroundJobs.get(), &BackgroundJobsStore::jobsChanged);
    // The job counts as canceled only once its process has ended, hence the wait. The freed slot
    // then goes to `b`, which was added after `a` and so stands before it.
    m.cancel(*x);
    ASSERT_TRUE(waitForState(*x, JobState::Canceled));
    EXPECT_EQ(b->state(), JobState::Running) << "the front of the list starts first";
    EXPECT_EQ(a->state(), JobState::Queued);
    EXPECT_LE(rcloneChildren(), 2);
    const BackgroundJob &record = backgroundJobs->jobs().at(JobKind::CloudTransfers);
    EXPECT_EQ(record.lastSummary, std::optional(u"A cloud transfer was cancelled."_s));
    // A cancel by the user is recorded as skipped and raises no issue, unlike a failure.
    EXPECT_EQ(record.lastOutcome, std::optional(JobOutcome::Skipped));
    EXPECT_TRUE(record.issues.isEmpty());

    // A pause outlives its process: the end changes nothing and records nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !y->log().isEmpty(); }, 60000));
    const auto completedBefore = y->completedAt;
    // The number is copied because `record` is a reference into the store and would show later
    // changes.
    const int runsBefore = record.totalRuns;
    m.pause(*y);
    EXPECT_EQ(y->state(), JobState::Paused);
    ASSERT_TRUE(waitForState(*a, JobState::Running)) << "the paused run's end processes the queue";
    EXPECT_EQ(y->state(), JobState::Paused);
    EXPECT_EQ(y->completedAt, completedBefore);
    EXPECT_EQ(backgroundJobs->jobs().at(JobKind::CloudTransfers).totalRuns, runsBefore);
    // The kind is still shown as running, as `a` and `b` now hold the two slots.
    EXPECT_TRUE(backgroundJobs->runningKinds().count(JobKind::CloudTransfers));
    EXPECT_LE(rcloneChildren(), 2);
    // Pausing a paused job again is harmless; the reloaded states below still show it paused.
    m.pause(*y);
    m.resume(*b);
    EXPECT_EQ(b->state(), JobState::Running) << "resume leaves a running job alone";
    m.stopAllForQuit();
    manager.reset();

    SyncManager &reopened = open();
    reopened.load();
    QStringList states;
    for (const auto &j : reopened.jobs())
        states.append(rawValue(j->state()));
    // Newest first, the order is b, a, y, x. The two that were running when the manager stopped
    // come back queued, while paused and canceled are kept.
    EXPECT_EQ(states, QStringList({ u"queued"_s, u"queued"_s, u"paused"_s, u"canceled"_s }));
    EXPECT_TRUE(QTest::qWaitFor([] { return rcloneChildren() == 0; }, 20000));
}

TEST_F(SyncQueueTest, RemovingAnAccountCancelsItsJobsAndStartsNoneOfThem)
{
    const QString source = sourceTree(u"Slow"_s, 1, 400000);
    const auto server = serveAccount(home.folder(u"served"_s));
    SyncManager &m = open();
    JobList ofAccount;
    for (const QString &name : { u"one"_s, u"two"_s, u"three"_s, u"four"_s }) {
        auto j = job(JobMode::Copy, source, u"dav:"_s + name);
        // The limit keeps the first two copies running, so that two jobs hold the slots and two
        // are queued at the moment of removal.
        j->bandwidthLimit = u"10k"_s;
        m.enqueue(j);
        ofAccount.append(j);
    }
    auto local = job(JobMode::Copy, source, home.file(u"local"_s));
    local->setState(JobState::Paused);
    // A paused job without the account, put at the end of the list by hand; it has to outlive the
    // removal.
    m.setJobs(m.jobs() + JobList { local });
    ASSERT_EQ(m.runningCount(), 2);
    EXPECT_EQ(m.jobs(u"dav"_s).size(), 4);
    // The account name is compared whole: `da` does not find the jobs of `dav`.
    EXPECT_EQ(m.jobs(u"da"_s).size(), 0);

    JobList wereQueued;
    for (const auto &j : ofAccount) {
        // Collected before the removal, since afterwards all four have left the list and could not
        // be told apart by their state.
        if (j->state() == JobState::Queued)
            wereQueued.append(j);
    }
    ASSERT_EQ(wereQueued.size(), 2);
    // Ending the two running copies frees their slots, and the queue must not fill them with the
    // other two jobs of the same account.
    EXPECT_EQ(m.removeJobs(u"dav"_s), 4);
    EXPECT_EQ(m.jobs().size(), 1);
    EXPECT_EQ(m.jobs()[0], local);
    for (const auto &j : wereQueued)
        EXPECT_EQ(j->state(), JobState::Canceled) << "held back, never started";
    EXPECT_TRUE(QTest::qWaitFor([] { return rcloneChildren() == 0; }, 20000));
    EXPECT_EQ(m.runningCount(), 0);
}

TEST_F(SyncQueueTest, AJobForAnUnpluggedDriveWaitsAndStartsWhenItIsBack)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    ScopedEnvironment name;
    // Fixes the computer's name, from which the folder on the drive is formed: the space becomes a
    // hyphen, giving `VELM-Test-Mac`.
    name.set("VELMORA_TEST_COMPUTER_NAME", u"Test Mac"_s);
    writeStatus(R"({"nvme_path":")" + drive.path().toUtf8() + R"("})");
    const QString source = sourceTree(u"Photos"_s, 3, 1000);
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(QDir(drive.path()).exists()) << "the empty mount folder stays";

    // With its services on, the manager has to notice the returning drive by itself; the test
    // never asks it to look again.
    SyncManager &m = open(true);
    const QString onDrive = perMacFolder(drive.path()) + u"/Photos"_s;
    ASSERT_EQ(onDrive, drive.path() + u"/VELM-Test-Mac/Photos"_s);
    auto parked = job(JobMode::Copy, source, onDrive);
    // Its destination only begins with the drive's path, so it runs to the end while the other job
    // waits.
    auto beside = job(JobMode::Copy, source, drive.path() + u"2/x"_s);
    m.enqueue(parked);
    m.enqueue(beside);
    EXPECT_EQ(parked->state(), JobState::WaitingForDrive);
    ASSERT_TRUE(waitForState(*beside, JobState::Completed)) << beside->log().join(u'\n').toStdString();
    EXPECT_TRUE(QDir(drive.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "nothing was written into the bare mount folder";

    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(waitForState(*parked, JobState::Completed)) << parked->log().join(u'\n').toStdString();
    // Read from the backing folder and not through the mount, so the files are shown to have
    // reached the drive itself.
    EXPECT_EQ(tree(drive.backingPath() + u"/VELM-Test-Mac/Photos"_s), tree(source));
    // This folder lies beside the drive, so the test removes it itself.
    QDir(drive.path() + u"2"_s).removeRecursively();
}

} // namespace

TEST_F(SyncQueueTest, AnOlderRcloneProbeFinishingLastNeverOverwritesTheNewerAnswer)
{
    // The first probe finds an rclone whose version answer waits for a go-ahead; while it waits,
    // rclone is removed and a second probe finds nothing. The first one's late answer is stale.
    // The command path is empty, so the script names what it runs in full.
    const QString program = home.file(u"bin/rclone"_s);
    const QString started = home.file(u"started"_s);
    const QString go = home.file(u"go"_s);
    // The script creates `started`, then loops until `go` exists, and only then prints its
    // version. The two files let the test decide the order in which the probes end.
    CloudHome::writeProgram(program,
        (u": > '"_s + started + u"'; while [ ! -e '"_s + go + u"' ]; do /bin/sleep 0.02; done; echo 'rclone v9.9'"_s).toUtf8());
    ScopedEnvironment environment;
    environment.set("PATH", home.folder(u"empty-path"_s));
    // The candidates are set for the whole process, and a fatal check can leave the test early;
    // the guard resets them on that path too.
    const auto resetCandidates = qScopeGuard([] { PlatformTools::setRcloneCandidatesForTesting(std::nullopt); });
    SyncManager &queue = open();
    QSignalSpy changed(&queue, &SyncManager::changed);

    PlatformTools::setRcloneCandidatesForTesting(QStringList { program });
    queue.refreshRcloneStatus();
    // The candidates may change only after the first probe is running its script; changed earlier,
    // it might find no rclone either and no late answer would exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 60000));
    PlatformTools::setRcloneCandidatesForTesting(QStringList());
    queue.refreshRcloneStatus();
    // The first probe is still held by the script, so this signal can only come from the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 60000));
    EXPECT_FALSE(queue.rcloneInstalled());

    ASSERT_TRUE(CloudHome::writeFile(go, QByteArray()));
    // The held probe has to finish and its answer has to be delivered before the checks mean
    // anything. Without these three calls they could pass simply because the late answer had not
    // arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(queue.rcloneInstalled());
    EXPECT_EQ(queue.rcloneVersion(), std::nullopt);
    // One signal in all: the late answer is dropped without even announcing a change.
    EXPECT_EQ(changed.count(), 1);
}
