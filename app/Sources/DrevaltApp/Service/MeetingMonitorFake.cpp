#include "Service/MeetingMonitorFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void MeetingMonitorFake::start()
{
    NeighbourCallLog::record(u"MeetingMonitor.start()"_s);
}
