/*
 * Checks how checkpoints, the repair pass and reloads treat the points on a test drive, and what
 * the manager publishes from them. Tests write points through the store or ask the manager for a
 * checkpoint, then compare the files, the published list and the figures. Reads finish on pool
 * threads and their results arrive through this thread's event loop, so most checks first wait for
 * a callback or a condition. The copies the points refer to are real folders, and removing one is
 * how a test makes an item lost.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveManifest.h"
#include "Foundation/VolumeMeasurement.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using S = RestorePointStatus;

// The contents together with the modification time: a rewrite with identical bytes still differs
// in the time.
struct FileFacts {
    QByteArray bytes;
    qint64 mtimeNs = 0;
    friend bool operator==(const FileFacts &, const FileFacts &) = default;
};

// Parts that cannot be read keep their defaults, empty bytes and a time of 0, so two facts of a
// path that does not exist compare equal. Callers take the first facts from a file they have just
// written.
FileFacts factsOf(const QString &path)
{
    FileFacts facts;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        facts.bytes = file.readAll();
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        facts.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return facts;
}

class TimeMachineReloadTest : public RestorePointsFixture
{
protected:
    // Runs a checkpoint to its end and hands back the number of items saved. On a timeout it
    // returns false and leaves `count` as it was.
    bool checkpoint(int *count)
    {
        std::optional<int> saved;
        TimeMachineManager::shared().createRestorePoint([&](int n) { saved = n; });
        // The wait runs the event loop, which the callback may need in order to arrive. An
        // unplugged drive answers inside the call, and the wait then ends at once.
        if (!QTest::qWaitFor([&] { return saved.has_value(); }, kWaitMs))
            return false;
        *count = *saved;
        return true;
    }

    // Replaces the manager's inventory with fixed lists. The lambdas outlive this call, so they
    // hold copies of the lists and share the `refreshing` flag through a shared pointer.
    // `refreshed` is the caller's variable and must live as long as a refresh can still be asked
    // for.
    void script(std::vector<MoveManifest> folders, std::vector<RelocatedAppRecord> apps, bool *refreshed = nullptr)
    {
        auto refreshing = std::make_shared<bool>(false);
        TimeMachineManager::shared().setRelocatedInventory(RelocatedInventory {
            [refreshing] { return *refreshing; },
            [refreshing, refreshed] {
                // A rescan that takes a moment, as the real inventory's does.
                *refreshing = true;
                if (refreshed)
                    *refreshed = true;
                // For 300 ms the inventory reports that it is refreshing, which gives a checkpoint
                // a real interval to wait through.
                QTimer::singleShot(300, [refreshing] { *refreshing = false; });
            },
            [folders] { return folders; },
            [apps] { return apps; },
        });
    }
};

// Follows one checkpoint from the inventory to the drive, the job record and the published list,
// then the two ways of saving nothing.
TEST_F(TimeMachineReloadTest, ACheckpointSavesEverythingRelocatedFoldersFirst)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    MoveManifest kept = MoverTests::manifestOf(home.file(u"Music"_s), perMac() + u"/Moved"_s, MovePhase::Done);
    kept.srcSizeKB = 40;
    MoverTests::putOnDisk(kept);
    // Unlike `kept`, this move is listed by the inventory but has no manifest on disk. Its item is
    // therefore saved without a manifest id and cannot be reversed from the point.
    MoveManifest gone = MoverTests::manifestOf(home.file(u"Photos"_s), perMac() + u"/Moved"_s, MovePhase::Done);
    gone.srcSizeKB = 2;
    ASSERT_TRUE(QDir().mkpath(kept.finalDst));
    ASSERT_TRUE(QDir().mkpath(gone.finalDst));
    const RelocatedAppRecord app {
        QUuid::createUuid(), u"/Applications/Editor.app"_s, perMac() + u"/Apps/Editor.app"_s, 100
    };
    ASSERT_TRUE(QDir().mkpath(app.drivePath));
    bool refreshed = false;
    script({ kept, gone }, { app }, &refreshed);
    // The job record may already hold runs, so the test checks for one more instead of a fixed
    // total.
    const qint64 runsBefore = MoverTests::jobOf(JobKind::TimeMachine).totalRuns;

    int count = -1;
    ASSERT_TRUE(checkpoint(&count));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(refreshed);
    const std::vector<RestorePoint> points = onDrive();
    ASSERT_EQ(points.size(), 1u);
    const RestorePoint &point = points[0];
    EXPECT_EQ(point.status, S::Complete);
    EXPECT_EQ(point.trigger, RestoreTrigger::Manual);
    EXPECT_EQ(point.summary, u"Checkpoint of 3 items on your fast drive"_s);
    // A checkpoint is finished the moment it is made, so both times are equal, unlike a batch that
    // completes after a quiet time.
    EXPECT_EQ(point.completedAt, point.createdAt);
    EXPECT_EQ(point.driveUUID, u"UUID-ONE"_s);
    EXPECT_NE(point.batchID, point.id);
    ASSERT_EQ(point.items.size(), 3u);
    EXPECT_EQ(point.items[0].originalPath, kept.src);
    EXPECT_EQ(point.items[0].relocatedPath, kept.finalDst);
    EXPECT_EQ(point.items[0].sizeKB, 40);
    EXPECT_EQ(point.items[0].moveManifestID, kept.id);
    EXPECT_TRUE(point.items[0].reversible);
    EXPECT_TRUE(point.items[0].symlinkAtOriginal);
    EXPECT_EQ(point.items[1].originalPath, gone.src);
    EXPECT_EQ(point.items[1].moveManifestID, std::nullopt);
    EXPECT_FALSE(point.items[1].reversible);
    EXPECT_EQ(point.items[1].reason, u"Use the Storage Inspector to move this back."_s);
    EXPECT_EQ(point.items[2].kind, RestoreItemKind::App);
    EXPECT_EQ(point.items[2].moveManifestID, app.id);
    EXPECT_FALSE(point.items[2].symlinkAtOriginal);
    EXPECT_EQ(point.items[2].sizeKB, 100);
    const BackgroundJob run = MoverTests::jobOf(JobKind::TimeMachine);
    EXPECT_EQ(run.totalRuns, runsBefore + 1);
    EXPECT_EQ(run.lastSummary, point.summary);
    // The reload that follows publishes it.
    ASSERT_EQ(TimeMachineManager::shared().points().size(), 1u);
    EXPECT_EQ(TimeMachineManager::shared().points()[0], point);

    // Nothing relocated: nothing written.
    QDir(pointsFolder()).removeRecursively();
    script({}, {});
    ASSERT_TRUE(checkpoint(&count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(onDrive().empty());

    // Unplugged: 0 at once, without asking the inventory.
    refreshed = false;
    script({ kept }, {}, &refreshed);
    ASSERT_TRUE(drive->unplug());
    std::optional<int> atOnce;
    TimeMachineManager::shared().createRestorePoint([&](int n) { atOnce = n; });
    // Checked without running the event loop, so the callback has to come from inside the call.
    EXPECT_EQ(atOnce, 0);
    EXPECT_FALSE(refreshed);
}

// Uses the standard inventory instead of a scripted one, to cover the path from the saved app
// manifests through the registry into a point.
TEST_F(TimeMachineReloadTest, ACheckpointSavesTheAppsTheRegistryLists)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // The standard inventory (the fixture's reset): the relocated-items store and the registry.
    AppMoveManifest moved;
    moved.id = QUuid::createUuid();
    moved.originalPath = u"/Applications/Editor.app"_s;
    moved.nvmePath = perMac() + u"/Apps/Editor.app"_s;
    moved.displayName = u"Editor"_s;
    moved.srcSizeKB = 321;
    moved.startedAt = QDateTime::currentDateTimeUtc();
    moved.phase = AppMovePhase::Done;
    ASSERT_TRUE(QDir().mkpath(moved.nvmePath));
    AppManifestStore::shared().save(moved);
    // An unfinished move is no relocated app.
    AppMoveManifest pending = moved;
    pending.id = QUuid::createUuid();
    pending.originalPath = u"/Applications/Pending.app"_s;
    pending.phase = AppMovePhase::Copying;
    AppManifestStore::shared().save(pending);
    // The manifests were saved behind the registry's back; the reload makes it list them before
    // the checkpoint asks.
    RelocatedAppRegistry::shared().reload();
    int count = -1;
    ASSERT_TRUE(checkpoint(&count));
    EXPECT_EQ(count, 1);
    const std::vector<RestorePoint> points = onDrive();
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(points[0].items.size(), 1u);
    const RestorePointItem &item = points[0].items[0];
    EXPECT_EQ(item.kind, RestoreItemKind::App);
    EXPECT_EQ(item.moveManifestID, moved.id);
    EXPECT_EQ(item.originalPath, moved.originalPath);
    EXPECT_EQ(item.relocatedPath, moved.nvmePath);
    EXPECT_EQ(item.sizeKB, 321);
}

// Runs the repair on points in memory, without a reload, so each rule can be checked at its exact
// limit.
TEST_F(TimeMachineReloadTest, TheRepairPassQuarantinesAbandonedAndEmptyPointsAndMarksLostCopies)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // One point and what the repair should make of it. With `items` 0 there is nothing to loop
    // over, so `op`, `copyGone` and `stillReversible` have no effect in those rows.
    struct Repair {
        const char *name;
        S status;
        qint64 age;
        int items;
        RestoreOp op;
        bool copyGone;
        S expected;
        bool stillReversible;
    };
    // The limit for a recording is strict: 3601 seconds is abandoned, exactly 3600 is not. Being
    // empty quarantines a Creating or Complete point whatever its age, but a rolled-back one keeps
    // its status. A lost copy changes the item and leaves the point's status alone.
    const std::vector<Repair> cases {
        { "creating, an hour and a second old", S::Creating, 3601, 1, RestoreOp::Move, false, S::Quarantined, true },
        { "creating, exactly an hour old", S::Creating, 3600, 1, RestoreOp::Move, false, S::Creating, true },
        { "creating without items, new", S::Creating, 5, 0, RestoreOp::Move, false, S::Quarantined, true },
        { "complete without items", S::Complete, 5, 0, RestoreOp::Move, false, S::Quarantined, true },
        { "rolled back without items", S::RolledBack, 5, 0, RestoreOp::Move, false, S::RolledBack, true },
        { "failed stays failed", S::Failed, 90000, 1, RestoreOp::Move, false, S::Failed, true },
        { "a vanished copy", S::Active, 5, 1, RestoreOp::Move, true, S::Active, false },
        { "a vanished copy of a move back", S::Active, 5, 1, RestoreOp::MoveBack, true, S::Active, false },
        { "an offloaded app's copy is not looked for", S::Active, 5, 1, RestoreOp::Offload, true, S::Active, true },
    };
    for (const Repair &c : cases) {
        SCOPED_TRACE(c.name);
        RestorePoint point = makePoint(c.age, c.items, c.status);
        for (RestorePointItem &item : point.items) {
            item.op = c.op;
            if (c.copyGone)
                ASSERT_TRUE(QDir(item.relocatedPath).removeRecursively());
        }
        const std::vector<RestorePoint> healed = TimeMachineManager::healPoints({ point }, now);
        ASSERT_EQ(healed.size(), 1u);
        EXPECT_EQ(healed[0].status, c.expected);
        for (const RestorePointItem &item : healed[0].items) {
            EXPECT_EQ(item.reversible, c.stillReversible);
            // The reason and the flag move together: a reversible item carries no reason, and one
            // that lost its copy carries exactly this text.
            EXPECT_EQ(item.reason,
                c.stillReversible ? std::nullopt : std::optional(u"The moved copy is no longer on your fast drive."_s));
        }
    }
    // A dangling link where the copy was counts as gone.
    RestorePoint linked = makePoint(5);
    // The folder has to go first, because a link cannot be created over an existing path.
    ASSERT_TRUE(QDir(linked.items[0].relocatedPath).removeRecursively());
    ASSERT_TRUE(TreeFiles::makeLink(perMac() + u"/nowhere"_s, linked.items[0].relocatedPath));
    EXPECT_FALSE(TimeMachineManager::healPoints({ linked }, now)[0].items[0].reversible);
}

// A folder move's item is recorded when the move is queued, before its copy exists: while the
// move runs it is not lost, and an item found gone is reversible again once its copy is there.
TEST_F(TimeMachineReloadTest, AFolderMoveStillCopyingIsNotLostAndAFinishedOneIsRechecked)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    RestorePoint point = makePoint(5);
    // A reference into `point`, so the manifest id set below also reaches the points passed to the
    // repair.
    RestorePointItem &item = point.items[0];
    ASSERT_TRUE(QDir(item.relocatedPath).removeRecursively());
    MoveManifest move;
    move.id = QUuid::createUuid();
    move.src = item.originalPath;
    move.dstParent = QFileInfo(item.relocatedPath).path();
    move.finalDst = item.relocatedPath;
    move.startedAt = now;
    move.updatedAt = now;
    move.phase = MovePhase::Copying;
    // Saved as Copying while the copy is absent. The repair has to consult this manifest, since
    // the missing folder alone would mark the item lost.
    ASSERT_TRUE(ManifestStore::shared().save(move));
    item.moveManifestID = move.id;

    const RestorePoint copying = TimeMachineManager::healPoints({ point }, now)[0];
    EXPECT_TRUE(copying.items[0].reversible);
    EXPECT_FALSE(copying.items[0].reason);

    // Marked gone by an earlier repair; the move has since ended and its copy is there.
    RestorePoint marked = point;
    marked.items[0].reversible = false;
    marked.items[0].reason = TimeMachineManager::kMovedCopyGoneReason;
    move.phase = MovePhase::Done;
    ASSERT_TRUE(ManifestStore::shared().save(move));
    // A finished phase alone does not restore the item; the copy has to exist as well. Only the
    // folder created next changes the answer.
    EXPECT_FALSE(TimeMachineManager::healPoints({ marked }, now)[0].items[0].reversible);
    ASSERT_TRUE(QDir().mkpath(item.relocatedPath));
    const RestorePoint done = TimeMachineManager::healPoints({ marked }, now)[0];
    EXPECT_TRUE(done.items[0].reversible);
    EXPECT_FALSE(done.items[0].reason);

    // A settled move whose copy is gone is still marked.
    ASSERT_TRUE(QDir(item.relocatedPath).removeRecursively());
    // Passes `point`, whose item is still reversible, rather than `marked`: this time the repair
    // has to set the mark itself.
    EXPECT_FALSE(TimeMachineManager::healPoints({ point }, now)[0].items[0].reversible);
}

// Two of the four points need a repair and two do not. The test tells a rewrite from an untouched
// file by comparing its facts before and after the reload.
TEST_F(TimeMachineReloadTest, AReloadRewritesOnlyThePointsItRepairedAndStampsTheRepair)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    RestorePointStore &store = RestorePointStore::shared();
    // 61 minutes are 3660 seconds, past the limit of 3600, while the 59 minutes of the next point
    // are 3540 and stay within it.
    const RestorePoint abandoned = makePoint(61 * 60, 1, S::Creating);
    const RestorePoint recent = makePoint(59 * 60, 1, S::Creating);
    const RestorePoint lost = makePoint(30);
    const RestorePoint untouched = makePoint(20, 2);
    for (const RestorePoint &point : { abandoned, recent, lost, untouched })
        store.persist(point);
    ASSERT_TRUE(QDir(lost.items[0].relocatedPath).removeRecursively());
    // A prune time is already recorded, so the check further down can tell whether stamping the
    // repair keeps the other value in the same file.
    ASSERT_TRUE(
        MoverTests::writeText(perMac() + u"/.timemachine/meta.json"_s, R"({"lastPruneAt":"2026-03-01T10:00:00Z"})"));
    const FileFacts recentBefore = factsOf(pointFile(recent.id));
    const FileFacts untouchedBefore = factsOf(pointFile(untouched.id));
    QTest::qWait(20); // a rewrite would show in the modification time

    ASSERT_TRUE(reload());
    TimeMachineManager &manager = TimeMachineManager::shared();
    EXPECT_EQ(factsOf(pointFile(recent.id)), recentBefore);
    EXPECT_EQ(factsOf(pointFile(untouched.id)), untouchedBefore);
    EXPECT_EQ(RestorePointStore::readPoint(pointFile(abandoned.id))->status, S::Quarantined);
    const std::optional<RestorePoint> lostNow = RestorePointStore::readPoint(pointFile(lost.id));
    ASSERT_TRUE(lostNow);
    EXPECT_FALSE(lostNow->items[0].reversible);
    EXPECT_EQ(lostNow->items[0].reason, u"The moved copy is no longer on your fast drive."_s);

    // Published newest first, repaired.
    ASSERT_EQ(manager.points().size(), 4u);
    // By age in seconds the order is 20, 30, 3540, 3660: the untouched point, the lost one, the
    // recent recording and last the abandoned one.
    EXPECT_EQ(manager.points()[0].id, untouched.id);
    EXPECT_EQ(manager.points()[1].id, lost.id);
    EXPECT_FALSE(manager.points()[1].items[0].reversible);
    EXPECT_EQ(manager.points()[3].status, S::Quarantined);

    const RestorePointStore::Meta meta = store.readMeta();
    EXPECT_EQ(meta.lastHealAt, now);
    EXPECT_EQ(meta.lastPruneAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));

    // The figures: four points in four batches, the store's bytes, the default cap until
    // the drive was measured, which this reload did.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.insights().bytesUsed > 0; }, kWaitMs));
    const TimeMachineInsights insights = manager.insights();
    EXPECT_EQ(insights.pointCount, 4);
    EXPECT_EQ(insights.batchCount, 4);
    EXPECT_TRUE(insights.driveConnected);
    EXPECT_EQ(insights.bytesUsed, RestorePointStore::directorySize(perMac() + u"/.timemachine"_s));
    ASSERT_TRUE(manager.cachedDriveAvailableBytes());
    // A drive smaller than the smallest cap: its own size.
    const std::optional<VolumeMeasurement> size = VolumeMeasurement::measure(drive->path());
    ASSERT_TRUE(size.has_value());
    // Guards the premise of the next check. On a larger drive the cap would follow another rule
    // and the comparison would say nothing.
    ASSERT_LT(size->totalBytes, TimeMachineManager::kCapMinBytes);
    EXPECT_EQ(insights.capBytes, size->totalBytes);
    EXPECT_EQ(insights.lastRollbackAt, std::nullopt);
}

// A point written while a reload reads (a batch completing as a test or the window reloads) is
// newer than the reload's copy: the copy is neither published nor written back over it, here
// as an abandoned recording the repair would have set aside.
TEST_F(TimeMachineReloadTest, APointWrittenWhileAReloadReadsIsNotPutBackToItsOlderState)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    RestorePointStore &store = RestorePointStore::shared();
    RestorePoint point = makePoint(61 * 60, 1, S::Creating);
    store.persist(point);

    // Every pool thread held while the reload starts: a read that ended before its continuation
    // was attached would have that continuation run at once, publishing inside the call, before
    // this test writes anything.
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    // Both semaphores are declared before the guard, so they are destroyed after it. The pool jobs
    // use them by reference and must have ended by then.
    QSemaphore held;
    QSemaphore reached;
    // Gives one permit to each blocked job, then waits until the pool is idle, which includes the
    // read queued by the reload.
    const auto freePool = [&] {
        held.release(threads);
        pool.waitForDone();
    };
    // A failing ASSERT returns early; without the guard the jobs would stay blocked on semaphores
    // that no longer exist.
    auto freeOnFailure = qScopeGuard(freePool);
    for (int i = 0; i < threads; ++i) {
        pool.start([&] {
            reached.release();
            held.acquire();
        });
    }
    // One permit arrives from each job once it runs, so holding all of them means that no thread
    // is left to start the read.
    ASSERT_TRUE(reached.tryAcquire(threads, kWaitMs));
    bool done = false;
    TimeMachineManager &manager = TimeMachineManager::shared();
    manager.reloadFromStore([&] { done = true; });
    ASSERT_TRUE(manager.points().empty());
    // The read ends on the pool; its result waits in this thread's queue while the batch completes.
    freeOnFailure.dismiss();
    freePool();
    // The event loop has not run since the reload began, so this write falls between the read and
    // the handling of its result. The wait below lets that result in.
    point.status = S::Active;
    point.completedAt = now;
    store.persist(point);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));

    EXPECT_EQ(RestorePointStore::readPoint(pointFile(point.id))->status, S::Active);
    ASSERT_EQ(manager.points().size(), 1u);
    EXPECT_EQ(manager.points()[0].status, S::Active);
}

// Two dated rollbacks, one without a completion time and one active point. The latest is `partly`,
// completed 30 seconds ago against 40 for `rolled`.
TEST_F(TimeMachineReloadTest, TheLatestRollbackIgnoresPointsWithoutACompletionTime)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    RestorePoint rolled = makePoint(50, 1, S::RolledBack);
    rolled.completedAt = now.addSecs(-40);
    RestorePoint partly = makePoint(40, 1, S::PartiallyRolledBack);
    partly.completedAt = now.addSecs(-30);
    RestorePoint undated = makePoint(30, 1, S::RolledBack);
    undated.completedAt.reset();
    RestorePoint later = makePoint(20, 1, S::Active);
    // Shares a batch with `partly`, so the four points count as three batches.
    later.batchID = partly.batchID;
    for (const RestorePoint &point : { rolled, partly, undated, later })
        RestorePointStore::shared().persist(point);
    ASSERT_TRUE(reload());
    TimeMachineManager &manager = TimeMachineManager::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.insights().pointCount == 4; }, kWaitMs));
    EXPECT_EQ(manager.insights().lastRollbackAt, partly.completedAt);
    EXPECT_EQ(manager.insights().batchCount, 3);
}

// Follows the manager through unplugging and replugging: nothing may be written to the folder left
// at the mount point, and the list already shown must survive.
TEST_F(TimeMachineReloadTest, AnUnpluggedDriveRecordsNothingAndKeepsThePointsShown)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    TimeMachineManager &manager = TimeMachineManager::shared();
    const RestorePoint point = makePoint(30, 2);
    RestorePointStore::shared().persist(point);
    ASSERT_TRUE(reload());
    ASSERT_EQ(manager.points().size(), 1u);
    // Waits for true first, so that the false expected after unplugging is a real change and not a
    // value that was never set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.insights().driveConnected; }, kWaitMs));

    ASSERT_TRUE(drive->unplug());
    // A folder of this computer left in the empty mount point does not bring the store back.
    ASSERT_TRUE(QDir().mkpath(perMac()));
    EXPECT_FALSE(RestorePointStore::shared().isAvailable());
    RestorePointItem item = point.items[0];
    item.id = QUuid::createUuid();
    manager.recordItem(item, RestoreTrigger::Tier);
    EXPECT_FALSE(manager.openBatch());
    // Four debounces leave time for a late write, which would appear in the folder checked next.
    QTest::qWait(debounceMs() * 4);
    EXPECT_TRUE(QDir(perMac()).isEmpty());

    ASSERT_TRUE(reload());
    EXPECT_FALSE(manager.insights().driveConnected);
    ASSERT_EQ(manager.points().size(), 1u);
    EXPECT_EQ(manager.points()[0], point);
    int count = -1;
    std::optional<int> saved;
    manager.createRestorePoint([&](int n) { saved = n; });
    // No event loop runs between the call and this check: without a drive the answer comes at
    // once.
    ASSERT_TRUE(saved);
    count = *saved;
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(QDir(perMac()).isEmpty());

    // The local folder sits where the drive is mounted, so it is cleared away before the mount
    // returns.
    ASSERT_TRUE(QDir(perMac()).removeRecursively());
    ASSERT_TRUE(drive->replug());
    RestorePoint another = makePoint(10);
    RestorePointStore::shared().persist(another);
    ASSERT_TRUE(reload());
    // The point from before unplugging comes back from the drive and joins the one just written.
    EXPECT_EQ(manager.points().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.insights().driveConnected; }, kWaitMs));
}

} // namespace
