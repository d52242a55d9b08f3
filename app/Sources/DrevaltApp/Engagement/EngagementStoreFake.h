#pragma once

#include <QSet>
#include <QStringList>

#include "Engagement/EngagementStore.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog. Its learning content is the ids a test sets (none otherwise).
class EngagementStoreFake final : public EngagementStore
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EngagementStoreFake)

public:
    using EngagementStore::EngagementStore;

    void start() override;
    void foregroundRefresh() override;
    bool hasUnseenContent() const override;
    void markAllContentSeen() override;

    // Publishes new content (emits contentChanged).
    void setContentIDs(const QStringList &ids);

private:
    bool m_started = false;
    QStringList m_contentIDs;
    QSet<QString> m_seenIDs;
};
