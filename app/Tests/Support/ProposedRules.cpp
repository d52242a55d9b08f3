/*
 * Fills a store with made-up proposed rules that differ in path and size, replacing whatever it
 * held.
 */
#include "Support/ProposedRules.h"

#include <QDateTime>

#include "CleanupRules/GeneratedRulesStore.h"

using namespace Qt::StringLiterals;

void setProposedRules(GeneratedRulesStore &store, const QList<qint64> &bytes)
{
    // Clears earlier rules first, since the merge below is handed only the new ones.
    store.reset();
    QList<GeneratedRule> rules;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The index keeps the paths distinct even when two sizes are equal.
        const QString path = u"/home/u/.cache/proposed-%1"_s.arg(i);
        rules << GeneratedRule { path,
            RuleSpec { u"delete_old"_s, path, u"_N/A"_s, 30, {} },
            CleanupTier::Two,
            u"Cache folder — apps rebuild it as needed. Safe to clear; surfaced for your review."_s,
            GeneratedRuleStatus::Proposed,
            bytes[i],
            QDateTime::currentDateTimeUtc(),
            std::nullopt,
            std::nullopt };
    }
    store.merge(rules);
}
