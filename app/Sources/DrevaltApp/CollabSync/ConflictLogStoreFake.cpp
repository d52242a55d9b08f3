/*
 * Holds a settable count and calls the observer after each set, even when the number is unchanged.
 */
#include "CollabSync/ConflictLogStoreFake.h"

#include <utility>

int ConflictLogStoreFake::unresolvedCount() const
{
    return m_count;
}

void ConflictLogStoreFake::observeChanges(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

void ConflictLogStoreFake::setUnresolvedCount(int count)
{
    m_count = count;
    if (m_changed)
        m_changed();
}
