#pragma once

#include <functional>
#include <optional>

#include <QString>

// The service's self-heal audit and its periodic timer. The application shell's view of it.
class SelfHealAudit
{
public:
    virtual ~SelfHealAudit() = default;
    // Joins a run in flight; completes on the main thread with the report's one-line
    // summary, when it has one.
    virtual void run(std::function<void(const std::optional<QString> &summary)> done) = 0;
    virtual bool isWatchTimerRunning() const = 0;
    // Application active and inactive, system sleep and wake.
    virtual void installObservers() = 0;
    virtual void setCurrentInterval(double seconds) = 0;
    // A repeating timer with the current interval.
    virtual void scheduleWatchTimer() = 0;
};
