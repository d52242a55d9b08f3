/*
 * Checks how moves made by LocalFolderMover turn into restore points. Each enqueue adds an item to
 * the manager's open batch, which is written to the drive at once as Creating and becomes Active
 * after a quiet time without further moves. One test follows three moves into a single point, the
 * other shows that a move with the drive unplugged opens no batch.
 */
#include <QDir>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Relocation/LocalFolderMover.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"

using namespace Qt::StringLiterals;

namespace
{

class RestorePointsMoverTest : public RestorePointsFixture
{
};

// Real folder moves by the real mover and rsync, a couple of seconds apart, at the real
// quiet time.
TEST_F(RestorePointsMoverTest, FolderMovesAFewSecondsApartMakeOnePoint)
{
    // Overrides the scale set by SetUp(). At 0.05 the quiet time would last 0.3 s, less than the 2
    // s pauses between the moves, and the batch would close between them.
    environment.set("VELMORA_TEST_TIME_SCALE", u"1"_s);
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // Later checks compare differences from this reading, so they don't depend on the counters
    // starting at zero.
    const BackgroundJob before = MoverTests::jobOf(JobKind::TimeMachine);
    LocalFolderMover mover;
    std::vector<QUuid> jobs;
    const QStringList names { u"Music"_s, u"Photos"_s, u"Letters"_s };
    for (const QString &name : names) {
        ASSERT_TRUE(MoverTests::writeText(home.file(name + u"/one.txt"_s), "one\n"));
        const std::optional<QUuid> job =
            mover.enqueue(home.file(name), parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
        ASSERT_TRUE(job);
        jobs.push_back(*job);
        // Rewritten after every item, still open.
        const std::vector<RestorePoint> written = onDrive();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].status, RestorePointStatus::Creating);
        EXPECT_EQ(written[0].items.size(), std::size_t(jobs.size()));
        EXPECT_EQ(written[0].items.back().originalPath, home.file(name));
        EXPECT_EQ(written[0].items.back().relocatedPath, parent + u'/' + name);
        EXPECT_EQ(written[0].items.back().moveManifestID, *job);
        // No pause after the third move, as nothing follows it that the batch would have to stay
        // open for.
        if (jobs.size() < 3)
            QTest::qWait(2000);
    }
    for (const QUuid &job : jobs)
        ASSERT_TRUE(awaitPhase(mover, job, MovePhase::Done));
    TimeMachineManager &manager = TimeMachineManager::shared();
    // Both conditions are needed: the batch must have closed, and the work that follows its
    // closing must have ended, before the file and the job counters are final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.openBatch() && !manager.isSettling(); }, kWaitMs));

    const std::vector<RestorePoint> points = onDrive();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].status, RestorePointStatus::Active);
    EXPECT_EQ(points[0].trigger, RestoreTrigger::Tier);
    EXPECT_EQ(points[0].summary, u"Moved 3 folders to your fast drive"_s);
    EXPECT_EQ(points[0].driveUUID, u"UUID-ONE"_s);
    ASSERT_EQ(points[0].items.size(), 3u);
    qint64 bytes = 0;
    for (const RestorePointItem &item : points[0].items) {
        EXPECT_TRUE(item.reversible);
        EXPECT_TRUE(item.symlinkAtOriginal);
        // Items hold their size in units of 1024 bytes while the job counts bytes, so the sum is
        // converted before it is compared.
        bytes += item.sizeKB * 1024;
    }
    const BackgroundJob after = MoverTests::jobOf(JobKind::TimeMachine);
    EXPECT_EQ(after.totalRuns, before.totalRuns + 1);
    EXPECT_EQ(after.itemsHandled, before.itemsHandled + 3);
    EXPECT_EQ(after.bytesHandled, before.bytesHandled + bytes);
    EXPECT_EQ(after.lastSummary, u"Moved 3 folders to your fast drive"_s);
    ASSERT_EQ(manager.points().size(), 1u);
    EXPECT_EQ(manager.points()[0], points[0]);
}

TEST_F(RestorePointsMoverTest, MovesWithTheDriveUnpluggedRecordNothing)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    ASSERT_TRUE(MoverTests::writeText(home.file(u"Music/one.txt"_s), "one\n"));
    ASSERT_TRUE(drive->unplug());
    LocalFolderMover mover;
    const std::optional<QUuid> job =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    // The mover still hands out a job id here, so the absence of a batch is not due to a refused
    // enqueue.
    ASSERT_TRUE(job);
    EXPECT_FALSE(TimeMachineManager::shared().openBatch());
    // Four quiet times, 4 × 300 = 1200 ms, give a batch opened by mistake the time to close and be
    // written.
    QTest::qWait(debounceMs() * 4);
    EXPECT_FALSE(QFileInfo::exists(perMac() + u"/.timemachine"_s));
}

} // namespace
