#pragma once

#include <QUuid>

#include "Relocation/RestorePoint.h"

// Where the movers below the restore points hand each move they make, so it can be rolled back;
// the restore points, above them, implement it.
class RestorePointRecorder
{
public:
    // The restore points' own, created on first use.
    static RestorePointRecorder &shared();

    virtual ~RestorePointRecorder() = default;
    // Whether moves are recorded now: recording is on and the drive holds the store.
    virtual bool recording() const = 0;
    // Records one move into the open batch; nothing while recording is off or the store is
    // not there. Callers build the item (new id, reversible, no reason).
    virtual void recordItem(const RestorePointItem &item, RestoreTrigger trigger) = 0;
    // The size measured for the folder move `moveManifestID` after its item was recorded.
    virtual void recordMeasuredSize(const QUuid &moveManifestID, qint64 sizeKB) = 0;
};
