#pragma once

#include <functional>

// The global Apps hot key. The application shell's view of it.
class GlobalHotKey
{
public:
    virtual ~GlobalHotKey() = default;
    virtual void setTrigger(std::function<void()> trigger) = 0;
    // The key event handler is installed (once per process).
    virtual bool hasHandler() const = 0;
    virtual void installHandler() = 0;
    // Unregisters the current key and, when enabled, registers the current preset's.
    virtual void reregister() = 0;
};
