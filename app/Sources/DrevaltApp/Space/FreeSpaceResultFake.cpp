#include "Space/FreeSpaceResultFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void FreeSpaceResultFake::reload()
{
    NeighbourCallLog::record(u"FreeSpaceResult.reload()"_s);
}
