#include "SimpleHome/ActivitySummary.h"

#include <algorithm>

#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace ActivitySummary
{

const std::array<KindLine, 13> kKindLines { {
    { JobKind::AutoSync, u"Copying new files to your fast drive…", 8 },
    { JobKind::FileMoves, u"Moving files between your drives…", 3 },
    { JobKind::AppsRelocator, u"Relocating an app to your fast drive…", 4 },
    { JobKind::CloudTransfers, u"Syncing files with your cloud accounts…", 5 },
    { JobKind::FreeUpSpace, u"Freeing up space on your Mac…", 2 },
    { JobKind::OptimiseCloud, u"Making cloud files online-only to save space…", 6 },
    { JobKind::LocalSnapshots, u"Reclaiming space from old local backups…", 7 },
    { JobKind::UsageHistory, u"Updating your storage history…", 9 },
    { JobKind::StorageWatch, u"Checking your free space…", 10 },
    { JobKind::DriveTransfer, u"Copying everything to another drive…", 1 },
    { JobKind::TimeMachine, u"Recording a restore point…", std::nullopt },
    { JobKind::CleanupDiscovery, u"Reviewing cleanup suggestions…", std::nullopt },
    { JobKind::CollabSync, u"Syncing a shared folder with your other Mac…", std::nullopt },
} };

const KindLine &lineOf(JobKind kind)
{
    return kKindLines[static_cast<std::size_t>(kind)];
}

QList<BackgroundJob> attentionJobs(const QList<BackgroundJob> &allJobs)
{
    QList<BackgroundJob> attention;
    for (const BackgroundJob &job : allJobs) {
        if (!job.issues.isEmpty() || job.lastOutcome == JobOutcome::Failed)
            attention << job;
    }
    return attention;
}

bool isBusy(const Care &care)
{
    return care.phase != HomeScreen::CarePhase::Idle || care.runnerBusy;
}

namespace
{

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
        if (count >= 2)
            sentence += u" (plus %1 more task%2 running)"_s.arg(count - 1).arg(count == 2 ? u""_s : u"s"_s);
        return sentence;
    }
    if (!attention.isEmpty()) {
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

QString relativeRunText(const std::optional<QDateTime> &date, const QDateTime &now)
{
    if (!date)
        return u"not yet"_s;
    // A run is in the past, also one stamped a moment ahead of this clock.
    return Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Abbreviated).pastString(*date, now);
}

QStringList backgroundJobRows(const std::set<JobKind> &kinds)
{
    QStringList rows;
    for (JobKind kind : kinds)
        rows << title(kind);
    return rows;
}

void sortJobs(QList<BackgroundJob> &jobs)
{
    std::stable_sort(jobs.begin(), jobs.end(), [](const BackgroundJob &a, const BackgroundJob &b) {
        if (!b.lastRunAt)
            return a.lastRunAt.has_value();
        return a.lastRunAt && *a.lastRunAt > *b.lastRunAt;
    });
}

bool wantsRewording(const QString &sentence, bool busy, bool modelUsable, const QHash<QString, QString> &rewrites)
{
    return !busy && modelUsable && !rewrites.contains(sentence);
}

} // namespace ActivitySummary
