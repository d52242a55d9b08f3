/*
 * Builds the facts text by passing one growing list of lines through four helpers and joining it
 * with line breaks at the end. The service status and the clock are read once and handed on, so
 * the disk, clean-up and machine lines describe the same moment. The helpers only append, so the
 * order of the calls is the order of the text, and the background lines refer back to the clean-up
 * lines that come before them.
 */
#include "Assistant/AssistantContext.h"

#include <algorithm>

#include <QStringList>
#include <QTimeZone>

#include "Assistant/AssistantServices.h"
#include "Assistant/BackgroundJobLines.h"
#include "Assistant/HomeTexts.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PlainLanguage.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kMaxBullets = 4;
constexpr int kMaxRecentEntries = 5;

// Without a status no disk figure, rule count or schedule can be given, so one line says so and
// the rest is skipped.
void addStatusLines(QStringList &lines, const std::optional<ServiceStatus> &status, const QDateTime &now)
{
    if (!status) {
        lines << u"Storage status is still loading."_s;
        return;
    }
    const std::int64_t free = status->internalFreeGb;
    const std::int64_t total = status->internalTotalGb;
    // A free figure larger than the total would give a negative use, so it is held at zero.
    const std::int64_t used = total - free < 1 ? 0 : total - free;
    // Multiplying before dividing keeps the whole-number percentage from collapsing to zero: 120
    // free of 500 gives 12000 / 500 = 24. A total below one gives 0 instead of a division by zero.
    const std::int64_t percent = total < 1 ? 0 : free * 100 / total;
    // Each arg() fills the lowest marker still open, so the calls must stay in the order of %1 to
    // %4; the sign after %4 is plain text.
    lines << u"Mac internal disk: about %1 GB free of %2 GB total (about %3 GB used, %4% free)."_s.arg(free)
                 .arg(total)
                 .arg(used)
                 .arg(percent);
    // The critical limit is tested first, and both limits belong to their own level. With limits
    // of 10 and 25, 10 GB free is critically low, 25 is getting tight and 26 is plenty.
    const QString headroom = free <= status->lowSpaceCriticalGb ? u"critically low"_s
        : free <= status->lowSpaceWarnGb                        ? u"getting tight"_s
                                                                : u"plenty of headroom"_s;
    lines << u"Disk headroom: "_s + headroom + u'.';
    // Both sizes must be present before they are dereferenced below, and the total must be above
    // zero; otherwise the drive is described as not connected.
    if (status->mounted && status->nvmeFreeGb && status->nvmeTotalGb && *status->nvmeTotalGb > 0) {
        const std::int64_t driveFree = *status->nvmeFreeGb;
        const std::int64_t driveTotal = *status->nvmeTotalGb;
        const std::int64_t driveUsed = driveTotal - driveFree < 1 ? 0 : driveTotal - driveFree;
        lines << u"External fast drive: connected, about %1 GB free of %2 GB total (about %3 GB used)."_s.arg(driveFree)
                     .arg(driveTotal)
                     .arg(driveUsed);
    } else {
        lines << u"External fast drive: not connected right now."_s;
    }
    lines << u"Automatic actions: "_s + (status->paused ? u"paused"_s : u"on"_s) + u'.';
    lines << u"Automatic-move rules configured: %1."_s.arg(status->ruleCount);
    // Paused is tested before the schedule, so an enabled schedule is not announced while it is
    // held back.
    if (status->paused)
        lines << u"Automatic scheduled clean-ups: paused right now."_s;
    else if (status->autoEnabled)
        lines << u"Automatic scheduled clean-ups: run on their own at around "_s + HomeTexts::calendarText(status, now)
                + u'.';
    else
        lines << u"Automatic scheduled clean-ups: off — clean-ups run only when the user taps Run Quillo."_s;
}

void addCleanupLines(QStringList &lines, const AssistantSources &sources, const std::optional<ServiceStatus> &status,
    const QDateTime &now)
{
    const HomeTexts::CareRunRecord record = HomeTexts::CareRunRecord::read(sources.defaults());
    const qint64 runnerFreed = sources.careRunFreedBytes();
    // The runner's own figure wins when it is above zero; otherwise the figure stored with the
    // last run is used.
    const qint64 freed = runnerFreed > 0 ? runnerFreed : record.freedBytes;
    // This choice decides the whole wording: a freed figure is given only for a run the user
    // started, while a scheduled run gets an explicit warning against quoting one.
    const bool manual = HomeTexts::lastCleanupWasCareRun(status, record.at, now);
    const QString when = HomeTexts::relativeTimeText(status, now);
    if (manual) {
        lines << u"Most recent clean-up: a MANUAL Quillo run the user started themselves "_s + when
                + u" (they tapped Run Quillo) — NOT an automatic or scheduled run."_s;
        if (freed > 0)
            lines << u"That manual run freed about "_s + ByteCountFormatter().string(freed)
                    + u" on this single run (caches, developer caches, old local snapshots, and cloud files together)."_s;
        if (!record.coverage.isEmpty())
            lines << u"What that run did: "_s + record.coverage;
    } else {
        lines << u"Most recent clean-up: about "_s + when
                + u", an automatic scheduled run. A per-run freed figure is NOT recorded for scheduled runs — cite the "
                  u"all-time total, never a single-run number, for this clean-up."_s;
    }
    const qint64 lifetime = sources.lifetimeSavedBytes();
    // A total of zero or less is shown as a dash, so the model has no number to quote.
    const QString total = lifetime > 0 ? Formatters::sharedByteCountFormatter().string(lifetime) : u"—"_s;
    lines << u"Total space freed all-time: "_s + total
            + u" — this is the running TOTAL across every clean-up ever, NOT a single run; never describe it as the "
              u"last run."_s;
}

void addBackgroundLines(QStringList &lines, const BackgroundJobsStore &store)
{
    QStringList running;
    for (JobKind kind : store.runningKinds())
        running << title(kind);
    lines << (running.isEmpty() ? u"Nothing is running right now."_s : u"Running now: "_s + running.join(u", "_s) + u'.');

    const QList<BackgroundJob> all = store.allJobs();
    const QList<BackgroundJob> attention = ActivitySummary::attentionJobs(all);
    // Every job needing attention is named in this one line, even those beyond the limit on the
    // detailed bullets below.
    if (!attention.isEmpty()) {
        QStringList titles;
        for (const BackgroundJob &job : attention)
            titles << title(job.kind);
        lines << u"Needs attention: "_s + titles.join(u", "_s) + u'.';
    }
    // The limit counts jobs looked at, not bullets written: with six jobs of which the second has
    // no message, three bullets appear.
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxBullets, attention.size()); ++i) {
        const BackgroundJob &job = attention.at(i);
        // The last issue in the list is preferred to the job's summary; with neither, the text is
        // empty and the bullet is dropped.
        const QString message = !job.issues.isEmpty() ? job.issues.last().message : job.lastSummary.value_or(QString());
        if (!message.isEmpty())
            lines << u"• "_s + title(job.kind) + u": "_s + plainLanguage(message);
    }

    QStringList entries;
    for (const BackgroundJob &job : all) {
        // Freeing space has its own lines above, so repeating it here would make one clean-up look
        // like two events.
        if (job.kind == JobKind::FreeUpSpace || !job.lastSummary || job.lastSummary->isEmpty())
            continue;
        entries << title(job.kind) + u" — "_s + plainLanguage(*job.lastSummary);
        // Checked after each addition, so the list stops at exactly five and later jobs are not
        // looked at.
        if (entries.size() == kMaxRecentEntries)
            break;
    }
    lines << (entries.isEmpty()
            ? u"Other background activity: nothing else of note recently — just the clean-up above."_s
            : u"Other recent background activity: "_s + entries.join(u"; "_s) + u'.');
}

void addMachineLines(QStringList &lines, const AssistantSources &sources, const QDateTime &now)
{
    const QString resources = sources.resourcesSummary();
    if (!resources.isEmpty())
        lines << u"System resources right now: "_s + resources;
    const MachineAnswers::Facts facts = sources.machine();
    // Name, model and chip are each optional and drop out singly; the system version and the time
    // are written in every case.
    if (facts.computerName)
        lines << u"This Mac's name: "_s + *facts.computerName + u'.';
    if (facts.model)
        lines << u"This Mac's hardware model identifier: "_s + *facts.model + u'.';
    if (facts.chip)
        lines << u"This Mac's chip / processor: "_s + *facts.chip + u'.';
    lines << u"macOS version on this Mac: "_s + facts.systemVersion + u'.';
    const QString when =
        Formatters::dateTimeFormatter(DateTimeFormatter::Style::Full, DateTimeFormatter::Style::Short).string(now);
    lines << u"Current date and time on this Mac: "_s + when + u" (time zone "_s
            + QString::fromUtf8(QTimeZone::systemTimeZoneId()) + u")."_s;
}

} // namespace

QString assistantContext(const AssistantSources &sources)
{
    const std::optional<ServiceStatus> status = sources.status();
    const QDateTime now = sources.now();
    QStringList lines;
    addStatusLines(lines, status, now);
    lines << u"Connected cloud accounts: %1."_s.arg(sources.cloudRoots().size());
    const AssistantServices::BigApps bigApps = sources.bigApps();
    lines << u"Large apps that could be moved to the fast drive: %1 (about %2 GB)."_s.arg(bigApps.count)
                 .arg(bigApps.gigabytes);
    // An absent list means the snapshots are not known, and the line is left out; a known but
    // empty list still reports 0.
    if (const std::optional<std::vector<LocalSnapshot>> snapshots = sources.snapshots())
        lines << u"Local APFS snapshots on this Mac: %1."_s.arg(snapshots->size());
    addCleanupLines(lines, sources, status, now);
    addBackgroundLines(lines, sources.jobs());
    addMachineLines(lines, sources, now);
    return lines.join(u'\n');
}
