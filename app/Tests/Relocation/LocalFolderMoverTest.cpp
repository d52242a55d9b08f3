/*
 * Runs LocalFolderMover through whole moves on mounted drive images: the checks in enqueue, the
 * rsync copy, the integrity check and the end of the job, with pulled drives, cancels and restarts
 * in between. Most tests mount a drive, hand it to useDrive, build the source and only then create
 * a mover. A refused move usually still yields an id, whose manifest is Failed and carries the
 * reason. Pausing the mover holds an accepted job in Writing, so a test can change the
 * surroundings before work starts. Copies run beside the test, so results are awaited with the
 * event loop running. Settings, the log, the restore points and the rsync probe are shared by the
 * process, so tests restore them or compare against earlier values.
 */
#include "Relocation/LocalFolderMover.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Drives/DriveTransferModel.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "MoverFixture.h"
#include "MoverTestTrees.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/TreeDigest.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Support/BoundFolder.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

// Every entry below the root, with its type, so two trees can be compared entry by entry.
QStringList entries(const QString &root)
{
    QStringList list;
    // Links to folders are listed but not entered, as FollowSymlinks is not set. QDir::System also
    // lists links whose target is missing, which would otherwise drop out of the comparison
    // unseen.
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The link test comes first because isDir() follows links: a link to a folder would pass
        // as a folder. With the root "/h/Music", the folder "/h/Music/Album" becomes "/Album dir",
        // so trees at different places compare equal.
        list.append(path.mid(root.size()) + (info.isSymLink() ? u" link"_s : info.isDir() ? u" dir"_s : u" file"_s));
    }
    // Directory order differs between file systems, so unsorted lists of equal trees could differ.
    list.sort();
    return list;
}

// The in-process mover on a drive image of the test's own.
class MoverTest : public MoverFixture
{
};

TEST_F(MoverTest, AHeldMoveFromAutoSyncLeavesNoTraceOthersFailWithTheHoldText)
{
    // As the application does: the drive-transfer model answers whether moves are held.
    DriveTransferModel::holdFolderMovesWhileLive();
    ASSERT_TRUE(writeText(home.file(u".velmora/state/transfer-job.json"_s), R"({"phase":"paused"})"));
    LocalFolderMover mover;
    // A held automatic move gives no id, no job and no manifest. The same call as a user's move,
    // further down, is recorded as Failed so that the reason can be shown.
    EXPECT_EQ(
        mover.enqueue(source, u"/Volumes/NVMe/x"_s, MoveConflictPolicy::Override, true, MoveTriggerSource::AutoSync),
        std::nullopt);
    EXPECT_TRUE(mover.jobs().empty());
    EXPECT_TRUE(ManifestStore::loadAll().empty());

    const std::optional<QUuid> id =
        mover.enqueue(source, u"/Volumes/NVMe/x"_s, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    const MoveManifest manifest = mover.job(*id)->manifest;
    EXPECT_EQ(manifest.phase, MovePhase::Failed);
    EXPECT_EQ(
        manifest.lastError, u"A drive transfer is in progress. This move was held — try again once it finishes."_s);
    // The hold is decided before a drive is recorded for the job.
    EXPECT_EQ(manifest.driveUUID, std::nullopt);
    EXPECT_EQ(ManifestStore::loadAll().size(), 1u);
    EXPECT_TRUE(logTexts(*id).empty());

    // A state the mover does not know holds nothing.
    ASSERT_TRUE(writeText(home.file(u".velmora/state/transfer-job.json"_s), R"({"phase":"exploding"})"));
    // Keeps the accepted job in Writing; running, it would go on to look for the drive of this
    // made-up path.
    mover.setPaused(true);
    const std::optional<QUuid> accepted =
        mover.enqueue(source, u"/Volumes/NVMe/x"_s, MoveConflictPolicy::Override, true, MoveTriggerSource::AutoSync);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(phaseOf(mover, *accepted), MovePhase::Writing);
}

TEST_F(MoverTest, WithoutGnuRsyncAMoveFailsWithTheInstallText)
{
    // Drops what an earlier probe found. With an empty candidate list the new probe finds nothing,
    // and it has to end before enqueue asks for its result.
    RsyncSupport::resetForTesting();
    RsyncSupport::setSystemCandidatesForTesting(QStringList {});
    awaitRsyncProbe();
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, u"/Volumes/NVMe/x"_s, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    // Put back before the first ASSERT: a failing ASSERT leaves the test at once, and later tests
    // in this process would then find no rsync.
    RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
    awaitRsyncProbe();
    ASSERT_TRUE(id);
    EXPECT_EQ(mover.job(*id)->manifest.phase, MovePhase::Failed);
    EXPECT_EQ(mover.job(*id)->manifest.lastError,
        u"GNU rsync 3.x is required but not installed. Run `sudo apt install rsync` in Terminal, then click Reload "
        "Probe on the Tier banner."_s);
    EXPECT_EQ(ManifestStore::loadAll().size(), 1u);
}

TEST_F(MoverTest, RelativePathsAreRefused)
{
    LocalFolderMover mover;
    // One pair breaks the rule on the source side, the other on the destination side. "--delete"
    // has no leading slash either, so text that rsync would read as an option is refused as well.
    for (const auto &[src, dst] : { std::pair { u"Music"_s, u"/Volumes/NVMe"_s }, { u"/a/Music"_s, u"--delete"_s } }) {
        SCOPED_TRACE((src + u' ' + dst).toStdString());
        const std::optional<QUuid> id =
            mover.enqueue(src, dst, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        EXPECT_EQ(mover.job(*id)->manifest.phase, MovePhase::Failed);
        EXPECT_EQ(mover.job(*id)->manifest.lastError,
            u"Source and destination must be absolute paths. Nothing was changed."_s);
    }
}

TEST_F(MoverTest, ASourceAlreadyLinkedToTheDestinationIsRecordedAsDone)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    // The link made next needs this folder as its target, which stands for the copy of an earlier
    // move.
    ASSERT_TRUE(TreeFiles::makeFolder(parent + u"/Music"_s));
    // A relative link, with a detour, that standardises to the destination.
    ASSERT_TRUE(TreeFiles::makeLink(QDir(home.path()).relativeFilePath(parent) + u"/../Moved/./Music"_s, source));
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    const MoveManifest manifest = mover.job(*id)->manifest;
    EXPECT_EQ(manifest.phase, MovePhase::Done);
    // Nothing was copied, yet the fraction is full, while completedAt stays empty. No restore
    // point is opened either, since no file changed its place.
    EXPECT_EQ(manifest.fractionAtLastWrite, 1.0);
    EXPECT_EQ(manifest.completedAt, std::nullopt);
    EXPECT_EQ(manifest.driveUUID, u"UUID-ONE"_s);
    EXPECT_FALSE(TimeMachineManager::shared().openBatch());
    EXPECT_TRUE(LocalFolderMover::isSymlink(source));
}

TEST_F(MoverTest, AVariedTreeIsCopiedWithEverythingKept)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    // Listing and digest are taken before the move, so they describe the original and not what the
    // mover may have made of it.
    const QStringList before = entries(source);
    const std::optional<QString> digestBefore = treeDigest(source);
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    const QString finalDst = parent + u"/Music"_s;
    EXPECT_TRUE(logHas(*id, u"enqueued: "_s + source + u" → "_s + finalDst));
    ASSERT_TRUE(awaitCopied(mover, *id));
    const MoveManifest manifest = mover.job(*id)->manifest;
    EXPECT_EQ(manifest.driveUUID, u"UUID-ONE"_s);
    // rsync's last overall line may round down.
    EXPECT_GE(manifest.fractionAtLastWrite, 0.95);

    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    ASSERT_TRUE(rsync);
    // The options follow what the installed rsync can do: -A is left out if it lacks ACLs. From
    // 3.2.7 on --atimes is added, and --crtimes too unless it is lacking; a 3.2.3 gets neither.
    QString expected = rsync->path + u" -aHEX"_s + (rsync->lacksAcls ? u""_s : u" -A"_s)
        + u" -v --info=progress2 --no-inc-recursive"_s;
    if (rsync->version >= RsyncSupport::Version { 3, 2, 7 })
        expected += rsync->lacksCrtimes ? u" --atimes"_s : u" --crtimes --atimes"_s;
    // The temporary folder lies beside the copy on the drive and carries the job's id. The slash
    // after the source makes rsync copy the folder's contents; without it the result would be
    // Music/Music.
    expected += u" --sparse --temp-dir="_s + parent + u"/.vl-rsync-"_s + uuidText(*id) + u' ' + source + u"/ "_s
        + finalDst + u'/';
    EXPECT_TRUE(logHas(*id, expected)) << expected.toStdString();
    EXPECT_TRUE(logHas(*id, u"rsync exited with code 0"_s));
    EXPECT_TRUE(logHas(*id, u"copying → hashing · Hashing source + destination for integrity check…"_s));

    // The listing compares names and types, the digest below compares the trees themselves. Links,
    // hard links and extended attributes then get checks of their own.
    EXPECT_EQ(entries(finalDst), before);
    EXPECT_EQ(treeDigest(finalDst), digestBefore);
    EXPECT_EQ(treeDigest(source), digestBefore) << "the source changed";
    struct stat song {
    };
    ASSERT_EQ(::stat(QFile::encodeName(finalDst + u"/Album/song one.txt"_s).constData(), &song), 0);
    // Two names for one file in the source stay one file in the copy, thanks to -H. Without it
    // each name would be a separate file with a count of 1.
    EXPECT_EQ(song.st_nlink, 2u);
    // Filled with zeros because lgetxattr adds no terminator: it writes the 4 bytes of "kept", and
    // the zero after them ends the string for the comparison below.
    char value[16] = {};
    EXPECT_EQ(
        ::lgetxattr(
            QFile::encodeName(finalDst + u"/Album/song one.txt"_s).constData(), "user.velmora", value, sizeof value),
        4);
    EXPECT_STREQ(value, "kept");
    // symLinkTarget gives an absolute path, so this shows that the copied link leads into the copy
    // and not back to the source.
    EXPECT_EQ(QFile::symLinkTarget(finalDst + u"/song-link"_s), finalDst + u"/Album/song one.txt"_s);

    // The journal on disk: the restore point, the size from du, the fraction.
    const std::optional<RestorePoint> &batch = TimeMachineManager::shared().openBatch();
    // A reference into the shared manager, not a copy, so it follows changes made while the event
    // loop runs.
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->trigger, RestoreTrigger::Tier);
    ASSERT_EQ(batch->items.size(), 1u);
    EXPECT_EQ(batch->items[0].originalPath, source);
    EXPECT_EQ(batch->items[0].relocatedPath, finalDst);
    EXPECT_TRUE(QFile::exists(
        perMacFolder(drive.path()) + u"/.timemachine/restore-points/"_s + uuidText(batch->id) + u".json"_s));
    // The size is measured apart from the copy and may arrive later, so it is awaited and not read
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mover.job(*id)->manifest.srcSizeKB > 0; }, kWaitMs));
    EXPECT_GE(mover.job(*id)->manifest.srcSizeKB, 3 * 1024);
    // The restore point holds the measured size of what moved, so its window does not say "Zero KB".
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Fetched anew at each look, since the batch may be changed or closed while the loop
            // waits.
            const std::optional<RestorePoint> &open = TimeMachineManager::shared().openBatch();
            return open && open->items.size() == 1 && open->items[0].sizeKB > 0;
        },
        kWaitMs));
    ASSERT_TRUE(TimeMachineManager::shared().openBatch());
    EXPECT_EQ(TimeMachineManager::shared().openBatch()->items[0].sizeKB, mover.job(*id)->manifest.srcSizeKB);
    const std::vector<MoveManifest> stored = ManifestStore::loadAll();
    ASSERT_EQ(stored.size(), 1u);
    // Compared with the job's present phase and not with the earlier snapshot, because the job may
    // have moved on during the waits above.
    EXPECT_EQ(stored[0].phase, mover.job(*id)->manifest.phase);
    EXPECT_EQ(stored[0].fractionAtLastWrite, manifest.fractionAtLastWrite);
}

TEST_F(MoverTest, AFileMoveMakesARegularFile)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString file = home.file(u"notes.txt"_s);
    ASSERT_TRUE(TreeFiles::writeFile(file, "one file\n"));
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(file, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::AutoSync);
    ASSERT_TRUE(id);
    ASSERT_TRUE(awaitCopied(mover, *id)) << mover.job(*id)->manifest.lastError.value_or(u""_s).toStdString();
    // The copy must be the file itself. Treating it like a folder, with a slash after the
    // destination, would give a folder notes.txt with the file inside.
    const QFileInfo copy(parent + u"/notes.txt"_s);
    EXPECT_TRUE(copy.isFile());
    EXPECT_FALSE(copy.isSymLink());
    EXPECT_EQ(FileChecks::contentOf(copy.filePath()), "one file\n");
}

TEST_F(MoverTest, ADifferentDriveAtThePathIsRefused)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    LocalFolderMover mover;
    // The drive's UUID is recorded by enqueue and compared when work starts. The pause keeps the
    // two apart, so the marker can change in between.
    mover.setPaused(true);
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    setMarker(drive, "UUID-TWO");
    mover.setPaused(false);
    mover.scheduleWork();
    EXPECT_EQ(phaseOf(mover, *id), MovePhase::Failed);
    EXPECT_EQ(mover.job(*id)->manifest.lastError,
        u"Destination drive UUID mismatch (UUID-ONE vs UUID-TWO). Refusing to write into a different drive."_s);
    // The refusal comes before the destination's parent folder is made, so the other drive stays
    // untouched.
    EXPECT_FALSE(QFileInfo::exists(parent));
}

TEST_F(MoverTest, AnUnpluggedDriveMakesTheJobWaitAndNothingLandsUnderTheMountPoint)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    // The mount point remains as an ordinary empty folder on the internal disk, where a careless
    // copy would succeed and fill the wrong disk.
    ASSERT_TRUE(drive.unplug());
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    // Read right after enqueue: a missing drive makes the job wait and does not count as a
    // failure.
    EXPECT_EQ(phaseOf(mover, *id), MovePhase::WaitingForDrive);
    EXPECT_EQ(mover.job(*id)->manifest.lastError, u"NVMe drive not mounted."_s);
    EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The drive coming back is a mount notice: the job resumes and copies.
    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(awaitCopied(mover, *id));
    EXPECT_EQ(entries(parent + u"/Music"_s), entries(source));
}

TEST_F(MoverTest, ADrivePulledMidCopyParksTheJobAndItResumesOnReconnect)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    // Large enough that the copy should still be running when the drive is pulled; the phase check
    // below reports it if not.
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    const QString finalDst = parent + u"/Music"_s;
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Merge, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    // Progress figures show that rsync is really copying. Leaving Copying ends the wait too, so a
    // copy that is too quick or fails is reported by the next check and not by a timeout.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mover.rsyncStats(*id).has_value() || phaseOf(mover, *id) != MovePhase::Copying; }, kWaitMs));
    ASSERT_EQ(phaseOf(mover, *id), MovePhase::Copying) << "the copy ended before the drive could be pulled";
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::WaitingForDrive));
    EXPECT_EQ(
        mover.job(*id)->manifest.lastError, u"Destination drive disappeared mid-move. Will resume on reconnect."_s);
    // Awaited before the look at the bare mount point, since an rsync still alive could write
    // there after the check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return MoverTestTrees::rsyncProcessesNaming(finalDst) == 0; }, 20000))
        << "rsync still runs";
    EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "something landed on the internal disk under the bare mount point";
    EXPECT_EQ(treeDigest(source), digest);

    ASSERT_TRUE(drive.replug());
    // No new enqueue: the parked job goes on by itself. The equal digests then show that files cut
    // off by the unplugging were completed.
    ASSERT_TRUE(awaitCopied(mover, *id));
    EXPECT_EQ(treeDigest(finalDst), digest);
    EXPECT_EQ(treeDigest(source), digest);
}

TEST_F(MoverTest, CancellingACopyStopsRsyncAndKeepsTheSource)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    const QString finalDst = parent + u"/Music"_s;
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Merge, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mover.rsyncStats(*id).has_value() || phaseOf(mover, *id) != MovePhase::Copying; }, kWaitMs));
    ASSERT_EQ(phaseOf(mover, *id), MovePhase::Copying) << "the copy ended before it could be cancelled";
    mover.cancel(*id);
    // The job counts as cancelled at once, while rsync may still need time to end.
    EXPECT_EQ(phaseOf(mover, *id), MovePhase::Cancelled);
    EXPECT_EQ(mover.job(*id)->manifest.lastError, u"Cancelled by user."_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return MoverTestTrees::rsyncProcessesNaming(finalDst) == 0; }, 20000));
    // rsync ends on the terminate request with its own status; the exit is still handled.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The log line proves that the late exit has been handled. Checking the phase before
            // it appears would pass even if the exit later turned the job into a failure.
            const std::vector<QString> texts = logTexts(*id);
            return std::any_of(texts.begin(), texts.end(), [](const QString &text) {
                return text.startsWith(u"rsync exited with code "_s);
            });
        },
        20000));
    EXPECT_EQ(phaseOf(mover, *id), MovePhase::Cancelled) << "the late exit changed the job";
    EXPECT_EQ(treeDigest(source), digest);
}

TEST_F(MoverTest, ADriveTooSmallFailsWithTheSentenceOfRsyncsCodeAndKeepsTheSource)
{
    // The file below has 24 MiB and the image 16, so the copy must run out of room.
    DriveFixture drive({ .sizeMiB = 16 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    QByteArray noise(24 * 1024 * 1024, '\0');
    // The bytes must not stay zero: with --sparse rsync turns runs of zeros into holes, and the
    // file would fit on the small drive. The formula gives 0, 187 and 119 for the first three
    // bytes and the same data in each run.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/noise.bin"_s, noise));
    const std::optional<QString> digestBefore = treeDigest(source);
    // The counters belong to the whole process, so the test checks the growth by one and not a
    // fixed total.
    const qint64 failedBefore = fileMoves().failed;
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Merge, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed));
    // rsync's file-I/O codes keep their own sentence; any other code says the drive is full.
    const std::optional<int> code = rsyncExitCode(*id);
    // Which code rsync ends with on a full drive is not fixed, so the expected sentence is derived
    // from the code found in the log.
    ASSERT_TRUE(code);
    EXPECT_EQ(mover.job(*id)->manifest.lastError, fullDriveFailure(*code, source)) << *code;
    EXPECT_EQ(treeDigest(source), digestBefore);
    EXPECT_EQ(fileMoves().failed, failedBefore + 1);
    EXPECT_EQ(fileMoves().lastOutcome, JobOutcome::Failed);
}

TEST_F(MoverTest, OverrideWipesAnExistingDestinationFirst)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    ASSERT_TRUE(writeText(parent + u"/Music/stale.txt"_s, "old\n"));
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(awaitCopied(mover, *id));
    // The rsync command carries no --delete, so this wipe is what removes stale.txt; without it
    // the old file would stay in the copy.
    EXPECT_TRUE(logHas(*id, u"/bin/rm -rf "_s + parent + u"/Music"_s));
    EXPECT_FALSE(QFileInfo::exists(parent + u"/Music/stale.txt"_s));
    EXPECT_EQ(entries(parent + u"/Music"_s), entries(source));
}

TEST_F(MoverTest, AnAutoSyncOverrideOutsideThisMacsFolderIsRefused)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const QString outside = drive.path() + u"/Shared"_s;
    // Stands for data that an override would wipe. Its content is read again at the end to show
    // that the refusal came first.
    ASSERT_TRUE(writeText(outside + u"/Music/keep.txt"_s, "keep\n"));
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, outside, MoveConflictPolicy::Override, true, MoveTriggerSource::AutoSync);
    ASSERT_TRUE(id);
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed));
    EXPECT_EQ(mover.job(*id)->manifest.lastError,
        u"Couldn't prepare the destination safely, so nothing was changed. Your original is untouched."_s);
    EXPECT_EQ(FileChecks::contentOf(outside + u"/Music/keep.txt"_s), "keep\n");
}

// A relinked folder holds links into the drive copy: moving it again, or a folder inside
// it, must not wipe or overwrite the only copy.
TEST_F(MoverTest, ARelocatedFolderMovedAgainIsRefusedAndTheCopyKept)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString copy = parent + u"/Music"_s;
    // Builds by hand what a finished move with links leaves behind: real files on the drive, and
    // at the source real folders whose files are links to them.
    ASSERT_TRUE(writeText(copy + u"/a.txt"_s, "a\n"));
    ASSERT_TRUE(writeText(copy + u"/Sub/b.txt"_s, "b\n"));
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Sub"_s));
    ASSERT_TRUE(TreeFiles::makeLink(copy + u"/a.txt"_s, source + u"/a.txt"_s));
    ASSERT_TRUE(TreeFiles::makeLink(copy + u"/Sub/b.txt"_s, source + u"/Sub/b.txt"_s));
    const std::optional<QString> digest = treeDigest(copy);
    const qint64 succeededBefore = fileMoves().succeeded;
    LocalFolderMover mover;
    // The last two rows move only Sub, with the copy as parent. Their destination is copy/Sub, the
    // very folder its links lead into. Both policies must be refused: Override would delete the
    // link targets, and Merge would write onto them.
    const struct {
        QString src;
        QString parent;
        QString finalDst;
        MoveConflictPolicy policy;
    } cases[] = {
        { source, parent, copy, MoveConflictPolicy::Override },
        { source, parent, copy, MoveConflictPolicy::Merge },
        { source + u"/Sub"_s, copy, copy + u"/Sub"_s, MoveConflictPolicy::Override },
        { source + u"/Sub"_s, copy, copy + u"/Sub"_s, MoveConflictPolicy::Merge },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.src + u' ' + rawValue(c.policy)).toStdString());
        const std::optional<QUuid> id = mover.enqueue(c.src, c.parent, c.policy, true, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed));
        EXPECT_EQ(mover.job(*id)->manifest.lastError,
            u"Already relocated: the files in "_s + c.src + u" are links into "_s + c.finalDst
                + u". Nothing was changed."_s);
        EXPECT_EQ(treeDigest(copy), digest);
        // An unchanged digest alone could hide a wipe followed by a new copy. The log shows that
        // neither rm nor rsync was started.
        for (const QString &text : logTexts(*id))
            EXPECT_FALSE(text.startsWith(u"/bin/rm"_s) || text.startsWith(RsyncSupport::current()->path))
                << text.toStdString();
    }
    EXPECT_EQ(fileMoves().succeeded, succeededBefore) << "recorded as moved";
}

TEST_F(MoverTest, TheCapCountsAllWorkAndCopiesComeFirst)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const QString second = home.file(u"Pictures"_s);
    ASSERT_TRUE(writeText(second + u"/p.txt"_s, "p\n"));
    // With a single slot, the order in which work is picked becomes visible in the transitions.
    MoverSettings::shared().setMaxConcurrent(1);
    LocalFolderMover mover;
    mover.setPaused(true);
    const std::optional<QUuid> first =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    const std::optional<QUuid> other =
        mover.enqueue(second, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(first && other);
    // Both jobs are queued before either may start, so the choice below is made between two
    // waiting copies.
    EXPECT_EQ(phaseOf(mover, *first), MovePhase::Writing) << "paused, yet work started";
    mover.setPaused(false);
    mover.scheduleWork();
    EXPECT_EQ(phaseOf(mover, *first), MovePhase::Copying);
    EXPECT_EQ(phaseOf(mover, *other), MovePhase::Writing);
    std::vector<std::pair<QUuid, MovePhase>> order;
    // Connected after the first job has entered Copying, so the first entry recorded is the end of
    // that copy.
    QObject::connect(&mover, &LocalFolderMover::jobTransitioned, &mover, [&](const QUuid &id, MovePhase, MovePhase to) {
        order.emplace_back(id, to);
    });
    ASSERT_TRUE(awaitCopied(mover, *other));
    // The setting is shared by the process; left at 1, it would hold back movers in later tests.
    MoverSettings::shared().setMaxConcurrent(5);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], std::pair(*first, MovePhase::Hashing));
    // The freed slot goes to the waiting copy before the first job's check has finished. Were the
    // check preferred, the first job's next phase would stand here.
    EXPECT_EQ(order[1], std::pair(*other, MovePhase::Copying));
}

// While a move has not ended, no other move may take its folder, a folder in or around it,
// or its copy's place: a second override would wipe the copy the first is checking and then
// remove the original. Another mover (as another process would) neither takes the job up nor
// accepts such a move. The folders are the same ones however a path names them: through a
// link or a bind mount of the home folder or of the drive.
TEST_F(MoverTest, AMoveTouchingTheFoldersOfAnUnendedMoveIsRefused)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const QString finalDst = parent + u"/Music"_s;
    // Covers the overlaps: a folder inside the source, another folder with the same last name and
    // so the same destination, and one with nothing in common.
    const QString inside = source + u"/Inner"_s;
    const QString namesake = home.file(u"Old/Music"_s);
    const QString apart = home.file(u"Pictures"_s);
    for (const QString &folder : { inside, namesake, apart })
        ASSERT_TRUE(writeText(folder + u"/x.txt"_s, folder.toUtf8()));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(TreeFiles::makeLink(home.path(), elsewhere.filePath(u"HomeLink"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(drive.path(), elsewhere.filePath(u"DriveLink"_s)));
    // Unlike the links above, a bind mount has no target to resolve: its path looks like a folder
    // of its own. Only a comparison of the folders themselves shows that it is the same one.
    const BoundFolder boundHome(home.path(), elsewhere.filePath(u"HomeBound"_s));
    ASSERT_TRUE(boundHome.mounted());
    // Made now because paused work has not created it, and the other names for it below must lead
    // to an existing folder.
    ASSERT_TRUE(QDir().mkpath(parent));
    // The part below the mount point, with its leading slash: for a drive at "/m/D" and a parent
    // "/m/D/x/y" it is "/x/y", ready to be added to another name of the drive.
    const QString parentBelowDrive = parent.mid(drive.path().size());
    // The drive fixture's own backing mount is a second mount of the same file system.
    const QString parentThroughBacking = drive.backingPath() + parentBelowDrive;
    ASSERT_TRUE(QFileInfo(parentThroughBacking).isDir());
    const std::optional<QString> digest = treeDigest(source);
    LocalFolderMover mover;
    // Keeps the first move unended for the whole table; otherwise it could finish and free its
    // folders midway.
    mover.setPaused(true);
    const std::optional<QUuid> first =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(first);
    ASSERT_EQ(phaseOf(mover, *first), MovePhase::Writing);

    // Each row overlaps the first move's source or its destination, first by plain paths, then by
    // other names for the same folders. The links column shows that the way the move would end
    // makes no difference.
    const struct {
        const char *name;
        QString source;
        QString dstParent;
        bool links;
    } cases[] = {
        { "the_same_folder_again", source, parent, false },
        { "the_same_folder_relocated", source, parent, true },
        { "a_folder_inside_it", inside, parent, true },
        { "a_namesake_onto_its_copy", namesake, parent, false },
        { "a_folder_into_its_copy", apart, finalDst, false },
        { "its_copy_back_home", finalDst, home.path(), false },
        { "the_same_folder_through_a_linked_home", elsewhere.filePath(u"HomeLink/Music"_s), parent, false },
        { "the_same_folder_through_a_bind_mount", boundHome.path() + u"/Music"_s, parent, false },
        { "a_folder_inside_it_through_a_bind_mount", boundHome.path() + u"/Music/Inner"_s, parent, true },
        { "a_namesake_onto_its_copy_through_a_linked_drive", namesake,
            elsewhere.filePath(u"DriveLink"_s) + parentBelowDrive, false },
        { "a_namesake_onto_its_copy_through_another_mount", namesake, parentThroughBacking, false },
        { "its_copy_through_another_mount_back_home", parentThroughBacking + u"/Music"_s, boundHome.path(), false },
    };
    // Takes the mover as an argument so that the same rows run against the one that owns the job
    // and against a second one. The message names the path as it was asked for, even if it is an
    // alias.
    const auto expectRefused = [&](LocalFolderMover &asked) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const std::optional<QUuid> id =
                asked.enqueue(c.source, c.dstParent, MoveConflictPolicy::Override, c.links, MoveTriggerSource::UserMove);
            ASSERT_TRUE(id);
            EXPECT_EQ(phaseOf(asked, *id), MovePhase::Failed);
            EXPECT_EQ(asked.job(*id)->manifest.lastError, MoverTexts::busyPathMessage(c.source, source, finalDst));
        }
    };
    expectRefused(mover);
    {
        LocalFolderMover other;
        // Created before the event loop runs, so the signal cannot be missed. Without waiting for
        // it, the next check would pass merely because nothing had been loaded yet.
        QSignalSpy reloaded(&other, &LocalFolderMover::manifestsReloaded);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reloaded.isEmpty(); }, kWaitMs));
        EXPECT_FALSE(other.job(*first)) << "a job another mover works on was taken up";
        expectRefused(other);
    }
    // Shares only the parent folder with the first move. Its own place there is parent/Pictures,
    // so it is no conflict.
    const std::optional<QUuid> unrelated =
        mover.enqueue(apart, parent, MoveConflictPolicy::Override, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(unrelated);
    EXPECT_EQ(phaseOf(mover, *unrelated), MovePhase::Writing);
    mover.setPaused(false);
    mover.scheduleWork();
    ASSERT_TRUE(awaitPhase(mover, *first, MovePhase::Done)) << mover.job(*first)->manifest.lastError->toStdString();
    ASSERT_TRUE(awaitPhase(mover, *unrelated, MovePhase::Done));
    EXPECT_EQ(treeDigest(finalDst), digest);
    // This move was asked for without links, so at its end the original is gone and nothing takes
    // its place.
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(FileChecks::contentOf(namesake + u"/x.txt"_s), namesake.toUtf8());
    // Ended, its folders are free again.
    mover.setPaused(true);
    // Aims at the same final path as the move that has just ended, which was refused while that
    // one was open.
    const std::optional<QUuid> again =
        mover.enqueue(namesake, parent, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(again);
    EXPECT_EQ(phaseOf(mover, *again), MovePhase::Writing) << mover.job(*again)->manifest.lastError->toStdString();
    // The mover is still paused, so this job is dropped before it can write into the finished
    // copy.
    mover.cancel(*again);
}

// A folder moved into itself or one of its folders is refused before any copy: no nested
// partial copy is left inside the user's folder.
TEST_F(MoverTest, AMoveIntoItselfIsRefusedBeforeAnyCopy)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    const QStringList before = entries(source);
    LocalFolderMover mover;
    // The source is named Music, so the second path is a folder of the same name inside it. The
    // last one is the source again, spelled with a detour that a plain text comparison would miss.
    for (const QString &into : { source, source + u"/Music"_s, source + u"/sub/deeper"_s, source + u"/./"_s }) {
        SCOPED_TRACE(into.toStdString());
        // The destination exists, so the refusal cannot come from a missing folder.
        ASSERT_TRUE(QDir().mkpath(into));
        for (const bool links : { false, true }) {
            const std::optional<QUuid> id =
                mover.enqueue(source, into, MoveConflictPolicy::Merge, links, MoveTriggerSource::UserMove);
            ASSERT_TRUE(id);
            EXPECT_EQ(phaseOf(mover, *id), MovePhase::Failed);
            EXPECT_EQ(mover.job(*id)->manifest.lastError, MoverTexts::intoItselfMessage(source, into));
        }
    }
    // The loop itself made three folders inside the source. They are taken out, each found exactly
    // once, and whatever then differs from the first listing was put there by a move.
    QStringList now = entries(source);
    for (const QString &made : { u"/Music dir"_s, u"/sub dir"_s, u"/sub/deeper dir"_s })
        EXPECT_EQ(now.removeAll(made), 1) << made.toStdString();
    EXPECT_EQ(now, before) << "something was copied into the folder";
    // A namesake beside it is no folder of its own.
    ASSERT_TRUE(QDir().mkpath(source + u" 2"_s));
    // "Music 2" begins with the text "Music", so a check by bare prefix, without the slash, would
    // refuse it wrongly.
    const std::optional<QUuid> beside =
        mover.enqueue(source, source + u" 2"_s, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(beside);
    // The mover is not paused, so the job may already have passed Writing; only a refusal would be
    // wrong.
    EXPECT_NE(phaseOf(mover, *beside), MovePhase::Failed);
    mover.cancel(*beside);
}

TEST_F(MoverTest, AJobInterruptedMidCopyGoesOnInTheNextMover)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeVariedTree();
    QUuid id;
    {
        LocalFolderMover mover;
        mover.setPaused(true);
        id = *mover.enqueue(source, parent, MoveConflictPolicy::Merge, true, MoveTriggerSource::UserMove);
        // Sets the phase by hand while paused, so no rsync runs. When the mover goes out of scope
        // it leaves a manifest that says Copying, as an interrupted process would.
        mover.transition(id, MovePhase::Copying);
    }
    // Gets no enqueue: it takes the job from the stored manifest. It may do so because the first
    // mover is gone; a job that a living mover holds is left alone.
    LocalFolderMover next;
    ASSERT_TRUE(awaitCopied(next, id));
    EXPECT_EQ(entries(parent + u"/Music"_s), entries(source));
}

TEST_F(MoverTest, TheMigrationMovesOnlyFailedAutoSyncManifestsOnce)
{
    const auto manifest = [](MovePhase phase, MoveTriggerSource trigger) {
        MoveManifest m;
        m.id = QUuid::createUuid();
        m.src = u"/a"_s;
        m.dstParent = u"/b"_s;
        m.finalDst = u"/b/a"_s;
        m.startedAt = QDateTime::currentDateTimeUtc();
        m.updatedAt = m.startedAt;
        m.phase = phase;
        m.triggerSource = trigger;
        return m;
    };
    // The only record that meets both conditions. The two saved after it each miss one: a failed
    // user's move and a finished automatic one.
    const MoveManifest stale = manifest(MovePhase::Failed, MoveTriggerSource::AutoSync);
    ManifestStore::shared().save(stale);
    ManifestStore::shared().save(manifest(MovePhase::Failed, MoveTriggerSource::UserMove));
    ManifestStore::shared().save(manifest(MovePhase::Done, MoveTriggerSource::AutoSync));
    // A file that cannot be read as a manifest must be neither deleted nor backed up, and loadAll
    // passes over it in the count below.
    ASSERT_TRUE(writeText(ManifestStore::folder() + u"/junk.json"_s, "not a manifest"));
    LocalFolderMover::migratePruneAutoSyncFailures();
    EXPECT_TRUE(QFile::exists(home.file(u".velmora/state/.migrations/prune-autosync-failures-v1.done"_s)));
    EXPECT_FALSE(QFile::exists(ManifestStore::url(stale.id)));
    EXPECT_TRUE(QFile::exists(ManifestStore::folder() + u"/junk.json"_s));
    EXPECT_EQ(ManifestStore::loadAll().size(), 2u);
    // The name ends in a part that changes, so the folder is found by pattern. It must hold the
    // removed record and nothing else.
    const QStringList backups =
        QDir(home.file(u".velmora/state"_s)).entryList({ u"folder-moves-backup-*"_s }, QDir::Dirs);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(QDir(home.file(u".velmora/state/"_s + backups[0])).entryList(QDir::Files),
        QStringList { uuidText(stale.id) + u".json"_s });
    ASSERT_EQ(MoverLog::shared().lines().size(), 1u);
    EXPECT_TRUE(
        MoverLog::shared().lines()[0].text.startsWith(u"Cleared 1 stale auto-sync failure record (backed up to "_s));

    // Once only.
    ManifestStore::shared().save(manifest(MovePhase::Failed, MoveTriggerSource::AutoSync));
    LocalFolderMover::migratePruneAutoSyncFailures();
    // The two records kept before plus the new one: the marker file stops a second run, although
    // the new record would qualify.
    EXPECT_EQ(ManifestStore::loadAll().size(), 3u);
    EXPECT_EQ(MoverLog::shared().lines().size(), 1u);
}

TEST_F(MoverTest, TheMigrationWithoutAManifestFolderOnlyWritesItsMarker)
{
    // Removes the manifest folder so the migration finds nothing to read. It must still write the
    // marker, or it would run at a later start.
    QDir(ManifestStore::folder()).removeRecursively();
    LocalFolderMover::migratePruneAutoSyncFailures();
    EXPECT_TRUE(QFile::exists(home.file(u".velmora/state/.migrations/prune-autosync-failures-v1.done"_s)));
    EXPECT_TRUE(QDir(home.file(u".velmora/state"_s)).entryList({ u"folder-moves-backup-*"_s }, QDir::Dirs).isEmpty());
    EXPECT_TRUE(MoverLog::shared().lines().empty());
}

TEST_F(MoverTest, ForgetJobDropsOnlyFinishedJobs)
{
    LocalFolderMover mover;
    // Without the pause the first job would go on and could end, and forgetJob would then be
    // allowed to drop it.
    mover.setPaused(true);
    const QUuid waiting =
        *mover.enqueue(u"/a/b"_s, u"/c"_s, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    // The relative source makes this job fail inside enqueue, so it counts as finished at once.
    const QUuid refused =
        *mover.enqueue(u"a"_s, u"/c"_s, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    mover.forgetJob(waiting);
    mover.forgetJob(refused);
    EXPECT_TRUE(mover.job(waiting));
    EXPECT_FALSE(mover.job(refused));
    // The manifest on disk shares the fate of the job in memory. Were it left behind for a
    // forgotten job, the stored list would still hold it.
    EXPECT_TRUE(QFile::exists(ManifestStore::url(waiting)));
    EXPECT_FALSE(QFile::exists(ManifestStore::url(refused)));
}

} // namespace
