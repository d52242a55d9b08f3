#pragma once

#include "SimpleHome/SmartCareRunner.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class SmartCareRunnerFake final : public SmartCareRunner
{
public:
    bool isRunning() const override;
    void setRunning(bool running)
    {
        m_running = running;
    }

private:
    bool m_running = false;
};
