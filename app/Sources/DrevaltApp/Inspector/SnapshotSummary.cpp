/*
 * Counts snapshots by backup state in one pass, and formats the service's purgeable byte count
 * when there is one to show.
 */
#include "Inspector/SnapshotSummary.h"

#include "Platform/Formatters.h"

SnapshotSummary snapshotSummary(
    const std::vector<LocalSnapshot> &snapshots, const std::optional<TimeMachineDestination> &destination)
{
    SnapshotSummary summary;
    summary.total = int(snapshots.size());
    for (const LocalSnapshot &snapshot : snapshots) {
        // A snapshot that is neither backed up nor a system update is pending, so backedUp plus
        // pending can be below total.
        if (snapshot.backupState(destination) == SnapshotBackupState::BackedUp)
            ++summary.backedUp;
        else if (!snapshot.isSystemUpdate)
            ++summary.pending;
    }
    return summary;
}

std::optional<QString> purgeableText(const std::optional<ServiceStatus> &status)
{
    if (!status || !status->internalPurgeableBytes || *status->internalPurgeableBytes <= 0)
        return std::nullopt;
    return Formatters::sharedByteCountFormatter().string(*status->internalPurgeableBytes);
}
