#include "Space/FreeSpaceResultFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void FreeSpaceResultFake::reload()
{
    NeighbourCallLog::record(u"FreeSpaceResult.reload()"_s);
}

bool FreeSpaceResultFake::freeSpaceRunning() const
{
    return m_freeSpaceRunning;
}

bool FreeSpaceResultFake::cloudOptimiserRunning() const
{
    return m_cloudOptimiserRunning;
}

void FreeSpaceResultFake::observeRunning(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

void FreeSpaceResultFake::setFreeSpaceRunning(bool running)
{
    m_freeSpaceRunning = running;
    if (m_changed)
        m_changed();
}

void FreeSpaceResultFake::setCloudOptimiserRunning(bool running)
{
    m_cloudOptimiserRunning = running;
    if (m_changed)
        m_changed();
}
