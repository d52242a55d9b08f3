#pragma once

// The peer bridge. The application shell's view of it.
class RuzodaManager
{
public:
    // The one bridge of the process, created on first use; the views that observe it take it.
    static RuzodaManager &shared();

    virtual ~RuzodaManager() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Whether the bridge is switched on: the Dock menu offers its items only then.
    virtual bool isRuzodaEnabled() const = 0;
};
