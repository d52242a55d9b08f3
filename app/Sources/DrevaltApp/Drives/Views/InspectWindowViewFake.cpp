#include "Drives/Views/InspectWindowViewFake.h"

using namespace Qt::StringLiterals;

InspectWindowViewFake::InspectWindowViewFake(QWidget *parent)
    : NeighbourViewFake(u"InspectWindowView"_s, u"InspectWindowView()"_s, parent)
{
}
