#pragma once

#include "Diagnostics/Telemetry.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class TelemetryFake final : public Telemetry
{
public:
    void showShareExperienceWindow() override;
};
