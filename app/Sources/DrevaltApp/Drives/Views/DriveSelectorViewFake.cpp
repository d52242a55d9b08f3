/*
 * Passes a fixed name and signature to the base class.
 */
#include "Drives/Views/DriveSelectorViewFake.h"

using namespace Qt::StringLiterals;

DriveSelectorViewFake::DriveSelectorViewFake(QWidget *parent)
    : NeighbourViewFake(u"DriveSelectorView"_s, u"DriveSelectorView()"_s, parent)
{
}
