#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Foundation/LocalSnapshot.h"
#include "Relocation/RelocatedItem.h"

// The local snapshots window's figures and texts, apart from its widgets.
namespace SnapshotsPresentation
{

// Bytes that relocations moved to the drive since the last reclaim (`lastReclaimAtEpoch`
// seconds since 1970; 0 or less: never) and older snapshots may still pin. Items whose data is
// missing on the drive or whose drive folder is empty never count; one completed at or before
// the last reclaim does not either; one without a completion time always does.
qint64 pinnedBytesEstimate(const std::vector<RelocatedItem> &items, double lastReclaimAtEpoch);
// The custom reclaim's upper bound in GB: the reclaimable space rounded up (1 to 500), else 500.
double customReclaimCeilingGB(const std::optional<qint64> &reclaimableBytes);
// The amount raised to at least 1 and held at the ceiling.
double clampCustomReclaim(double gigabytes, double ceilingGB);

// Decimal units: "999 B", "1.0 KB", "12.3 GB", "1000.0 TB".
QString formatBytes(qint64 bytes);
// "999 B", "1 KB" (whole kilobytes, cut), "3 MB" (rounded half away from zero).
QString formatBytesRounded(qint64 bytes);

// Backed-up snapshots, in list order.
std::vector<LocalSnapshot> backedUpSnapshots(
    const std::vector<LocalSnapshot> &snapshots, const std::optional<TimeMachineDestination> &destination);

// "N snapshot" or "N snapshots".
QString snapshotCount(qsizetype count);
QString holdingText(qint64 reclaimableBytes, qsizetype snapshotCount);
QString deleteAllTooltip(qsizetype backedUpCount);
QString cardTitle(qint64 estimate);
QString cardDetail(qsizetype folderCount);
QString cardButtonTooltip(qint64 estimate);
QString customReclaimTooltip(double gigabytes);
// The result line of a delete-all: "Deleted 2 of 3 backed-up snapshots. 1 failed."
QString deleteAllResult(int deleted, qsizetype listed, qsizetype failures);
QString nothingToDeleteText();
// What a reclaim's output says: the trimmed output, or the fallback when only blanks remain.
QString pinnedReclaimResult(const QString &output, qint64 amount);
QString customReclaimResult(const QString &output, double gigabytes);

struct StateLook {
    QString symbol;
    QString caption;
    QString explanation;
};
StateLook stateLook(SnapshotBackupState state);
// backedUp, notBackedUp, requiredByMacOS, undetermined.
QString rawValue(SnapshotBackupState state);

} // namespace SnapshotsPresentation
