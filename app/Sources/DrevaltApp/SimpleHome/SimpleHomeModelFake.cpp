/*
 * Keeps two figures and one observer in members of its own, and calls that observer synchronously
 * each time the figures are replaced.
 */
#include "SimpleHome/SimpleHomeModelFake.h"

#include <utility>

int SimpleHomeModelFake::bigAppCount() const
{
    return m_count;
}

int SimpleHomeModelFake::bigAppGB() const
{
    return m_gigabytes;
}

void SimpleHomeModelFake::observeChanges(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

void SimpleHomeModelFake::setBigApps(int count, int gigabytes)
{
    m_count = count;
    m_gigabytes = gigabytes;
    if (m_changed)
        m_changed();
}
