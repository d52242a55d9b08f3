#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Foundation/LocalSnapshot.h"
#include "Foundation/SnapshotManagerError.h"
#include "Platform/Result.h"

// The application's picture of the startup volume's local snapshots, read and changed through
// `tmutil` (the platform table's): the list, the Time Machine destination and its latest
// backup, the space the snapshots hold, deletions and thinning. One shared instance; all state
// lives on the main thread and every change emits changed(). The tool runs on the process
// engine's thread, so the main thread never waits for it.
//
// Operations are not serialised: overlapping calls run their commands side by side and each
// refresh publishes its own result when it ends.
class SnapshotManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnapshotManager)

public:
    static constexpr double kListTimeoutSeconds = 10;
    static constexpr double kDeleteTimeoutSeconds = 15;
    static constexpr double kThinTimeoutSeconds = 60;
    // Between the terminate request at a time limit and SIGKILL.
    static constexpr double killGraceSeconds = 0.2;
    static constexpr const char16_t *kLastReclaimKey = u"velmora.snapshots.lastReclaimAtEpoch";

    using RunResult = Result<QString, SnapshotManagerError>; // standard output, untrimmed
    using ThinResult = RunResult;
    using DeleteResult = std::optional<SnapshotManagerError>; // none: deleted
    struct DeleteAllResult {
        int deleted = 0;
        std::vector<std::pair<LocalSnapshot, SnapshotManagerError>> failures; // batch order
    };

    // The two capacity figures of the startup volume reclaimable space is worked out from.
    struct VolumeCapacities {
        std::optional<qint64> importantUsage;
        std::optional<qint64> available;
    };
    // Reads "/"; none when the volume cannot be read. Runs off the main thread.
    using CapacityReader = std::function<std::optional<VolumeCapacities>()>;

    static SnapshotManager &shared();

    // Published.
    const std::vector<LocalSnapshot> &snapshots() const
    {
        return m_snapshots;
    }
    const std::optional<TimeMachineDestination> &destination() const
    {
        return m_destination;
    }
    bool isWorking() const
    {
        return m_isWorking;
    }
    void setWorking(bool working);
    // Space macOS could free on demand; none unless the important-use figure exceeds the
    // available one, which it never does on Linux.
    const std::optional<qint64> &reclaimableBytes() const
    {
        return m_reclaimableBytes;
    }
    // False until the first refresh has finished; never false again.
    bool hasLoadedOnce() const
    {
        return m_hasLoadedOnce;
    }
    const std::optional<QString> &lastError() const
    {
        return m_lastError;
    }
    void setLastError(const std::optional<QString> &error);

    // reclaimableBytes spread evenly over the deletable snapshots; none without a figure or
    // without a deletable snapshot.
    std::optional<qint64> estimatedBytesPerSnapshot() const;

    // Runs the tool with `args` (each one argument, no shell) and a time limit; `done` gets its
    // standard output on the thread of `context`, and is not called when the context is gone.
    void runTmutilCapturingStdout(
        const QStringList &args, double timeoutSeconds, QObject *context, std::function<void(RunResult)> done);

    // Re-lists the snapshots, the destination and the reclaimable space and publishes them.
    // Never fails: a failing tool gives an empty list or no destination.
    void refresh(std::function<void()> done = {});
    // Deletes one snapshot, then refreshes. System-update snapshots and malformed identifiers
    // are refused before anything runs. After a failure the list is left as it was.
    void deleteSnapshot(const LocalSnapshot &snapshot, QObject *context, std::function<void(DeleteResult)> done);
    // Deletes each deletable snapshot in turn, collecting failures, then refreshes.
    void deleteAll(std::vector<LocalSnapshot> snapshots, QObject *context, std::function<void(DeleteAllResult)> done);
    // Asks the tool to thin snapshots until `bytes` are free; bytes are raised to at least 1
    // and the urgency held within 1 to 4. On success the time goes to the last-reclaim default
    // and a local-snapshots run is recorded. Does not refresh.
    void thinLocalSnapshots(qint64 bytes, int urgency, QObject *context, std::function<void(ThinResult)> done);

    // The parsing halves of refresh(), for any thread.
    static std::vector<LocalSnapshot> parseSnapshotList(const QString &output);
    // Name and mount point from "Key : value" lines, the last of each winning; none when both
    // are empty. latestBackup is left empty.
    static std::optional<TimeMachineDestination> parseDestination(const QString &output);
    // The date in the last path component of `tmutil latestbackup`'s output, its extension
    // removed ("…/2024-05-01-101500.backup").
    static std::optional<QDateTime> parseBackupDate(const QString &output);
    static std::optional<qint64> reclaimableFrom(const std::optional<VolumeCapacities> &capacities);

    // Test builds only: back to the state at creation, with the real volume reader.
    void resetForTesting();
    // Test builds only: the volume figures refresh() reads; none restores the real reader.
    void setCapacityReaderForTesting(CapacityReader reader);

Q_SIGNALS:
    void changed();

private:
    SnapshotManager() = default;

    void runDeletion(const LocalSnapshot &snapshot, std::function<void(DeleteResult)> done);
    void deleteNext(std::shared_ptr<std::vector<LocalSnapshot>> queue,
        std::size_t index,
        std::shared_ptr<DeleteAllResult> result,
        std::function<void(DeleteAllResult)> done);
    CapacityReader capacityReader() const;

    std::vector<LocalSnapshot> m_snapshots;
    std::optional<TimeMachineDestination> m_destination;
    bool m_isWorking = false;
    std::optional<qint64> m_reclaimableBytes;
    bool m_hasLoadedOnce = false;
    std::optional<QString> m_lastError;
    CapacityReader m_capacityReaderForTesting;
};
