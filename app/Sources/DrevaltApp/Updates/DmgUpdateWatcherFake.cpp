/*
 * Records the first start() in the call log and ignores later ones, without watching mounts.
 */
#include "Updates/DmgUpdateWatcherFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void DmgUpdateWatcherFake::start()
{
    if (m_started)
        return;
    m_started = true;
    NeighbourCallLog::record(u"DMGUpdateWatcher.start()"_s);
}
