#pragma once

#include <QString>

#include "Relocation/RelocatedItemsStore.h"

// What the storage inspector asks of the relocated-items store and the in-flight move tracker.
// The notice is the store's own; until the relocated panel shows the store's items each call is
// recorded in NeighbourCallLog and does nothing else, and the relocated-items count is 0.
namespace InspectorNeighbours
{

// Posted when a move, a move back or a broken-relocation delete changed what is relocated.
inline const QString &kRelocationStateChanged = RelocatedItemsStore::kStateChangedNotification;

// RelocatedItemsStore::shared().refresh()
void refreshRelocatedItems();
// ActiveMoveTracker::shared().adoptRunningMoves()
void adoptRunningMoves();
// RelocatedItemsStore::shared().items().size()
int relocatedItemCount();

} // namespace InspectorNeighbours
