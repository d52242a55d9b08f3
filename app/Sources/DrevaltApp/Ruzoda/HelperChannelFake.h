#pragma once

#include "Ruzoda/HelperChannel.h"

// Stands in until the bridge manager is built: runs no daemon, records each restart in
// NeighbourCallLog and counts them.
class HelperChannelFake final : public HelperChannel
{
public:
    // The process's channel, as the bridge manager's shared instance would hold it.
    static HelperChannelFake &shared();

    void restartIfRunning() override;
    int restarts() const;

private:
    int m_restarts = 0;
};
