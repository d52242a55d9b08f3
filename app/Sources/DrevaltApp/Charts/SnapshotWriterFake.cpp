/*
 * Replaces the start with a log entry: no timer, no repair.
 */
#include "Charts/SnapshotWriterFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void SnapshotWriterFake::start()
{
    NeighbourCallLog::record(u"SnapshotWriter.start()"_s);
}
