#pragma once

// The peer bridge. The application shell's view of it.
class RuzodaManager
{
public:
    virtual ~RuzodaManager() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};
