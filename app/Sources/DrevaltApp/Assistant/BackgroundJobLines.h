#pragma once

#include <array>
#include <optional>
#include <set>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "Foundation/BackgroundJob.h"

// What the care card's activity line and the assistant's answers both say of the job records.
// Pure: every input comes in as an argument.
namespace ActivitySummary
{

// One background feature as the line names it: what it says while it runs and its rank when
// several run (1 first; none for the kinds named only when nothing ranked runs).
struct KindLine {
    JobKind kind;
    const char16_t *runningSentence;
    std::optional<int> priority;
};

// Every kind, in JobKind order.
extern const std::array<KindLine, 13> kKindLines;

const KindLine &lineOf(JobKind kind);

// The records that need a look: an issue recorded, or a failed last run; in the given order.
QList<BackgroundJob> attentionJobs(const QList<BackgroundJob> &allJobs);

// "not yet" without a date, else the date relative to `now` in abbreviated units.
QString relativeRunText(const std::optional<QDateTime> &date, const QDateTime &now);

// The titles of these kinds, in the set's own order; callers sort them.
QStringList backgroundJobRows(const std::set<JobKind> &kinds);
// Latest last run first; a record that never ran counts as the earliest, and equal dates keep
// their order.
void sortJobs(QList<BackgroundJob> &jobs);

} // namespace ActivitySummary
