#pragma once

#include <optional>

#include <QString>

// The kind of a job, by its raw values in this order: copy, move, sync_one_way, bisync.
enum class JobMode {
    Copy,
    Move,
    SyncOneWay,
    Bisync,
};

QString rawValue(JobMode mode);
std::optional<JobMode> jobModeFromRaw(const QString &raw);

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
};

// One transfer between two locations: a local absolute path, or an account location written
// as remote name, colon and path. The fields the transfer command line is built from.
struct SyncJob {
    JobMode mode = JobMode::Copy;
    QString source;
    QString destination;
    // In rclone's notation (10M); absent or empty: no limit.
    std::optional<QString> bandwidthLimit;
    qint64 transfers = 8;
    qint64 checkers = 16;
    bool dryRun = false;
    // bisync only: the first run of a pair resynchronises both sides.
    bool bisyncResync = false;
};
