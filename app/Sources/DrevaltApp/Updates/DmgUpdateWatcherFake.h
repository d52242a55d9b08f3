#pragma once

#include "Updates/DmgUpdateWatcher.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class DmgUpdateWatcherFake final : public DmgUpdateWatcher
{
public:
    void start() override;

private:
    bool m_started = false;
};
