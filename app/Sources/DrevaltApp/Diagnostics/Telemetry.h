#pragma once

// The feedback window. The application shell's view of it.
class Telemetry
{
public:
    virtual ~Telemetry() = default;
    // The "Share Your Experience" window, brought forward when it exists.
    virtual void showShareExperienceWindow() = 0;
};
