#include "Preferences/Views/JunkPaneFake.h"

using namespace Qt::StringLiterals;

JunkPaneFake::JunkPaneFake(QWidget *parent)
    : NeighbourViewFake(u"JunkPane"_s, u"JunkPane()"_s, parent)
{
}
