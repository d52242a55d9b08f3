#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include "Foundation/Result.h"

class QObject;

// Stand-ins for the neighbours the folder mover reports to, until their own subsystems
// land: the usage heartbeat's counters, the restore points, the local-snapshot thinning and
// the background-job and transfer-event records.
// Each keeps what the mover gives it in memory (the restore point is also written where the
// store would write it), so tests can read it back. Main thread only.

class HeartbeatManager
{
public:
    static HeartbeatManager &shared();
    qint64 pendingDataTransferredBytes = 0;
    qint64 pendingStorageSavedBytes = 0;
    void persistPending() {}
    void considerEarlyPing() {}
};

struct RestorePointItem {
    QUuid id;
    QString originalPath;
    QString relocatedPath;
    QString kind = QStringLiteral("folder");
    QString op; // move, moveBack
    qint64 sizeKB = 0;
    bool symlinkAtOriginal = false;
    QUuid moveManifestID;
    bool reversible = true;
};

struct RestorePoint {
    QUuid id;
    int version = 1;
    QUuid batchID;
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;
    QString status = QStringLiteral("creating");
    QString trigger; // tier, moveBack, autoSync
    QString summary;
    std::optional<QString> driveUUID;
    std::vector<RestorePointItem> items;
};

class TimeMachineManager
{
public:
    static TimeMachineManager &shared();
    bool enabled = true;
    std::optional<RestorePoint> openBatch;
    bool explicitBatchActive = false;
    int autoCompleteRestarts = 0;
    std::vector<RestorePoint> completed;

    void completeActivePoint();
    void scheduleAutoComplete()
    {
        ++autoCompleteRestarts;
    }
    void reload() {}
    static QString batchSummary(const RestorePoint &batch);
};

namespace RestorePointStore
{
// The drive path (status file, else /Volumes/NVMe) is mounted and this Mac's folder is on it.
bool rootChanged();
// <per-Mac folder>/.timemachine/restore-points/<id>.json
void persist(const RestorePoint &point);
} // namespace RestorePointStore

// The local-snapshot manager's thinning: runs `tmutil thinlocalsnapshots / <bytes> <urgency>`
// (the tool from the platform table) off the main thread. Success gives the tool's output,
// stores the time under velmora.snapshots.lastReclaimAtEpoch and records a local-snapshots run.
class SnapshotManager
{
public:
    using ThinResult = Result<QString, QString>; // the output, or the error's description
    static constexpr double kThinTimeoutSeconds = 60;

    static SnapshotManager &shared();
    // Bytes are raised to at least 1 and the urgency held within 1 to 4. `done` runs once on
    // the thread of `context`, and not at all when the context is gone by then.
    void thinLocalSnapshots(qint64 bytes, int urgency, QObject *context, std::function<void(ThinResult)> done);
};
