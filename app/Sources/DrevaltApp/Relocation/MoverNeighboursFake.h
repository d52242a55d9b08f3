#pragma once

#include <QString>

// Stand-in for the neighbour the folder mover reports to, until its own subsystem lands: the
// usage heartbeat's counters. It keeps what the mover gives it in memory, so tests can read
// it back. Main thread only.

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
