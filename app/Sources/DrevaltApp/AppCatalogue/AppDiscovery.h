#pragma once

// The app catalogue's cached discovery of installed apps. The application shell's view of it.
class AppDiscovery
{
public:
    virtual ~AppDiscovery() = default;
    // Runs the discovery again and keeps its result with the time it was taken.
    virtual void refreshCachedDiscovery() = 0;
};
