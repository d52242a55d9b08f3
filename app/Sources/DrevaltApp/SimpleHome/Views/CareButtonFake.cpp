/*
 * Hands its fixed texts to NeighbourViewFake and leaves the screen unused.
 */
#include "SimpleHome/Views/CareButtonFake.h"

using namespace Qt::StringLiterals;

CareButtonFake::CareButtonFake(HomeScreen &, QWidget *parent)
    : NeighbourViewFake(u"CareButton"_s, u"CareButton(screen)"_s, parent)
{
    setObjectName(u"CareButton"_s);
}
