#include "SimpleHome/SmartCareRunnerFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

bool SmartCareRunnerFake::isRunning() const
{
    return m_running;
}
