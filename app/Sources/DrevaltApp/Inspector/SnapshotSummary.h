#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Foundation/SnapshotManager.h"
#include "Service/ServiceStatus.h"

// The local-snapshots card's counts. System-update snapshots count in the total only; a
// snapshot is backed up when it has a date on or before the destination's latest backup.
struct SnapshotSummary {
    int total = 0;
    int backedUp = 0;
    int pending = 0;

    friend bool operator==(const SnapshotSummary &, const SnapshotSummary &) = default;
};

SnapshotSummary snapshotSummary(
    const std::vector<LocalSnapshot> &snapshots, const std::optional<TimeMachineDestination> &destination);
// The purgeable space the service reports, in the file byte-count style; nothing for none or 0.
std::optional<QString> purgeableText(const std::optional<ServiceStatus> &status);
