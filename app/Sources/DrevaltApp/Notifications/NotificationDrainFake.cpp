/*
 * Turns each call into one line of text in NeighbourCallLog and does nothing further.
 */
#include "Notifications/NotificationDrainFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void NotificationDrainFake::startWarningMonitor()
{
    NeighbourCallLog::record(u"StorageWarningMonitor.start()"_s);
}

void NotificationDrainFake::stopWarningMonitor()
{
    NeighbourCallLog::record(u"StorageWarningMonitor.stop()"_s);
}

void NotificationDrainFake::deliver(
    const QString &title, const QString &body, const QString &threadID, const QString &severity)
{
    // The four texts go into one arg() call, which substitutes in a single pass, so a "%2" inside
    // a title stays as written.
    NeighbourCallLog::record(u"NotificationDrain.deliver(%1, %2, %3, %4)"_s.arg(title, body, threadID, severity));
}

void NotificationDrainFake::activate()
{
    NeighbourCallLog::record(u"NotificationDrain.activate()"_s);
}
