#include "Updates/AutoUpdaterFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void AutoUpdaterFake::autoDownloadIfNeeded()
{
    NeighbourCallLog::record(u"AutoUpdater.autoDownloadIfNeeded()"_s);
}
