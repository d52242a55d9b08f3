#pragma once

// The sync jobs between remotes. The application shell only hands it to the popover.
class SyncManager
{
public:
    virtual ~SyncManager() = default;
    virtual int jobCount() const = 0;
};
