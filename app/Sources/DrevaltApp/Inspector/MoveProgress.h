#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QUuid>

#include "Inspector/MoveDialogModel.h"
#include "Inspector/MoveLogWords.h"
#include "Inspector/StorageScan.h"
#include "Relocation/MoveJob.h"
#include "Relocation/MoveManifest.h"

class ActiveMoveTracker;
class LocalFolderMover;
class MoverJobsFollower;
class QProcess;

// Follows one move of a scanned folder to the drive, from the moment its job is queued (or
// found in flight) until it ends: turns the mover's job list into a time-stamped log, mirrors
// the copy statistics, sets the exit code, enrols the folder in auto-sync when asked and keeps
// the in-flight tracker current. Moves nothing itself. Held by shared pointer: the tracker
// keeps it while its job runs, the inspector while its dialog shows it. Main thread.
class MoveProgress final : public MoveDialogModel, public std::enable_shared_from_this<MoveProgress>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveProgress)

public:
    static constexpr qsizetype kMaxOutput = 16000;

    // On the shared mover and tracker.
    MoveProgress(const StorageScan::Row &row, bool enableAutoSync);
    MoveProgress(const StorageScan::Row &row, bool enableAutoSync, LocalFolderMover &mover, ActiveMoveTracker &tracker);
    ~MoveProgress() override;

    const QUuid &id() const;
    const StorageScan::Row &row() const;
    bool enableAutoSync() const;
    const std::optional<QUuid> &enqueuedJobID() const;

    const QString &output() const override;
    bool isRunning() const override;
    std::optional<qint32> finishedExitCode() const override;
    const std::optional<RsyncProgressInfo> &stats() const override;
    QString subtitle() const override;
    bool cleanupReached() const override;

    // Writes the log header, makes the destination parent and queues the move; a model that
    // runs or holds a job already ignores it. Exit code -1 when nothing could be queued.
    void start();
    // Follows a job that is in flight; a model that runs or holds a job ignores it.
    void attach(const MoveJob &job);
    // One delivered job list.
    void handleJobs(const std::vector<MoveJob> &jobs);
    // Asks the mover to stop the job; the log and exit code follow from the job's end.
    void cancel() override;

private:
    void followJob();
    void stopFollowing();
    void appendLine(const QString &text);
    void append(const QString &text);
    void finish(const MoveManifest &manifest);
    void unregister();

    QUuid m_id = QUuid::createUuid();
    StorageScan::Row m_row;
    bool m_enableAutoSync = false;
    QPointer<LocalFolderMover> m_mover;
    ActiveMoveTracker &m_tracker;
    QString m_output;
    bool m_isRunning = false;
    std::optional<qint32> m_finishedExitCode;
    std::optional<QUuid> m_enqueuedJobID;
    QPointer<MoverJobsFollower> m_jobsObserver;
    bool m_following = false;
    MoveLogWords::JobLog m_log;
    bool m_cleanupReached = false;
    QPointer<QProcess> m_process;
};
