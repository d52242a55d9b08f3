#pragma once

// The engagement feed. The application shell's view of it.
class EngagementStore
{
public:
    virtual ~EngagementStore() = default;
    virtual void start() = 0;
    // At every activation; fetches only when the last foreground fetch is over 60 s old.
    virtual void foregroundRefresh() = 0;
};
