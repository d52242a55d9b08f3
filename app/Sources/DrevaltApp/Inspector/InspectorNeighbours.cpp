#include "Inspector/InspectorNeighbours.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

namespace InspectorNeighbours
{

void refreshRelocatedItems()
{
    NeighbourCallLog::record(u"RelocatedItemsStore.refresh()"_s);
}

void adoptRunningMoves()
{
    NeighbourCallLog::record(u"ActiveMoveTracker.adoptRunningMoves()"_s);
}

int relocatedItemCount()
{
    return 0;
}

} // namespace InspectorNeighbours
