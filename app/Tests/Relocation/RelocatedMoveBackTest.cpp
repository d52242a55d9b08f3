/*
 * Exercises bringing a relocated folder back from the drive and deleting a broken relocation, and
 * compares files, links, records and notifications afterwards. A move back runs its checks,
 * removes a link at the source and then hands a reverse move to the mover. The store keeps the
 * item marked until that job is over, and drops the records and posts a notification only when it
 * succeeded. A case that needs the final state therefore waits for the job and then for the store
 * to settle. A deletion returns its result directly, but the re-scan it starts still has to be
 * waited for.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Foundation/RsyncSupport.h"
#include "MoverTestTrees.h"
#include "Platform/AppBus.h"
#include "RelocatedFixture.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Relocation/TreeDigest.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using Integrity = RelocatedItem::Integrity;
using Kind = RelocatedItemsStore::MoveBackError::Kind;

namespace
{

using namespace MoverTests;

bool isLink(const QString &path)
{
    return LocalFolderMover::isSymlink(path);
}

// lstat() does not follow links, so a link to a regular file gives false. That tells a file that
// really came back from a link to its copy on the drive. A path that does not exist gives false
// too.
bool isRegularFile(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// A file that cannot be opened reads as empty, so a comparison with the expected text fails
// instead of passing by accident.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store on a mover of the test's own, counting the change notifications.
class MoveBackTest : public RelocatedFixture
{
protected:
    void SetUp() override
    {
        RelocatedFixture::SetUp();
        AppBus::shared().observe(
            RelocatedItemsStore::kStateChangedNotification, &context, [this](const BusNotification &) { ++notices; });
    }
    // Waits until the store has let go of the item and its re-scan is published.
    bool awaitSettled(const QUuid &item)
    {
        return QTest::qWaitFor(
            [&] { return !store.moveBackInProgress().count(item) && !store.isRefreshing(); }, kWaitMs);
    }

    QObject context;
    int notices = 0;
    // The order of these members matters: the manager is given the mover, and the store is given
    // both, so they are built after what they use and destroyed before it. They exist before
    // SetUp() runs, that is, before the drive is in use.
    LocalFolderMover mover;
    AutoSyncManager autoSync { &mover, AutoSyncStore::shared(), {} };
    RelocatedItemsStore store { &mover, autoSync };
};

TEST_F(MoveBackTest, TheChecksRunInOrderAndChangeNothingWhenOneFails)
{
    const RelocatedItem base = relocation(h(u"Data"_s), f(u"Home/Data"_s), Integrity::Intact);
    // Returns the message of a refusal, or an empty string when the move back started. The default
    // of 2^40 free bytes keeps the space check out of the way of cases that are about something
    // else.
    const auto failure = [&](const RelocatedItem &item, std::optional<qint64> free = 1LL << 40) {
        const auto result = store.moveBack(item, false, free);
        return result ? QString() : result.error().message();
    };
    struct Case {
        const char *name;
        std::function<RelocatedItem()> item;
        QString expected;
    };
    // Each case takes the good item and spoils one thing, so the message shows which check stopped
    // it. CopyGone keeps the verdict Intact and only points to a path that does not exist: a
    // stored verdict is not enough, the disk is looked at again.
    const Case cases[] = {
        { "Missing",
            [&] {
                RelocatedItem i = base;
                i.integrity = Integrity::Missing;
                return i;
            },
            u"The NVMe copy at "_s + base.manifest.finalDst + u" isn't accessible. Make sure the drive is mounted."_s },
        { "Empty",
            [&] {
                RelocatedItem i = base;
                i.integrity = Integrity::Empty;
                return i;
            },
            u"The NVMe copy at "_s + base.manifest.finalDst
                + u" (empty) isn't accessible. Make sure the drive is mounted."_s },
        { "CopyGone",
            [&] {
                RelocatedItem i = base;
                i.manifest.finalDst = f(u"Home/Gone"_s);
                return i;
            },
            u"The NVMe copy at "_s + f(u"Home/Gone"_s) + u" isn't accessible. Make sure the drive is mounted."_s },
        { "ParentGone",
            [&] {
                RelocatedItem i = base;
                i.manifest.src = h(u"Gone/Data"_s);
                return i;
            },
            u"The original parent folder doesn't exist anymore: "_s + h(u"Gone"_s)
                + u". The Move Files window can place the data anywhere you'd like — open it instead."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.item()), c.expected);
    }

    // Space: the copy plus a tenth.
    RelocatedItem sized = base;
    // 1000 KB are 1,024,000 bytes, and a tenth more makes 1,126,400. One byte less is refused
    // here, and exactly that amount is accepted at the end of this test. Need and have both read
    // 1.1 MB because the message rounds them.
    sized.manifest.srcSizeKB = 1000;
    EXPECT_EQ(failure(sized, 1126399),
        u"Not enough space on the internal disk to move this back. Need 1.1 MB, have 1.1 MB."_s);
    // The refusals must have left no job, no mark and no change to the link, since the last part
    // of this test starts a real move back from the same files.
    EXPECT_TRUE(mover.jobs().empty());
    EXPECT_TRUE(store.moveBackInProgress().empty());
    EXPECT_TRUE(isLink(base.manifest.src)) << "a failed check removed the link";

    // Without GNU rsync, before the copy is even looked at.
    RsyncSupport::resetForTesting();
    // An empty list leaves no system rsync to be found. The probe has to finish after each change
    // of the list, or the check could still see the earlier answer.
    RsyncSupport::setSystemCandidatesForTesting(QStringList {});
    awaitRsyncProbe();
    // This item fails two checks at once, so the message tells which of them comes first.
    RelocatedItem gone = base;
    gone.manifest.finalDst = f(u"Home/Gone"_s);
    EXPECT_EQ(failure(gone),
        u"GNU rsync 3.x isn't available. Reinstall Velmora (the rsync binary ships inside the app bundle)."_s);
    // The usual candidates are needed again, because the move back below really runs rsync.
    RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
    awaitRsyncProbe();

    // Exactly enough space goes on: the link goes first, then the reverse move is handed over.
    const auto started = store.moveBack(sized, false, 1126400);
    ASSERT_TRUE(started);
    EXPECT_FALSE(isLink(base.manifest.src));
    EXPECT_EQ(store.moveBackInProgress(), std::set<QUuid> { base.id() });
    // Source and destination have changed places. The destination is given as a parent folder,
    // here the home, to which the mover adds the folder's name. No link is left on the drive, and
    // an unforced move back keeps the newer of two files.
    const MoveManifest reverse = mover.job(started.value())->manifest;
    EXPECT_EQ(reverse.src, base.manifest.finalDst);
    EXPECT_EQ(reverse.dstParent, homePath);
    EXPECT_EQ(reverse.conflictPolicy, MoveConflictPolicy::MergeKeepNewer);
    EXPECT_FALSE(reverse.replaceSourceWithSymlink);
    EXPECT_EQ(reverse.triggerSource, MoveTriggerSource::UserMove);
    // The reverse move is let run to its end, so that the fixture is not taken down under a
    // running job.
    ASSERT_TRUE(awaitSettled(base.id()));
}

TEST_F(MoveBackTest, ARealMoveComesBackAsRegularFilesAndItsRecordsGo)
{
    ASSERT_TRUE(MoverTestTrees::writeVariedTree(source));
    // These names would break a list read line by line, a quoted command line, an option parser or
    // a shell. Each file holds its own name, so a mix-up of contents would show as well.
    for (const QString &name : { u"line\nfeed"_s, u"tab\tquote\"'"_s, u"-leading"_s, u"$(touch pwned)"_s })
        ASSERT_TRUE(writeText(source + u'/' + name, name.toUtf8()));
    // Taken before the forward move, so that the comparison at the end covers the whole way out
    // and back.
    const std::optional<QString> digest = treeDigest(source);
    ASSERT_TRUE(digest);
    const std::optional<QUuid> forward =
        mover.enqueue(source, f(u"Home"_s), MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(forward);
    ASSERT_TRUE(awaitPhase(mover, *forward, MovePhase::Done));
    // The forward move leaves a real folder at the source with links inside it. Were the folder
    // itself the link, big.bin would be seen as a regular file here.
    ASSERT_TRUE(isLink(source + u"/big.bin"_s)) << "the forward move did not relink";
    ASSERT_TRUE(awaitScan(store));
    const std::optional<RelocatedItem> item = itemAt(store, source);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->integrity, Integrity::Intact);

    const auto started = store.moveBack(*item, false, std::nullopt);
    ASSERT_TRUE(started) << started.error().message().toStdString();
    const QUuid job = started.value();
    EXPECT_EQ(mover.job(job)->manifest.conflictPolicy, MoveConflictPolicy::MergeKeepNewer);
    ASSERT_TRUE(awaitPhase(mover, job, MovePhase::Done)) << mover.job(job)->manifest.lastError->toStdString();
    // The job reaching Done is not enough: the records are dropped and the list renewed by the
    // store, which acts after the mover.
    ASSERT_TRUE(awaitSettled(item->id()));

    EXPECT_TRUE(isRegularFile(source + u"/big.bin"_s));
    EXPECT_TRUE(isRegularFile(source + u"/line\nfeed"_s));
    EXPECT_EQ(bytesOf(source + u"/-leading"_s), "-leading");
    EXPECT_EQ(treeDigest(source), digest);
    EXPECT_FALSE(QFile::exists(f(u"Home/Music"_s)));
    // A file of this name in the home would mean that the text of the odd file name had been run
    // as a command.
    EXPECT_FALSE(QFile::exists(home.file(u"pwned"_s)));
    // The record of the forward move and that of the reverse move both have to go. The first would
    // otherwise still describe a copy that is no longer on the drive.
    EXPECT_EQ(ManifestStore::load(item->id()), std::nullopt);
    EXPECT_EQ(ManifestStore::load(job), std::nullopt);
    EXPECT_FALSE(itemAt(store, source));
    EXPECT_EQ(notices, 1);
}

TEST_F(MoveBackTest, AMoveBackOthersStartLeavesTheListWithoutARefresh)
{
    ASSERT_TRUE(MoverTestTrees::writeVariedTree(source));
    const std::optional<QUuid> forward =
        mover.enqueue(source, f(u"Home"_s), MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(forward);
    ASSERT_TRUE(awaitPhase(mover, *forward, MovePhase::Done));
    EXPECT_EQ(fileMoves().lastSummary,
        u"Moved “Music” to your fast drive."_s);
    // Nothing calls refresh() here: the store has to notice the end of the mover's job and scan by
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemAt(store, source).has_value() && !store.isRefreshing(); }, kWaitMs))
        << "the finished move to the drive is listed without a refresh";
    const std::optional<RelocatedItem> item = itemAt(store, source);
    ASSERT_TRUE(item);
    // The count is kept as a baseline, because the check at the end is about notifications added
    // by the move back and not about a fixed number.
    const int scans = notices;

    // As a restore point's rollback does it: the mover's tree of links is set aside and the mover
    // brings the copy back.
    ASSERT_TRUE(QDir().rename(source, source + u".aside"_s));
    // The mover is called directly, past the store. It answers with the text of a refusal, and no
    // value means that the job was accepted.
    const std::optional<QString> refusal = mover.moveBack(item->manifest);
    ASSERT_FALSE(refusal) << refusal->toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !itemAt(store, source) && !store.isRefreshing(); }, kWaitMs));
    EXPECT_TRUE(isRegularFile(source + u"/big.bin"_s));
    EXPECT_EQ(notices, scans) << "the store posts only for its own move backs";
    // The record of the folder's moves follows it back.
    EXPECT_EQ(fileMoves().lastSummary,
        u"Moved “Music” back to this Mac."_s);
}

TEST_F(MoveBackTest, AForcedMoveBackOfALinkedFolderMergesAndTheLinkGoesFirst)
{
    // The files are put on the drive by hand and no record is written, so only the walk can find
    // this folder, through the link at home.
    ASSERT_TRUE(writeText(f(u"Home/Projects/notes.txt"_s), "new notes\n"));
    ASSERT_TRUE(writeText(f(u"Home/Projects/deep/a.txt"_s), "a\n"));
    ASSERT_TRUE(TreeFiles::makeLink(f(u"Home/Projects"_s), h(u"Projects"_s)));
    ASSERT_TRUE(awaitScan(store));
    const std::optional<RelocatedItem> item = itemAt(store, h(u"Projects"_s));
    ASSERT_TRUE(item) << "the walk did not find the linked folder";
    EXPECT_EQ(item->integrity, Integrity::Intact);

    const auto started = store.moveBack(*item, true, std::nullopt);
    ASSERT_TRUE(started) << started.error().message().toStdString();
    // The link has to be gone before the copying starts. With it in place, the home path would
    // lead back into the very copy that is being read.
    EXPECT_FALSE(isLink(h(u"Projects"_s)));
    // Forcing changes the policy from MergeKeepNewer to Merge, so the age of a file at home no
    // longer protects it.
    EXPECT_EQ(mover.job(started.value())->manifest.conflictPolicy, MoveConflictPolicy::Merge);
    ASSERT_TRUE(awaitPhase(mover, started.value(), MovePhase::Done));
    ASSERT_TRUE(awaitSettled(item->id()));
    EXPECT_EQ(bytesOf(h(u"Projects/notes.txt"_s)), "new notes\n");
    EXPECT_TRUE(isRegularFile(h(u"Projects/deep/a.txt"_s)));
    EXPECT_FALSE(QFile::exists(f(u"Home/Projects"_s)));
    EXPECT_EQ(notices, 1);
}

// A forced move back brings the drive's version of every file, one of the same size and time
// as the file still at home included: the staging starts from home's files, and a check by size
// and time alone would keep home's bytes while the drive's copy goes.
TEST_F(MoveBackTest, AForcedMoveBackBringsTheDrivesBytesWhereSizeAndTimeAgree)
{
    // Both texts are 13 bytes long: the second one has a shorter first word and two spaces to make
    // up for it.
    ASSERT_TRUE(writeText(f(u"Home/Projects/notes.txt"_s), "drive's text\n"));
    ASSERT_TRUE(writeText(h(u"Projects/notes.txt"_s), "home's  text\n"));
    ASSERT_TRUE(writeText(f(u"Home/Projects/a.txt"_s), "a\n"));
    // Projects is a real folder at home, so this link inside it is what lets the walk tie it to
    // the copy on the drive.
    ASSERT_TRUE(TreeFiles::makeLink(f(u"Home/Projects/a.txt"_s), h(u"Projects/a.txt"_s)));
    // One time is set on both files, and only after all writing is done, because a later write
    // would change it again.
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addDays(-2);
    for (const QString &path : { f(u"Home/Projects/notes.txt"_s), h(u"Projects/notes.txt"_s) }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(awaitScan(store));
    const std::optional<RelocatedItem> item = itemAt(store, h(u"Projects"_s));
    ASSERT_TRUE(item) << "the walk did not find the relinked folder";

    const auto started = store.moveBack(*item, true, std::nullopt);
    ASSERT_TRUE(started) << started.error().message().toStdString();
    ASSERT_TRUE(awaitPhase(mover, started.value(), MovePhase::Done))
        << mover.job(started.value())->manifest.lastError.value_or(QString()).toStdString();
    ASSERT_TRUE(awaitSettled(item->id()));
    EXPECT_EQ(bytesOf(h(u"Projects/notes.txt"_s)), "drive's text\n");
    EXPECT_TRUE(isRegularFile(h(u"Projects/a.txt"_s)));
    // The link at home has become a file of its own, with the content it used to point to.
    EXPECT_EQ(bytesOf(h(u"Projects/a.txt"_s)), "a\n");
}

TEST_F(MoveBackTest, ACancelledMoveBackClearsTheMarkAndKeepsTheRecords)
{
    const RelocatedItem item = relocation(h(u"Data"_s), f(u"Home/Data"_s), Integrity::Intact);
    // A paused mover does not start the job, so the cancellation is sure to come before any file
    // is copied.
    mover.setPaused(true);
    const auto started = store.moveBack(item, false, std::nullopt);
    ASSERT_TRUE(started);
    EXPECT_TRUE(store.moveBackInProgress().count(item.id()));
    mover.cancel(started.value());
    ASSERT_TRUE(awaitSettled(item.id()));
    // Cancelling ends the job without success, so the record of the relocation and the copy it
    // describes must both outlive it. They are what a later attempt would start from.
    EXPECT_TRUE(ManifestStore::load(item.id()));
    EXPECT_TRUE(ManifestStore::load(started.value()));
    EXPECT_TRUE(QFile::exists(f(u"Home/Data/kept.txt"_s)));
    // The link stays removed: the next scan lists the folder as relocated without one.
    EXPECT_FALSE(isLink(item.manifest.src));
    EXPECT_EQ(notices, 0);
}

TEST_F(MoveBackTest, AJobThatLeavesTheMoversListClearsTheMark)
{
    const RelocatedItem item = relocation(h(u"Data"_s), f(u"Home/Data"_s), Integrity::Intact);
    // The pause keeps the job from finishing by itself before it is taken off the list.
    mover.setPaused(true);
    const auto started = store.moveBack(item, false, std::nullopt);
    ASSERT_TRUE(started);
    // Gone from the list before the follower's next delivery.
    mover.cancel(started.value());
    // After this the store can no longer ask for the job's last phase. A job that is not found has
    // to count as over, or the item would stay marked and the wait below would time out.
    mover.forgetJob(started.value());
    ASSERT_FALSE(mover.job(started.value()));
    ASSERT_TRUE(awaitSettled(item.id()));
    EXPECT_TRUE(ManifestStore::load(item.id()));
    EXPECT_TRUE(QFile::exists(f(u"Home/Data/kept.txt"_s)));
    EXPECT_EQ(notices, 0);
}

TEST_F(MoveBackTest, ADrivePulledMidMoveBackLosesNothingAndTheMarkFollowsTheJob)
{
    RelocatedItem item = relocation(h(u"Big"_s), f(u"Home/Big"_s), Integrity::Intact);
    // The tree is large so that the copy is still running when the drive is pulled. The assertion
    // on the phase below stops the test if it was not.
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(item.manifest.finalDst, 200));
    const std::optional<QString> digest = treeDigest(item.manifest.finalDst);
    ASSERT_TRUE(digest);
    // The same copy seen through the drive's backing folder, which stays readable while the drive
    // is unplugged. The mount path is cut off and the rest appended: with a mount at /m,
    // /m/X/Home/Big becomes /X/Home/Big under the backing path.
    const QString backingCopy = drive.backingPath() + item.manifest.finalDst.mid(drive.path().size());
    const auto started = store.moveBack(item, false, std::nullopt);
    ASSERT_TRUE(started);
    const QUuid job = started.value();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mover.rsyncStats(job).has_value() || phaseOf(mover, job) != MovePhase::Copying; }, kWaitMs));
    ASSERT_EQ(phaseOf(mover, job), MovePhase::Copying) << "the copy ended before the drive could be pulled";
    ASSERT_TRUE(drive.unplug());
    // A pulled drive may leave the job waiting for the drive or end it, depending on how the copy
    // breaks off. Both are accepted, and the checks after this differ by outcome.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const MovePhase phase = phaseOf(mover, job);
            return phase == MovePhase::WaitingForDrive || isTerminal(phase);
        },
        kWaitMs));
    const MovePhase phase = phaseOf(mover, job);
    ASSERT_NE(phase, MovePhase::Done);
    // Holds for both outcomes: until the move back is complete, the copy on the drive must be left
    // whole.
    EXPECT_EQ(treeDigest(backingCopy), digest) << "the drive copy changed";
    EXPECT_TRUE(ManifestStore::load(item.id()));
    if (phase == MovePhase::WaitingForDrive) {
        // A waiting job is not over. The 400 ms give the store time to drop the mark too early,
        // which the next check would catch.
        QTest::qWait(400);
        EXPECT_TRUE(store.moveBackInProgress().count(item.id()));
        // The same job has to go on by itself once the drive is back, with no new call to
        // moveBack().
        ASSERT_TRUE(drive.replug());
        ASSERT_TRUE(awaitPhase(mover, job, MovePhase::Done)) << mover.job(job)->manifest.lastError->toStdString();
        ASSERT_TRUE(awaitSettled(item.id()));
        EXPECT_EQ(treeDigest(item.manifest.src), digest);
        EXPECT_EQ(ManifestStore::load(item.id()), std::nullopt);
    } else {
        ASSERT_TRUE(awaitSettled(item.id()));
        // The job ended without success, so the mark is cleared but its record stays, and no
        // notification is posted.
        EXPECT_TRUE(ManifestStore::load(job));
        EXPECT_EQ(notices, 0);
    }
}

TEST_F(MoveBackTest, DeleteRefusesWhatIsNotBroken)
{
    // The verdicts are handed in and the files are alike in both rounds, so the refusal follows
    // from the item's integrity field alone.
    for (const Integrity integrity : { Integrity::Intact, Integrity::LayoutMismatch }) {
        SCOPED_TRACE(rawValue(integrity).toStdString());
        // The name of the verdict also serves as the folder name, which gives each round its own
        // source and copy.
        const QString name = rawValue(integrity);
        const RelocatedItem item = relocation(h(name), f(u"Home/"_s + name), integrity);
        const auto result = store.deleteBroken(item);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(),
            u"Delete is only available for broken relocations (orphaned, missing, or empty)."_s);
        EXPECT_TRUE(isLink(item.manifest.src));
        EXPECT_TRUE(QFile::exists(item.manifest.finalDst + u"/kept.txt"_s));
        EXPECT_TRUE(ManifestStore::load(item.id()));
        // A refusal comes before anything is changed, so there is no reason for a re-scan either.
        EXPECT_FALSE(store.isRefreshing());
    }
    EXPECT_EQ(notices, 0);
}

TEST_F(MoveBackTest, ACopyOutsideThisComputersFolderStaysAndTheRefusalIsReported)
{
    // An orphan whose copy lies on the drive but outside this computer's folder.
    const QString outside = drive.path() + u"/Elsewhere/Data"_s;
    RelocatedItem item = relocation(h(u"Data"_s), outside, Integrity::Orphaned, false);
    const AutoSyncPolicy policy = AutoSyncPolicy::created(item.manifest.src, f(u"Home"_s));
    // Two policies are set, and only the first has the item's source. The second has to survive,
    // which is the 1 counted below.
    autoSync.setPolicies({ policy, AutoSyncPolicy::created(h(u"Other"_s), f(u"Home"_s)) });
    // Gives the policy a file of its own, so that its removal along with the policy can be seen.
    ASSERT_TRUE(writeText(AutoSyncStore::shared().fileOf(policy.id), "{}"));

    const auto result = store.deleteBroken(item);
    ASSERT_FALSE(result);
    // One refused step does not stop the others: the copy stays, but the record, the policy and
    // the policy's file go, a re-scan starts and the notification is posted. The failure is
    // collected and returned as the result.
    EXPECT_EQ(result.error().message(),
        u"Some cleanup steps failed: NVMe path ("_s + outside + u"): refused — not under the managed root"_s);
    EXPECT_TRUE(QFile::exists(outside + u"/kept.txt"_s));
    const MoverLogLine &last = MoverLog::shared().lines().back();
    EXPECT_EQ(last.source, MoverLogLine::Source::Cleanup);
    // The deletion is not a job of the mover, so its log line carries no job id.
    EXPECT_EQ(last.jobID, std::nullopt);
    EXPECT_EQ(last.text, u"deleteBroken: REFUSED to remove "_s + outside + u" — not under the managed root"_s);
    EXPECT_EQ(ManifestStore::load(item.id()), std::nullopt);
    EXPECT_EQ(autoSync.policies().size(), 1u);
    EXPECT_FALSE(autoSync.policy(item.manifest.src));
    EXPECT_FALSE(QFile::exists(AutoSyncStore::shared().fileOf(policy.id)));
    EXPECT_TRUE(store.isRefreshing());
    EXPECT_EQ(notices, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs));
}

TEST_F(MoveBackTest, AMissingItemUnpluggedLosesOnlyItsDanglingLink)
{
    const RelocatedItem item = relocation(h(u"Data"_s), f(u"Home/Data"_s), Integrity::Missing);
    ASSERT_TRUE(writeText(h(u"Neighbour/file.txt"_s), "n\n"));
    ASSERT_TRUE(drive.unplug());
    // The path of the copy below the mount point, moved over to the backing folder, so that it can
    // be checked while the drive is away.
    const QString backingCopy = drive.backingPath() + f(u"Home/Data"_s).mid(drive.path().size());
    // The data is still there, only out of reach. This makes sure that the later check for the
    // same file means something.
    ASSERT_TRUE(QFile::exists(backingCopy + u"/kept.txt"_s));
    ASSERT_TRUE(isLink(item.manifest.src));

    const auto result = store.deleteBroken(item);
    // An unreachable copy is no failure: there is nothing to remove at its path, and the rest of
    // the cleanup goes on.
    EXPECT_TRUE(result) << result.error().message().toStdString();
    // exists() follows links and is false for a dangling one, so the link itself has to be asked
    // for separately.
    EXPECT_FALSE(QFile::exists(item.manifest.src) || isLink(item.manifest.src));
    EXPECT_EQ(ManifestStore::load(item.id()), std::nullopt);
    EXPECT_TRUE(QFile::exists(backingCopy + u"/kept.txt"_s)) << "the drive was touched";
    EXPECT_TRUE(QFile::exists(h(u"Neighbour/file.txt"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs));
}

TEST_F(MoveBackTest, PlantedLinksNeverLeadADeletionOutOfItsCopy)
{
    QTemporaryDir victimDir;
    const QString victim = victimDir.path();
    ASSERT_TRUE(writeText(victim + u"/Data/precious.txt"_s, "precious\n"));
    ASSERT_TRUE(writeText(victim + u"/Folder/precious.txt"_s, "precious\n"));
    ASSERT_TRUE(writeText(victim + u"/Target/precious.txt"_s, "precious\n"));

    // A folder of the copy's path is a link out of the drive.
    ASSERT_TRUE(QDir().mkpath(f(u"Home"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(victim, f(u"Home/evil"_s)));
    // As text the path lies under this computer's folder, but evil leads to the victim folder, so
    // the copy is really victim/Data. Only a check of the resolved path can tell, and it has to
    // refuse.
    RelocatedItem through = relocation(h(u"Through"_s), f(u"Home/evil/Data"_s), Integrity::Orphaned, false);
    auto result = store.deleteBroken(through);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
        u"Some cleanup steps failed: NVMe path ("_s + through.manifest.finalDst
            + u"): refused — not under the managed root"_s);
    EXPECT_TRUE(QFile::exists(victim + u"/Data/precious.txt"_s));
    // The scan is waited for before the next deletion, because a refresh asked for during a
    // running scan starts nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs));

    // The copy itself is a link out: only the link goes.
    ASSERT_TRUE(TreeFiles::makeLink(victim + u"/Folder"_s, f(u"Home/Linked"_s)));
    // Built by hand, because relocation() would write its file through the link into the victim
    // folder.
    RelocatedItem linked;
    linked.manifest = manifestOf(h(u"Linked"_s), f(u"Home"_s), MovePhase::Done);
    linked.integrity = Integrity::Empty;
    result = store.deleteBroken(linked);
    // This succeeds where the case before was refused: the link is the last part of the path and
    // lies in the managed folder itself, so it can be removed without following it.
    EXPECT_TRUE(result) << result.error().message().toStdString();
    EXPECT_FALSE(isLink(f(u"Home/Linked"_s)));
    EXPECT_TRUE(QFile::exists(victim + u"/Folder/precious.txt"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs));

    // The source location is a link to a folder elsewhere; an odd name holds the copy.
    const QString odd = u"odd\nname \"-x\""_s;
    ASSERT_TRUE(TreeFiles::makeLink(victim + u"/Target"_s, h(odd)));
    // No link is asked for, since one already stands at the source, and it points to the victim
    // folder instead of the copy.
    RelocatedItem empty = relocation(h(odd), f(u"Home/"_s + odd), Integrity::Empty, false);
    // Adds a hidden file in a subfolder, so the removal of the copy has to go down the tree.
    ASSERT_TRUE(writeText(f(u"Home/"_s + odd + u"/sub/.hidden"_s), "h"));
    result = store.deleteBroken(empty);
    EXPECT_TRUE(result) << result.error().message().toStdString();
    EXPECT_FALSE(QFile::exists(f(u"Home/"_s + odd)));
    // The link at the source is removed as a link, although it does not lead to the copy, and the
    // folder it points to keeps its file.
    EXPECT_FALSE(isLink(h(odd)));
    EXPECT_TRUE(QFile::exists(victim + u"/Target/precious.txt"_s));
    // An ordinary folder at the source location is left as it is.
    ASSERT_TRUE(writeText(h(u"Kept/own.txt"_s), "own\n"));
    RelocatedItem orphan = relocation(h(u"Kept"_s), f(u"Home/Kept"_s), Integrity::Orphaned, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs));
    // Only the copy on the drive is removed here, since the source path holds a real folder with a
    // file of its own.
    EXPECT_TRUE(store.deleteBroken(orphan));
    EXPECT_TRUE(QFile::exists(h(u"Kept/own.txt"_s)));
    EXPECT_FALSE(QFile::exists(f(u"Home/Kept"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs));
}

} // namespace
