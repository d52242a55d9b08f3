/*
 * Supplies the one real clock, whose waits go through the test scale while the time it reports
 * does not.
 */
#include "SimpleHome/CareClock.h"

#include <QTimer>

#include "Platform/TestHooks.h"

namespace
{

class SystemCareClock final : public CareClock
{
public:
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> then) override
    {
        QTimer::singleShot(TestHooks::scaled(delay), context, std::move(then));
    }

    QDateTime now() const override
    {
        return QDateTime::currentDateTime();
    }
};

} // namespace

CareClock &CareClock::system()
{
    // Built on first use and kept until the program ends, so callers may hold the reference.
    static SystemCareClock clock;
    return clock;
}
