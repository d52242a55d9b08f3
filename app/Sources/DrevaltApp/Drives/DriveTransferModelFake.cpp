#include "Drives/DriveTransferModelFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void DriveTransferModelFake::start()
{
    NeighbourCallLog::record(u"DriveTransferModel.start()"_s);
}
