#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUuid>

#include "Relocation/MoveJob.h"
#include "Relocation/MoveJobClaims.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RelocateWalk.h"
#include "Relocation/MoveVerification.h"
#include "Relocation/RsyncProgress.h"

class MountWatcher;

// A path below a merge's two folders that is a folder on one side and not on the other.
struct MoveTypeConflict {
    QString relative;
    bool folderAtSource = false;
};
class RsyncCopyRun;
struct RsyncOutputBatch;

// Moves folders to the drive (or back) with rsync, several at once up to the settings'
// cap. Each move is a job whose whole state is its manifest, so a job survives a
// relaunch, a lost drive and a crash. Lives on the main thread; background work hands
// its result back as one main-thread step.
class LocalFolderMover final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalFolderMover)

public:
    static constexpr int kKeepListed = 200;
    static constexpr double kStatusThrottleSeconds = 0.25;

    // Created on first use, under the home of that moment.
    static LocalFolderMover &shared();
    // Whether a drive transfer holds new moves now, asked before each one is taken; the
    // drive-transfer side, above the mover, answers. One for the process, set at start-up;
    // without one nothing holds.
    static void setTransferHold(std::function<bool()> held);
    // Test builds only: called on the pool as a move back's or a removing move's cleanup task
    // begins, before it touches anything; a test holds the task there.
    static void setCleanupStartHookForTesting(std::function<void(const QUuid &jobID)> hook);
    // Runs the creation steps: observers, migration, manifest reload and resume.
    explicit LocalFolderMover(QObject *parent = nullptr);
    ~LocalFolderMover() override;

    const std::vector<MoveJob> &jobs() const;
    std::optional<MoveJob> job(const QUuid &id) const;
    bool isPaused() const;
    // A caller that clears the switch runs scheduleWork() afterwards.
    void setPaused(bool paused);

    // None only for an auto-sync move held by a drive transfer (nothing is recorded).
    std::optional<QUuid> enqueue(const QString &source,
        const QString &destinationParent,
        MoveConflictPolicy conflictPolicy,
        bool replaceSourceWithSymlink,
        MoveTriggerSource trigger);
    void scheduleWork();
    void transition(const QUuid &jobID,
        MovePhase to,
        const std::optional<QString> &lastError = std::nullopt,
        const std::optional<QString> &statusMessage = std::nullopt);
    void setStatusMessage(const QUuid &jobID, const QString &message, bool force = false);
    void recordMoveSuccess(const QUuid &jobID);
    void forgetJob(const QUuid &id);
    // Stops the job's work and ends it as cancelled; a terminal job is left alone.
    void cancel(const QUuid &jobID);
    bool hasActiveJobs() const;
    std::optional<RsyncProgressInfo> rsyncStats(const QUuid &jobID) const;
    std::optional<QString> rsyncCurrentFile(const QUuid &jobID) const;

    // Why a move of `source` to `finalDst` must wait: a move not yet ended, here or in another
    // process, names either path as its source or copy, or a folder holding it or inside it.
    std::optional<QString> busyWith(const QString &source, const QString &finalDst) const;
    // The unended move (here or in another process) whose source or copy is `path`, holds it
    // or lies inside it: removing `path` would take part of that move from under it.
    std::optional<MoveManifest> unendedMoveTouching(const QString &path) const;

    static bool isSymlink(const QString &path);
    static std::optional<QString> symlinkDestination(const QString &path);
    static bool samePath(const QString &a, const QString &b);

    // Takes failed auto-sync manifests out of the manifest folder once per installation.
    static void migratePruneAutoSyncFailures();
    // Loads every manifest in the background, then adds the unlisted jobs and resumes.
    void reloadManifests();
    // A volume went away: every active or waiting job whose destination parent is gone stops
    // its work and waits for the drive; its source is untouched.
    void handleVolumeUnmount();
    // The quit path: rsync children are stopped; their jobs stay in their phase and resume
    // at the next start.
    void handleAppTermination();

    // Kilobytes of a tree as `du -sk` counts them; none when du fails (an unreadable
    // sub-folder makes it fail) or prints something else. Blocks: background tasks only.
    static std::optional<qint64> diskUsageKB(const QString &path);
    // Fills the job's source size once; a later measurement changes nothing.
    void recordSourceSize(const QUuid &jobID, qint64 kb);

    // Runs `path` with `arguments`, its output discarded, and returns its exit status (-1
    // when it cannot start). Blocks: background tasks only.
    static int runToolAndWait(const QString &path, const QStringList &arguments);

    // Upkeep
    static constexpr int kKeepTerminalManifests = 500;
    static constexpr int kRestoreTerminalCap = 200;
    // Reverts a completed move by moving its copy back to the original parent (merge, no
    // links). None when the reverse move was handed to enqueue; else why it was refused.
    // `queued` receives the reverse move's job, which enqueue may already have failed.
    std::optional<QString> moveBack(const MoveManifest &manifest, std::optional<QUuid> *queued = nullptr);

    // The first item of `source` that is a folder where `destination` has something else, or
    // the other way round, by its path below the two (empty: `source` itself, a file facing a
    // folder that is not empty). None when the two fit; a link at `destination` is left to the
    // move. Blocks: background tasks only.
    static std::optional<MoveTypeConflict> typeConflict(const QString &source, const QString &destination);

    // Verification
    // Both disk-usage measurements of the copy against the source; blocks: background only.
    static SizeSanityResult sizeSanity(const QString &source, const QString &destination, qint64 manifestKB);

Q_SIGNALS:
    void jobsChanged();
    void pausedChanged(bool paused);
    // Every phase change, after the manifest was saved.
    void jobTransitioned(const QUuid &jobID, MovePhase from, MovePhase to);
    // A reload's result has been taken in.
    void manifestsReloaded();
    // The start-up retention pass over the manifest folder has ended; `removed` files went.
    void manifestsPruned(int removed);
    // The one-time turn of earlier failed moves into background-job issues has been written.
    void jobInsightsBackfilled();

private:
    using CancelFlag = std::shared_ptr<std::atomic_bool>;
    // What the background scan before a copy found.
    struct PrepFindings {
        bool linksIntoDestination = false;
        std::optional<QString> relocatedCopy; // a relocated copy an overwrite would take
        std::optional<QString> unkeptAcl; // an entry with an ACL the destination cannot keep
        std::optional<MoveTypeConflict> typeConflict; // a merge's folder facing a file
    };

    int activeWork() const;
    // The moves not yet ended: listed here, or as their files on disk say now (another
    // process's, or one a process that died left).
    std::vector<MoveManifest> unendedMoves() const;
    // The first of those whose source or copy is either path, holds it or lies inside it.
    std::optional<MoveManifest> overlappingMove(const QString &source, const QString &finalDst) const;
    // What a new move must do about the unended moves it overlaps; the caller holds the
    // decision lock. Nothing: it may go ahead. A job: the same move, left by a process that
    // died, now claimed and resumed here. A text: why it is refused. A dead job in the way is
    // taken up here once its claim is held, whatever the answer.
    std::variant<std::monostate, QUuid, QString> unendedCollision(
        const QString &source, const QString &finalDst, MoveConflictPolicy policy, bool links);
    std::optional<std::size_t> indexOf(const QUuid &id) const;
    QUuid recordJob(const QString &source,
        const QString &parent,
        const QString &finalDst,
        const std::optional<QString> &driveUUID,
        MoveConflictPolicy policy,
        bool links,
        MoveTriggerSource trigger,
        MovePhase phase,
        const std::optional<QString> &lastError,
        double fraction);
    void trimJobs(int keep);
    void recordRestorePoint(const MoveManifest &manifest);
    void measureSourceSize(const QString &source, const QUuid &jobID);
    void publish();

    void prepareAndStartCopy(std::size_t index);
    void afterSourceScan(const QUuid &jobID, const PrepFindings &findings);
    bool claimRsyncTemporaries(const QUuid &jobID);
    void removeTemporariesOfEnded(const std::optional<std::size_t> &index);
    // An ended job keeps its claim while its rsync or a cleanup task runs on: what they still
    // write or remove is no other move's to take up meanwhile, in this process or another.
    void releaseClaimOnceIdle(const QUuid &jobID);
    // The manifests of the listed jobs, for a background check of what they name.
    std::vector<MoveManifest> listedRecords() const;
    void spawnRsync(std::size_t index);
    // A move back's staging beside the original, begun off the main thread before its rsync.
    void prepareStaging(const QUuid &jobID, const QString &staging, const QString &original, bool folder);
    void takeRsyncBatch(const QUuid &jobID, const RsyncOutputBatch &batch);
    void writeBehind(const QUuid &jobID);
    // `journalStep`: a whole step of 5 % was reached since the last one, so the manifest is saved.
    void recordFraction(const QUuid &jobID, double fraction, bool journalStep);
    void handleRsyncExit(const QUuid &jobID, int status);
    void fail(const QUuid &jobID, const QString &text);
    void wait(const QUuid &jobID, const QString &text);
    // Saves the job's manifest before a step that changes the source or the destination;
    // false (and the job failed in memory) when the save fails.
    bool journal(const QUuid &jobID);
    // Why the job may not touch its source: it is now a link, or another folder than the one
    // the move accepted. None while it is that folder (or nothing is there).
    static std::optional<QString> sourceProblem(const MoveManifest &manifest);
    // A job checking its copy again after a restart found a difference: the folder changed
    // since the copy, so it is copied again, as a new move would be. False for other jobs.
    bool recopyAfterChange(const QUuid &jobID);

    // The later phases: false when they start nothing yet.
    bool startHashing(const QUuid &jobID);
    bool startVerifying(const QUuid &jobID);
    bool startCleanup(const QUuid &jobID);
    void cleanPartialDestination(const QString &finalDst, const QUuid &jobID);
    // A move back that ended before its copy took the original's place leaves no staging.
    void discardStaging(const MoveManifest &manifest);
    // Removes the folder of the job's rsync temporaries, in the background, once it is over.
    static void removeRsyncTemporaries(const MoveManifest &manifest);

    // `reload`: the whole folder was read, so the records' later passes run and its end is told.
    void restoreJobs(std::vector<MoveManifest> manifests, bool reload = true);

    // Cleanup
    // Where a waiting job goes when its drive is back: a job whose cleanup had begun finishes
    // it and never copies again (a copy over a half-relinked source would copy links over the
    // only files).
    static MovePhase resumePhase(const MoveManifest &manifest);
    // flushCopyToDrive, its time in the job's log once it succeeded. Blocks: background tasks only.
    static std::optional<QString> flushCopyLogged(const QString &copy, const QUuid &jobID);
    void relocateCleanup(const QUuid &jobID, const QString &src, const QString &finalDst);
    void relocateCleanupFinished(
        const QUuid &jobID, const RelocateResult &result, const QString &finalDst, const CancelFlag &task);
    void removeSourceCleanup(const QUuid &jobID, const QString &src, const QString &finalDst);
    // `unswapped`: why a move back's checked copy could not take the original's place.
    void removeSourceFinished(const QUuid &jobID,
        int status,
        const QString &src,
        const CancelFlag &task,
        const std::optional<QString> &unswapped = std::nullopt);
    // Upkeep
    // Whether a job waiting for its drive may go back to work; fails it on another drive.
    bool canResume(const QUuid &jobID);
    // Whether a job's copy is missing while the drive (or the destination's parent) is there.
    static bool copyGoneFromPresentDrive(const MoveManifest &manifest);
    void backfillJobInsights(const std::vector<MoveManifest> &manifests);
    // A job of this process has just ended failed: its failure is no earlier one to backfill.
    void noteFailureMet(const QUuid &jobID);
    void pruneManifests();
    void postMoveSnapshotThin(qint64 bytes, const QUuid &jobID);
    // Verification
    void quickVerify(const QUuid &jobID, const std::optional<std::vector<TreeQuickCompare::Difference>> &differences);
    void startRehash(const QUuid &jobID, const QList<QByteArray> &paths);
    void finishRehash(const QUuid &jobID, qsizetype compared, const QList<QByteArray> &mismatches);
    void recordContentHashes(const QUuid &jobID,
        const std::optional<QString> &sourceHash,
        const std::optional<QString> &destinationHash,
        const ContentCheck &contentCheck = {});
    // `unflushed`: why the checked copy could not be written out to its drive, if it could not.
    // `aclDifferences`: paths whose ACLs differ on the copy; none when the trees could not be read.
    void hashVerify(const QUuid &jobID,
        const SizeSanityResult &result,
        const std::optional<QString> &unflushed,
        const std::optional<QList<QByteArray>> &aclDifferences,
        const CancelFlag &task);
    // The copy could not be written out: a lost drive parks the job, anything else fails it;
    // nothing has touched the source.
    void copyNotWrittenOut(const QUuid &jobID, const QString &reason);
    // Both the destination parent and the copy exist, on a mounted drive when it is the drive's.
    bool destinationPresent(const MoveManifest &manifest) const;
    // The job's drive is gone from its path, or another drive is there: problems met now say
    // nothing about the copy, and the job waits for its drive instead of failing.
    bool driveLost(const MoveManifest &manifest) const;
    // Drops the entry only when it is still this task's: a parked job may have a newer one.
    // False when the outcome belongs to work that was stopped or replaced (a drive loss, a
    // cancel) and must be discarded.
    static bool releaseTask(std::map<QUuid, CancelFlag> &tasks, const QUuid &jobID, const CancelFlag &task);
    // Copies stopped because their drive went away: a job may have resumed by the time such a
    // copy's exit arrives, and that exit says nothing about the resumed copy.
    std::set<RsyncCopyRun *> m_stoppedCopies;

    std::vector<MoveJob> m_jobs;
    // The unended jobs this mover works on; one another process holds is not taken up here.
    MoveJobClaims m_claims;
    // Counts the record loads started: only the newest one's answer is applied.
    quint64 m_manifestLoads = 0;
    std::map<QUuid, RsyncCopyRun *> m_processes;
    std::map<QUuid, CancelFlag> m_verifyTasks;
    std::map<QUuid, CancelFlag> m_cleanupTasks;
    std::map<QUuid, CancelFlag> m_prepTasks;
    std::map<QUuid, QDateTime> m_lastStatusEmitAt;
    std::map<QUuid, RsyncProgressInfo> m_rsyncStats;
    std::map<QUuid, QString> m_rsyncCurrentFile;
    bool m_isPaused = false;
    std::map<QUuid, CancelFlag> m_hashingTasks;
    // Jobs whose own wipe or rsync has run: only their partial destination may be removed.
    std::set<QUuid> m_destinationTouched;
    // Jobs taken up again from their manifest (a restart, a drive's return) rather than begun now.
    std::set<QUuid> m_resumed;
    // Jobs resumed past their copy, verifying it again before any cleanup.
    std::set<QUuid> m_reverify;
    // Jobs back from a lost drive, until their copy has been checked again: they copy by content
    // and verify at the thorough level, as the pull may have taken what was not yet written out.
    std::set<QUuid> m_afterLoss;
    // Copies whose rsync said the drive has no space left.
    std::set<QUuid> m_rsyncNoSpace;
    // Where each job's time went in this process, phase by phase, for its log line at the end.
    struct PhaseClock {
        QElapsedTimer since;
        std::vector<std::pair<MovePhase, qint64>> spentMs;
    };
    std::map<QUuid, PhaseClock> m_phaseClocks;
    // Copies with a flush of their drive under way while rsync runs.
    std::set<QUuid> m_writingBehind;
    void notePhaseTime(const QUuid &jobID, MovePhase from, MovePhase to);
    MountWatcher *m_mountWatcher = nullptr;
    bool m_backfillRunning = false;
    // The backfill has looked at the records in this process.
    bool m_backfillChecked = false;
    // Jobs this process saw end failed, refused ones among them.
    std::set<QUuid> m_failuresMet;
};
