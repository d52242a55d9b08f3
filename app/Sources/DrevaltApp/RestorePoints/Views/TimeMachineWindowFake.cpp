/*
 * Hands the view's name and its call text to the base class.
 */
#include "RestorePoints/Views/TimeMachineWindowFake.h"

using namespace Qt::StringLiterals;

TimeMachineWindowFake::TimeMachineWindowFake(QWidget *parent)
    : NeighbourViewFake(u"TimeMachineWindow"_s, u"TimeMachineWindow()"_s, parent)
{
}
