#pragma once

#include <functional>

#include <QList>
#include <QMetaObject>

#include "Foundation/RuzodaRecords.h"

class QObject;

// What collaborative sync reads of the peer bridge, which sits above it: the paired devices'
// link states and word of each change.
class PeerStatuses
{
public:
    // The bridge's own, created on first use.
    static PeerStatuses &shared();

    virtual ~PeerStatuses() = default;
    virtual const QList<Ruzoda::DeviceStatus> &statuses() const = 0;
    // Calls `changed` in `context`'s thread after each change of the states, while `context` lives.
    virtual QMetaObject::Connection onStatusesChanged(QObject *context, std::function<void()> changed) = 0;
};
