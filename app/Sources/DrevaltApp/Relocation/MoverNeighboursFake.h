#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include "Foundation/Result.h"

// Stand-ins for the neighbours the folder mover reports to, until their own subsystems
// land: the usage heartbeat's counters, the restore points, the local-snapshot thinning and
// the background-job and transfer-event records; the local-snapshot manager's list.
// Each keeps what the mover gives it in memory (the restore point is also written where the
// store would write it), so tests can read it back. Main thread only.

class HeartbeatManager
{
public:
    static HeartbeatManager &shared();
    qint64 pendingDataTransferredBytes = 0;
    qint64 pendingStorageSavedBytes = 0;
    // The bytes freed that the heartbeat has already reported: the user default
    // "vl.heartbeat.lifetimeStorageSavedBytes" when it is a number, else 0.
    qint64 lifetimeStorageSavedBytes() const;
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

// What rolling back a restore point came to; the simple window shows only the message.
struct RollbackResult {
    bool success = false;
    int count = 0;
    QString message;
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
    // Rolls back the latest restore point that can still be rolled back; `done` runs on the
    // main thread after the current event. Here: `rollbackOutcome` when a test set one, else
    // nothing to roll back.
    void rollBackLatest(std::function<void(const RollbackResult &)> done);
    std::optional<RollbackResult> rollbackOutcome;
};

namespace RestorePointStore
{
// The drive path (status file, else /Volumes/NVMe) is mounted and this Mac's folder is on it.
bool rootChanged();
// <per-Mac folder>/.timemachine/restore-points/<id>.json
void persist(const RestorePoint &point);
} // namespace RestorePointStore

// One local snapshot as `tmutil listlocalsnapshots` names it: a dated
// "com.apple.TimeMachine.<yyyy-MM-dd-HHmmss>.local", or a system-update snapshot
// ("com.apple.os.update-…"), which has no date.
struct LocalSnapshot {
    QString name;
    std::optional<QDateTime> date;
    bool isSystemUpdate = false;

    static LocalSnapshot fromName(const QString &name);
};

// The backup destination `tmutil destinationinfo` reports, with the date of its latest backup.
struct TimeMachineDestination {
    QString name;
    QString mountPoint;
    std::optional<QDateTime> latestBackupDate;
};

// The local-snapshot manager: the snapshot list and backup destination, read through
// `tmutil` (the tool from the platform table), and the thinning: `tmutil thinlocalsnapshots /
// <bytes> <urgency>` off the main thread. A successful thinning stores the time under
// velmora.snapshots.lastReclaimAtEpoch and records a local-snapshots run. Main thread.
class SnapshotManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnapshotManager)

public:
    using ThinResult = Result<QString, QString>; // the output, or the error's description
    static constexpr double kThinTimeoutSeconds = 60;
    static constexpr double kListTimeoutSeconds = 20;

    static SnapshotManager &shared();

    // Published.
    const std::vector<LocalSnapshot> &snapshots() const;
    const std::optional<TimeMachineDestination> &destination() const;
    // False until the first refresh has finished.
    bool hasLoadedOnce() const;

    // Reloads the list and the destination off the main thread, publishes them, sets
    // hasLoadedOnce, then runs `done` (main thread).
    void refresh(std::function<void()> done = {});
    // The parsing halves of refresh(), for any thread.
    static std::vector<LocalSnapshot> parseSnapshotList(const QByteArray &output);
    static std::optional<TimeMachineDestination> parseDestination(const QByteArray &output);
    // The date in the base name of a backup path ("…/2024-05-01-101500.backup").
    static std::optional<QDateTime> parseBackupDate(const QString &path);

    // Bytes are raised to at least 1 and the urgency held within 1 to 4. `done` runs once on
    // the thread of `context`, and not at all when the context is gone by then.
    void thinLocalSnapshots(qint64 bytes, int urgency, QObject *context, std::function<void(ThinResult)> done);

#ifdef VELMORA_TEST_BUILD
    // Test builds only: back to the state before the first refresh.
    void resetForTesting();
#endif

Q_SIGNALS:
    void changed();

private:
    SnapshotManager() = default;

    std::vector<LocalSnapshot> m_snapshots;
    std::optional<TimeMachineDestination> m_destination;
    bool m_hasLoadedOnce = false;
};
