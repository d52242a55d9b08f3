#include "Engagement/EngagementStoreFake.h"

#include <algorithm>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void EngagementStoreFake::start()
{
    if (m_started)
        return;
    m_started = true;
    NeighbourCallLog::record(u"EngagementStore.start()"_s);
}

void EngagementStoreFake::foregroundRefresh()
{
    NeighbourCallLog::record(u"EngagementStore.foregroundRefresh()"_s);
}

bool EngagementStoreFake::hasUnseenContent() const
{
    return std::any_of(
        m_contentIDs.begin(), m_contentIDs.end(), [this](const QString &id) { return !m_seenIDs.contains(id); });
}

void EngagementStoreFake::markAllContentSeen()
{
    NeighbourCallLog::record(u"EngagementStore.markAllContentSeen()"_s);
    for (const QString &id : std::as_const(m_contentIDs))
        m_seenIDs.insert(id);
    emit contentChanged();
}

void EngagementStoreFake::setContentIDs(const QStringList &ids)
{
    m_contentIDs = ids;
    emit contentChanged();
}
