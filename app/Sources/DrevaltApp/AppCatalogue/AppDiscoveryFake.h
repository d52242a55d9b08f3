#pragma once

#include "AppCatalogue/AppDiscovery.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class AppDiscoveryFake final : public AppDiscovery
{
public:
    void refreshCachedDiscovery() override;
};
