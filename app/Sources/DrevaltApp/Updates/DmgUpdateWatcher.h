#pragma once

// Watches for the update disk image being mounted. The application shell's view of it.
class DmgUpdateWatcher
{
public:
    virtual ~DmgUpdateWatcher() = default;
    virtual void start() = 0;
};
