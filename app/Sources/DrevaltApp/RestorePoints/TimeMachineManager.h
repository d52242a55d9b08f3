#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include "Relocation/MoveManifest.h"
#include "Relocation/RestorePoint.h"
#include "Relocation/RestorePointRecorder.h"
#include "RestorePoints/ConfigRestoreResult.h"
#include "RestorePoints/RestorePointConfig.h"
#include "RestorePoints/RollbackResult.h"

class AppRelocatorEngine;
class LocalFolderMover;

// The summary figures of the restore points.
struct TimeMachineInsights {
    qint64 pointCount = 0;
    qint64 batchCount = 0; // distinct batch ids
    qint64 bytesUsed = 0; // below the store's root on the drive
    qint64 capBytes = 0;
    std::optional<QDateTime> lastRollbackAt;
    bool driveConnected = false;

    friend bool operator==(const TimeMachineInsights &, const TimeMachineInsights &) = default;
};

// One application relocated to the drive, as a checkpoint records it.
struct RelocatedAppRecord {
    QUuid id; // its app-move manifest
    QString originalPath;
    QString drivePath;
    qint64 sizeKB = 0;
};

// Where a checkpoint learns what is relocated now: the folder inventory, with a rescan to
// start and wait for, and the relocated applications.
struct RelocatedInventory {
    std::function<bool()> isRefreshing;
    std::function<void()> refresh;
    std::function<std::vector<MoveManifest>()> folders;
    std::function<std::vector<RelocatedAppRecord>()> apps;
};

// The one owner of the restore points in memory. Every mover hands it each move as one item;
// a burst of moves becomes one batch, written to the drive after every item and completed
// 6 seconds after the last one once its folder moves have settled, or when the caller of an
// explicit batch ends it. It also makes manual checkpoints, reloads and repairs the points
// from the drive, prunes them and publishes them with their figures. Main thread; drive
// walks and measurements run on the pool on copies and are applied back here.
class TimeMachineManager final : public QObject, public RestorePointRecorder
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimeMachineManager)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 kMaxBatches = 50;
    static constexpr double kMaxAgeSeconds = 2'592'000; // 30 days
    static constexpr qint64 kKeepMostRecent = 5;
    static constexpr double kMinAgeToPruneSeconds = 86'400; // 1 day
    static constexpr qint64 kCapMinBytes = 5'368'709'120; // 5 GiB
    static constexpr qint64 kCapMaxBytes = 26'843'545'600; // 25 GiB
    static constexpr qint64 kCapDefaultBytes = 16'106'127'360; // 15 GiB
    static constexpr double kAbandonedCreatingSeconds = 3'600;
    static constexpr double kDebounceSeconds = 6;
    static constexpr qint64 kConfigMaxFileBytes = 8'388'608; // 8 MiB
    static constexpr double kInventoryWaitSeconds = 8;

    static const QString kMovedCopyGoneReason; // "The moved copy is no longer on your fast drive."
    static const QString kUnreadableManifestReason; // "Use the Storage Inspector to move this back."
    // A folder moved back to this computer, and the move it undid: done, not lost.
    static const QString kMovedBackReason; // "Moved back"
    static const QString kNeverFinishedReason; // "This move didn’t finish, so there’s nothing to undo."

    // Created on first use; creation starts the first reload.
    static TimeMachineManager &shared();

    // Published.
    bool enabled() const;
    // Stores TimeMachineEnabled at once.
    void setEnabled(bool enabled);
    const std::vector<RestorePoint> &points() const; // newest first
    const TimeMachineInsights &insights() const;
    bool isRollingBack() const;
    const std::map<QUuid, RestorePointConfig> &configs() const;

    const std::optional<RestorePoint> &openBatch() const;
    bool explicitBatchActive() const;
    std::optional<qint64> cachedDriveAvailableBytes() const;
    const std::set<QUuid> &rollingBackPointIDs() const;
    // A reload, or a completion's snapshot and reload, is still running.
    bool isSettling() const;

    // Records one move into the open batch; nothing while recording is off or the store is
    // not there. Callers build the item (new id, reversible, no reason).
    void recordItem(const RestorePointItem &item, RestoreTrigger trigger) override;
    // The size measured for the folder move `moveManifestID` after its item was recorded (a move
    // is recorded as it starts, its size comes from a walk beside it): fills the items of that
    // move still without one, in the open batch or a recorded point.
    void recordMeasuredSize(const QUuid &moveManifestID, qint64 sizeKB) override;
    // Recording is on and the store is there.
    bool recording() const override;
    // Opens a batch that every item joins, whatever its trigger, until it is ended.
    QUuid beginExplicitBatch(RestoreTrigger trigger, const QString &summary);
    void endExplicitBatch(const QUuid &batchID);
    // Closes the open batch now: active, recorded as a run, then snapshot and reload.
    void completeActivePoint();
    // Gives the open batch up when no one is left to wait for its moves to settle (a tool that
    // ends with a move still under way): quarantined, each reversible item no longer so for
    // `reason`, and written. Nothing without an open batch.
    void abandonOpenBatch(const QString &reason);
    // (Re)starts the quiet time after which the open batch completes.
    void scheduleAutoComplete();

    // Reloads the points from the drive, repairs, publishes, prunes and measures the drive.
    void reloadFromStore(std::function<void()> done = {});
    // A point of everything relocated now; `done` gets the number of items saved (0: none).
    void createRestorePoint(std::function<void(int)> done);
    // Reads the non-empty configuration snapshots of the points and publishes them.
    void loadConfigs(std::function<void()> done = {});
    // Stamps lastHealAt in meta.json, keeping lastPruneAt.
    void recordHealTime();
    // Recounts and publishes the insights; the bytes used are measured on the pool, and only
    // the newest request publishes.
    void refreshInsights();
    // Takes every point with the id out of the published list at once; its files are the
    // store's to remove.
    void forgetPoint(const QUuid &id);
    // Removes points by age, number and space (the drive's files are the working list).
    void prune(std::function<void()> done = {});

    // Undoes the point's reversible items, newest first, one at a time: each is checked for
    // a conflict and handed to the folder mover's or the app engine's move back. `done` runs
    // on the main thread once the point is written and reloaded; every failure is inside the
    // result.
    void rollBack(const QUuid &pointID, std::function<void(const RollbackResult &)> done);
    // Rolls back the newest point not rolled back that still has a reversible item.
    void rollBackLatest(std::function<void(const RollbackResult &)> done);
    // What a rollback of the point would meet now, then one entry per item that can no longer
    // be rolled back; looked up on the pool, `done` runs on the main thread. Changes nothing.
    void rollbackConflicts(const QUuid &pointID, std::function<void(std::vector<RollbackConflict>)> done);
    // Whether the app move `manifestID` has its app back at its place with only its drive copy
    // still to remove, which the app engine's move back finishes. Any thread.
    using AppCopyToRemove = std::function<bool(const QUuid &manifestID)>;
    // Why undoing the item is not safe now, if it is not: reads the file system and the
    // status file, so any thread. `pointDriveUUID`: the drive of the point that holds it. An
    // app item whose move `copyToRemove` names meets no conflict at its place or for its copy.
    static std::optional<RollbackConflict> conflict(const RestorePointItem &item,
        const std::optional<QString> &pointDriveUUID,
        const AppCopyToRemove &copyToRemove = {});
    static QString rollbackSummary(int rolledBack, const std::vector<RollbackConflict> &conflicts);

    // The app relocation engine's locked move back: the app-move manifest's id and whether a
    // real app found at the original place is refused rather than replaced; `done` gets the
    // engine's sentence on failure and nothing on success.
    using AppMoveBack = std::function<void(
        const QUuid &manifestID, bool refuseExistingApp, std::function<void(std::optional<QString> error)> done)>;
    void setAppMoveBack(AppMoveBack moveBack);
    void setAppCopyToRemove(AppCopyToRemove copyToRemove);
    // Sets the shared manager's app move back to the engine's locked move back, and its check of
    // the drive copies a rollback left to remove.
    static void connectAppMoveBack(AppRelocatorEngine &engine);

    // The one-line summary of the point: its trigger and what it holds.
    static QString batchSummary(const RestorePoint &point);
    // Every folder move of the point has settled (done, cancelled, failed, or no readable
    // manifest). Reads the manifests.
    static bool batchMovesSettled(const RestorePoint &point);
    // The repair pass, on copies, for any thread: abandoned or empty points quarantined,
    // items whose copy is gone no longer reversible.
    static std::vector<RestorePoint> healPoints(std::vector<RestorePoint> points, const QDateTime &now);
    // The space cap: 2 % of the drive's available bytes within 5 to 25 GiB; 15 GiB unmeasured;
    // never more than the drive's own size when that is known.
    static qint64 spaceCap(std::optional<qint64> availableBytes, std::optional<qint64> driveBytes = std::nullopt);

    // Copies the application's settings and records into the point's folder on the drive and
    // writes what it took, within the space left under the cap; `done` runs on the main
    // thread afterwards. Nothing while recording is off or the drive is not there.
    void captureConfig(const RestorePoint &point, std::function<void()> done);
    // The snapshot itself, into `folder`: velmora.conf, the .json records of the four record
    // folders and the auto-sync failure list, each a regular file no larger than
    // `maxFileBytes`, while their total stays within `budgetBytes`. Blocks: the pool.
    static RestorePointConfig snapshotConfig(qint64 budgetBytes, qint64 maxFileBytes, const QString &folder);
    // Sealed files, logs, scripts, the status file and the secret vault: never snapshotted.
    static bool isExcludedFromSnapshot(const QString &path);
    // A folder's regular files summed (links not followed), a file's size, 0 for nothing.
    static qint64 itemSize(const QString &path);

    // Puts the point's snapshot back into ~/.velmora, each replaced file backed up first into
    // the point's pre-restore-<stamp> folder; `done` runs on the main thread.
    void restoreConfig(const QUuid &pointID, std::function<void(const ConfigRestoreResult &)> done);
    // The restore itself from the snapshot folder `folder`. Only the entries a capture makes
    // are taken, each from a regular file reached inside `folder` without a link. Blocks.
    static ConfigRestoreResult restoreCapturedFiles(const std::vector<CapturedConfigFile> &files, const QString &folder);

    void setRelocatedInventory(RelocatedInventory inventory);

    static const QString kRolledBackReason; // "Rolled back"

    // Test builds only: back to the state of a fresh manager (without its first reload);
    // work still running for the old state is dropped when it returns.
    void resetForTesting();
    void setClockForTesting(Clock clock);
    // The folder mover a rollback hands its folder moves to, instead of the shared one.
    void setFolderMoverForTesting(LocalFolderMover *mover);

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void pointsChanged();
    void insightsChanged();
    void isRollingBackChanged(bool rollingBack);
    void configsChanged();

private:
    // One read of the drive's points, repaired and published; read again while the store
    // changed under it.
    void readAndPublish(
        quint64 epoch, const std::function<void()> &disconnected, const std::function<void()> &finish);
    // Why reversing one item failed.
    struct ReverseError {
        enum class Kind { Failed, MoveRecordMissing, NotSettled };
        Kind kind = Kind::Failed;
        QString sentence; // Failed only
    };
    struct RollbackRun;
    // What the pool found out about one item before it is reversed.
    struct ItemCheck {
        std::optional<RollbackConflict> conflict;
        std::optional<MoveManifest> manifest; // its folder move, when readable
        bool sourceIsMoversTree = false; // the record's source is the folder the mover left
    };

    TimeMachineManager();

    std::optional<QString> driveUUID(const RestorePointItem &ofPointContaining) const;
    void rollbackNext(std::shared_ptr<RollbackRun> run);
    void reverse(const RestorePointItem &item, const ItemCheck &check, std::function<void(std::optional<ReverseError>)> done);
    // Waits for the folder mover's move-back job to end: none once its copy is back and
    // verified, else why not.
    void awaitMoveBack(
        LocalFolderMover &mover, const std::optional<QUuid> &jobID, std::function<void(std::optional<QString>)> done);
    static QString reverseErrorMessage(const ReverseError &error);
    void finishRollback(const QUuid &pointID);
    void setRollingBack(bool rollingBack);

    QDateTime now() const;
    RestorePoint newBatch(RestoreTrigger trigger, const QString &summary) const;
    void autoCompleteIfSettled();
    void awaitInventory(std::function<void()> then);
    void saveCheckpoint(std::function<void(int)> done);
    void recordCompletedRun(const RestorePoint &point);
    void setPoints(std::vector<RestorePoint> points);
    void setInsights(const TimeMachineInsights &insights);
    void measureDrive(std::function<void()> then);
    // False once the manager was reset after `epoch`: work begun before then is dropped.
    bool current(quint64 epoch) const;

    bool m_enabled = true;
    std::vector<RestorePoint> m_points;
    TimeMachineInsights m_insights;
    bool m_isRollingBack = false;
    std::map<QUuid, RestorePointConfig> m_configs;
    std::optional<qint64> m_cachedDriveAvailableBytes;
    // The drive's whole size, from the same measurement.
    std::optional<qint64> m_cachedDriveBytes;
    std::optional<RestorePoint> m_openBatch;
    QTimer m_debounce;
    bool m_explicitBatchActive = false;
    std::set<QUuid> m_rollingBackPointIDs;
    Clock m_clock;
    RelocatedInventory m_inventory;
    AppMoveBack m_appMoveBack;
    AppCopyToRemove m_appCopyToRemove;
    QPointer<LocalFolderMover> m_folderMover; // none: the shared one
    quint64 m_epoch = 0;
    quint64 m_insightsRequest = 0;
    int m_running = 0; // reloads and completions under way
};
