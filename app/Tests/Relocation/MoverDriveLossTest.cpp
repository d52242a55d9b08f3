#include <fcntl.h>
#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "Foundation/RsyncSupport.h"
#include "MoverFixture.h"
#include "MoverTestTrees.h"
#include "Platform/PlatformTools.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveJobClaims.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/RsyncTempFolder.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

const QString kDisappeared = u"Destination drive disappeared mid-move. Will resume on reconnect."_s;

// The bytes of every file below the root, read through links, by relative path.
std::map<QString, QByteArray> driveLossContents(const QString &root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(
        root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(root.size() + 1)] = FileChecks::contentOf(path);
    }
    return files;
}

// The paths whose bytes differ between the two, or that only one of them holds.
QStringList differingPaths(const std::map<QString, QByteArray> &found, const std::map<QString, QByteArray> &expected)
{
    QStringList paths;
    for (const auto &[rel, bytes] : found) {
        const auto there = expected.find(rel);
        if (there == expected.end() || there->second != bytes)
            paths << rel;
    }
    for (const auto &[rel, bytes] : expected) {
        if (!found.contains(rel))
            paths << rel;
    }
    return paths;
}

QString driveLossLog(const QUuid &id)
{
    QStringList texts;
    for (const QString &text : logTexts(id))
        texts.append(text);
    return texts.join(u'\n');
}

bool settledOrParked(const LocalFolderMover &mover, const QUuid &id)
{
    const std::optional<MoveJob> job = mover.job(id);
    return !job || job->manifest.phase == MovePhase::WaitingForDrive || isTerminal(job->manifest.phase);
}

// Overwrites a file with other bytes of the same size and puts its times back: only its
// content tells the damage apart. False when the file is not there whole.
bool damageInPlace(const QString &path, qsizetype size)
{
    struct stat before {
    };
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &before) != 0 || before.st_size != size)
        return false;
    if (!TreeFiles::writeFile(path, QByteArray(size, 'y')))
        return false;
    const struct timespec times[2] = { before.st_atim, before.st_mtim };
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

// Holds one job's cleanup task as it begins until let go; lets it go at its end whatever
// happened, and waits for every task then.
class CleanupStartHold
{
public:
    explicit CleanupStartHold(const QUuid &job)
    {
        LocalFolderMover::setCleanupStartHookForTesting([this, job](const QUuid &jobID) {
            if (jobID != job)
                return;
            m_held.release();
            m_go.tryAcquire(1, kWaitMs);
        });
    }
    ~CleanupStartHold()
    {
        m_go.release(1000);
        LocalFolderMover::setCleanupStartHookForTesting({});
        QThreadPool::globalInstance()->waitForDone(kWaitMs);
    }
    CleanupStartHold(const CleanupStartHold &) = delete;
    CleanupStartHold &operator=(const CleanupStartHold &) = delete;

    bool reached() const { return m_held.available() > 0; }
    void letGo() { m_go.release(); }

private:
    QSemaphore m_held;
    QSemaphore m_go;
};

class MoverDriveLossTest : public MoverFixture
{
protected:
    // Unplugs the drive and waits until the mount table's change has been seen, as the mover's
    // own watcher sees it: a replug then is a new mount, not the same table read twice.
    void SetUp() override
    {
        MoverFixture::SetUp();
        levelBefore = MoverSettings::shared().verificationLevel();
        // The quick compare trusts sizes and times: the level a pull must not rely on.
        MoverSettings::shared().setVerificationLevel(VerificationLevel::Fast);
    }

    void TearDown() override
    {
        MoverSettings::shared().setVerificationLevel(levelBefore);
    }

    // A varied tree at the drive's Music folder and at home the relinked original: its folders,
    // with a link into the copy for each file, and one file of its own added since. `copied` is
    // what the copy holds, `expected` what the folder holds read through its links.
    void relinkOriginal(const QString &copy, std::map<QString, QByteArray> *copied, std::map<QString, QByteArray> *expected)
    {
        ASSERT_TRUE(MoverTestTrees::writeVariedTree(copy));
        ::sync();
        *copied = driveLossContents(copy);
        QDir(source).removeRecursively();
        ASSERT_TRUE(TreeFiles::makeFolder(source));
        ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Album"_s));
        for (const auto &[rel, bytes] : *copied)
            ASSERT_TRUE(TreeFiles::makeLink(copy + u'/' + rel, source + u'/' + rel));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/added later.txt"_s, "mine\n"));
        *expected = *copied;
        (*expected)[u"added later.txt"_s] = "mine\n";
    }

    // How many of the copy's files the folder at home holds as links into the copy (the copy's
    // own relative link stays a link).
    int linksInto(const QString &copy, const std::map<QString, QByteArray> &copied) const
    {
        int count = 0;
        for (const auto &[rel, bytes] : copied)
            count += QFile::symLinkTarget(source + u'/' + rel).startsWith(copy + u'/') ? 1 : 0;
        return count;
    }

    // The move-back stagings beside the folder at home.
    QStringList stagings() const
    {
        return QDir(QFileInfo(source).path())
            .entryList({ u".velmora-back-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    VerificationLevel levelBefore = VerificationLevel::Fast;
};

// The drive's file system stops (a hard pull) once the copy is made, before its cleanup, and
// the mount table still lists it: only failing writes tell. The job waits for the drive rather
// than failing with a text that calls the unchecked copy valid; after the replug it copies
// again by content and verifies, so a copy damaged by the pull never backs a link or a removal.
TEST_F(MoverDriveLossTest, AHardPullAfterTheCopyParksTheJobAndTheReplugCopiesAgainWhatDiffers)
{
    for (const bool links : { true, false }) {
        SCOPED_TRACE(links ? "links" : "remove source");
        MoverLog::shared().setLines({});
        DriveFixture drive({ .sizeMiB = 64 });
        VELMORA_REQUIRE_DRIVE(drive);
        useDrive(drive);
        // The drive's own folder and marker were there long before: on the drive for good.
        ::sync();
        QDir(source).removeRecursively();
        makeVariedTree();
        const std::map<QString, QByteArray> before = driveLossContents(source);
        const QString finalDst = parent + u"/Music"_s;

        LocalFolderMover mover;
        const std::optional<QUuid> id =
            mover.enqueue(source, parent, MoveConflictPolicy::Override, links, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        mover.setPaused(true);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Hashing)) << driveLossLog(*id).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return mover.job(*id)->manifest.srcSizeKB > 0; }, kWaitMs));

        ASSERT_TRUE(drive.shutDown());
        mover.setPaused(false);
        mover.scheduleWork();
        ASSERT_TRUE(QTest::qWaitFor([&] { return settledOrParked(mover, *id); }, kWaitMs));
        EXPECT_EQ(phaseOf(mover, *id), MovePhase::WaitingForDrive) << driveLossLog(*id).toStdString();
        EXPECT_EQ(mover.job(*id)->manifest.lastError, kDisappeared);
        EXPECT_FALSE(driveLossLog(*id).contains(u"is valid"_s)) << driveLossLog(*id).toStdString();
        EXPECT_EQ(driveLossContents(source), before) << "the source was touched";
        EXPECT_FALSE(QFileInfo(source + u"/big.bin"_s).isSymLink()) << "the source was relinked";

        ASSERT_TRUE(drive.unplugAndAwaitNotice(kWaitMs));
        ASSERT_TRUE(drive.replug());
        // Before the mount is noticed: whatever the pull lost, one file is also damaged in place.
        damageInPlace(finalDst + u"/big.bin"_s, 3 * 1024 * 1024);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Done)) << driveLossLog(*id).toStdString();
        EXPECT_TRUE(driveLossLog(*id).contains(u"--checksum"_s)) << "the copy after the pull trusted sizes and times";
        EXPECT_EQ(driveLossContents(finalDst), before);
        if (links)
            EXPECT_EQ(driveLossContents(source), before);
        else
            EXPECT_FALSE(QFileInfo::exists(source));
    }
}

// The same pull while rsync writes: its failing writes are a lost drive, not a failed copy.
TEST_F(MoverDriveLossTest, AHardPullMidCopyParksTheJobAndItResumes)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ::sync();
    QDir(source).removeRecursively();
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::map<QString, QByteArray> before = driveLossContents(source);

    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mover.rsyncStats(*id).has_value() || phaseOf(mover, *id) != MovePhase::Copying; }, kWaitMs));
    ASSERT_EQ(phaseOf(mover, *id), MovePhase::Copying) << "the copy ended before the drive could be pulled";
    ASSERT_TRUE(drive.shutDown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledOrParked(mover, *id); }, kWaitMs));
    EXPECT_EQ(phaseOf(mover, *id), MovePhase::WaitingForDrive) << driveLossLog(*id).toStdString();
    EXPECT_EQ(driveLossContents(source), before);

    ASSERT_TRUE(drive.unplugAndAwaitNotice(kWaitMs));
    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Done)) << driveLossLog(*id).toStdString();
    EXPECT_EQ(driveLossContents(source), before);
    EXPECT_EQ(driveLossContents(parent + u"/Music"_s), before);
}

// A move back reads from the drive: a soft pull during its verification makes the walk fail,
// which says nothing about either copy. The job waits and finishes once the drive is back.
TEST_F(MoverDriveLossTest, ASoftPullDuringAMoveBacksVerificationParksIt)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString copy = parent + u"/Music"_s;
    ASSERT_TRUE(MoverTestTrees::writeVariedTree(copy));
    const std::map<QString, QByteArray> before = driveLossContents(copy);
    QDir(source).removeRecursively();

    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(copy, QFileInfo(source).path(), MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    mover.setPaused(true);
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Hashing)) << driveLossLog(*id).toStdString();
    ASSERT_TRUE(drive.unplug());
    mover.setPaused(false);
    mover.scheduleWork();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledOrParked(mover, *id); }, kWaitMs));
    EXPECT_EQ(phaseOf(mover, *id), MovePhase::WaitingForDrive) << driveLossLog(*id).toStdString();

    ASSERT_TRUE(drive.replug());
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Done)) << driveLossLog(*id).toStdString();
    EXPECT_EQ(driveLossContents(source), before);
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// A move back of a relinked folder: the folder of links stays exactly as it was until the copy
// beside it is verified, so a pull at any moment before leaves it whole (it used to be written
// into, its links replaced one by one while the drive could still go). The pull parks the job
// and after the replug the copy takes the folder's place in one step; a cancel leaves the
// folder as it was and no staging behind.
TEST_F(MoverDriveLossTest, AMoveBackStagesItsCopyAndSwapsItInOnlyOnceVerified)
{
    for (const bool cancel : { false, true }) {
        SCOPED_TRACE(cancel ? "cancelled" : "pulled and replugged");
        DriveFixture drive({ .sizeMiB = 64 });
        VELMORA_REQUIRE_DRIVE(drive);
        useDrive(drive);
        const QString copy = parent + u"/Music"_s;
        std::map<QString, QByteArray> before;
        std::map<QString, QByteArray> expected;
        ASSERT_NO_FATAL_FAILURE(relinkOriginal(copy, &before, &expected));
        const auto linksNow = [&] { return linksInto(copy, before); };

        LocalFolderMover mover;
        const std::optional<QUuid> id = mover.enqueue(
            copy, QFileInfo(source).path(), MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        mover.setPaused(true);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Hashing)) << driveLossLog(*id).toStdString();
        EXPECT_EQ(linksNow(), static_cast<int>(before.size()))
            << "the original was written into before its copy was checked";
        EXPECT_EQ(driveLossContents(source), expected);
        EXPECT_EQ(stagings().size(), 1);

        if (cancel) {
            mover.cancel(*id);
            ASSERT_TRUE(QTest::qWaitFor([&] { return stagings().isEmpty(); }, kWaitMs)) << "the staging was left";
            EXPECT_EQ(linksNow(), static_cast<int>(before.size()));
            EXPECT_EQ(driveLossContents(copy), before);
            continue;
        }
        ASSERT_TRUE(drive.shutDown());
        ASSERT_TRUE(drive.unplugAndAwaitNotice(kWaitMs));
        mover.setPaused(false);
        mover.scheduleWork();
        ASSERT_TRUE(QTest::qWaitFor([&] { return settledOrParked(mover, *id); }, kWaitMs));
        EXPECT_EQ(phaseOf(mover, *id), MovePhase::WaitingForDrive) << driveLossLog(*id).toStdString();
        EXPECT_EQ(linksNow(), static_cast<int>(before.size()));

        ASSERT_TRUE(drive.replug());
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Done)) << driveLossLog(*id).toStdString();
        EXPECT_EQ(linksNow(), 0);
        EXPECT_EQ(driveLossContents(source), expected);
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_TRUE(stagings().isEmpty()) << stagings().join(u", "_s).toStdString();
    }
}

// The drive is reported gone while a move back's cleanup task runs, before its exchange, and the
// parked job is cancelled then. The staged copy is that task's until it ends: it puts it in the
// folder's place, or, when it cannot (here with rsync gone when the cleanup began), leaves it to
// go at its end; either way nothing is left beside the folder. A discard made by the cancel
// beside the task took the copy before the exchange, which then found nothing to put in place,
// counted the folder of links as home and went on to remove the drive's copy.
TEST_F(MoverDriveLossTest, AMoveBackParkedAndCancelledDuringItsCleanupLeavesTheStagedCopyToThatCleanup)
{
    for (const bool exchanged : { true, false }) {
        SCOPED_TRACE(exchanged ? "the task exchanges" : "the task cannot exchange");
        MoverLog::shared().setLines({});
        DriveFixture drive({ .sizeMiB = 64 });
        VELMORA_REQUIRE_DRIVE(drive);
        useDrive(drive);
        const QString copy = parent + u"/Music"_s;
        std::map<QString, QByteArray> before;
        std::map<QString, QByteArray> expected;
        ASSERT_NO_FATAL_FAILURE(relinkOriginal(copy, &before, &expected));

        // rsync found again for the next case, once the held task below has ended.
        const struct FindRsyncAgain {
            ~FindRsyncAgain() { awaitRsyncProbe(); }
        } findRsyncAgain;

        LocalFolderMover mover;
        const std::optional<QUuid> id = mover.enqueue(
            copy, QFileInfo(source).path(), MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        mover.setPaused(true);
        // The job's cleanup task waits as it begins until let go.
        CleanupStartHold hold(*id);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Hashing)) << driveLossLog(*id).toStdString();
        // What the cleanup takes as it begins: no rsync to carry over with, so no exchange.
        if (!exchanged)
            RsyncSupport::resetForTesting();
        mover.setPaused(false);
        mover.scheduleWork();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.reached(); }, kWaitMs)) << driveLossLog(*id).toStdString();
        ASSERT_EQ(stagings().size(), 1);
        const QString staging = QFileInfo(source).path() + u'/' + stagings().first();

        ASSERT_TRUE(drive.unplug());
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::WaitingForDrive)) << driveLossLog(*id).toStdString();
        mover.cancel(*id);
        EXPECT_EQ(phaseOf(mover, *id), MovePhase::Cancelled);
        // The cancel hands the staged copy to no discard while the task can still exchange it.
        EXPECT_EQ(logCountStarting(*id, u"Removing the unfinished move-back copy"_s), 0) << driveLossLog(*id).toStdString();
        // Read with the drive gone: the staged copy holds every file itself.
        EXPECT_EQ(differingPaths(driveLossContents(staging), expected), QStringList {});

        hold.letGo();
        const auto leftBeside = [&] {
            return stagings()
                + QDir(QFileInfo(source).path())
                      .entryList({ u".vl-rsync-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QThreadPool::globalInstance()->activeThreadCount() == 0
                    && logCountStarting(*id, u"rm exit "_s) == 1 && leftBeside().isEmpty();
            },
            kWaitMs))
            << "left beside the folder: " << leftBeside().join(u", "_s).toStdString() << "\n"
            << driveLossLog(*id).toStdString();
        EXPECT_EQ(phaseOf(mover, *id), MovePhase::Cancelled);
        if (exchanged) {
            // The copy is the folder, its files its own, read with the drive still gone.
            EXPECT_EQ(linksInto(copy, before), 0);
            EXPECT_EQ(differingPaths(driveLossContents(source), expected), QStringList {});
        } else {
            // The folder is its links into the drive's copy, which is whole once it is back.
            EXPECT_EQ(linksInto(copy, before), static_cast<int>(before.size()));
            ASSERT_TRUE(drive.replug());
            EXPECT_EQ(differingPaths(driveLossContents(copy), before), QStringList {});
            EXPECT_EQ(differingPaths(driveLossContents(source), expected), QStringList {});
        }
    }
}

// A move back cancelled while its cleanup task runs, and then a mount anywhere on the computer
// reloads the journal, in this mover or in another process's, which reads the job as ended.
// The reload took the job's rsync temporaries as left by a killed process and removed them; the
// task's carry-over then failed for want of them (rsync exit 1), and the folder's old links and
// the drive's copy were both left behind. Until the task ends, the same move back asked again,
// here or there, is refused as a move under way: it would copy from the copy being removed.
TEST_F(MoverDriveLossTest, ACancelledMoveBacksCleanupKeepsItsTemporariesAndItsFolderUntilItEnds)
{
    for (const bool elsewhere : { false, true }) {
        SCOPED_TRACE(elsewhere ? "another mover reloads" : "the same mover reloads");
        MoverLog::shared().setLines({});
        DriveFixture drive({ .sizeMiB = 64 });
        VELMORA_REQUIRE_DRIVE(drive);
        useDrive(drive);
        const QString copy = parent + u"/Music"_s;
        const QString home = QFileInfo(source).path();
        std::map<QString, QByteArray> before;
        std::map<QString, QByteArray> expected;
        ASSERT_NO_FATAL_FAILURE(relinkOriginal(copy, &before, &expected));

        LocalFolderMover mover;
        const std::optional<QUuid> id =
            mover.enqueue(copy, home, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        CleanupStartHold hold(*id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.reached() || settledOrParked(mover, *id); }, kWaitMs))
            << driveLossLog(*id).toStdString();
        ASSERT_EQ(phaseOf(mover, *id), MovePhase::CleaningUp) << driveLossLog(*id).toStdString();
        ASSERT_TRUE(QFileInfo(RsyncTempFolder::pathOf(*ManifestStore::load(*id))).isDir());

        mover.cancel(*id);
        ASSERT_EQ(phaseOf(mover, *id), MovePhase::Cancelled);
        std::optional<LocalFolderMover> other;
        if (elsewhere)
            other.emplace();
        LocalFolderMover &reloading = elsewhere ? *other : mover;
        bool reloaded = false;
        const QMetaObject::Connection seen =
            QObject::connect(&reloading, &LocalFolderMover::manifestsReloaded, [&reloaded] { reloaded = true; });
        reloading.reloadManifests();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }, kWaitMs));
        QObject::disconnect(seen);
        const std::optional<QUuid> again =
            reloading.enqueue(copy, home, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
        ASSERT_TRUE(again);
        EXPECT_EQ(phaseOf(reloading, *again), MovePhase::Failed);
        EXPECT_EQ(reloading.job(*again)->manifest.lastError, MoverTexts::busyPathMessage(copy, copy, source));

        hold.letGo();
        const auto leftBeside = [&] {
            return stagings() + QDir(home).entryList({ u".vl-rsync-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QThreadPool::globalInstance()->activeThreadCount() == 0
                    && logCountStarting(*id, u"rm exit "_s) == 1 && leftBeside().isEmpty();
            },
            kWaitMs))
            << "left beside the folder: " << leftBeside().join(u", "_s).toStdString() << "\n"
            << driveLossLog(*id).toStdString();
        // The cleanup went on to its end: the folder is home, its own files and what was added at home.
        EXPECT_EQ(logCountStarting(*id, u"rm exit 0"_s), 1) << driveLossLog(*id).toStdString();
        EXPECT_EQ(linksInto(copy, before), 0);
        EXPECT_EQ(differingPaths(driveLossContents(source), expected), QStringList {});
        EXPECT_FALSE(QFileInfo::exists(copy));
        // Once it has ended the claim is given up: nothing holds the job any more.
        EXPECT_FALSE(MoveJobClaims(ManifestStore::folder() + u"/claims"_s).heldElsewhere(*id));
    }
}

// A hard pull once a move back's copy has taken the original's place, before the drive copy
// is removed: rm finds nothing at the copy's path and counts it as removed, so the move back
// ended done with the whole old copy left on the drive and named by no unended record. It
// waits for the drive instead, and the next start with the drive back removes that copy.
TEST_F(MoverDriveLossTest, AMoveBackPulledBeforeItsDriveCopyGoesRemovesItAtTheNextStart)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ::sync();
    QDir(source).removeRecursively();
    makeVariedTree();
    const std::map<QString, QByteArray> before = driveLossContents(source);
    const QString copy = parent + u"/Music"_s;
    const QString copyOnImage = drive.backingPath() + copy.mid(drive.path().size());

    auto mover = std::make_unique<LocalFolderMover>();
    const std::optional<QUuid> moved =
        mover->enqueue(source, parent, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(awaitPhase(*mover, *moved, MovePhase::Done)) << driveLossLog(*moved).toStdString();
    ASSERT_FALSE(QFileInfo::exists(source));

    // rm of the drive copy waits, once, for the pull; every other rm runs at once.
    const QString held = home.file(u"rm-held"_s);
    const QString go = home.file(u"rm-go"_s);
    const QString rm = home.file(u"rm-when-pulled"_s);
    ASSERT_TRUE(writeText(rm,
        "#!/bin/sh\nif [ \"$2\" = '" + QFile::encodeName(copy) + "' ] && [ ! -e '" + QFile::encodeName(go)
            + "' ]; then\n  : > '" + QFile::encodeName(held) + "'\n  i=0\n  while [ ! -e '" + QFile::encodeName(go)
            + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\nfi\nexec '"
            + QFile::encodeName(PlatformTools::path(Tool::Rm)) + "' \"$@\"\n",
        0755));
    PlatformTools::setToolPathForTesting(Tool::Rm, rm);
    const struct RealRm {
        ~RealRm()
        {
            PlatformTools::setToolPathForTesting(Tool::Rm, std::nullopt);
        }
    } realRm;

    const std::optional<MoveManifest> done = ManifestStore::load(*moved);
    ASSERT_TRUE(done);
    std::optional<QUuid> back;
    ASSERT_FALSE(mover->moveBack(*done, &back));
    ASSERT_TRUE(back);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(held); }, kWaitMs)) << driveLossLog(*back).toStdString();
    EXPECT_EQ(driveLossContents(source), before);
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(writeText(go, {}));
    // rm's answer reaches the mover before the mount table's change does, as it can when the
    // pull is noticed late.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledOrParked(*mover, *back); }, kWaitMs));
    EXPECT_EQ(phaseOf(*mover, *back), MovePhase::WaitingForDrive)
        << "the move back ended with its drive copy left behind: " << driveLossLog(*back).toStdString();
    EXPECT_EQ(driveLossContents(source), before);
    EXPECT_EQ(driveLossContents(copyOnImage), before) << "the pulled drive lost its copy";

    // The next start, with the drive back.
    mover.reset();
    ASSERT_TRUE(drive.replug());
    LocalFolderMover next;
    ASSERT_TRUE(awaitPhase(next, *back, MovePhase::Done)) << driveLossLog(*back).toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy)) << "the drive copy was left in no record";
    EXPECT_EQ(driveLossContents(source), before);
}

} // namespace
