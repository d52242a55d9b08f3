#pragma once

// The engagement feed. The application shell's view of it.
class EngagementStore
{
public:
    virtual ~EngagementStore() = default;
    virtual void start() = 0;
};
