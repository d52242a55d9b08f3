/*
 * A constructor that just hands a view name and a call label to NeighbourViewFake.
 */
#include "CollabSync/Views/CollabSyncViewFake.h"

using namespace Qt::StringLiterals;

CollabSyncViewFake::CollabSyncViewFake(AppDelegate &delegate, QWidget *parent)
    : NeighbourViewFake(u"CollabSyncView"_s, u"CollabSyncView(AppDelegate)"_s, parent)
{
}
