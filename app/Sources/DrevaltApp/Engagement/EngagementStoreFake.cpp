#include "Engagement/EngagementStoreFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void EngagementStoreFake::start()
{
    if (m_started)
        return;
    m_started = true;
    NeighbourCallLog::record(u"EngagementStore.start()"_s);
}

void EngagementStoreFake::foregroundRefresh()
{
    NeighbourCallLog::record(u"EngagementStore.foregroundRefresh()"_s);
}
