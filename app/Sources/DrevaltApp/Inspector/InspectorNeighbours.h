#pragma once

#include <QString>

#include "Relocation/RelocatedItemsStore.h"

// What the storage inspector asks of the relocated-items store and the in-flight move tracker.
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
