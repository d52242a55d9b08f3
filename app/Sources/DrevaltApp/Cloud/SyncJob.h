#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Cloud/Schedule.h"

// The kind of a job, by its raw values in this order: copy, move, sync_one_way, bisync.
enum class JobMode {
    Copy,
    Move,
    SyncOneWay,
    Bisync,
};

QString rawValue(JobMode mode);
std::optional<JobMode> jobModeFromRaw(const QString &raw);
// Every mode, in declaration order.
const std::array<JobMode, 4> &allJobModes();

enum class JobState {
    Queued,
    Preparing,
    Running,
    Paused,
    Completed,
    Failed,
    Canceled,
    WaitingForDrive,
};

QString rawValue(JobState state);
std::optional<JobState> jobStateFromRaw(const QString &raw);
// Pending or active: queued, preparing, running, paused, waiting_for_drive.
const std::set<JobState> &inFlightStates();

// The live figures of a running job, made whole from each rclone statistics line.
struct JobProgress {
    qint64 bytesTransferred = 0;
    qint64 bytesTotal = 0;
    qint64 filesTransferred = 0;
    qint64 filesTotal = 0;
    double speedBytesPerSec = 0.0;
    std::optional<qint64> etaSeconds;
    std::optional<QString> currentFile;
    qint64 errors = 0;

    friend bool operator==(const JobProgress &, const JobProgress &) = default;

    nlohmann::ordered_json toJson() const;
    static std::optional<JobProgress> fromJson(const nlohmann::json &object);
};

// One transfer between two locations: a local absolute path, or an account location written
// as remote name, colon and path. Shared by reference between the manager and every view;
// lives on the main thread. Only state, progress and log announce their changes; the other
// fields are plain data that the manager sets.
class SyncJob final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncJob)
public:
    enum class PostSuccessAction { None, PurgeSource };

    // A new job: a random id, created now, every option at its default, queued.
    SyncJob(JobMode mode, QString source, QString destination, QDateTime createdAt = QDateTime::currentDateTimeUtc());

    // One element of the jobs file; none when a required key is missing or mistyped.
    static std::shared_ptr<SyncJob> fromJson(const nlohmann::json &object);
    // The stored keys, absent optionals left out; the log is never written.
    nlohmann::ordered_json toJson() const;

    QUuid id;
    QDateTime createdAt;
    JobMode mode;
    QString source;
    QString destination;
    // In rclone's notation (10M); absent or empty: no limit.
    std::optional<QString> bandwidthLimit;
    qint64 transfers = 8;
    qint64 checkers = 16;
    bool dryRun = false;
    // bisync only: the first run of a pair resynchronises both sides.
    bool bisyncResync = false;
    Schedule schedule;
    std::optional<QDateTime> lastScheduledRun;
    bool isScheduledInstance = false;
    PostSuccessAction postSuccessAction = PostSuccessAction::None;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> completedAt;
    std::optional<QString> errorMessage;
    // The source is one file and the destination names the file itself, not a folder: the
    // transfer runs copyto or moveto and the removal after success deletes that file.
    bool isFileItem = false;
    // The last run was stopped part-way (pause, quit, a killed process). rclone 1.60 writes
    // local files in place, so a stopped run leaves truncated files that are newer than their
    // sources, and "--update" would then skip them for good: the next run goes without it.
    bool resumesStoppedRun = false;
    // A copy or move that replaces same-named files at the destination, newer ones too, as the
    // two-pane window's merges say they do: it runs without "--update".
    bool overwritesSameNames = false;
    // A move of a folder that takes its emptied folders along, as the two-pane window's moves
    // say ("then remove the source"): rclone's move leaves them behind unless told. Folders
    // that were empty from the start go with it, made again at the destination.
    bool removesEmptiedSourceFolders = false;
    // A move's run only, not stored: the source files the destination holds newer versions of.
    // rclone's --update would skip them and still delete them from the source; they are left
    // out of the run (through the filter file) and stay where they are.
    QStringList keptConflicts;
    QString conflictFilterFile;

    JobState state() const;
    void setState(JobState state);
    const JobProgress &progress() const;
    void setProgress(const JobProgress &progress);
    const QStringList &log() const;
    // Appends the line and keeps only the newest `cap` lines.
    void appendLog(const QString &line, int cap);
    void clearLog();

Q_SIGNALS:
    void stateChanged();
    void progressChanged();
    void logChanged();
    // With logChanged, for a line appended.
    void lineAppended(const QString &line);

private:
    JobState m_state = JobState::Queued;
    JobProgress m_progress;
    QStringList m_log;
};

QString rawValue(SyncJob::PostSuccessAction action);
std::optional<SyncJob::PostSuccessAction> postSuccessActionFromRaw(const QString &raw);
