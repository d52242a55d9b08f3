#pragma once

#include "Drives/NVMeMountNotifier.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class NVMeMountNotifierFake final : public NVMeMountNotifier
{
public:
    bool didStart() const override;
    void start() override;

private:
    bool m_started = false;
};
