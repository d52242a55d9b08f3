#pragma once

// The latest free-space summary. The application shell's view of it.
class FreeSpaceResult
{
public:
    virtual ~FreeSpaceResult() = default;
    virtual void reload() = 0;
};
