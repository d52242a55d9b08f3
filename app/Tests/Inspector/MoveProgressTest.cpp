// The move progress model over the real folder mover, rsync and a real drive: the log, the
// exit codes, cancelling while copying and while relinking, a failing copy, and the tracker.
#include "Inspector/MoveProgress.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Inspector/ActiveMoveTracker.h"
#include "InspectorMoveFixture.h"
#include "Platform/AppBus.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// The label is the last part of the path. The size is a stated value, not measured, so it need not
// match what a case writes to the disk.
StorageScan::Row rowFor(const QString &path, qint64 size = 200'000'000)
{
    return StorageScan::Row { QUuid::createUuid(), path, QFileInfo(path).fileName(), size, true };
}

// The texts of the time-stamped lines after the header, in order.
QStringList stampedTexts(const QString &output)
{
    // Takes what follows a stamp: "[12:00:01] copying" gives "copying". Lines without one, such as
    // the job ID or the closing message, are left out. The header's own first line is stamped too,
    // so it comes first in the list.
    static const QRegularExpression stamp(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)$"_s);
    QStringList texts;
    for (const QString &line : output.split(u'\n')) {
        const QRegularExpressionMatch match = stamp.match(line);
        if (match.hasMatch())
            texts << match.captured(1);
    }
    return texts;
}

// Runs the event loop for up to two minutes, so the mover's news can reach the model. It waits for
// the exit code and not for isRunning(), because cancel() makes the latter false before the job
// has ended. The result is false on a timeout.
bool awaitEnd(const MoveProgress &progress)
{
    return QTest::qWaitFor([&] { return progress.finishedExitCode().has_value(); }, 120000);
}

class MoveProgressTest : public InspectorMoveFixture
{
protected:
    // The default leaves room for the largest copy in these cases, 200 files of 1 MiB.
    MoveProgressTest(qint64 driveMiB = 320)
        : InspectorMoveFixture(driveMiB)
    {
    }
    // The same process-wide mover and tracker that a MoveProgress built without them works with,
    // so the cases can look up its job and its entry.
    LocalFolderMover &mover = LocalFolderMover::shared();
    ActiveMoveTracker &tracker = ActiveMoveTracker::shared();
};

// 16 MiB is less than the 24 MiB its case copies, which makes the copy fail for want of room.
class SmallDriveMoveProgressTest : public MoveProgressTest
{
protected:
    SmallDriveMoveProgressTest()
        : MoveProgressTest(16)
    {
    }
};

TEST_F(MoveProgressTest, AMoveLogsItsPhasesEndsDoneAndLeavesTheTracker)
{
    const QString source = h(u"Music"_s);
    // Eight files of 1 MiB, named part-0.bin onwards; one of them is followed to its copy below.
    ASSERT_TRUE(writeNoise(source, 8, 1 << 20));
    int stateNotices = 0;
    QObject context;
    AppBus::shared().observe(
        RelocatedItemsStore::kStateChangedNotification, &context, [&](const BusNotification &) { ++stateNotices; });
    auto progress = std::make_shared<MoveProgress>(rowFor(source), false);
    progress->start();
    // The job is queued within start() itself, so its ID is there without waiting. The check is
    // fatal because the ID is read below.
    ASSERT_TRUE(progress->enqueuedJobID());
    EXPECT_TRUE(progress->isRunning());
    // The tracker hands out the very object that was started, not a second one for the same
    // folder.
    EXPECT_EQ(tracker.forwardMove(source), progress);
    EXPECT_TRUE(progress->output().contains(u"Job ID: "_s + uuidText(*progress->enqueuedJobID()) + u"\n\n"_s));

    ASSERT_TRUE(awaitEnd(*progress));
    EXPECT_EQ(progress->finishedExitCode(), 0);
    EXPECT_FALSE(progress->isRunning());
    // Statistics describe a running copy, so they are gone once the move has ended.
    EXPECT_FALSE(progress->stats());
    const QStringList stamped = stampedTexts(progress->output());
    ASSERT_FALSE(stamped.isEmpty());
    EXPECT_EQ(stamped.first(), u"Queuing move of "_s + source);
    EXPECT_EQ(stamped.last(), u"done"_s);
    const QString finalDst = perMac() + u"/Home/Music"_s;
    EXPECT_TRUE(
        progress->output().endsWith(u"\n✓ Move complete. Source is now a symlink to:\n  "_s + finalDst + u'\n'));
    EXPECT_FALSE(progress->output().contains(u"Auto-sync enabled"_s));
    // The folder stays; each of its files links to its copy.
    EXPECT_EQ(QFileInfo(source + u"/part-3.bin"_s).symLinkTarget(), finalDst + u"/part-3.bin"_s);
    EXPECT_EQ(QFileInfo(finalDst + u"/part-3.bin"_s).size(), 1 << 20);
    // The case still holds the progress object, so the entry has gone because the move ended, not
    // because its object was destroyed.
    EXPECT_EQ(tracker.forwardMove(source), nullptr);
    EXPECT_FALSE(AutoSyncManager::shared().policy(source));
    // One notice for the whole move, however many phases it logged.
    EXPECT_EQ(stateNotices, 1);
    // Started once only.
    const QString log = progress->output();
    // The whole log is compared, so a second start may neither queue a job nor add a line.
    progress->start();
    EXPECT_EQ(progress->output(), log);
}

TEST_F(MoveProgressTest, WithAutoSyncOnADoneMoveEnrolsTheFolder)
{
    // The folder lies two levels deep and has a blank in its name; its parent, Projects, is kept
    // below /Home on the drive.
    const QString source = h(u"Projects/Build output"_s);
    ASSERT_TRUE(writeNoise(source, 2, 1 << 20));
    auto progress = std::make_shared<MoveProgress>(rowFor(source), true);
    progress->start();
    ASSERT_TRUE(awaitEnd(*progress));
    // The log goes into the failure message, as it holds the mover's own reason.
    ASSERT_EQ(progress->finishedExitCode(), 0) << progress->output().toStdString();
    const QString finalDst = perMac() + u"/Home/Projects/Build output"_s;
    EXPECT_TRUE(progress->output().endsWith(u"  "_s + finalDst
        + u"\nAuto-sync enabled — new files written to this folder will move to NVMe automatically.\n"_s));
    const std::optional<AutoSyncPolicy> policy = AutoSyncManager::shared().policy(source);
    ASSERT_TRUE(policy);
    EXPECT_TRUE(policy->enabled);
    // The field holds the folder's full destination here, and not the parent its name suggests.
    // Code that uses it must not add the folder's name again.
    EXPECT_EQ(policy->nvmeDestParent, finalDst);
}

TEST_F(MoveProgressTest, CancellingWhileCopyingEndsCancelledWithTheSourceUnchanged)
{
    const QString source = h(u"Big"_s);
    ASSERT_TRUE(writeNoise(source, 200, 1 << 20));
    // So there is a copy to cancel.
    useRateLimitedRsync();
    // A fatal failure inside a helper ends just the helper, so the case has to ask for it and stop
    // by itself.
    ASSERT_FALSE(HasFatalFailure());
    auto progress = std::make_shared<MoveProgress>(rowFor(source), true);
    progress->start();
    ASSERT_TRUE(progress->enqueuedJobID());
    const QUuid id = *progress->enqueuedJobID();
    // The wait ends on the first statistics, but also when the job is gone or past copying. A copy
    // that was too quick is thus reported at once by the check below and not after the full
    // timeout.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A job still being written down has not begun copying: keep waiting for it.
            const std::optional<MoveJob> job = mover.job(id);
            return progress->stats().has_value() || !job
                || (job->manifest.phase != MovePhase::Copying && job->manifest.phase != MovePhase::Writing);
        },
        kWaitMs));
    ASSERT_TRUE(progress->stats()) << "the copy ended before its statistics were seen";
    progress->cancel();
    // The model stops counting as running with the request, while the exit code arrives later from
    // the mover. That gap is why awaitEnd() follows.
    EXPECT_FALSE(progress->isRunning()); // at once
    ASSERT_TRUE(awaitEnd(*progress));
    EXPECT_EQ(progress->finishedExitCode(), 2);
    EXPECT_EQ(stampedTexts(progress->output()).last(), u"cancelled"_s);
    EXPECT_TRUE(progress->output().endsWith(u"\nMove cancelled. Source is unchanged.\n"_s));
    // This flag decides the closing text: as the cleanup was not reached, the log may say that the
    // source is unchanged.
    EXPECT_FALSE(progress->cleanupReached());
    EXPECT_FALSE(QFileInfo(source).isSymLink());
    // The last of the 200 files is looked at, since a partial removal would not show on the folder
    // itself.
    EXPECT_TRUE(QFile::exists(source + u"/part-199.bin"_s));
    // The move was started with auto-sync on, so this shows that the wish takes effect on success
    // and not when queuing.
    EXPECT_FALSE(AutoSyncManager::shared().policy(source)) << "a cancelled move enrols nothing";
    EXPECT_EQ(tracker.forwardMove(source), nullptr);
}

TEST_F(MoveProgressTest, CancellingDuringTheRelinkSaysTheSourceMayPointAtTheCopy)
{
    const QString source = h(u"Many"_s);
    // Whole blocks, so both disks count the same usage (a drive keeps tiny files inline).
    const QByteArray block(4096, 'x');
    // 40 folders of 200 files make 8,000 files to relink but just about 33 MB to copy. The work
    // lies in the number of files, which keeps the cleanup phase long enough to be caught.
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 200; ++file)
            ASSERT_TRUE(writeText(source + u"/d"_s + QString::number(folder) + u"/f"_s + QString::number(file), block));
    }
    auto progress = std::make_shared<MoveProgress>(rowFor(source), false);
    progress->start();
    ASSERT_TRUE(progress->enqueuedJobID());
    const QUuid id = *progress->enqueuedJobID();
    // The wait also ends on a terminal phase, so a relink that was too quick does not use up the
    // whole timeout.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<MoveJob> job = mover.job(id);
            return !job || job->manifest.phase == MovePhase::CleaningUp || isTerminal(job->manifest.phase);
        },
        kWaitMs));
    // The cancel below has to fall into this phase. If the job has already ended, the case stops
    // here and shows the job's last error.
    ASSERT_EQ(mover.job(id)->manifest.phase, MovePhase::CleaningUp)
        << "the relink ended before it could be cancelled: "
        << mover.job(id)->manifest.lastError.value_or(QString()).toStdString();
    progress->cancel();
    ASSERT_TRUE(awaitEnd(*progress));
    // The code is the same as for a cancel while copying. What differs is cleanupReached() and the
    // text, which must not promise an unchanged source once files may be links.
    EXPECT_EQ(progress->finishedExitCode(), 2);
    EXPECT_TRUE(progress->cleanupReached());
    const QString finalDst = perMac() + u"/Home/Many"_s;
    EXPECT_TRUE(progress->output().endsWith(
        u"\nMove cancelled during cleanup. Part of the source may already point to the copy at: "_s + finalDst
        + u'\n'));
    EXPECT_FALSE(progress->output().contains(u"Source is unchanged"_s));
}

TEST_F(SmallDriveMoveProgressTest, AFailingCopyLogsTheEnginesErrorAndTheUnchangedSource)
{
    const QString source = h(u"Too big"_s);
    ASSERT_TRUE(writeNoise(source, 24, 1 << 20));
    auto progress = std::make_shared<MoveProgress>(rowFor(source), true);
    progress->start();
    ASSERT_TRUE(awaitEnd(*progress));
    EXPECT_EQ(progress->finishedExitCode(), 1);
    // The mover still knows a failed job, so its recorded error can be compared with the log.
    const std::optional<MoveJob> job = mover.job(*progress->enqueuedJobID());
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->manifest.lastError);
    // The engine's message is passed on word for word, followed by the place where the data still
    // is.
    EXPECT_TRUE(progress->output().endsWith(
        u"\n✗ Move failed: "_s + *job->manifest.lastError + u"\nSource is unchanged at: "_s + source + u'\n'));
    EXPECT_EQ(stampedTexts(progress->output()).last(), u"failed"_s);
    EXPECT_FALSE(AutoSyncManager::shared().policy(source));
}

TEST_F(MoveProgressTest, AnUnmountedDriveOrAGoneMoverQueuesNothing)
{
    const QString source = h(u"Music"_s);
    ASSERT_TRUE(writeNoise(source, 1, 1024));
    {
        // A mover of its own, which hides the fixture's member in this block, so that it can be
        // destroyed without touching the shared one.
        auto mover = std::make_unique<LocalFolderMover>();
        auto progress = std::make_shared<MoveProgress>(rowFor(source), false, *mover, tracker);
        // Destroyed between building the progress and starting it. start() has to notice that the
        // mover is gone and end with -1 instead of calling it.
        mover.reset();
        progress->start();
        EXPECT_EQ(progress->finishedExitCode(), -1);
        // The drive is still mounted in this block, so the destination is found and the full
        // header is written before the error.
        EXPECT_TRUE(progress->output().endsWith(
            u"Watching progress…\n\nERR: enqueue was rejected by LocalFolderMover — see the moves log for details.\n"_s));
    }
    // Unplugged after the first block, which needs a destination to get as far as the enqueue.
    ASSERT_TRUE(drive.unplug());
    auto progress = std::make_shared<MoveProgress>(rowFor(source), false);
    progress->start();
    EXPECT_FALSE(progress->isRunning());
    EXPECT_EQ(progress->finishedExitCode(), -1);
    // Without a destination there is nothing to put in a header, so the log starts with the error
    // itself.
    EXPECT_TRUE(progress->output().startsWith(u"Couldn't compute the NVMe destination for this folder.\n"_s));
    EXPECT_FALSE(progress->enqueuedJobID());
    // Not queued: never started again.
    progress->start();
    EXPECT_EQ(progress->finishedExitCode(), -1);
    EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(MoveProgressTest, TheLogKeepsItsNewestCharactersAndRepeatsNoLine)
{
    // A job made by hand and passed straight to the model. The mover never sees it, so the phases
    // can change as fast as the loop likes.
    MoveJob job;
    job.manifest.id = QUuid::createUuid();
    job.manifest.src = h(u"Music"_s);
    job.manifest.finalDst = perMac() + u"/Home/Music"_s;
    job.manifest.phase = MovePhase::Copying;
    auto progress = std::make_shared<MoveProgress>(rowFor(job.manifest.src), false);
    // Attaching takes the place of start() for a job that is already queued: the log says so and
    // names the job's ID.
    progress->attach(job);
    EXPECT_TRUE(
        progress->output().contains(u"] Re-attached to in-flight move\nJob ID: "_s + uuidText(job.manifest.id)));
    progress->handleJobs({ job });
    // Taken after the first list, so the phase line for copying is already in it and the second,
    // equal list has nothing left to add.
    const QString once = progress->output();
    progress->handleJobs({ job });
    EXPECT_EQ(progress->output(), once) << "the same phase writes no second line";
    // The phase differs from the one before on each turn, so each turn writes a line, and 1,200
    // lines exceed the limit. The last index, 1199, is odd, so the log ends with copying.
    for (int i = 0; i < 1200; ++i) {
        job.manifest.phase = i % 2 ? MovePhase::Copying : MovePhase::WaitingForDrive;
        progress->handleJobs({ job });
    }
    // The size is exactly the limit: the oldest characters are cut, if need be in the middle of a
    // line, and the newest stay.
    EXPECT_EQ(progress->output().size(), MoveProgress::kMaxOutput);
    EXPECT_TRUE(progress->output().endsWith(u"] copying\n"_s));
    // No lastError is set, so the log has to fall back on "unknown error".
    job.manifest.phase = MovePhase::Failed;
    progress->handleJobs({ job });
    EXPECT_TRUE(progress->output().endsWith(
        u"\n✗ Move failed: unknown error\nSource is unchanged at: "_s + job.manifest.src + u'\n'));
    EXPECT_EQ(progress->finishedExitCode(), 1);
    // A list without the job leaves the outcome alone.
    progress->handleJobs({});
    EXPECT_EQ(progress->finishedExitCode(), 1);
}

TEST_F(MoveProgressTest, TheTrackerAdoptsOnlyRunningUserMovesToTheDrive)
{
    const QString source = h(u"Big"_s);
    // 150 MiB keep this move busy while the other two jobs are queued and the tracker looks; an
    // ended job would not be adopted.
    ASSERT_TRUE(writeNoise(source, 150, 1 << 20));
    const std::optional<QUuid> running =
        mover.enqueue(source, perMac() + u"/Home"_s, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(running);
    ASSERT_TRUE(writeNoise(h(u"Synced"_s), 1, 1024));
    // It goes to the drive like the first one, but its trigger is auto-sync, and that alone must
    // keep it out of the tracker.
    const std::optional<QUuid> autoSync = mover.enqueue(
        h(u"Synced"_s), perMac() + u"/Home"_s, MoveConflictPolicy::Override, true, MoveTriggerSource::AutoSync);
    ASSERT_TRUE(autoSync);
    // A move back copies from the drive; this one's source is on the drive path.
    ASSERT_TRUE(writeNoise(perMac() + u"/Home/Back"_s, 1, 1024));
    const std::optional<QUuid> back = mover.enqueue(
        perMac() + u"/Home/Back"_s, h(QString()), MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(back);

    tracker.adoptRunningMoves();
    // One of the three queued jobs is adopted. The count is fatal, as the lines below rely on that
    // entry.
    ASSERT_EQ(tracker.forwardMoves().size(), 1u);
    const std::shared_ptr<MoveProgress> adopted = tracker.forwardMove(source);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->row().label, u"Big"_s);
    // The manifest counts in KiB and the row in bytes, hence the factor of 1024.
    EXPECT_EQ(adopted->row().sizeBytes, mover.job(*running)->manifest.srcSizeKB * 1024);
    // An adopted move reports no wish for auto-sync, unlike one started from a row with the option
    // on.
    EXPECT_FALSE(adopted->enableAutoSync());
    EXPECT_EQ(adopted->enqueuedJobID(), running);
    tracker.adoptRunningMoves();
    // The pointers are compared, so replacing the entry with an equal new object would fail too.
    // Views may already be holding the first one.
    EXPECT_EQ(tracker.forwardMove(source), adopted) << "adopting again adds nothing";

    adopted->cancel();
    ASSERT_TRUE(awaitEnd(*adopted));
    EXPECT_EQ(tracker.forwardMove(source), nullptr) << "an ended move leaves the tracker";
    tracker.adoptRunningMoves();
    EXPECT_EQ(tracker.forwardMove(source), nullptr) << "an ended job is not adopted";
}

} // namespace
