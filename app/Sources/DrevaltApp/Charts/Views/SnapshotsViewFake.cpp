/*
 * Gives NeighbourViewFake the fixed name and call text it runs on.
 */
#include "Charts/Views/SnapshotsViewFake.h"

using namespace Qt::StringLiterals;

SnapshotsViewFake::SnapshotsViewFake(QWidget *parent)
    : NeighbourViewFake(u"SnapshotsView"_s, u"SnapshotsView()"_s, parent)
{
}
