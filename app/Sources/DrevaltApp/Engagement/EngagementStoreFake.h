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
    QList<Nudge> activeNudges() const override;
    void dismissNudge(const QString &id) override;
    void observeChanges(std::function<void()> changed) override;
    bool hasUnseenContent() const override;
    void markAllContentSeen() override;

    // Replaces the active nudges and announces the change.
    void setActiveNudges(QList<Nudge> nudges);
    // The identifiers dismissed, in call order.
    const QStringList &dismissed() const;
    // Publishes new content (emits contentChanged).
    void setContentIDs(const QStringList &ids);

private:
    bool m_started = false;
    QList<Nudge> m_nudges;
    QStringList m_dismissed;
    std::function<void()> m_changed;
    QStringList m_contentIDs;
    QSet<QString> m_seenIDs;
};
