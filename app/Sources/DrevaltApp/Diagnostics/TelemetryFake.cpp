#include "Diagnostics/TelemetryFake.h"

#include <QDir>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

std::optional<QString> TelemetryFake::installCrashReporter()
{
    NeighbourCallLog::record(u"installCrashReporter()"_s);
    return QDir::homePath() + u"/.velmora/state/pending-crashes"_s;
}

void TelemetryFake::resendPendingCrashReports(const QString &folder)
{
    NeighbourCallLog::record(u"resendPendingCrashReports(in: "_s + folder + u')');
}

void TelemetryFake::startHeartbeat()
{
    if (m_heartbeatStarted)
        return;
    m_heartbeatStarted = true;
    NeighbourCallLog::record(u"HeartbeatManager.start()"_s);
}

void TelemetryFake::startPerfReporter()
{
    if (m_perfStarted)
        return;
    m_perfStarted = true;
    NeighbourCallLog::record(u"PerfReporter.start()"_s);
}

void TelemetryFake::showShareExperienceWindow()
{
    NeighbourCallLog::record(u"showShareExperienceWindow()"_s);
}
