#pragma once

// Tells the user when the drive is mounted or unmounted. The application shell's view of it.
class NVMeMountNotifier
{
public:
    virtual ~NVMeMountNotifier() = default;
    virtual bool didStart() const = 0;
    // Marks it started and registers it for the volume mount and unmount notices.
    virtual void start() = 0;
};
