/*
 * Picks one sentence by strict precedence: a care phase other than idle, then running jobs, then
 * jobs that want attention, then the latest run among all records. Each stage returns as soon as
 * it has something to say, so a later input is read only when the earlier ones are silent.
 */
#include "SimpleHome/ActivitySummary.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ActivitySummary
{

bool isBusy(const Care &care)
{
    // Either sign is enough: a busy runner counts even while the phase still reads Idle.
    return care.phase != HomeScreen::CarePhase::Idle || care.runnerBusy;
}

namespace
{

// The lowest priority number wins, and on a tie the earlier table line stands. Kinds without a
// priority are passed over; if only such kinds run, the first in set order is taken, so `running`
// must not be empty.
JobKind primaryRunningKind(const std::set<JobKind> &running)
{
    const KindLine *best = nullptr;
    for (const KindLine &line : kKindLines) {
        if (line.priority && running.contains(line.kind) && (!best || *line.priority < *best->priority))
            best = &line;
    }
    return best ? best->kind : *running.begin();
}

} // namespace

QString activitySummary(const std::set<JobKind> &running, const QList<BackgroundJob> &attention, const Care &care,
    const QList<BackgroundJob> &allJobs, const QDateTime &now)
{
    switch (care.phase) {
    case HomeScreen::CarePhase::Reviewing:
        return u"Quillo is reviewing and optimising the plan…"_s;
    case HomeScreen::CarePhase::Running: {
        QString sentence = care.stepLabel.isEmpty() ? u"Tidying up your Mac…"_s : care.stepLabel;
        // The index counts from zero: index 1 of 4 reads "Step 2 of 4". An index past the end is
        // held at the count, and a single step gets no counter.
        if (care.stepCount >= 2)
            sentence += u" · Step %1 of %2"_s.arg(std::min(care.stepIndex + 1, care.stepCount)).arg(care.stepCount);
        return sentence;
    }
    case HomeScreen::CarePhase::Done:
        return u"Quillo is reviewing what was done…"_s;
    case HomeScreen::CarePhase::Idle:
        break;
    }
    if (!running.empty()) {
        QString sentence = QString::fromUtf16(lineOf(primaryRunningKind(running)).runningSentence);
        const std::size_t count = running.size();
        // Three running kinds give "(plus 2 more tasks running)", two give "(plus 1 more task
        // running)".
        if (count >= 2)
            sentence += u" (plus %1 more task%2 running)"_s.arg(count - 1).arg(count == 2 ? u""_s : u"s"_s);
        return sentence;
    }
    if (!attention.isEmpty()) {
        // Only the first job is named, so the caller's order decides which one; the others are
        // merely counted.
        QString sentence = title(attention.constFirst().kind) + u" needs a look"_s;
        const qsizetype count = attention.size();
        if (count == 1)
            return sentence + u'.';
        return sentence + u", and %1 other%2 too."_s.arg(count - 1).arg(count == 2 ? u""_s : u"s"_s);
    }
    std::optional<QDateTime> latest;
    for (const BackgroundJob &job : allJobs) {
        // Strictly later: on equal dates the kind earlier in the list stands.
        if (job.lastRunAt && (!latest || *job.lastRunAt > *latest))
            latest = job.lastRunAt;
    }
    if (!latest)
        return u"Your Mac is in good shape — nothing running right now."_s;
    const QString when = relativeRunText(latest, now);
    // An abbreviated unit brings its own full stop ("2 hr. ago"): the sentence ends on it.
    return u"Your Mac is in good shape — last activity "_s + when + (when.endsWith(u'.') ? u""_s : u"."_s);
}

bool wantsRewording(const QString &sentence, bool busy, bool modelUsable, const QHash<QString, QString> &rewrites)
{
    return !busy && modelUsable && !rewrites.contains(sentence);
}

} // namespace ActivitySummary
