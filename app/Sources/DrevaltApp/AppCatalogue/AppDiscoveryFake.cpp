#include "AppCatalogue/AppDiscoveryFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void AppDiscoveryFake::refreshCachedDiscovery()
{
    NeighbourCallLog::record(u"AppDiscovery.refreshCachedDiscovery()"_s);
}
