#pragma once

#include <QStringList>

#include "Engagement/EngagementStore.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class EngagementStoreFake final : public EngagementStore
{
public:
    void start() override;
    void foregroundRefresh() override;
    QList<Nudge> activeNudges() const override;
    void dismissNudge(const QString &id) override;
    void observeChanges(std::function<void()> changed) override;

    // Replaces the active nudges and announces the change.
    void setActiveNudges(QList<Nudge> nudges);
    // The identifiers dismissed, in call order.
    const QStringList &dismissed() const;

private:
    bool m_started = false;
    QList<Nudge> m_nudges;
    QStringList m_dismissed;
    std::function<void()> m_changed;
};
