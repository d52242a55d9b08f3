#include "Diagnostics/TelemetryFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void TelemetryFake::startHeartbeat()
{
    if (m_heartbeatStarted)
        return;
    m_heartbeatStarted = true;
    NeighbourCallLog::record(u"HeartbeatManager.start()"_s);
}

void TelemetryFake::showShareExperienceWindow()
{
    NeighbourCallLog::record(u"showShareExperienceWindow()"_s);
}
