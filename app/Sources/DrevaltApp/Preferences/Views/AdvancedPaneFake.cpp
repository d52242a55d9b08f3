/*
 * Hands a fixed name and call text to its base.
 */
#include "Preferences/Views/AdvancedPaneFake.h"

using namespace Qt::StringLiterals;

AdvancedPaneFake::AdvancedPaneFake(QWidget *parent)
    : NeighbourViewFake(u"AdvancedPane"_s, u"AdvancedPane()"_s, parent)
{
}
