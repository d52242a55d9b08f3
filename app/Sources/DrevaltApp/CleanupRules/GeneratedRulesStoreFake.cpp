/*
 * Answers with a byte list set by hand and calls the registered function, if any, after each
 * replacement.
 */
#include "CleanupRules/GeneratedRulesStoreFake.h"

QList<qint64> GeneratedRulesStoreFake::proposedRuleBytes() const
{
    return m_bytes;
}

void GeneratedRulesStoreFake::observeChanges(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

void GeneratedRulesStoreFake::setProposedRuleBytes(QList<qint64> bytes)
{
    m_bytes = std::move(bytes);
    if (m_changed)
        m_changed();
}
