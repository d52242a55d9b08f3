#include "Ruzoda/RuzodaManagerFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

RuzodaManager &RuzodaManager::shared()
{
    static RuzodaManagerFake manager;
    return manager;
}

void RuzodaManagerFake::start()
{
    NeighbourCallLog::record(u"RuzodaManager.start()"_s);
}

void RuzodaManagerFake::stop()
{
    NeighbourCallLog::record(u"RuzodaManager.stop()"_s);
}

bool RuzodaManagerFake::isRuzodaEnabled() const
{
    return enabled;
}
