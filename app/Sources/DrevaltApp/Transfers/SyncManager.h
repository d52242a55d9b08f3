#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Cloud/SyncJob.h"

class BackgroundJobsStore;
class HeartbeatManager;
class MountWatcher;
class QProcess;
class QTimer;
class TransferEventStore;

// The one owner of the user's transfer and sync jobs: keeps them newest first in
// ~/.velmora/sync/jobs.json, starts at most maxConcurrent at once, parks the jobs that need
// the absent drive, creates the runs of scheduled jobs and carries out pause, resume and
// cancel. Main thread only; rclone's output and ends come back as queued calls.
class SyncManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncManager)
public:
    using Clock = std::function<QDateTime()>;
    using JobList = QList<std::shared_ptr<SyncJob>>;

    struct Options {
        QString jobsPath;
        Clock clock;
        // The stores the end of a run is recorded in; null: the shared ones.
        BackgroundJobsStore *backgroundJobs = nullptr;
        TransferEventStore *transferEvents = nullptr;
        HeartbeatManager *heartbeat = nullptr;
        // Loading, the version probe, the quit and mount observers, the first schedule check
        // and the schedule timer, as the shared manager starts them.
        bool startServices = true;
        std::chrono::milliseconds scheduleInterval { 60000 };
        // Jobs running at once; 0 holds every job in the queue.
        int maxConcurrent = 2;
        // The file under the current home, the system clock, the shared stores.
        static Options standard();
    };

    static constexpr int kLogCap = 500;
    // Thousands of job records fit many times over; a larger jobs file is not ours and would
    // keep the list from opening for minutes, so it is set aside unread.
    static constexpr qint64 kMaxJobsFileBytes = 16LL * 1024 * 1024;

    // Created on first use under the home of that moment.
    static SyncManager &shared();
    // Makes the shared manager's job states what the service health's transfers row reads.
    static void reportToServiceHealth();
    // Test builds only: the next shared() makes a fresh manager.
    static void resetSharedForTesting();

    explicit SyncManager(Options options, QObject *parent = nullptr);
    ~SyncManager() override;

    const JobList &jobs() const;
    // The list as the Transfers window edits it (its Remove); save() afterwards.
    void setJobs(JobList jobs);
    std::shared_ptr<SyncJob> job(const QUuid &id) const;
    // Each job's state as its raw value, in list order.
    QStringList jobStates() const;

    bool rcloneInstalled() const;
    const std::optional<QString> &rcloneVersion() const;
    int maxConcurrent() const;
    int runningCount() const;
    bool hasWaitingJobs() const;
    bool hasFinishedJobs() const;
    // A source removal after success has not reported back yet.
    bool purgeInProgress() const;

    void enqueue(std::shared_ptr<SyncJob> job);
    void processQueue();
    void load();
    void save();
    void checkSchedules();
    void pause(SyncJob &job);
    void resume(SyncJob &job);
    void cancel(SyncJob &job);
    void abandonWaitingJobs();
    void clearFinished();
    void recheckDrive();
    void refreshRcloneStatus();
    JobList jobs(const QString &usingRemote) const;
    int removeJobs(const QString &usingRemote);
    void stopAllForQuit();

    // The drive's mount path as the service reported it (nvme_path), read afresh.
    static std::optional<QString> readDriveStatus();
    // Whether the job's source or destination lies on the reported drive.
    static bool needsDrive(const SyncJob &job);
    static bool isLocalPath(const QString &path, const QString &root);
    // The second word of rclone's first non-empty output line; blocks (never the main thread).
    static std::optional<QString> probeRcloneVersion(const QString &rclone);
    static QString explainRcloneFailure(int status, const QStringList &log, const QString &destination);

    // The steps of a run, each on the main thread.
    void startJob(const std::shared_ptr<SyncJob> &job);
    // A move that skips newer destination files first lists both sides for them (preparing).
    void prepareMove(const std::shared_ptr<SyncJob> &job);
    void launchJob(const std::shared_ptr<SyncJob> &job);
    // Ends a run that left source files in place because the destination holds newer ones.
    void endWithConflicts(SyncJob &run);
    void applyProgress(const JobProgress &progress, const QUuid &jobID);
    void appendLog(const QString &line, const QUuid &jobID);
    void handleJobExit(const QUuid &jobID, int status, bool killedBySignal);
    void recordPurgeResult(bool ok, const QString &output, SyncJob &job);

Q_SIGNALS:
    // After every save and every change of the list or of the rclone status.
    void changed();
    // One line for a headless runner: a job's state change or log line.
    void jobStateChanged(const QUuid &jobID, JobState state);
    void jobLogAppended(const QUuid &jobID, const QString &line);

private:
    QDateTime now() const;
    bool drivePresent() const;
    bool hasInFlightTwin(const SyncJob &job, const QUuid &excluding) const;
    void watch(const std::shared_ptr<SyncJob> &job);
    void setState(SyncJob &job, JobState state);
    BackgroundJobsStore &backgroundJobs() const;
    TransferEventStore &transferEvents() const;
    HeartbeatManager &heartbeat() const;
    void finishSuccessfulRun(SyncJob &job);
    void purgeSource(const std::shared_ptr<SyncJob> &job);

    Options m_options;
    JobList m_jobs;
    bool m_rcloneInstalled = false;
    std::optional<QString> m_rcloneVersion;
    // Probes finish in any order: only the newest one's answer is kept.
    quint64 m_rcloneProbeGeneration = 0;
    int m_maxConcurrent = 2;
    std::map<QUuid, QPointer<QProcess>> m_processes;
    // Warning and error lines of each running job, counted as they arrive.
    std::map<QUuid, int> m_troubleLines;
    QTimer *m_scheduleTimer = nullptr;
    MountWatcher *m_mountWatcher = nullptr;
    // The file held something that did not read: it is set aside before the first save.
    bool m_setAsidePending = false;
    bool m_quitting = false;
    int m_purgesRunning = 0;
};
