/*
 * Answers the count, severity and presented queries from plain members and records the actions as
 * text in NeighbourCallLog. A test drives it through setItems(), which stores new values and then
 * runs the callback given to observeChanges().
 */
#include "Notifications/NotificationCenterStoreFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

int NotificationCenterStoreFake::attentionCount() const
{
    return m_count;
}

std::optional<NotifSeverity> NotificationCenterStoreFake::highestSeverity() const
{
    return m_highest;
}

// Keeps a single callback: a second call replaces the first, and an empty function ends the
// announcements.
void NotificationCenterStoreFake::observeChanges(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

void NotificationCenterStoreFake::markAllSeen()
{
    NeighbourCallLog::record(u"NotificationCenterStore.markAllSeen()"_s);
}

void NotificationCenterStoreFake::setLastRevealAt(const QDateTime &)
{
    // The time passed in is dropped, so the entry reads the same whatever the caller gave.
    NeighbourCallLog::record(u"NotificationCenterStore.lastRevealAt = now"_s);
}

void NotificationCenterStoreFake::setPresented(bool presented)
{
    m_presented = presented;
    NeighbourCallLog::record(u"NotificationCenterStore.isPresented = %1"_s.arg(presented ? u"true"_s : u"false"_s));
}

void NotificationCenterStoreFake::setItems(int attentionCount, std::optional<NotifSeverity> highest)
{
    m_count = attentionCount;
    m_highest = highest;
    // Runs after both values are stored, so a callback that queries them gets the new ones.
    if (m_changed)
        m_changed();
}

bool NotificationCenterStoreFake::isPresented() const
{
    return m_presented;
}
