#pragma once

#include <QString>

// User notifications and the low-disk monitor. The application shell's view of it.
class NotificationDrain
{
public:
    virtual ~NotificationDrain() = default;
    virtual void startWarningMonitor() = 0;
    virtual void stopWarningMonitor() = 0;
    virtual void deliver(
        const QString &title, const QString &body, const QString &threadID, const QString &severity) = 0;
    // Becomes the notification centre's delegate, clears stale low-space notices, drains the
    // queue now and every 2 seconds.
    virtual void activate() = 0;
};
