#pragma once

#include <QString>

// What the storage inspector asks of subsystems that are not built yet: the relocated-items
// store and the in-flight move tracker. Until they land each call is recorded in
// NeighbourCallLog and does nothing else; the relocated-items count is 0.
namespace InspectorNeighbours
{

// Posted when a move, a move back or a broken-relocation delete changed what is relocated.
inline const QString kRelocationStateChanged = QStringLiteral("Velmora.relocationStateChanged");

// RelocatedItemsStore::shared().refresh()
void refreshRelocatedItems();
// ActiveMoveTracker::shared().adoptRunningMoves()
void adoptRunningMoves();
// RelocatedItemsStore::shared().items().size()
int relocatedItemCount();

} // namespace InspectorNeighbours
