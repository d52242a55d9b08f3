/*
 * Passes a fixed name and an argument-free description to the base class.
 */
#include "CleanupRules/Views/LogWindowViewFake.h"

using namespace Qt::StringLiterals;

LogWindowViewFake::LogWindowViewFake(QWidget *parent)
    : NeighbourViewFake(u"LogWindowView"_s, u"LogWindowView()"_s, parent)
{
}
