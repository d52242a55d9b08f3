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

QList<Nudge> EngagementStoreFake::activeNudges() const
{
    return m_nudges;
}

void EngagementStoreFake::dismissNudge(const QString &id)
{
    m_dismissed << id;
    NeighbourCallLog::record(u"EngagementStore.dismiss(%1)"_s.arg(id));
    const auto before = m_nudges.size();
    m_nudges.removeIf([&](const Nudge &n) { return n.id == id; });
    if (m_nudges.size() != before && m_changed)
        m_changed();
}

void EngagementStoreFake::observeChanges(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

void EngagementStoreFake::setActiveNudges(QList<Nudge> nudges)
{
    m_nudges = std::move(nudges);
    if (m_changed)
        m_changed();
}

const QStringList &EngagementStoreFake::dismissed() const
{
    return m_dismissed;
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
