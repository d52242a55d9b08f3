/*
 * Gives NeighbourViewFake the name and call text it stands for; the screen goes unused.
 */
#include "SimpleHome/Views/ScheduleTilesFake.h"

using namespace Qt::StringLiterals;

ScheduleTilesFake::ScheduleTilesFake(HomeScreen &, QWidget *parent)
    : NeighbourViewFake(u"ScheduleTiles"_s, u"SimpleHomeView.scheduleTiles(screen)"_s, parent)
{
    setObjectName(u"ScheduleTiles"_s);
}
