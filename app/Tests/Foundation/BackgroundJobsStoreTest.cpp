/*
 * Drives a BackgroundJobsStore against files in a temporary home and checks both what it holds in
 * memory and what reaches the disk. The fixture supplies a clock that moves only when a test
 * advances it, while save delays run in real time. Tests therefore wait by polling the file, or
 * call flushNow to write at once. Reading and writing go through a worker thread, because the
 * store's file functions do nothing on the main thread. The tests cover counting runs, merging and
 * capping issues, throttling and ordering saves, importing the older issue file, and keeping
 * damaged files aside.
 */
#include "Foundation/BackgroundJobsStore.h"

#include <memory>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/RecordJson.h"
#include "Support/FileChecks.h"
#include "Support/HeldRename.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/WorkerCalls.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

// Separates the three parts of an issue signature: kind, message and item name, or kind, "#key"
// and key.
const QChar kSep(0x1F);

// Creates missing parent folders and replaces earlier content; empty bytes leave an empty file. A
// failed ASSERT here only returns from this helper, so the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Builds a line of the older issue file by hand, so tests can use any feature name or date form.
// The signature is "legacy-" plus the message, a form the store doesn't produce itself, which
// makes imported issues easy to recognise.
QByteArray issueLine(const char *feature, const char *message, const char *lastSeen)
{
    nlohmann::ordered_json json;
    json["signature"] = std::string("legacy-") + message;
    json["feature"] = feature;
    json["message"] = message;
    json["count"] = 1;
    json["firstSeen"] = "2025-01-01T00:00:00Z";
    json["lastSeen"] = lastSeen;
    return RecordJson::line(json);
}

class BackgroundJobsStoreTest : public ::testing::Test
{
protected:
    QString jobsPath() const
    {
        return m_home.file(u".velmora/state/background-jobs.ndjson"_s);
    }
    QString issuesPath() const
    {
        return m_home.file(u".velmora/state/background-issues.ndjson"_s);
    }

    // A store whose first load has finished.
    std::unique_ptr<BackgroundJobsStore> makeStore(std::chrono::milliseconds delay = std::chrono::milliseconds(20))
    {
        BackgroundJobsStore::Options options;
        options.jobsPath = jobsPath();
        options.issuesPath = issuesPath();
        // Reads m_now at each call, so advance() also affects a store that already exists. The
        // lambda holds this, so the store must not outlive the fixture.
        options.clock = [this] {
            return m_now;
        };
        options.saveDelay = delay;
        // The load is started by hand below, which gives a future to wait for.
        options.loadAtStart = false;
        auto store = std::make_unique<BackgroundJobsStore>(options);
        EXPECT_TRUE(waitForFuture(store->load()));
        EXPECT_TRUE(store->initialLoadComplete());
        return store;
    }

    // The records the jobs file holds now, read as the store reads them.
    BackgroundJobsStore::ReadResult fileRecords() const
    {
        // On the main thread readJobs returns no records even when the file has some, so the read
        // has to go through a worker.
        return onWorker([&] { return BackgroundJobsStore::readJobs(jobsPath()); });
    }

    // Gives nullopt while the kind has no line in the file, which lets tests poll for a first
    // write. Tests that use -> on the result must first make sure that the record is there.
    std::optional<BackgroundJob> fileRecord(JobKind kind) const
    {
        for (const BackgroundJob &job : fileRecords().records) {
            if (job.kind == kind)
                return job;
        }
        return std::nullopt;
    }

    // Moves only the store's clock, which decides timestamps and the throttle. It doesn't bring a
    // waiting save any closer.
    void advance(qint64 seconds)
    {
        m_now = m_now.addSecs(seconds);
    }

    TempHome m_home;
    // 2025-01-02T03:04:05Z. A whole second, so times read back from the file equal those in
    // memory.
    QDateTime m_now = QDateTime::fromSecsSinceEpoch(1735787045, Qt::UTC);
};

TEST_F(BackgroundJobsStoreTest, NewInstallationListsThirteenFreshJobsInKindOrder)
{
    auto store = makeStore();
    const QList<BackgroundJob> all = store->allJobs();
    // Stops the test on a wrong size, since the loop uses the same index for kAllJobKinds.
    ASSERT_EQ(all.size(), 13);
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], BackgroundJob::fresh(kAllJobKinds[size_t(i)]));
    // allJobs() fills in fresh records for kinds that have none; jobs() holds only those that were
    // recorded.
    EXPECT_TRUE(store->jobs().empty());
    EXPECT_TRUE(store->jobsNeedingAttention().isEmpty());
}

TEST_F(BackgroundJobsStoreTest, RunsCountOutcomesAndIgnoreNonPositiveCounts)
{
    auto store = makeStore();
    store->recordRun(JobKind::AutoSync, JobOutcome::Ok, u"  Copied 3 files\n"_s, 3, 300);
    store->recordRun(JobKind::AutoSync, JobOutcome::Partial, u"\n \t"_s, -5, 0);
    store->recordRun(JobKind::AutoSync, JobOutcome::Skipped, u"Drive missing"_s, 0, -100);
    store->recordRun(JobKind::AutoSync, JobOutcome::Failed, u"Disk full"_s, 1, 1);
    const BackgroundJob &job = store->jobs().at(JobKind::AutoSync);
    // All four runs count. Ok and Partial are successes, Failed is a failure, and Skipped is
    // neither. Items are 3 + 1 = 4, with -5 ignored, and bytes are 300 + 1 = 301, with -100
    // ignored.
    EXPECT_EQ(job.totalRuns, 4);
    EXPECT_EQ(job.succeeded, 2);
    EXPECT_EQ(job.failed, 1);
    EXPECT_EQ(job.itemsHandled, 4);
    EXPECT_EQ(job.bytesHandled, 301);
    EXPECT_EQ(job.lastOutcome, JobOutcome::Failed);
    EXPECT_EQ(job.lastSummary, u"Disk full"_s);
    // A last outcome of Failed is enough to need attention, even with no issue recorded.
    EXPECT_EQ(store->jobsNeedingAttention().size(), 1);

    store->recordRun(JobKind::FileMoves, JobOutcome::Ok, u" \n"_s, 0, 0);
    // A summary of only blanks is kept as empty text, not as absent.
    EXPECT_EQ(store->jobs().at(JobKind::FileMoves).lastSummary, QString());
    EXPECT_TRUE(store->jobs().at(JobKind::FileMoves).lastSummary.has_value());
}

// A status note sets the last outcome and the last run time, yet totalRuns stays 0. It is saved
// like a run.
TEST_F(BackgroundJobsStoreTest, NoteStatusChangesTheLastStateWithoutCountingARun)
{
    auto store = makeStore();
    store->noteStatus(JobKind::StorageWatch, JobOutcome::Skipped, u"Paused"_s);
    const BackgroundJob &job = store->jobs().at(JobKind::StorageWatch);
    EXPECT_EQ(job.totalRuns, 0);
    EXPECT_EQ(job.lastOutcome, JobOutcome::Skipped);
    EXPECT_EQ(job.lastRunAt, m_now);
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(fileRecord(JobKind::StorageWatch), job);
}

TEST_F(BackgroundJobsStoreTest, BlankMessageRecordsNothingAndRequestsNoSave)
{
    auto store = makeStore();
    // Created after the load, so signals from the load can't be counted.
    QSignalSpy changed(store.get(), &BackgroundJobsStore::jobsChanged);
    store->recordIssue(JobKind::FileMoves, u"  \n\r\n \t"_s, u"/Users/me/Photos"_s);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_TRUE(store->jobs().empty());
    // With nothing to save, flushNow still returns true and creates no file; modeOf gives -1 for a
    // path that doesn't exist.
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(modeOf(jobsPath()), -1);
}

TEST_F(BackgroundJobsStoreTest, SameProblemMergesAndDifferentItemsStayApart)
{
    auto store = makeStore();
    const QDateTime first = m_now;
    // The message is trimmed and the item is reduced to the last part of its path. This path and
    // /Volumes/Other/Photos therefore both become "Photos" and share a signature, despite the
    // trailing slash and the different folders.
    store->recordIssue(JobKind::FileMoves, u" Disk full "_s, u"/Users/me/Photos/"_s);
    advance(60);
    store->recordIssue(JobKind::FileMoves, u"Disk full"_s, u"/Volumes/Other/Photos"_s);
    store->recordIssue(JobKind::FileMoves, u"Disk full"_s, u"/Users/me/Music"_s);
    store->recordIssue(JobKind::FileMoves, u"Disk full"_s);

    const QList<BackgroundIssue> &issues = store->jobs().at(JobKind::FileMoves).issues;
    ASSERT_EQ(issues.size(), 3);
    EXPECT_EQ(issues[0].signature, u"file_moves"_s + kSep + u"Disk full"_s + kSep + u"Photos"_s);
    // The merge adds to the count and moves lastSeen forward by the 60 seconds, while firstSeen
    // keeps the time of the first report.
    EXPECT_EQ(issues[0].count, 2);
    EXPECT_EQ(issues[0].firstSeen, first);
    EXPECT_EQ(issues[0].lastSeen, m_now);
    EXPECT_EQ(issues[0].itemName, u"Photos"_s);
    EXPECT_EQ(issues[0].feature, TransferService::Tier);
    EXPECT_EQ(issues[1].itemName, u"Music"_s);
    // Without an item the signature still ends in a separator, so its last part is empty and it
    // can't match an issue that names an item.
    EXPECT_EQ(issues[2].signature, u"file_moves"_s + kSep + u"Disk full"_s + kSep);
    EXPECT_FALSE(issues[2].itemName.has_value());
    // Issues change neither the last run nor the counters.
    EXPECT_FALSE(store->jobs().at(JobKind::FileMoves).lastRunAt.has_value());
    EXPECT_EQ(store->jobs().at(JobKind::FileMoves).totalRuns, 0);
}

TEST_F(BackgroundJobsStoreTest, KeyedIssuesMergeByKeyAndSupersedeUnkeyedOnesAboutTheItem)
{
    auto store = makeStore();
    store->recordIssue(JobKind::AutoSync, u"Permission denied"_s, u"/Users/me/Docs"_s);
    store->recordIssue(JobKind::AutoSync, u"Permission denied"_s, u"/Users/me/Other"_s);
    // This removes the unkeyed issue about Docs but leaves the one about Other. The policy-1 issue
    // that follows is also about Docs, yet policy-7 stays, because only unkeyed issues are
    // superseded.
    store->recordIssue(JobKind::AutoSync, u"Older keyed"_s, u"/Users/me/Docs"_s, u"policy-7"_s);
    store->recordIssue(JobKind::AutoSync, u"Drive missing"_s, u"/Users/me/Docs"_s, u"policy-1"_s);
    advance(5);
    store->recordIssue(JobKind::AutoSync, u"Drive still missing"_s, u"/Users/me/Docs"_s, u"policy-1"_s);

    const QList<BackgroundIssue> &issues = store->jobs().at(JobKind::AutoSync).issues;
    ASSERT_EQ(issues.size(), 3);
    EXPECT_EQ(issues[0].itemName, u"Other"_s);
    EXPECT_EQ(issues[1].signature, u"auto_sync"_s + kSep + u"#key"_s + kSep + u"policy-7"_s);
    EXPECT_EQ(issues[2].signature, u"auto_sync"_s + kSep + u"#key"_s + kSep + u"policy-1"_s);
    EXPECT_EQ(issues[2].count, 2);
    // For keyed issues the message isn't part of the signature, so a new wording merges into the
    // same issue and replaces the old text.
    EXPECT_EQ(issues[2].message, u"Drive still missing"_s);

    // An empty key makes no keyed signature, but still supersedes unkeyed issues about the item.
    store->recordIssue(JobKind::AutoSync, u"Other problem"_s, u"/x/Other"_s, QString());
    const QList<BackgroundIssue> &after = store->jobs().at(JobKind::AutoSync).issues;
    // The earlier unkeyed issue about Other went and the new one was added at the end, so the size
    // is still three.
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[2].signature, u"auto_sync"_s + kSep + u"Other problem"_s + kSep + u"Other"_s);
}

TEST_F(BackgroundJobsStoreTest, TheTwoHundredAndFirstIssueDropsTheOldestAndSortsNewestFirst)
{
    auto store = makeStore();
    // Problem i is recorded at second i, so each of the 200 issues has its own lastSeen and the
    // order by age is never a tie.
    for (int i = 0; i < BackgroundJobsStore::kMaxIssuesPerJob; ++i) {
        store->recordIssue(JobKind::CloudTransfers, u"Problem %1"_s.arg(i));
        advance(1);
    }
    // Renewing the first issue makes the second one the oldest.
    store->recordIssue(JobKind::CloudTransfers, u"Problem 0"_s);
    // Without this step Problem 0 and Problem 200 would share a lastSeen, and their order would
    // not be settled by time.
    advance(1);
    EXPECT_EQ(store->jobs().at(JobKind::CloudTransfers).issues.size(), 200);
    store->recordIssue(JobKind::CloudTransfers, u"Problem 200"_s);

    const QList<BackgroundIssue> &issues = store->jobs().at(JobKind::CloudTransfers).issues;
    ASSERT_EQ(issues.size(), 200);
    EXPECT_EQ(issues.front().message, u"Problem 200"_s);
    EXPECT_EQ(issues[1].message, u"Problem 0"_s);
    // Problem 1, last seen at second 1, was the oldest of 201 and was dropped. What remains is
    // 200, 0, 199, 198 and so on down to 2.
    EXPECT_EQ(issues.back().message, u"Problem 2"_s);
    for (int i = 1; i < issues.size(); ++i)
        EXPECT_GE(issues[i - 1].lastSeen, issues[i].lastSeen);
    EXPECT_TRUE(std::none_of(
        issues.begin(), issues.end(), [](const BackgroundIssue &issue) { return issue.message == u"Problem 1"_s; }));
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(fileRecord(JobKind::CloudTransfers)->issues, issues);
}

TEST_F(BackgroundJobsStoreTest, RunsWithAnUnchangedOutcomeAreThrottledPerKind)
{
    auto store = makeStore();
    store->recordRun(JobKind::UsageHistory, JobOutcome::Ok, u"one"_s, 1, 0);
    // Waits for the first save to land, so the file is known to hold one run before the throttle
    // comes into play.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecord(JobKind::UsageHistory).has_value(); }, 5000));

    // 300 seconds after the first run is still within the throttle; the last step of this test
    // uses 301, which is past it.
    advance(300);
    store->recordRun(JobKind::UsageHistory, JobOutcome::Ok, u"two"_s, 1, 0);
    EXPECT_EQ(store->jobs().at(JobKind::UsageHistory).totalRuns, 2);
    // Ten times the save delay in real time, so a save that had been requested would have landed
    // by now.
    QTest::qWait(200);
    EXPECT_EQ(fileRecord(JobKind::UsageHistory)->totalRuns, 1);

    // Another outcome is saved, and carries the held-back run with it.
    advance(1);
    store->recordRun(JobKind::UsageHistory, JobOutcome::Failed, u"three"_s, 1, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecord(JobKind::UsageHistory)->totalRuns == 3; }, 5000));

    // Past the throttle an unchanged outcome saves again.
    advance(301);
    store->recordRun(JobKind::UsageHistory, JobOutcome::Failed, u"four"_s, 1, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecord(JobKind::UsageHistory)->totalRuns == 4; }, 5000));
}

TEST_F(BackgroundJobsStoreTest, AnIssueSavesTheRunsTheThrottleHeldBack)
{
    auto store = makeStore();
    store->recordRun(JobKind::FreeUpSpace, JobOutcome::Ok, u"a"_s, 0, 0);
    store->recordRun(JobKind::FreeUpSpace, JobOutcome::Ok, u"b"_s, 0, 0);
    // Each save writes the records of all kinds, so an issue for one kind also carries the run
    // held back for another.
    store->recordIssue(JobKind::CollabSync, u"Conflict"_s, u"/a/Notes"_s);
    // Waits for CollabSync because the first run's own save may land earlier, and that snapshot
    // has only one run of FreeUpSpace.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecord(JobKind::CollabSync).has_value(); }, 5000));
    EXPECT_EQ(fileRecord(JobKind::FreeUpSpace)->totalRuns, 2);
}

TEST_F(BackgroundJobsStoreTest, FlushNowWritesWhatTheThrottleHeldBack)
{
    // A delay far longer than the test, so that only flushNow can be what writes the file.
    auto store = makeStore(std::chrono::seconds(30));
    store->recordRun(JobKind::DriveTransfer, JobOutcome::Ok, u"a"_s, 1, 10);
    store->recordRun(JobKind::DriveTransfer, JobOutcome::Ok, u"b"_s, 1, 10);
    EXPECT_EQ(modeOf(jobsPath()), -1);
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(fileRecord(JobKind::DriveTransfer)->totalRuns, 2);
    EXPECT_EQ(fileRecord(JobKind::DriveTransfer)->lastSummary, u"b"_s);
}

// While the state folder is removed nothing is written — the save already waiting, the saves
// asked for later, a flush — so no record brings the folder back; saving again writes them all.
TEST_F(BackgroundJobsStoreTest, StoppedSavingWritesNothingUntilItResumes)
{
    auto store = makeStore(std::chrono::milliseconds(20));
    store->recordRun(JobKind::FileMoves, JobOutcome::Ok, u"waiting"_s, 1, 10);
    store->stopSaving();
    store->recordRun(JobKind::TimeMachine, JobOutcome::Failed, u"later"_s, 0, 0);
    store->recordIssue(JobKind::CollabSync, u"Conflict"_s, u"/a/Notes"_s);
    // flushNow returns true here although nothing is written, so its result doesn't prove that a
    // file exists.
    EXPECT_TRUE(store->flushNow());
    // Time for the waiting save's delay to end many times over.
    QTest::qWait(300);
    EXPECT_EQ(modeOf(jobsPath()), -1);

    // Resuming is enough to trigger a save; no new record is needed. All three kinds arrive
    // together, so waiting for one of them covers the others.
    store->resumeSaving();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecord(JobKind::CollabSync).has_value(); }, 5000));
    EXPECT_EQ(fileRecord(JobKind::FileMoves)->lastSummary, u"waiting"_s);
    EXPECT_EQ(fileRecord(JobKind::TimeMachine)->lastSummary, u"later"_s);
}

TEST_F(BackgroundJobsStoreTest, ASecondRequestWritesTheEarlierSnapshotAtOnceAndTheNewerOneAfterTheDelay)
{
    auto store = makeStore(std::chrono::seconds(2));
    store->recordRun(JobKind::TimeMachine, JobOutcome::Ok, u"first"_s, 0, 0);
    // The outcome has to change: a second Ok run at the same clock time would be throttled and
    // request no save.
    store->recordRun(JobKind::TimeMachine, JobOutcome::Failed, u"second"_s, 0, 0);
    // The newer snapshot waits its full delay, so it cannot be there when the older one lands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecord(JobKind::TimeMachine).has_value(); }, 1500));
    EXPECT_EQ(fileRecord(JobKind::TimeMachine)->lastSummary, u"first"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecord(JobKind::TimeMachine)->lastSummary == u"second"_s; }, 10000));
}

TEST_F(BackgroundJobsStoreTest, WritesLandInRequestOrderWhenTheFirstIsHeldBack)
{
    // Declared outside the block so that it outlives the store and can still be asked for its
    // count after the last write.
    HeldRename held;
    {
        auto store = makeStore(std::chrono::milliseconds(10));
        store->recordRun(JobKind::CleanupDiscovery, JobOutcome::Ok, u"older"_s, 0, 0);
        // From here the older write has reached its rename and is stuck there, which gives the
        // newer one every chance to overtake it.
        ASSERT_TRUE(held.waitUntilHeld());
        store->recordRun(JobKind::CleanupDiscovery, JobOutcome::Failed, u"newer"_s, 0, 0);
        // Long enough for the newer save's own wait to end while the older write is held.
        QTest::qWait(200);
        held.release();
        // Destroying the store waits for its writes.
    }
    // Both writes took place, and the newer content is what remains. Had the newer write gone
    // first, the file would end with "older".
    EXPECT_EQ(held.renames(), 2);
    EXPECT_EQ(fileRecord(JobKind::CleanupDiscovery)->lastSummary, u"newer"_s);
}

TEST_F(BackgroundJobsStoreTest, DismissingAndClearingIssues)
{
    auto store = makeStore();
    store->recordIssue(JobKind::AppsRelocator, u"Busy"_s, u"/Applications/A.app"_s);
    store->recordIssue(JobKind::AppsRelocator, u"Busy"_s, u"/Applications/B.app"_s);
    EXPECT_TRUE(store->flushNow());
    // Kept as a copy, since the issue it comes from is removed further down.
    const QString signatureA = store->jobs().at(JobKind::AppsRelocator).issues[0].signature;

    // A signature that matches nothing still saves: the removed file comes back.
    ASSERT_TRUE(QFile::remove(jobsPath()));
    store->dismissIssue(JobKind::AppsRelocator, u"nothing"_s);
    // Waiting for mode 0600 checks two things at once: the file exists again and only its owner
    // can read or write it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modeOf(jobsPath()) == 0600; }, 5000));

    // A kind without a record: nothing happens.
    ASSERT_TRUE(QFile::remove(jobsPath()));
    QSignalSpy changed(store.get(), &BackgroundJobsStore::jobsChanged);
    store->dismissIssue(JobKind::OptimiseCloud, signatureA);
    store->clearIssues(JobKind::OptimiseCloud);
    EXPECT_EQ(changed.size(), 0);
    // Dismissing or clearing must not create a record for a kind that had none.
    EXPECT_TRUE(store->jobs().find(JobKind::OptimiseCloud) == store->jobs().end());

    store->dismissIssue(JobKind::AppsRelocator, signatureA);
    ASSERT_EQ(store->jobs().at(JobKind::AppsRelocator).issues.size(), 1);
    EXPECT_EQ(store->jobs().at(JobKind::AppsRelocator).issues[0].itemName, u"B.app"_s);
    store->clearIssues(JobKind::AppsRelocator);
    EXPECT_TRUE(store->jobs().at(JobKind::AppsRelocator).issues.isEmpty());
    EXPECT_TRUE(store->jobsNeedingAttention().isEmpty());
    EXPECT_TRUE(store->flushNow());
    EXPECT_TRUE(fileRecord(JobKind::AppsRelocator)->issues.isEmpty());
}

TEST_F(BackgroundJobsStoreTest, RunningKindsArePublishedAndNeverSaved)
{
    auto store = makeStore();
    QSignalSpy changed(store.get(), &BackgroundJobsStore::runningKindsChanged);
    store->insertRunningKind(JobKind::AutoSync);
    store->insertRunningKind(JobKind::AutoSync);
    store->insertRunningKind(JobKind::FileMoves);
    // Three inserts give two signals, because inserting AutoSync again changes nothing.
    EXPECT_EQ(changed.size(), 2);
    store->removeRunningKind(JobKind::AutoSync);
    EXPECT_EQ(store->runningKinds(), std::set<JobKind> { JobKind::FileMoves });
    // Recording a finished run doesn't take the kind out of the running set; that takes a call to
    // removeRunningKind.
    store->recordRun(JobKind::FileMoves, JobOutcome::Ok, u"x"_s, 0, 0);
    EXPECT_EQ(store->runningKinds(), std::set<JobKind> { JobKind::FileMoves });
    EXPECT_TRUE(store->flushNow());
    EXPECT_FALSE(contentOf(jobsPath()).contains("running"));
}

TEST_F(BackgroundJobsStoreTest, ImportOfTheIssueFileWritesAPrivateJobsFile)
{
    // Four issues with a blank line after the first. The features "tier" and "unknown" both go to
    // FileMoves, "cloud_sync" goes to CloudTransfers, and "apps" yields no record, which leaves
    // two jobs.
    writeFile(issuesPath(),
        issueLine("tier", "a", "2025-03-01T10:00:00Z") + "\n" + issueLine("unknown", "b", "2025-03-05T10:00:00+02:00")
            + issueLine("cloud_sync", "c", "2025-02-01T10:00:00Z") + issueLine("apps", "d", "2025-04-01T10:00:00Z"));
    auto store = makeStore();
    ASSERT_EQ(store->jobs().size(), 2);
    const BackgroundJob &moves = store->jobs().at(JobKind::FileMoves);
    EXPECT_EQ(moves.issues.size(), 2);
    EXPECT_EQ(moves.lastOutcome, JobOutcome::Failed);
    // The last run time is the latest lastSeen among the kind's issues, compared in UTC: 10:00 at
    // +02:00 on 5 March is 08:00 UTC.
    EXPECT_EQ(moves.lastRunAt, QDateTime(QDate(2025, 3, 5), QTime(8, 0), Qt::UTC));
    // Imported issues set the last outcome to Failed but count as no runs.
    EXPECT_EQ(moves.totalRuns + moves.succeeded + moves.failed + moves.itemsHandled + moves.bytesHandled, 0);
    // The signature is taken over from the file and not rebuilt from the message.
    EXPECT_EQ(moves.issues[0].signature, u"legacy-a"_s);
    const BackgroundJob &transfers = store->jobs().at(JobKind::CloudTransfers);
    EXPECT_EQ(transfers.issues.size(), 1);
    EXPECT_EQ(transfers.lastRunAt, QDateTime(QDate(2025, 2, 1), QTime(10, 0), Qt::UTC));

    // The import is saved without any request from the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRecords().records.size() == 2; }, 5000));
    EXPECT_EQ(modeOf(jobsPath()), 0600);
    EXPECT_EQ(modeOf(m_home.file(u".velmora/state"_s)), 0700);
    EXPECT_EQ(fileRecord(JobKind::FileMoves), moves);
    // The issue file is only read.
    EXPECT_TRUE(contentOf(issuesPath()).contains("legacy-d"));

    // Next launch: the jobs file is there, so nothing is imported again.
    QFile::remove(issuesPath());
    // A feature that is not among those imported above, so a second import would show up in the
    // number of jobs.
    writeFile(issuesPath(), issueLine("free_up_space", "e", "2025-04-01T10:00:00Z"));
    auto again = makeStore();
    EXPECT_EQ(again->jobs().size(), 2);
}

TEST_F(BackgroundJobsStoreTest, LoadTakesTheLaterLineOfAKindAndSkipsBadLines)
{
    BackgroundJob early = BackgroundJob::fresh(JobKind::AutoSync);
    early.totalRuns = 1;
    BackgroundJob late = early;
    late.totalRuns = 7;
    BackgroundJob other = BackgroundJob::fresh(JobKind::TimeMachine);
    other.lastRunAt = m_now;
    QByteArray fractional = RecordJson::line(other.toJson());
    // Turns 03:04:05Z into 03:04:05.5Z, a date the reader refuses, so the TimeMachine line is
    // skipped.
    fractional.replace("05Z", "05.5Z");
    writeFile(jobsPath(),
        RecordJson::line(early.toJson()) + "\n" + fractional + RecordJson::line(late.toJson()) + "{\"kind\":\"x\"}\n");

    auto store = makeStore();
    EXPECT_EQ(store->jobs().size(), 1);
    EXPECT_EQ(store->jobs().at(JobKind::AutoSync).totalRuns, 7);
    store->recordRun(JobKind::AutoSync, JobOutcome::Ok, u"x"_s, 0, 0);
    EXPECT_TRUE(store->flushNow());
    // One line per kind.
    const QList<QByteArray> lines = contentOf(jobsPath()).split('\n');
    // One line with its line end splits into two pieces, the second of them empty.
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.count(QByteArray()), 1);
    // The 7 runs of the later line plus the new one.
    EXPECT_EQ(fileRecord(JobKind::AutoSync)->totalRuns, 8);
}

TEST_F(BackgroundJobsStoreTest, RecordsMadeBeforeTheLoadSurviveOnlyForKindsTheFileLacks)
{
    BackgroundJob stored = BackgroundJob::fresh(JobKind::AutoSync);
    stored.totalRuns = 5;
    writeFile(jobsPath(), RecordJson::line(stored.toJson()));
    BackgroundJobsStore::Options options;
    options.jobsPath = jobsPath();
    options.issuesPath = issuesPath();
    options.clock = [this] {
        return m_now;
    };
    // loadAtStart is left alone here, so the store loads by itself and the two runs below are
    // recorded before that load is complete.
    options.saveDelay = std::chrono::milliseconds(10);
    BackgroundJobsStore store(options);
    EXPECT_FALSE(store.initialLoadComplete());
    store.recordRun(JobKind::AutoSync, JobOutcome::Ok, u"lost"_s, 0, 0);
    store.recordRun(JobKind::FileMoves, JobOutcome::Ok, u"kept"_s, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.initialLoadComplete(); }, 5000));
    // The file's record replaces the one made early: the total is 5 and not 6, and the run noted
    // as "lost" is gone. FileMoves has no line in the file, so its early record stays.
    EXPECT_EQ(store.jobs().at(JobKind::AutoSync).totalRuns, 5);
    EXPECT_EQ(store.jobs().at(JobKind::FileMoves).lastSummary, u"kept"_s);
    EXPECT_TRUE(store.flushNow());
    EXPECT_EQ(fileRecord(JobKind::FileMoves)->lastSummary, u"kept"_s);
}

TEST_F(BackgroundJobsStoreTest, AFileWithUnreadableLinesIsKeptAsideOnceBeforeItIsReplaced)
{
    BackgroundJob good = BackgroundJob::fresh(JobKind::AutoSync);
    good.totalRuns = 2;
    // One readable line and one of an unknown kind. A plain save would lose the second, which is
    // why the whole file is kept aside first.
    const QByteArray original = RecordJson::line(good.toJson()) + R"({"kind":"future_kind","totalRuns":1})" + "\n";
    writeFile(jobsPath(), original);
    auto store = makeStore();
    EXPECT_EQ(store->jobs().size(), 1);
    store->recordRun(JobKind::AutoSync, JobOutcome::Ok, u"x"_s, 0, 0);
    EXPECT_TRUE(store->flushNow());

    const QStringList aside = QDir(QFileInfo(jobsPath()).path())
                                  .entryList({ u"background-jobs.ndjson.unreadable-*"_s }, QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(u"^background-jobs\\.ndjson\\.unreadable-\\d{8}T\\d{6}Z$"_s).match(aside[0]).hasMatch())
        << aside[0].toStdString();
    const QString asidePath = QFileInfo(jobsPath()).path() + u'/' + aside[0];
    // The copy holds the original bytes, including the line that could be read.
    EXPECT_EQ(contentOf(asidePath), original);
    EXPECT_EQ(modeOf(asidePath), 0600);
    EXPECT_EQ(fileRecord(JobKind::AutoSync)->totalRuns, 3);

    // Only once: the next save just replaces the file it wrote itself.
    store->recordRun(JobKind::AutoSync, JobOutcome::Failed, u"y"_s, 0, 0);
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(QDir(QFileInfo(jobsPath()).path())
                  .entryList({ u"background-jobs.ndjson.unreadable-*"_s }, QDir::Files | QDir::Hidden)
                  .size(),
        1);
    EXPECT_EQ(fileRecord(JobKind::AutoSync)->totalRuns, 4);
}

// Many earlier set-asides within the same second (a store reopened over and over on a
// damaged file) never stop the save, and none of them is replaced.
TEST_F(BackgroundJobsStoreTest, ManyEarlierSetAsidesOfTheSameSecondAreAllKept)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList earlier;
    // Covers the current second and the next, in case the save falls just after the second
    // changes. Each gets a plain name and the suffixes -1 to -20, which makes 42 files in all.
    for (const QDateTime &when : { now, now.addSecs(1) }) {
        const QString base = jobsPath() + u".unreadable-"_s + when.toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
        earlier << base;
        for (int n = 1; n <= 20; ++n)
            earlier << base + u'-' + QString::number(n);
    }
    // Each file contains its own path, so a later comparison shows at once if it was overwritten.
    for (const QString &name : earlier)
        writeFile(name, name.toUtf8());
    const QByteArray original = "\xff\xfe not text\n";
    writeFile(jobsPath(), original);
    auto store = makeStore();
    store->recordRun(JobKind::AutoSync, JobOutcome::Ok, u"x"_s, 0, 0);
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(fileRecord(JobKind::AutoSync)->totalRuns, 1);
    for (const QString &name : earlier)
        EXPECT_EQ(contentOf(name), name.toUtf8()) << name.toStdString();
    const QStringList aside = QDir(QFileInfo(jobsPath()).path())
                                  .entryList({ u"background-jobs.ndjson.unreadable-*"_s }, QDir::Files | QDir::Hidden);
    // The 42 earlier files plus one new copy.
    ASSERT_EQ(aside.size(), earlier.size() + 1);
    bool keptOriginal = false;
    // The new copy's exact name isn't fixed, so it is found by its content.
    for (const QString &name : aside)
        keptOriginal = keptOriginal || contentOf(QFileInfo(jobsPath()).path() + u'/' + name) == original;
    EXPECT_TRUE(keptOriginal);
}

TEST_F(BackgroundJobsStoreTest, AnEmptyStoreDeletesTheFileAndAnUnreadableOneIsKeptAside)
{
    // Not UTF-8: reads as empty, and the import runs instead.
    const QByteArray original = "\xff\xfe\x00 not text\n";
    writeFile(jobsPath(), original);
    writeFile(issuesPath(), issueLine("auto_sync", "a", "2025-03-01T10:00:00Z"));
    auto store = makeStore();
    // The one job comes from the issue file, since the jobs file gave no records.
    ASSERT_EQ(store->jobs().size(), 1);
    EXPECT_TRUE(store->flushNow());
    const QStringList aside = QDir(QFileInfo(jobsPath()).path())
                                  .entryList({ u"background-jobs.ndjson.unreadable-*"_s }, QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentOf(QFileInfo(jobsPath()).path() + u'/' + aside[0]), original);
    EXPECT_EQ(fileRecords().records.size(), 1);

    // A save of no records deletes the file.
    onWorker([&] { EXPECT_TRUE(BackgroundJobsStore::writeJobs({}, jobsPath())); });
    EXPECT_EQ(modeOf(jobsPath()), -1);
    // Without this the next store would import the issue again and would not be empty.
    ASSERT_TRUE(QFile::remove(issuesPath()));
    writeFile(jobsPath(), "");
    auto empty = makeStore();
    EXPECT_TRUE(empty->jobs().empty());
    // Asks for a save with no records. The empty file written above is deleted and no new one
    // takes its place.
    empty->scheduleSave();
    EXPECT_TRUE(empty->flushNow());
    EXPECT_EQ(modeOf(jobsPath()), -1);
}

TEST_F(BackgroundJobsStoreTest, AFolderInPlaceOfTheFileFailsQuietlyAndTheNextSaveWritesEverything)
{
    auto store = makeStore();
    // A folder at the file's own path makes the save fail without touching the records in memory.
    ASSERT_TRUE(QDir().mkpath(jobsPath()));
    store->recordRun(JobKind::AutoSync, JobOutcome::Ok, u"a"_s, 1, 1);
    store->recordIssue(JobKind::FileMoves, u"Busy"_s);
    // True although the save failed: flushNow reports that the saving is over, not that the file
    // was written.
    EXPECT_TRUE(store->flushNow());
    EXPECT_TRUE(QFileInfo(jobsPath()).isDir());
    EXPECT_EQ(store->jobs().size(), 2);
    ASSERT_TRUE(QDir(jobsPath()).removeRecursively());
    store->recordRun(JobKind::TimeMachine, JobOutcome::Ok, u"b"_s, 1, 1);
    EXPECT_TRUE(store->flushNow());
    // A save writes all the records and not just the latest change, so the two from the failed
    // save are in the file as well.
    EXPECT_EQ(fileRecords().records.size(), 3);
}

TEST_F(BackgroundJobsStoreTest, FileWorkRefusesToRunOnTheMainThread)
{
    BackgroundJob job = BackgroundJob::fresh(JobKind::AutoSync);
    // Called straight from the test, so on the main thread: it returns false and leaves no file.
    // The same call on a worker succeeds.
    EXPECT_FALSE(BackgroundJobsStore::writeJobs({ job }, jobsPath()));
    EXPECT_EQ(modeOf(jobsPath()), -1);
    onWorker([&] { EXPECT_TRUE(BackgroundJobsStore::writeJobs({ job }, jobsPath())); });
    // The file exists by now, so the empty result comes from the thread and not from a missing
    // file.
    EXPECT_TRUE(BackgroundJobsStore::readJobs(jobsPath()).records.isEmpty());
    EXPECT_EQ(fileRecords().records.size(), 1);
    writeFile(issuesPath(), issueLine("tier", "a", "2025-03-01T10:00:00Z"));
    // Tried in both places as well: nothing on the main thread, one record on a worker, from the
    // same issue file.
    EXPECT_TRUE(BackgroundJobsStore::importIssueLog(issuesPath()).empty());
    EXPECT_EQ(onWorker([&] { return BackgroundJobsStore::importIssueLog(issuesPath()); }).size(), 1u);
}

} // namespace
