/*
 * Runs real moves through LocalFolderMover and checks how the verification level and the conflict
 * policy decide whether a job reaches cleanup, fails, or waits for its drive. A typical case
 * writes a source tree, starts a move that pauses the mover on entering a chosen phase, changes
 * the trees or pulls the drive while it is paused, then releases the job and waits for the phase
 * it should end in. The outcome is read from the job's manifest, its log lines and digests of both
 * trees. The verification level sits in shared settings, so it is set before a move is enqueued
 * and reset after each test. A case ends by cancelling its job and draining the thread pool, so
 * the next case starts with nothing running.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThreadPool>

#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "MoverFixture.h"
#include "MoverTestTrees.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveVerification.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/TreeDigest.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

// Seconds since the epoch. The source's .hidden gets this time, and tests give the copy the same
// value to make the files look equal, or an offset such as +60 to make their times differ.
constexpr qint64 kSameMtime = 1700000000;
// Expected as the manifest's lastError when the mount itself goes. A copy that is missing while
// the drive stays mounted gives other texts, which depend on the level.
const QString kParkedText = u"Destination drive disappeared mid-move. Will resume on reconnect."_s;

// A move at a verification level, held as it enters a phase.
struct HeldCase {
    const char *name;
    VerificationLevel level;
    // The phase in which the job is paused on entry, with none of the phase's work started yet.
    MovePhase phase;
    // The drive goes before the phase's work starts, and the mount watcher alone notices.
    bool beforeWork = false;
};

// The move's verification, on a real drive image bound at a path of the test's own.
class MoverVerificationTest : public MoverFixture
{
protected:
    // The level is held in the shared settings and not in a mover, so without this a test that
    // ended on Off or Thorough would decide the level of whichever test runs next.
    void TearDown() override
    {
        MoverSettings::shared().setVerificationLevel(VerificationLevel::Fast);
    }

    // Hides the base method of the same name. The base call comes first because finalDst is built
    // from `parent`, which has to point at the drive by then.
    void useDrive(DriveFixture &drive)
    {
        MoverFixture::useDrive(drive);
        finalDst = parent + u"/Music"_s;
    }

    // The varied tree, its hidden file with a known mtime.
    void makeTree()
    {
        ASSERT_TRUE(MoverTestTrees::writeVariedTree(source));
        // A fixed time, so that a test can write its own file at the destination and give it
        // exactly the mtime of the source's file.
        ASSERT_TRUE(TreeFiles::setModified(source + u"/.hidden"_s, kSameMtime));
    }

    // Passes `parent`, not finalDst: the mover puts the source folder below it under the folder's
    // own name. Without a value the move was not recorded, and there is no job to wait for.
    std::optional<QUuid> move(LocalFolderMover &mover, MoveConflictPolicy policy)
    {
        return mover.enqueue(source, parent, policy, true, MoveTriggerSource::UserMove);
    }

    // Text for failure messages: phase, last error and status, with a dash for an absent one. A
    // job in hashing with neither reads "hashing · - · -", and an id the mover does not know reads
    // "gone".
    std::string stateOf(LocalFolderMover &mover, const QUuid &id)
    {
        const std::optional<MoveJob> job = mover.job(id);
        if (!job)
            return "gone";
        return (rawValue(job->manifest.phase) + u" · "_s + job->manifest.lastError.value_or(u"-"_s) + u" · "_s
            + job->manifest.statusMessage.value_or(u"-"_s))
            .toStdString();
    }

    // Holds the job at the start of the phase, before its work begins, so the test can
    // change the trees or pull the drive at a known point.
    void holdAt(LocalFolderMover &mover, MovePhase phase)
    {
        // Keeps the connection so that release() can undo it. There is room for one hold at a
        // time: a second call would overwrite the handle, and the first pause could then no longer
        // be lifted for good.
        hold = pauseOnEntering(mover, phase);
    }

    // Cleanup is not under test here: a job that reaches it stays there, its source intact.
    static void stopBeforeCleanup(LocalFolderMover &mover)
    {
        // This connection is deliberately not kept in `hold`. It survives release(), so a released
        // job that gets as far as cleanup pauses the mover again there.
        pauseOnEntering(mover, MovePhase::CleaningUp);
    }

    // The mover is also the connection's context object, so the connection ends with it. The
    // handler runs directly within the emitting call when the mover signals from its own thread,
    // which sets the pause before control returns to the event loop.
    static QMetaObject::Connection pauseOnEntering(LocalFolderMover &mover, MovePhase phase)
    {
        return QObject::connect(&mover,
            &LocalFolderMover::jobTransitioned,
            &mover,
            [&mover, phase](const QUuid &, MovePhase, MovePhase to) {
                // Pauses the whole mover, whichever job entered the phase, so a test that runs two
                // jobs at once would hold both.
                if (to == phase)
                    mover.setPaused(true);
            });
    }

    // A move at the level that stops before cleanup, held at the start of `heldAt` when given.
    std::optional<QUuid> startMove(LocalFolderMover &mover,
        VerificationLevel level,
        MoveConflictPolicy policy,
        std::optional<MovePhase> heldAt = std::nullopt)
    {
        // The level and both pause handlers are in place before the job is enqueued, so no
        // transition can slip past them and the job does not start under the level of the previous
        // case.
        MoverSettings::shared().setVerificationLevel(level);
        stopBeforeCleanup(mover);
        if (heldAt)
            holdAt(mover, *heldAt);
        const std::optional<QUuid> id = move(mover, policy);
        // ASSERT macros need a function that returns void, so failures are added by hand here and
        // callers assert on the returned id.
        if (!id) {
            ADD_FAILURE() << "the move was not recorded";
            return std::nullopt;
        }
        // Waiting here means the caller gets control back with the mover already paused in the
        // phase. Whatever it does to the trees next comes after the earlier phases and before this
        // one's work.
        if (heldAt && !awaitPhase(mover, *id, *heldAt)) {
            ADD_FAILURE() << "never held at " << rawValue(*heldAt).toStdString() << ": " << stateOf(mover, *id);
            return std::nullopt;
        }
        return id;
    }

    // rm -f does not complain about a path that is not there, so this also succeeds ahead of the
    // first case, when nothing has been copied yet.
    bool clearDestination()
    {
        return TreeFiles::run(u"/bin/rm"_s, { u"-rf"_s, finalDst });
    }

    // A finished case leaves nothing running and no job that a later mover would take up.
    void finish(LocalFolderMover &mover, const QUuid &id)
    {
        // The cancel goes first, so that the wait which follows is for work already told to stop.
        mover.cancel(id);
        drainTasks();
    }

    // Lets the held job start the phase's work; its result cannot arrive before the
    // caller returns to the event loop.
    void release(LocalFolderMover &mover)
    {
        // The hold is dropped before the pause is lifted. A job that repeats the phase after a
        // replug would otherwise be paused there a second time. scheduleWork comes last so that it
        // finds the mover unpaused.
        QObject::disconnect(hold);
        mover.setPaused(false);
        mover.scheduleWork();
    }

    // Every task the mover started has ended and handed back whatever it had.
    void drainTasks()
    {
        // waitForDone blocks without running the event loop, so results posted back by finished
        // tasks are still queued when it returns. The short wait after it runs the loop and
        // delivers them, which is what lets a test see a late result reach a job.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
        QTest::qWait(200);
    }

    // The job's transitions in log order, as "from → to", with " · text" added when the transition
    // carried a status or error. The enqueued line is left out because it can hold an arrow of its
    // own.
    std::vector<QString> phaseLines(const QUuid &id)
    {
        std::vector<QString> lines;
        for (const QString &text : logTexts(id)) {
            if (text.contains(u" → "_s) && !text.startsWith(u"enqueued: "_s))
                lines.push_back(text);
        }
        return lines;
    }

    // Counts the copies begun for this job over its whole log, including those started by an
    // earlier mover with the same stored job. 1 means the first copy was kept, 2 that the job
    // copied again.
    int rsyncStarts(const QUuid &id)
    {
        const std::vector<QString> texts = logTexts(id);
        return static_cast<int>(std::count_if(
            texts.begin(), texts.end(), [](const QString &text) { return text.startsWith(u"rsync started"_s); }));
    }

    // Where the copy of `source` ends up: `parent` plus the folder name Music. It has to be kept
    // in step with the name of the source folder.
    QString finalDst;
    // The pause handler set by holdAt() and removed by release().
    QMetaObject::Connection hold;
};

// Off enters hashing but leaves it straight for cleanup, with no digests. Fast goes through
// verifying, also without digests, and Thorough records a digest for each tree. The lines are
// compared as a whole list, so an extra or missing transition fails the case too.
TEST_F(MoverVerificationTest, EachLevelReachesCleanupThroughItsPhases)
{
    const struct {
        VerificationLevel level;
        std::vector<QString> lines;
        bool digests;
    } cases[] = {
        { VerificationLevel::Off,
            { u"writing → copying"_s,
                u"copying → hashing · Hashing source + destination for integrity check…"_s,
                u"hashing → cleaningUp · Verification disabled — proceeding to cleanup."_s },
            false },
        { VerificationLevel::Fast,
            { u"writing → copying"_s,
                u"copying → hashing · Hashing source + destination for integrity check…"_s,
                u"hashing → verifying · Quick verify passed — proceeding."_s,
                u"verifying → cleaningUp"_s },
            false },
        { VerificationLevel::Thorough,
            { u"writing → copying"_s,
                u"copying → hashing · Hashing source + destination for integrity check…"_s,
                u"hashing → verifying"_s,
                u"verifying → cleaningUp"_s },
            true },
    };
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeTree();
    // Taken once, before any move. Since each case must leave the source as it was, the same value
    // serves all three levels.
    const std::optional<QString> digest = treeDigest(source);
    ASSERT_TRUE(digest);
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.level).toStdString());
        ASSERT_TRUE(clearDestination());
        LocalFolderMover mover;
        QStringList statuses;
        QUuid watched;
        // Until `watched` is set the id is null and finds no job, so signals sent during the
        // enqueue add nothing. A text equal to the last one is skipped, because jobsChanged may
        // fire without the status having changed.
        QObject::connect(&mover, &LocalFolderMover::jobsChanged, &mover, [&] {
            const std::optional<MoveJob> job = mover.job(watched);
            const QString status = job ? job->manifest.statusMessage.value_or(u""_s) : QString();
            if (job && (statuses.isEmpty() || statuses.last() != status))
                statuses.append(status);
        });
        const std::optional<QUuid> id = startMove(mover, c.level, MoveConflictPolicy::Override);
        ASSERT_TRUE(id);
        watched = *id;
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::CleaningUp)) << stateOf(mover, *id);
        EXPECT_EQ(phaseLines(*id), c.lines);
        const MoveManifest manifest = mover.job(*id)->manifest;
        EXPECT_EQ(manifest.lastError, std::nullopt);
        // Off goes to cleanup on a transition that carries a text, and the text stays in the
        // manifest. The other levels arrive from verifying with no text, which clears the status
        // shown before.
        if (c.level == VerificationLevel::Off)
            EXPECT_EQ(manifest.statusMessage, u"Verification disabled — proceeding to cleanup."_s);
        else
            EXPECT_EQ(manifest.statusMessage, std::nullopt);
        if (c.level == VerificationLevel::Fast) {
            EXPECT_TRUE(statuses.contains(u"Quick-comparing source + destination…"_s))
                << statuses.join(u" | "_s).toStdString();
        }
        if (c.level == VerificationLevel::Thorough) {
            // The percentage varies with timing, so just the start and the closing percent sign
            // are checked, and one such status is enough.
            EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const QString &s) {
                return s.startsWith(u"Hashing source — "_s) && s.endsWith(u'%');
            })) << statuses.join(u" | "_s).toStdString();
        }
        // Progress must stop short of 100%, since the job still has work to do while the text is
        // on show.
        for (const QString &status : statuses)
            EXPECT_FALSE(status.endsWith(u"100%"_s)) << status.toStdString();
        // Override makes the destination an exact image of the source, so one expected value does
        // for both digests. Off and Fast must leave both unset.
        EXPECT_EQ(manifest.srcContentHash, c.digests ? digest : std::nullopt);
        EXPECT_EQ(manifest.dstContentHash, c.digests ? digest : std::nullopt);
        // Reads the manifests back from storage: the phase and digest must have been saved with
        // the transition, not just held in memory, or a restart would resume from an older state.
        const std::vector<MoveManifest> stored = ManifestStore::loadAll();
        const auto onDisk =
            std::find_if(stored.begin(), stored.end(), [&](const MoveManifest &m) { return m.id == *id; });
        ASSERT_NE(onDisk, stored.end());
        EXPECT_EQ(onDisk->phase, MovePhase::CleaningUp);
        EXPECT_EQ(onDisk->srcContentHash, manifest.srcContentHash);
        EXPECT_EQ(treeDigest(finalDst), digest);
        EXPECT_EQ(treeDigest(source), digest) << "the source changed";
        finish(mover, *id);
    }
}

// rsync's quick check takes a file of the same size and mtime as already copied: only
// reading the bytes shows the copy is not the source.
TEST_F(MoverVerificationTest, ASameSizeSameMtimeFileWithOtherBytesPassesFastAndFailsThoroughUnderMerge)
{
    const struct {
        VerificationLevel level;
        MovePhase phase;
        std::optional<QString> error;
    } cases[] = {
        { VerificationLevel::Fast, MovePhase::CleaningUp, std::nullopt },
        { VerificationLevel::Thorough,
            MovePhase::Failed,
            u"Verification failed — 1 file differ: .hidden. Source preserved."_s },
    };
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeTree();
    const std::optional<QString> digest = treeDigest(source);
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.level).toStdString());
        ASSERT_TRUE(clearDestination());
        // Seven bytes that differ from the source's. The case depends on .hidden in the varied
        // tree having the same length: with another size, rsync would copy the file again and
        // nothing would be left to detect.
        ASSERT_TRUE(writeText(finalDst + u"/.hidden"_s, "SECRET\n"));
        ASSERT_TRUE(TreeFiles::setModified(finalDst + u"/.hidden"_s, kSameMtime));
        LocalFolderMover mover;
        const std::optional<QUuid> id = startMove(mover, c.level, MoveConflictPolicy::Merge);
        ASSERT_TRUE(id);
        ASSERT_TRUE(awaitPhase(mover, *id, c.phase)) << stateOf(mover, *id);
        // Guards the premise of the test. Had rsync replaced the file, both levels would pass and
        // the difference between them would go unseen.
        ASSERT_EQ(FileChecks::contentOf(finalDst + u"/.hidden"_s), "SECRET\n") << "rsync rewrote the file";
        const MoveManifest manifest = mover.job(*id)->manifest;
        // Under Merge the failure names the differing file and does not speak of a hash mismatch,
        // because there the two tree digests are allowed to differ.
        EXPECT_EQ(manifest.lastError, c.error);
        if (c.level == VerificationLevel::Thorough) {
            // Both digests are kept as computed, and they differ.
            EXPECT_EQ(manifest.srcContentHash, digest);
            EXPECT_EQ(manifest.dstContentHash, treeDigest(finalDst));
            EXPECT_NE(manifest.srcContentHash, manifest.dstContentHash);
        }
        EXPECT_EQ(treeDigest(source), digest);
        finish(mover, *id);
    }
}

// Under Merge the destination may hold entries of its own, so unequal digests say nothing about
// the copy and the job goes on. Override promises an exact image, so the same extra file makes it
// fail. Both digests are recorded either way.
TEST_F(MoverVerificationTest, ThoroughKeepsBothDigestsAndComparesThemOnlyForOverride)
{
    const struct {
        MoveConflictPolicy policy;
        MovePhase phase;
        bool hashMismatch;
    } cases[] = {
        { MoveConflictPolicy::Merge, MovePhase::CleaningUp, false },
        { MoveConflictPolicy::Override, MovePhase::Failed, true },
    };
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeTree();
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.policy).toStdString());
        ASSERT_TRUE(clearDestination());
        LocalFolderMover mover;
        // Held at hashing, when the copy has ended, so that rsync has no chance to remove the file
        // added below.
        const std::optional<QUuid> id = startMove(mover, VerificationLevel::Thorough, c.policy, MovePhase::Hashing);
        ASSERT_TRUE(id);
        // Something of the destination's own, beside the copy: the trees' digests differ.
        ASSERT_TRUE(writeText(finalDst + u"/Notes/extra.txt"_s, "the drive's own\n"));
        // Computed after the extra file is written and before the release, so it describes exactly
        // the tree that the mover is about to hash.
        const std::optional<QString> destinationDigest = treeDigest(finalDst);
        release(mover);
        ASSERT_TRUE(awaitPhase(mover, *id, c.phase)) << stateOf(mover, *id);
        const MoveManifest manifest = mover.job(*id)->manifest;
        ASSERT_TRUE(manifest.srcContentHash && manifest.dstContentHash);
        EXPECT_EQ(manifest.srcContentHash, treeDigest(source));
        EXPECT_EQ(manifest.dstContentHash, destinationDigest);
        EXPECT_NE(manifest.srcContentHash, manifest.dstContentHash);
        // The message shows the first 12 characters of each digest, while the manifest keeps them
        // whole.
        if (c.hashMismatch)
            EXPECT_EQ(manifest.lastError,
                u"Content hash mismatch — destination doesn't match source byte-for-byte. Source preserved. Hashes: src="_s
                    + manifest.srcContentHash->left(12) + u" dst="_s + manifest.dstContentHash->left(12));
        else
            EXPECT_EQ(manifest.lastError, std::nullopt);
        finish(mover, *id);
    }
}

// Changes made to the copy after rsync ended, at the fast level.
TEST_F(MoverVerificationTest, TheFastLevelReHashesOnlyWhatThePolicyCounts)
{
    // The bytes stay equal and the time moves by 60 seconds, so the metadata comparison flags one
    // file and the content check then clears it: "stat skew on 1".
    const auto touchCopy = [](const QString &dst) {
        return TreeFiles::setModified(dst + u"/.hidden"_s, kSameMtime + 60);
    };
    // An entry with no counterpart in the source. Merge ignores it, while Override counts it as a
    // difference that no re-hash can clear.
    const auto addExtra = [](const QString &dst) {
        return writeText(dst + u"/extra.txt"_s, "new\n");
    };
    // A missing file is the one kind of difference tested here that still counts under the
    // keep-newer policy.
    const auto removeOne = [](const QString &dst) {
        return QFile::remove(dst + u"/Album/song one.txt"_s);
    };
    // Changes both the size and the bytes, to 17 bytes. Keep-newer accepts this because under that
    // policy a destination file may rightly differ from the source's.
    const auto growOne = [](const QString &dst) {
        return TreeFiles::writeFile(dst + u"/.hidden"_s, "secret, and more\n");
    };
    // The old link is removed first because a link cannot be created over an existing name.
    // QFile::remove deletes the link itself and leaves its target alone.
    const auto retargetLink = [](const QString &dst) {
        return QFile::remove(dst + u"/song-link"_s) && TreeFiles::makeLink(u".hidden"_s, dst + u"/song-link"_s);
    };
    // A passing case sets passedStatus and leaves error empty, and a failing case does the
    // reverse. The check at the end of the loop chooses its branch by passedStatus.
    const struct {
        const char *name;
        MoveConflictPolicy policy;
        std::function<bool(const QString &)> change;
        MovePhase phase;
        std::optional<QString> passedStatus; // the text of hashing → verifying
        std::optional<QString> error;
    } cases[] = {
        { "merge: an mtime skew with equal bytes",
            MoveConflictPolicy::Merge,
            touchCopy,
            MovePhase::CleaningUp,
            u"Verified (stat skew on 1, content matched)."_s,
            std::nullopt },
        // A link is not a regular file, so its content check passes whatever it points at.
        { "merge: a link with another target",
            MoveConflictPolicy::Merge,
            retargetLink,
            MovePhase::CleaningUp,
            u"Verified (stat skew on 1, content matched)."_s,
            std::nullopt },
        { "merge: an extra entry does not count",
            MoveConflictPolicy::Merge,
            addExtra,
            MovePhase::CleaningUp,
            u"Quick verify passed — proceeding."_s,
            std::nullopt },
        { "override: an extra entry counts and has no source",
            MoveConflictPolicy::Override,
            addExtra,
            MovePhase::Failed,
            std::nullopt,
            u"Verification failed — 1 file differ: extra.txt. Source preserved."_s },
        { "keep newer: size and mtime do not count",
            MoveConflictPolicy::MergeKeepNewer,
            growOne,
            MovePhase::CleaningUp,
            u"Quick verify passed — proceeding."_s,
            std::nullopt },
        { "keep newer: a missing file counts",
            MoveConflictPolicy::MergeKeepNewer,
            removeOne,
            MovePhase::Failed,
            std::nullopt,
            u"Verification failed — 1 file differ: Album/song one.txt. Source preserved."_s },
    };
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeTree();
    const std::optional<QString> digest = treeDigest(source);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clearDestination());
        LocalFolderMover mover;
        // With the mover paused at hashing, rsync is done and the comparison has not begun. The
        // same change made earlier could be undone by the copy.
        const std::optional<QUuid> id = startMove(mover, VerificationLevel::Fast, c.policy, MovePhase::Hashing);
        ASSERT_TRUE(id);
        ASSERT_TRUE(c.change(finalDst));
        release(mover);
        ASSERT_TRUE(awaitPhase(mover, *id, c.phase)) << stateOf(mover, *id);
        EXPECT_EQ(mover.job(*id)->manifest.lastError, c.error);
        const std::vector<QString> lines = phaseLines(*id);
        if (c.passedStatus)
            EXPECT_NE(
                std::find(lines.begin(), lines.end(), u"hashing → verifying · "_s + *c.passedStatus), lines.end());
        else
            EXPECT_EQ(std::find(lines.begin(), lines.end(), u"hashing → verifying"_s), lines.end());
        EXPECT_EQ(treeDigest(source), digest);
        finish(mover, *id);
    }
}

// Held at verifying, after the quick comparison in hashing has passed on a complete copy. The file
// removed now is therefore left for the size check to find, and the error is that check's and not
// a list of differing files.
TEST_F(MoverVerificationTest, ADestinationTooSmallFailsTheSizeCheck)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeTree();
    LocalFolderMover mover;
    const std::optional<QUuid> id =
        startMove(mover, VerificationLevel::Fast, MoveConflictPolicy::Merge, MovePhase::Verifying);
    ASSERT_TRUE(id);
    // The source size may arrive after the phase is entered, so the test waits until it is known.
    // The expected message below quotes this figure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mover.job(*id)->manifest.srcSizeKB > 0; }, kWaitMs));
    ASSERT_TRUE(QFile::remove(finalDst + u"/big.bin"_s));
    release(mover);
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed)) << stateOf(mover, *id);
    const QString error = mover.job(*id)->manifest.lastError.value_or(u""_s);
    const qint64 manifestKB = mover.job(*id)->manifest.srcSizeKB;
    // The manifest's size is pinned exactly. What follows "src(live)=" is measured during the
    // check, so just the start and the end of the text are compared.
    EXPECT_TRUE(error.startsWith(u"Post-copy size sanity check failed (src(manifest)="_s
        + MoveVerification::formatKilobytes(manifestKB) + u" src(live)="_s))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith(u"). Source preserved."_s)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(source + u"/big.bin"_s));
}

// Small files take a whole block each: on a drive of smaller blocks the copy's disk usage is
// a fraction of the source's with every byte there, and that alone must not fail the move.
TEST_F(MoverVerificationTest, SmallFilesOnADriveOfSmallerBlocksPassTheSizeCheck)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(QDir().mkpath(source));
    // Five files of 60 bytes, each far smaller than a block, so their disk usage comes almost
    // entirely from rounding up.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writeText(source + u"/note %1.txt"_s.arg(i), QByteArray(60, char('a' + i))));
    // This `home` hides the fixture's member of the same name for the rest of the test. The
    // `struct` keyword is needed because statvfs is also the name of a function.
    struct statvfs home {
    }, onDrive {};
    ASSERT_EQ(::statvfs(QFile::encodeName(source).constData(), &home), 0);
    ASSERT_EQ(::statvfs(QFile::encodeName(drive.path()).constData(), &onDrive), 0);
    // Without this difference the test would prove nothing, and the unsigned subtraction further
    // down would wrap. As an example, 4096-byte blocks at home and 512-byte blocks on the drive
    // give 6 × 3584 / 1024 = 21 KB for the folder and its five files.
    ASSERT_LT(onDrive.f_frsize, home.f_frsize) << "the test drive must have smaller blocks than the source";
    const std::optional<QString> digest = treeDigest(source);
    ASSERT_TRUE(digest);
    LocalFolderMover mover;
    const std::optional<QUuid> id = startMove(mover, VerificationLevel::Fast, MoveConflictPolicy::Merge);
    ASSERT_TRUE(id);
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::CleaningUp)) << stateOf(mover, *id);
    EXPECT_EQ(treeDigest(finalDst), digest);
    // One block's difference for the folder and each file, no more.
    EXPECT_EQ(MoveVerification::blockRoundingKB(source, finalDst), qint64(6 * (home.f_frsize - onDrive.f_frsize) / 1024));
    finish(mover, *id);
}

// A destination that cannot be found is taken as a lost drive, so the job waits and does not fail.
// The two levels notice it in different steps and word the error differently.
TEST_F(MoverVerificationTest, ACopyGoneBeforeHashingWaitsForTheDrive)
{
    const struct {
        VerificationLevel level;
        QString error;
    } cases[] = {
        { VerificationLevel::Fast, u"Destination drive disappeared during verification. Will resume on reconnect."_s },
        { VerificationLevel::Thorough,
            u"Destination drive disappeared during integrity hash. Will resume on reconnect."_s },
    };
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeTree();
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.level).toStdString());
        LocalFolderMover mover;
        const std::optional<QUuid> id = startMove(mover, c.level, MoveConflictPolicy::Merge, MovePhase::Hashing);
        ASSERT_TRUE(id);
        // Removes the copied folder alone. The drive stays mounted, which is why the wait below
        // cannot rely on the job staying parked.
        ASSERT_TRUE(clearDestination());
        release(mover);
        // The drive itself is still there, so a mount elsewhere on this machine may resume the
        // job at once: the transition is looked for in the log, not in the current phase.
        const QString parked = u"hashing → waitingForDrive · ERROR: "_s + c.error;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::vector<QString> lines = phaseLines(*id);
                return std::find(lines.begin(), lines.end(), parked) != lines.end();
            },
            kWaitMs))
            << stateOf(mover, *id);
        finish(mover, *id);
    }
}

// The source is moved away after the copy: the destination is there, so this is no drive loss.
TEST_F(MoverVerificationTest, ASourceGoneBeforeHashingFailsTheJob)
{
    const struct {
        VerificationLevel level;
        QString error;
    } cases[] = {
        { VerificationLevel::Fast, u"Verification walk failed (permission or read error). Source preserved."_s },
        { VerificationLevel::Thorough,
            u"Could not hash source — file vanished or read error. Source may have been moved or modified during the "
            "operation."_s },
    };
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeTree();
    // A sibling in the same home, so that moving the tree away and back is a plain rename and
    // leaves its contents and times untouched.
    const QString aside = home.file(u"Music-aside"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.level).toStdString());
        ASSERT_TRUE(clearDestination());
        LocalFolderMover mover;
        const std::optional<QUuid> id = startMove(mover, c.level, MoveConflictPolicy::Merge, MovePhase::Hashing);
        ASSERT_TRUE(id);
        ASSERT_TRUE(QDir().rename(source, aside));
        release(mover);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed)) << stateOf(mover, *id);
        EXPECT_EQ(mover.job(*id)->manifest.lastError, c.error);
        finish(mover, *id);
        // The tree is put back for the next case, and not before finish() has ended the job, so
        // that the job cannot meet a source that has reappeared.
        ASSERT_TRUE(QDir().rename(aside, source));
    }
}

// Root lists every folder, so a copy the mover cannot read needs the unprivileged user. The
// copy is on the internal disk and there, so this is a failure, not a lost drive.
TEST_F(MoverVerificationTest, AnUnlistableCopyThatIsThereFailsTheJob)
{
    // The test runs twice. The outer run goes to the end of the body, sets up the user and starts
    // this same test again as that user; the inner run takes this branch, does the actual checks
    // and returns.
    if (TestUser::isChild()) {
        const struct {
            VerificationLevel level;
            QString error;
        } cases[] = {
            { VerificationLevel::Fast, u"Verification walk failed (permission or read error). Source preserved."_s },
            { VerificationLevel::Thorough,
                u"Could not hash destination — read error on a reachable drive. Source preserved."_s },
        };
        makeTree();
        // An ordinary folder in the user's home takes the place of a drive. useDrive() is not
        // called here, so `parent` and finalDst are set by hand.
        parent = home.file(u"Backups"_s);
        finalDst = parent + u"/Music"_s;
        for (const auto &c : cases) {
            SCOPED_TRACE(rawValue(c.level).toStdString());
            ASSERT_TRUE(clearDestination());
            LocalFolderMover mover;
            const std::optional<QUuid> id = startMove(mover, c.level, MoveConflictPolicy::Merge, MovePhase::Hashing);
            ASSERT_TRUE(id);
            const QByteArray copy = QFile::encodeName(finalDst);
            // Mode 0 blocks listing and entering the folder, but its parent can still be read, so
            // the mover can tell that the copy exists. That separates this failure from a missing
            // destination.
            ASSERT_EQ(::chmod(copy.constData(), 0), 0);
            release(mover);
            // An EXPECT, so that a failed wait still reaches the chmod below. Left at mode 0, the
            // folder could not be emptied by a later clearDestination().
            EXPECT_TRUE(awaitPhase(mover, *id, MovePhase::Failed)) << stateOf(mover, *id);
            EXPECT_EQ(mover.job(*id)->manifest.lastError, c.error);
            ASSERT_EQ(::chmod(copy.constData(), 0755), 0);
            finish(mover, *id);
        }
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home userHome(user);
    const TestUser::Outcome outcome = user.runCurrentTest(userHome, {}, kWaitMs);
    // The checks made in the inner run show up here through its exit code, and its output is
    // attached so that the real failure can be read.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

// The drive is pulled while a job's verification work runs; the unmount notice is handled
// at once, as the mount watcher would, so the task's outcome cannot come first.
TEST_F(MoverVerificationTest, ADrivePulledDuringVerificationParksTheJobAndItRepeatsInFull)
{
    const HeldCase cases[] = {
        { "fast, hashing", VerificationLevel::Fast, MovePhase::Hashing },
        { "thorough, hashing", VerificationLevel::Thorough, MovePhase::Hashing },
        { "fast, verifying", VerificationLevel::Fast, MovePhase::Verifying },
        { "thorough, hashing, noticed by the watcher", VerificationLevel::Thorough, MovePhase::Hashing, true },
    };
    // The 200 MB tree keeps the verification work running long enough for the drive to be pulled
    // in the middle of it, and the image leaves room for that copy.
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clearDestination());
        LocalFolderMover mover;
        const std::optional<QUuid> id = startMove(mover, c.level, MoveConflictPolicy::Merge, c.phase);
        ASSERT_TRUE(id);
        if (c.level == VerificationLevel::Fast && c.phase == MovePhase::Hashing) {
            // Every copy gets another mtime, so the comparison is followed by a re-hash of
            // all 200 MB.
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(TreeFiles::setModified(finalDst + u"/part-"_s + QString::number(i), kSameMtime + i));
        }
        // In the first branch the mover is still paused, and the wait runs the event loop until
        // the watcher parks the job. The release then clears the pause so that the job can resume
        // at the replug. In the second branch the work is let go first, and the unmount is handled
        // by a direct call, with no wait in between.
        if (c.beforeWork) {
            ASSERT_TRUE(drive.unplug());
            ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::WaitingForDrive)) << stateOf(mover, *id);
            release(mover);
        } else {
            release(mover);
            ASSERT_TRUE(drive.unplug());
            mover.handleVolumeUnmount();
            EXPECT_EQ(phaseOf(mover, *id), MovePhase::WaitingForDrive);
        }
        // Stopped tasks may still hand back progress or digests. They are given time to arrive
        // before the manifest is read, since the checks below are there to show that the parked
        // job ignores them.
        drainTasks();
        MoveManifest manifest = mover.job(*id)->manifest;
        EXPECT_EQ(manifest.phase, MovePhase::WaitingForDrive) << stateOf(mover, *id);
        EXPECT_EQ(manifest.lastError, kParkedText);
        EXPECT_EQ(manifest.statusMessage, std::nullopt) << "a late progress text reached the parked job";
        EXPECT_EQ(manifest.srcContentHash, std::nullopt) << "the cancelled digests were recorded";
        // With the image unmounted, its path is a bare folder on the internal disk. Anything found
        // in it would have been written there instead of to the drive, and would be covered up by
        // the next mount.
        EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        EXPECT_EQ(treeDigest(source), digest);

        ASSERT_TRUE(drive.replug());
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::CleaningUp)) << stateOf(mover, *id);
        // One copy before the unplug and one after the replug: the job goes back to copying and
        // does not pick up at the phase it was parked in.
        EXPECT_EQ(rsyncStarts(*id), 2);
        const std::vector<QString> lines = phaseLines(*id);
        const auto resumed = std::find(lines.begin(), lines.end(), u"waitingForDrive → copying"_s);
        ASSERT_NE(resumed, lines.end());
        // Keeps the lines from the resumption onwards. There must be exactly four, from
        // waitingForDrive → copying to verifying → cleaningUp, and the size is asserted before
        // they are indexed. Two are matched by their start because the text after the phases
        // depends on the level.
        std::vector<QString> after(resumed, lines.end());
        ASSERT_EQ(after.size(), 4u);
        EXPECT_TRUE(after[1].startsWith(u"copying → hashing"_s));
        EXPECT_TRUE(after[2].startsWith(u"hashing → verifying"_s));
        EXPECT_EQ(after[3], u"verifying → cleaningUp"_s);
        manifest = mover.job(*id)->manifest;
        if (c.level == VerificationLevel::Thorough) {
            EXPECT_EQ(manifest.srcContentHash, digest);
        }
        EXPECT_EQ(treeDigest(finalDst), digest);
        EXPECT_EQ(treeDigest(source), digest);
        finish(mover, *id);
    }
}

// The drive comes back, and the job resumes, before the exit of the copy stopped at the
// unplug is taken in: that exit must not fail the resumed job.
TEST_F(MoverVerificationTest, TheExitOfACopyStoppedAtAnUnplugDoesNotDecideTheResumedJob)
{
    // A large tree on a large image, so that the copy is still under way when the drive is pulled.
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    LocalFolderMover mover;
    const std::optional<QUuid> id = startMove(mover, VerificationLevel::Fast, MoveConflictPolicy::Merge);
    ASSERT_TRUE(id);
    // Stats for the job show that rsync is at work. The wait also ends if the job leaves copying,
    // so a copy that finishes too early is reported at once by the next assertion and not after a
    // timeout.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mover.rsyncStats(*id).has_value() || phaseOf(mover, *id) != MovePhase::Copying; }, kWaitMs));
    ASSERT_EQ(phaseOf(mover, *id), MovePhase::Copying) << "the copy ended before the drive could be pulled";
    ASSERT_TRUE(drive.unplug());
    mover.handleVolumeUnmount();
    ASSERT_EQ(phaseOf(mover, *id), MovePhase::WaitingForDrive);
    // Without the event loop, so the stopped copy's exit stays unhandled.
    for (int i = 0; i < 2000 && MoverTestTrees::rsyncProcessesNaming(finalDst) > 0; ++i)
        ::usleep(10000);
    // The loop above polls for up to 2000 × 10 ms, about 20 seconds. The old process must be gone
    // by now, so that its exit is pending while the job is resumed.
    ASSERT_EQ(MoverTestTrees::rsyncProcessesNaming(finalDst), 0) << "rsync still runs";
    ASSERT_TRUE(drive.replug());
    // The job is resumed by hand. Waiting for the mount watcher would run the event loop, which
    // could take in the old exit before the job is back in copying, and that order is not the one
    // under test.
    mover.transition(*id, MovePhase::Copying);

    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::CleaningUp)) << stateOf(mover, *id);
    // The second start shows that the resumed job ran a copy of its own and did not take the
    // stopped one's exit for its result.
    EXPECT_EQ(rsyncStarts(*id), 2);
    EXPECT_EQ(treeDigest(finalDst), digest);
    EXPECT_EQ(treeDigest(source), digest);
    finish(mover, *id);
}

TEST_F(MoverVerificationTest, CancellingDuringVerificationEndsTheJobAsCancelled)
{
    const HeldCase cases[] = {
        { "fast, hashing", VerificationLevel::Fast, MovePhase::Hashing },
        { "thorough, hashing", VerificationLevel::Thorough, MovePhase::Hashing },
        { "thorough, verifying", VerificationLevel::Thorough, MovePhase::Verifying },
    };
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    makeTree();
    const std::optional<QString> digest = treeDigest(source);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clearDestination());
        LocalFolderMover mover;
        const std::optional<QUuid> id = startMove(mover, c.level, MoveConflictPolicy::Override, c.phase);
        ASSERT_TRUE(id);
        // Empty for the jobs held at hashing, but already set for the Thorough job held at
        // verifying. Cancelling must neither add a digest nor erase one.
        const std::optional<QString> hashesBefore = mover.job(*id)->manifest.srcContentHash;
        release(mover);
        // Follows the release with no event loop in between, so the outcome of the work cannot be
        // handled before the cancel.
        mover.cancel(*id);
        drainTasks();
        const MoveManifest manifest = mover.job(*id)->manifest;
        EXPECT_EQ(manifest.phase, MovePhase::Cancelled) << stateOf(mover, *id);
        EXPECT_EQ(manifest.lastError, u"Cancelled by user."_s);
        EXPECT_EQ(manifest.srcContentHash, hashesBefore);
        EXPECT_EQ(treeDigest(source), digest);
        // The cancelled work no longer holds a slot: the next move runs to cleanup.
        MoverSettings::shared().setMaxConcurrent(1);
        ASSERT_TRUE(clearDestination());
        // Uses move() directly: the level and the pause before cleanup set up by startMove() still
        // apply to this mover. With a limit of one, this job could not start if the cancelled one
        // still held its slot.
        const std::optional<QUuid> next = move(mover, MoveConflictPolicy::Override);
        ASSERT_TRUE(next);
        EXPECT_TRUE(awaitPhase(mover, *next, MovePhase::CleaningUp)) << stateOf(mover, *next);
        // The limit is shared between movers, so it is raised again for the cases that follow. The
        // wait above is an EXPECT so that this line is reached even when it fails.
        MoverSettings::shared().setMaxConcurrent(5);
        finish(mover, *next);
    }
}

// A quit while the digests run leaves the job in hashing; the next start hashes it again
// from the beginning.
TEST_F(MoverVerificationTest, HashingInterruptedByAQuitStartsOverInTheNextMover)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    // Set directly because this test does not go through startMove(). The second mover reads the
    // same setting when it takes up the job.
    MoverSettings::shared().setVerificationLevel(VerificationLevel::Thorough);
    QUuid id;
    {
        // Leaving this block destroys the mover and stands for the quit. The release just before
        // it lets the hashing begin, so the destructor meets work in progress.
        LocalFolderMover mover;
        holdAt(mover, MovePhase::Hashing);
        id = *move(mover, MoveConflictPolicy::Override);
        ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Hashing)) << stateOf(mover, id);
        release(mover);
    }
    // The tasks run in the global pool, which outlives the mover. They are waited for before the
    // store is read, to show that a late result does not alter the saved job.
    drainTasks();
    ASSERT_EQ(ManifestStore::loadAll().size(), 1u);
    EXPECT_EQ(ManifestStore::loadAll()[0].phase, MovePhase::Hashing);
    EXPECT_EQ(ManifestStore::loadAll()[0].srcContentHash, std::nullopt);

    LocalFolderMover next;
    // Connected before the event loop runs again, so that the job taken up from the store is held
    // at cleanup like any other.
    stopBeforeCleanup(next);
    ASSERT_TRUE(awaitPhase(next, id, MovePhase::CleaningUp)) << stateOf(next, id);
    // A single start over both movers: the finished copy is kept, and the hashing alone is done
    // again.
    EXPECT_EQ(rsyncStarts(id), 1);
    EXPECT_EQ(next.job(id)->manifest.srcContentHash, digest);
    EXPECT_EQ(next.job(id)->manifest.dstContentHash, digest);
    finish(next, id);
}

// velmora-tool's move follows the stored level as the application does.
TEST_F(MoverVerificationTest, TheToolMovesThroughTheStoredLevelsPhases)
{
    // Lists the transitions that set the levels apart, from hashing onwards. The copy phases
    // before them are the same at each level and are not repeated here.
    const struct {
        VerificationLevel level;
        QStringList lines;
    } cases[] = {
        { VerificationLevel::Off, { u"hashing → cleaningUp · Verification disabled — proceeding to cleanup."_s } },
        { VerificationLevel::Fast,
            { u"hashing → verifying · Quick verify passed — proceeding."_s, u"verifying → cleaningUp"_s } },
        { VerificationLevel::Thorough, { u"hashing → verifying"_s, u"verifying → cleaningUp"_s } },
    };
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.level).toStdString());
        // A tree of its own per level: a job left in cleanup is taken up by the next run.
        source = home.file(u"Music-"_s + rawValue(c.level));
        makeTree();
        const std::optional<QString> digest = treeDigest(source);
        MoverSettings::shared().setVerificationLevel(c.level);
        QProcess tool;
        // The tool is a process of its own, so it learns the level from stored settings and not
        // from this process's memory. Its path is built from VELMORA_BUILD_DIR, which the
        // environment has to provide.
        tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            { u"move"_s, source, parent, u"--policy"_s, u"merge"_s, u"--until"_s, u"cleaningUp"_s });
        ASSERT_TRUE(tool.waitForFinished(kWaitMs));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        EXPECT_EQ(tool.exitCode(), 0) << out.toStdString();
        // The bracket before the text and the line end after it pin the whole line. Without the
        // line end, Thorough's bare "hashing → verifying" would also match Fast's longer line.
        for (const QString &line : c.lines)
            EXPECT_TRUE(out.contains(u"] "_s + line + u'\n')) << line.toStdString() << "\n" << out.toStdString();
        // The source folder has a different name for each level, so the copy is looked up by that
        // name and not through finalDst, which still ends in Music.
        EXPECT_EQ(treeDigest(parent + u"/Music-"_s + rawValue(c.level)), digest);
    }
}

} // namespace
