#pragma once

#include "Service/MeetingMonitor.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class MeetingMonitorFake final : public MeetingMonitor
{
public:
    void start() override;
};
