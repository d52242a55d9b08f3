/*
 * Answers a request for the feedback window with a log record alone.
 */
#include "Diagnostics/TelemetryFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void TelemetryFake::showShareExperienceWindow()
{
    NeighbourCallLog::record(u"showShareExperienceWindow()"_s);
}
