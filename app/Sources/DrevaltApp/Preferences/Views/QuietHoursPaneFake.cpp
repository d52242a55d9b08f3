/*
 * Gives the shared base NeighbourViewFake the two strings describing this pane.
 */
#include "Preferences/Views/QuietHoursPaneFake.h"

using namespace Qt::StringLiterals;

QuietHoursPaneFake::QuietHoursPaneFake(QWidget *parent)
    : NeighbourViewFake(u"QuietHoursPane"_s, u"QuietHoursPane()"_s, parent)
{
}
