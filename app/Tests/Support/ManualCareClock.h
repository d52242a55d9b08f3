#pragma once

#include <chrono>
#include <vector>

#include <QPointer>

#include "SimpleHome/CareClock.h"

// A care clock that stands still until the test moves it: waits fall due only in advance(),
// in the order of their due times (ties in the order they were asked for).
class ManualCareClock final : public CareClock
{
public:
    explicit ManualCareClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(10, 0)));

    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> then) override;
    QDateTime now() const override;

    // Moves the time on by `step`, running each wait that falls due on the way at its own time.
    void advance(std::chrono::milliseconds step);
    // Waits not yet due.
    std::size_t pending() const;

private:
    struct Wait {
        QDateTime due;
        quint64 order = 0;
        QPointer<QObject> context;
        bool hadContext = false;
        std::function<void()> then;
    };

    QDateTime m_now;
    quint64 m_nextOrder = 0;
    std::vector<Wait> m_waits;
};
