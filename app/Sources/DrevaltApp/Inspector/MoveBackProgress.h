#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QUuid>

#include "Inspector/MoveDialogModel.h"
#include "Inspector/MoveLogWords.h"
#include "Relocation/MoveJob.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RelocatedItem.h"

class ActiveMoveTracker;
class AutoSyncManager;
class LocalFolderMover;
class MoverJobsFollower;
class RelocatedItemsStore;

// Follows one move of a relocated folder back to the internal disk: asks the relocated-items
// store to queue the reverse move, turns the mover's job list into a time-stamped log, mirrors
// the copy statistics, sets the exit code and leaves the folder's auto-sync policy as the
// outcome calls for (removed after a completed move back, switched on again after a failed or
// cancelled one). Held by shared pointer: the tracker keeps it while its job runs. Main thread.
class MoveBackProgress final : public MoveDialogModel, public std::enable_shared_from_this<MoveBackProgress>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveBackProgress)

public:
    static constexpr qsizetype kMaxOutput = 16000;

    // On the shared store, mover, tracker and auto-sync manager.
    MoveBackProgress(const RelocatedItem &item, bool forceMove);
    MoveBackProgress(const RelocatedItem &item,
        bool forceMove,
        RelocatedItemsStore &store,
        LocalFolderMover &mover,
        ActiveMoveTracker &tracker,
        AutoSyncManager &autoSync);
    ~MoveBackProgress() override;

    const QUuid &id() const;
    const RelocatedItem &item() const;
    bool forceMove() const;
    bool hadAutoSync() const;
    const std::optional<QUuid> &enqueuedJobID() const;

    const QString &output() const override;
    bool isRunning() const override;
    std::optional<qint32> finishedExitCode() const override;
    const std::optional<RsyncProgressInfo> &stats() const override;
    QString subtitle() const override;
    // The reverse job had begun removing the drive copy.
    bool cleanupReached() const override;

    // Pauses an enabled policy of the folder, writes the log header and starts the run on the
    // next turn of the loop; a model that runs or holds a job ignores it.
    void start();
    // Measures the free space of `volumePath` off the main thread, then asks the store to
    // queue the move back and follows its job. A cancel that came meanwhile stops it first.
    void run(const QString &volumePath);
    // One delivered job list.
    void handleJobs(const std::vector<MoveJob> &jobs);
    void cancel() override;

    // The log header of a move back of `manifest`; `time` is the clock text of its first line.
    static QString logHeader(const QString &time, const MoveManifest &manifest, bool hadAutoSync);

private:
    void queue(std::optional<qint64> freeBytes);
    void followJob();
    void stopFollowing();
    void appendLine(const QString &text);
    void append(const QString &text);
    void finish(const MoveManifest &manifest);
    void restoreAutoSync();
    void unregister();

    QUuid m_id = QUuid::createUuid();
    RelocatedItem m_item;
    bool m_forceMove = false;
    RelocatedItemsStore &m_store;
    QPointer<LocalFolderMover> m_mover;
    ActiveMoveTracker &m_tracker;
    AutoSyncManager &m_autoSync;
    bool m_hadAutoSync = false;
    QString m_output;
    bool m_isRunning = false;
    bool m_runStarted = false;
    std::optional<qint32> m_finishedExitCode;
    std::optional<QUuid> m_enqueuedJobID;
    QPointer<MoverJobsFollower> m_jobsObserver;
    bool m_following = false;
    MoveLogWords::JobLog m_log;
    bool m_cleanupReached = false;
};
