/*
 * Logs each restart request under the name restart(), not restartIfRunning(), and counts it in a
 * plain, unlocked integer.
 */
#include "Ruzoda/HelperChannelFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

HelperChannelFake &HelperChannelFake::shared()
{
    static HelperChannelFake instance;
    return instance;
}

void HelperChannelFake::restartIfRunning()
{
    ++m_restarts;
    NeighbourCallLog::record(u"HelperChannel.restart()"_s);
}

int HelperChannelFake::restarts() const
{
    return m_restarts;
}
