#pragma once

#include <functional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "CleanupRules/GeneratedRule.h"

// Every generated cleanup rule with the user's decision about it, kept in
// ~/.velmora/state/generated-rules.json (a pretty-printed JSON array, keys sorted, 0600 in a
// 0700 folder, rewritten whole at every change). The file is read once, at creation; from
// then on the list in memory is authoritative. Lives on the main thread. No operation reports
// failure: a rule that cannot be decoded is skipped, a save that fails leaves the list and the
// previous file as they were.
class GeneratedRulesStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeneratedRulesStore)

public:
    using Clock = std::function<QDateTime()>;

    // A dismissed rule comes back once its dismissal is older than this (182 days).
    static constexpr qint64 kDismissalLifetimeSeconds = 15724800;

    // Created on first use for the home of that moment, kept for the life of the process.
    static GeneratedRulesStore &shared();
    // <home>/.velmora/state/generated-rules.json for the current home.
    static QString standardUrl();

    // Loads `url` at once; `clock` gives "now" (the system clock when empty).
    explicit GeneratedRulesStore(QString url, Clock clock = {}, QObject *parent = nullptr);

    QString url() const;
    const QList<GeneratedRule> &rules() const;
    QList<GeneratedRule> proposedRules() const;
    QList<GeneratedRule> dismissedRules() const;
    QList<GeneratedRule> activeRules() const;
    QList<RuleSpec> activeSpecs() const;

    // Merges a batch from synthesis: waiting suggestions follow the newest proposal, active
    // rules keep their decision and take the new spec, reason and size, dismissed ones stay
    // dismissed until their dismissal is old or their folder has tripled. Never removes a
    // rule; then orders by size, largest first, and saves.
    void merge(const QList<GeneratedRule> &generated);
    // Each acts on the first rule with this id, in place, and saves; no rule, no change.
    void dismiss(const QString &id);
    void restore(const QString &id);
    void setStatus(GeneratedRuleStatus status, const QString &id);
    // At least 1 day.
    void setAgeDays(qint64 days, const QString &id);
    // Empties the list and deletes the file; nothing is saved until the next change.
    void reset();
    void save();

    // For the notification centre: the bytes of each proposed rule, in list order, and one
    // observer told after every change (an empty function ends it).
    QList<qint64> proposedRuleBytes() const;
    void observeChanges(std::function<void()> changed);

signals:
    // Before every change of rules().
    void rulesWillChange();
    // After it.
    void rulesChanged();

private:
    void load();
    void replaceRules(QList<GeneratedRule> rules);
    // The position of the first rule with this id; -1 when none.
    qsizetype find(const QString &id) const;
    void changeOne(const QString &id, const std::function<void(GeneratedRule &)> &change);
    QList<GeneratedRule> withStatus(const std::function<bool(const GeneratedRule &)> &keep) const;
    QDateTime now() const;

    QString m_url;
    Clock m_clock;
    QList<GeneratedRule> m_rules;
    // The file held something that could not be decoded: it is kept aside before the first
    // save replaces it.
    bool m_keepUndecodable = false;
    std::function<void()> m_observer;
};
