#pragma once

#include <optional>
#include <set>

#include <QList>
#include <QString>
#include <QStringView>

#include "Assistant/SimpleActionID.h"
#include "Foundation/BackgroundJob.h"

class AssistantSources;

// The live answers about the Mac's storage, the fast drive, the background work, the
// schedule, the rules, the cloud, the snapshots, the apps and the space freed so far, each
// from fixed sentences and the numbers of the moment. Every answer gives a text: a missing
// or still-loading source is told in a sentence of its own. Main thread; nothing is kept.
class BuiltInAnswers
{
public:
    explicit BuiltInAnswers(const AssistantSources &sources);

    QString diskSpaceAnswer() const;
    QString healthAnswer(const QList<BackgroundJob> &attention) const;
    QString problemAnswer(QStringView question, const QList<BackgroundJob> &attention) const;
    QString runningAnswer(const std::set<JobKind> &running) const;
    QString recentActivityAnswer() const;
    QString lastTidyUpAnswer() const;
    QString nextTidyUpAnswer() const;
    QString rulesAnswer() const;
    QString cloudAccountsAnswer() const;
    QString driveAnswer() const;
    QString snapshotsAnswer() const;
    QString appsAnswer() const;
    QString allTimeFreedAnswer() const;
    QString transfersAnswer() const;
    // Why an action chosen without a ready answer helps.
    QString actionExplanation(SimpleActionID action) const;

    // Whether `job` is the one a lowered question speaks of.
    static bool job(const BackgroundJob &job, QStringView question);
    // The first ran later than the second; never having run is the earliest.
    static bool ranMoreRecently(const BackgroundJob &first, const BackgroundJob &second);
    // "— <last summary>", else the phrase of its last outcome.
    static QString statusPart(const BackgroundJob &job);
    static QString outcomePhrase(const std::optional<JobOutcome> &outcome);

private:
    // The store's jobs that have run, latest first.
    QList<BackgroundJob> recentJobs() const;

    const AssistantSources &m_sources;
};
