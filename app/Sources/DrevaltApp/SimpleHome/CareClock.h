#pragma once

#include <chrono>
#include <functional>

#include <QDateTime>

class QObject;

// The waits of the care routine and the home model, and the time they read: the real timers,
// shortened by the test time scale, or a clock that a test moves by hand. Main thread only.
class CareClock
{
public:
    virtual ~CareClock() = default;
    // Runs `then` once on the main thread `delay` from now, and not at all when `context` is
    // gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> then) = 0;
    virtual QDateTime now() const = 0;

    // The system's timers and time.
    static CareClock &system();
};
