#pragma once

// Watches for meetings and writes state/meeting.flag. The application shell's view of it.
class MeetingMonitor
{
public:
    virtual ~MeetingMonitor() = default;
    // Creates the state folder and begins writing the flag, every 10 seconds.
    virtual void start() = 0;
};
