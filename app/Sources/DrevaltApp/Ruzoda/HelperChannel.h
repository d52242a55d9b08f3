#pragma once

// The bridge manager's control channel to the daemon. The local debug logger's view of it.
class HelperChannel
{
public:
    virtual ~HelperChannel() = default;
    // On the channel's write queue, synchronously: a running daemon is terminated and
    // launched again (reading "RuzodaDebugActive" afresh); without one nothing happens.
    virtual void restartIfRunning() = 0;
};
