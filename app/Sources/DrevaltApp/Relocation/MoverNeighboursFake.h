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

// Stand-in for the local-snapshot manager the folder mover reports to, until its own
// subsystem lands: its list and thinning. Main thread only.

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
    // How much the local snapshots could give back; none without a figure. This system's
    // snapshots are the user's backups, never purgeable space, so it never has one.
    const std::optional<qint64> &reclaimableBytes() const;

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
    // The figure a system with purgeable snapshots would publish.
    void setReclaimableBytesForTesting(std::optional<qint64> bytes);
#endif

Q_SIGNALS:
    void changed();

private:
    SnapshotManager() = default;

    std::vector<LocalSnapshot> m_snapshots;
    std::optional<TimeMachineDestination> m_destination;
    bool m_hasLoadedOnce = false;
    std::optional<qint64> m_reclaimableBytes;
};
