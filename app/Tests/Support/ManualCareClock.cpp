#include "Support/ManualCareClock.h"

#include <algorithm>

ManualCareClock::ManualCareClock(QDateTime start)
    : m_now(std::move(start))
{
}

void ManualCareClock::after(std::chrono::milliseconds delay, QObject *context, std::function<void()> then)
{
    m_waits.push_back({ m_now.addMSecs(delay.count()), m_nextOrder++, context, context != nullptr, std::move(then) });
}

QDateTime ManualCareClock::now() const
{
    return m_now;
}

void ManualCareClock::advance(std::chrono::milliseconds step)
{
    const QDateTime end = m_now.addMSecs(step.count());
    for (;;) {
        const auto next = std::min_element(m_waits.begin(), m_waits.end(), [](const Wait &a, const Wait &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_waits.end() || next->due > end)
            break;
        Wait wait = std::move(*next);
        m_waits.erase(next);
        m_now = std::max(m_now, wait.due);
        if (!wait.hadContext || wait.context)
            wait.then();
    }
    m_now = end;
}

std::size_t ManualCareClock::pending() const
{
    return m_waits.size();
}
