#pragma once

// The one-tap care routine. The application shell's view of it.
class SmartCareRunner
{
public:
    virtual ~SmartCareRunner() = default;
    // True while a run is in progress (its stage is neither the first, idle, nor the fourth).
    virtual bool isRunning() const = 0;
};
