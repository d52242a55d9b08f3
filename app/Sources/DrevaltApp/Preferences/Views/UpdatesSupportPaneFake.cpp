/*
 * Passes two fixed strings and the parent to its base class.
 */
#include "Preferences/Views/UpdatesSupportPaneFake.h"

using namespace Qt::StringLiterals;

UpdatesSupportPaneFake::UpdatesSupportPaneFake(QWidget *parent)
    : NeighbourViewFake(u"UpdatesSupportPane"_s, u"UpdatesSupportPane()"_s, parent)
{
}
