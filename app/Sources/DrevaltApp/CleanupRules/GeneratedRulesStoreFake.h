#pragma once

#include "CleanupRules/GeneratedRulesStore.h"

// Stands in until the subsystem is built: holds the proposed rules a test gives it.
class GeneratedRulesStoreFake final : public GeneratedRulesStore
{
public:
    QList<qint64> proposedRuleBytes() const override;
    void observeChanges(std::function<void()> changed) override;

    // Replaces the proposed rules and announces the change.
    void setProposedRuleBytes(QList<qint64> bytes);

private:
    QList<qint64> m_bytes;
    std::function<void()> m_changed;
};
