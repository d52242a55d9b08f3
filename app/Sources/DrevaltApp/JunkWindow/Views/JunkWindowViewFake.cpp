#include "JunkWindow/Views/JunkWindowViewFake.h"

using namespace Qt::StringLiterals;

JunkWindowViewFake::JunkWindowViewFake(int argument, QWidget *parent)
    : NeighbourViewFake(u"JunkWindowView"_s, u"JunkWindowView(%1)"_s.arg(argument), parent)
{
}
