#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include "Foundation/BackgroundJob.h"

class DeferredSaver;

// The record of every background feature's runs and recurring problems, kept in
// ~/.velmora/state/background-jobs.ndjson (one BackgroundJob per line, rewritten whole). Saves
// wait a second; a run whose outcome did not change is saved at most once per 300 seconds
// per kind. The older background-issues.ndjson is imported once when the jobs file yields no
// record. Lives on the main thread; all file work runs on a worker.
class BackgroundJobsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundJobsStore)

public:
    using Clock = std::function<QDateTime()>;

    struct Options {
        QString jobsPath;
        QString issuesPath;
        // The current time; tests move it to cross the throttle without waiting.
        Clock clock;
        std::chrono::milliseconds saveDelay { 1000 };
        // Starts load() at creation, as the shared instance does.
        bool loadAtStart = true;

        // The files under the current home, the system clock.
        static Options standard();
    };

    static constexpr int kMaxIssuesPerJob = 200;
    static constexpr std::chrono::seconds kPersistThrottle { 300 };

    // Created on first use under the home of that moment, kept for the life of the process.
    static BackgroundJobsStore &shared();
    // flushNow() on the shared instance when it has been created; else nothing.
    static void flushSharedNow();
    // From any thread: waits at most `budget` for the writes the shared instance has handed to
    // its worker; true when none is left (also when there is no shared instance).
    static bool waitForSharedWrites(std::chrono::milliseconds budget);

    explicit BackgroundJobsStore(Options options, QObject *parent = nullptr);
    ~BackgroundJobsStore() override;

    const std::map<JobKind, BackgroundJob> &jobs() const;
    // Kinds whose run is in progress: features add their kind when a run begins and remove it
    // when it ends. Never saved; the store's own operations never change it.
    const std::set<JobKind> &runningKinds() const;
    void setRunningKinds(std::set<JobKind> kinds);
    void insertRunningKind(JobKind kind);
    void removeRunningKind(JobKind kind);
    bool initialLoadComplete() const;

    void recordRun(JobKind kind, JobOutcome outcome, const QString &summary, qint64 items, qint64 bytes);
    void noteStatus(JobKind kind, JobOutcome outcome, const QString &summary);
    // `path`: the file or folder the problem concerns; `key`: set only by callers that tell
    // problems apart by something other than message and item.
    void recordIssue(JobKind kind,
        const QString &message,
        const std::optional<QString> &path = std::nullopt,
        const std::optional<QString> &key = std::nullopt);
    void dismissIssue(JobKind kind, const QString &signature);
    void clearIssues(JobKind kind);

    // Thirteen records in JobKind order, stored or fresh.
    QList<BackgroundJob> allJobs() const;
    // Stored records with an issue or a failed last run.
    QList<BackgroundJob> jobsNeedingAttention() const;

    // Reads the jobs file (or imports the issue file) and merges it: a kind found in the file
    // replaces the one in memory. The future ends after the merge.
    QFuture<void> load();
    // Requests a save of the current records, one second from now.
    void scheduleSave();
    // For the removal of the state folder: from now on nothing is written — neither the saves
    // asked for later nor flushNow nor writes still queued — so no record made afterwards
    // brings the folder back. The records stay in memory; resumeSaving() writes them all again
    // (the folder stayed).
    void stopSaving();
    void resumeSaving();

    // For the quit path: finishes a running load, then writes every change not yet written —
    // including changes the throttle held back and saves still waiting — and waits for the
    // worker at most `budget`. True when all was written in time.
    bool flushNow(std::chrono::milliseconds budget = std::chrono::milliseconds(3000));

    // The file operations; they touch no store state and refuse to run on the main thread.
    struct ReadResult {
        QList<BackgroundJob> records;
        // Some content did not decode (or the file is not UTF-8): the next save keeps the
        // file aside before replacing it.
        bool hadUnreadableContent = false;
    };
    static ReadResult readJobs(const QString &path);
    static std::map<JobKind, BackgroundJob> importIssueLog(const QString &path);
    // Writes the records whole (the file is deleted when there are none). With
    // `setAsideFirst`, an existing file is first renamed to <name>.unreadable-<UTC stamp>;
    // when that fails nothing is written and false comes back, so the file is never lost.
    static bool writeJobs(const QList<BackgroundJob> &records, const QString &path, bool setAsideFirst = false);

Q_SIGNALS:
    void jobsChanged();
    void runningKindsChanged();

private:
    struct Loaded {
        ReadResult read;
        std::map<JobKind, BackgroundJob> imported;
    };

    BackgroundJob recordOf(JobKind kind) const;
    void put(BackgroundJob job);
    void saveUnlessThrottled(JobKind kind, bool outcomeUnchanged, const QDateTime &now);
    static void noteOutcome(BackgroundJob &job, JobOutcome outcome, const QString &summary, const QDateTime &now);
    void applyLoad(quint64 loadId, const Loaded &loaded);
    std::function<void()> snapshotWrite();

    Options m_options;
    std::map<JobKind, BackgroundJob> m_jobs;
    std::set<JobKind> m_runningKinds;
    std::map<JobKind, QDateTime> m_lastPersistedAt;
    bool m_initialLoadComplete = false;
    // Changes since the last snapshot was taken for a write.
    bool m_unsaved = false;
    quint64 m_loadCounter = 0;
    quint64 m_appliedLoad = 0;
    std::optional<std::pair<quint64, QFuture<Loaded>>> m_runningLoad;
    // Shared with the worker's writes: the file held unreadable content and has not yet been
    // set aside.
    std::shared_ptr<std::atomic<bool>> m_setAsidePending;
    // Shared with the worker's writes: stopSaving() was called.
    std::shared_ptr<std::atomic<bool>> m_savingStopped;
    DeferredSaver *m_saver = nullptr;
};
