#include "JunkCurtain/JunkCurtainFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void JunkCurtainFake::clearFocus()
{
    NeighbourCallLog::record(u"JunkCurtainSelection.focusID = nil"_s);
}

void JunkCurtainFake::releaseHold()
{
    NeighbourCallLog::record(u"JunkCurtain.heldOpen = false; reevaluate"_s);
}
