#pragma once

#include "Engagement/EngagementStore.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class EngagementStoreFake final : public EngagementStore
{
public:
    void start() override;
    void foregroundRefresh() override;

private:
    bool m_started = false;
};
