#pragma once

#include "Ruzoda/RuzodaManager.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog; the bridge is off unless a test
// switches it on.
class RuzodaManagerFake final : public RuzodaManager
{
public:
    void start() override;
    void stop() override;
    bool isRuzodaEnabled() const override;

    bool enabled = false;
};
