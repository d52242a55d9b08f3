#pragma once

#include <set>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "Foundation/BackgroundJob.h"

// What the Job Insights window says about one background job, derived afresh at each render
// from the store's record. Colours belong to the view; everything here is text and rules.
namespace JobInsights
{

enum class Status { Working, NeedsAttention, Attention, Healthy, Ready };

// First rule that applies: running, failed last run, partial or with issues, has run, else ready.
Status status(const BackgroundJob &job, const std::set<JobKind> &runningKinds);
QString statusWord(Status status);

// Issues recorded, or the last run failed. A partial run alone does not count.
bool needsAttention(const BackgroundJob &job);
QStringList narrativeSentences(const BackgroundJob &job);
bool hasDetails(const BackgroundJob &job);
// Opened by the user, else open by itself while it needs attention, until the user closes it.
bool isExpanded(
    const BackgroundJob &job, const std::set<JobKind> &expandedKinds, const std::set<JobKind> &collapsedKinds);
// Newest first; issues seen at the same moment keep the store's order.
QList<BackgroundIssue> orderedIssues(const BackgroundJob &job);

// "3 jobs need a look." or "Everything's running smoothly."
QString attentionSubtitle(qsizetype attentionCount);
// "Hasn't run yet" or "ran 5 min. ago".
QString lastRunText(const BackgroundJob &job, const QDateTime &now);
// "12 successful · 1 didn't finish"; empty before the first run.
QString countsText(const BackgroundJob &job);
// "Details", "1 issue · details", "4 issues · details".
QString detailsLabel(const BackgroundJob &job);
// The time since an issue was last seen, abbreviated.
QString lastSeenText(const BackgroundIssue &issue, const QDateTime &now);

} // namespace JobInsights
