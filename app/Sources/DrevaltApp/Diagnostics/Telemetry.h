#pragma once

// The usage heartbeat and the feedback window. The application shell's view of them.
class Telemetry
{
public:
    virtual ~Telemetry() = default;
    virtual void startHeartbeat() = 0;
    // The "Share Your Experience" window, brought forward when it exists.
    virtual void showShareExperienceWindow() = 0;
};
