/*
 * Answers DaemonRelocationImporter::shared() with the fake, whose import only logs its arguments
 * and then reports back through the event loop without reading the log of moves.
 */
#include "RestorePoints/DaemonRelocationImporterFake.h"

#include <QMetaObject>
#include <QPointer>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

DaemonRelocationImporter &DaemonRelocationImporter::shared()
{
    return DaemonRelocationImporterFake::instance();
}

DaemonRelocationImporterFake &DaemonRelocationImporterFake::instance()
{
    static DaemonRelocationImporterFake importer;
    return importer;
}

void DaemonRelocationImporterFake::importDaemonActions(RestoreTrigger trigger,
    const QDateTime &from,
    const std::optional<QDateTime> &until,
    QObject *context,
    std::function<void()> done)
{
    NeighbourCallLog::record(u"DaemonRelocationImporter.importDaemonActions(%1, %2, %3)"_s.arg(rawValue(trigger),
        from.toString(Qt::ISODate),
        until ? until->toString(Qt::ISODate) : u"nil"_s));
    // Queued, so done runs after this call has returned, as a caller of the real importer would
    // see it; the pointer is checked at delivery, and an empty done is skipped.
    QPointer<QObject> receiver(context);
    QMetaObject::invokeMethod(
        context,
        [receiver, done = std::move(done)] {
            if (receiver && done)
                done();
        },
        Qt::QueuedConnection);
}
