#pragma once

#include <functional>
#include <optional>

#include <QDateTime>

#include "RestorePoints/RestorePoint.h"

class QObject;

// Records the moves the service made within a time window as restore-point entries under
// a trigger. Main thread only.
class DaemonRelocationImporter
{
public:
    virtual ~DaemonRelocationImporter() = default;
    // Reads the service's actions log for [from, until) (open-ended without `until`) and records
    // what it finds; `done` runs once on the thread of `context` when that is finished, and not
    // at all when the context is gone by then. No error reaches the caller.
    virtual void importDaemonActions(RestoreTrigger trigger,
        const QDateTime &from,
        const std::optional<QDateTime> &until,
        QObject *context,
        std::function<void()> done)
        = 0;

    static DaemonRelocationImporter &shared();
};
