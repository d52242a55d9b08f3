#pragma once

// The Junk curtain and its focused scrap. The application shell's view of it.
class JunkCurtain
{
public:
    virtual ~JunkCurtain() = default;
    virtual void clearFocus() = 0;
    virtual void releaseHold() = 0;
};
