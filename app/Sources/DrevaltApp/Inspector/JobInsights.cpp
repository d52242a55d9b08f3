/*
 * Turns one job record into a status, sentences and labels. The functions keep no state: the
 * running, expanded and collapsed kinds and the current time all come from the caller. status()
 * and needsAttention() apply separate rules, so the status word and the automatic opening can
 * differ for the same job. hasDetails() builds on narrativeSentences(), and isExpanded() on
 * needsAttention().
 */
#include "Inspector/JobInsights.h"

#include <algorithm>

#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace JobInsights
{

namespace
{

QString plural(qint64 count, const QString &noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : u"s"_s);
}

// Decimal units, bytes to GB, as the byte-count formatter writes them.
QString byteText(qint64 bytes)
{
    ByteCountFormatter formatter;
    formatter.countStyle = ByteCountFormatter::CountStyle::File;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    return formatter.string(bytes);
}

QString relativeText(const QDateTime &date, const QDateTime &now)
{
    return Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Abbreviated).localizedString(date, now);
}

} // namespace

Status status(const BackgroundJob &job, const std::set<JobKind> &runningKinds)
{
    // The order of the tests decides: a job that is running again after a failed run is Working,
    // and one with recorded issues is Attention even if its last run succeeded.
    if (runningKinds.count(job.kind))
        return Status::Working;
    if (job.lastOutcome == JobOutcome::Failed)
        return Status::NeedsAttention;
    if (job.lastOutcome == JobOutcome::Partial || !job.issues.isEmpty())
        return Status::Attention;
    if (job.totalRuns != 0)
        return Status::Healthy;
    return Status::Ready;
}

QString statusWord(Status status)
{
    switch (status) {
    case Status::Working:
        return u"Working…"_s;
    case Status::NeedsAttention:
        return u"Needs attention"_s;
    case Status::Attention:
        return u"Attention"_s;
    case Status::Healthy:
        return u"Healthy"_s;
    case Status::Ready:
        break;
    }
    return u"Ready"_s;
}

bool needsAttention(const BackgroundJob &job)
{
    return !job.issues.isEmpty() || job.lastOutcome == JobOutcome::Failed;
}

QStringList narrativeSentences(const BackgroundJob &job)
{
    QStringList sentences;
    const qint64 items = job.itemsHandled;
    // Bytes take precedence over the file count: 5 MB from 2 files reads "Freed about 5 MB by
    // moving 2 files so far.", while 0 bytes and 2 files reads "Handled 2 files so far."
    if (job.bytesHandled >= 1) {
        QString sentence = u"Freed about "_s + byteText(job.bytesHandled);
        if (items >= 1)
            sentence += u" by moving "_s + plural(items, u"file"_s);
        sentences << sentence + u" so far."_s;
    } else if (items >= 1) {
        sentences << u"Handled "_s + plural(items, u"file"_s) + u" so far."_s;
    }
    if (!job.issues.isEmpty()) {
        // The list is not empty here, so `worst` can be dereferenced. The threshold below applies
        // to a single issue's count: two issues seen twice each add no sentence, one seen three
        // times does.
        const auto worst = std::max_element(job.issues.begin(),
            job.issues.end(),
            [](const BackgroundIssue &a, const BackgroundIssue &b) { return a.count < b.count; });
        if (worst->count >= 3)
            sentences << u"Some files keep failing and are being skipped — your originals are safe."_s;
    }
    if (job.failed >= 1 && job.succeeded >= 1)
        sentences << u"Most runs succeed; "_s + QString::number(job.failed) + u" didn't finish."_s;
    // Said only when nothing else was and no issue is recorded, so a job with one issue of count 1
    // can end up with no sentence at all.
    if (sentences.isEmpty() && job.issues.isEmpty() && job.totalRuns >= 1)
        sentences << u"No problems so far."_s;
    return sentences;
}

bool hasDetails(const BackgroundJob &job)
{
    // Issues are tested on their own because narrativeSentences() can be empty for a job that has
    // some.
    return !job.issues.isEmpty() || !narrativeSentences(job).isEmpty();
}

bool isExpanded(
    const BackgroundJob &job, const std::set<JobKind> &expandedKinds, const std::set<JobKind> &collapsedKinds)
{
    // A kind present in both sets counts as expanded, since this test comes first.
    if (expandedKinds.count(job.kind))
        return true;
    return needsAttention(job) && !collapsedKinds.count(job.kind);
}

QList<BackgroundIssue> orderedIssues(const BackgroundJob &job)
{
    QList<BackgroundIssue> issues = job.issues;
    std::stable_sort(issues.begin(), issues.end(), [](const BackgroundIssue &a, const BackgroundIssue &b) {
        return a.lastSeen > b.lastSeen;
    });
    return issues;
}

QString attentionSubtitle(qsizetype attentionCount)
{
    if (attentionCount <= 0)
        return u"Everything's running smoothly."_s;
    return plural(attentionCount, u"job"_s) + u" need a look."_s;
}

QString lastRunText(const BackgroundJob &job, const QDateTime &now)
{
    if (!job.lastRunAt)
        return u"Hasn't run yet"_s;
    return u"ran "_s + relativeText(*job.lastRunAt, now);
}

QString countsText(const BackgroundJob &job)
{
    if (job.totalRuns < 1)
        return {};
    return QString::number(job.succeeded) + u" successful · "_s + QString::number(job.failed) + u" didn't finish"_s;
}

QString detailsLabel(const BackgroundJob &job)
{
    if (job.issues.isEmpty())
        return u"Details"_s;
    return plural(job.issues.size(), u"issue"_s) + u" · details"_s;
}

QString lastSeenText(const BackgroundIssue &issue, const QDateTime &now)
{
    return relativeText(issue.lastSeen, now);
}

} // namespace JobInsights
