/*
 * Forwards the inspector's requests to the shared relocated-items store and move tracker,
 * narrowing the item count to int.
 */
#include "Inspector/InspectorNeighbours.h"

#include "Inspector/ActiveMoveTracker.h"

namespace InspectorNeighbours
{

void refreshRelocatedItems()
{
    RelocatedItemsStore::shared().refresh();
}

void adoptRunningMoves()
{
    ActiveMoveTracker::shared().adoptRunningMoves();
}

int relocatedItemCount()
{
    return int(RelocatedItemsStore::shared().items().size());
}

} // namespace InspectorNeighbours
