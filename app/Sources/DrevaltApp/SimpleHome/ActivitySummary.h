#pragma once

#include <array>
#include <optional>
#include <set>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "Foundation/BackgroundJob.h"
#include "SimpleHome/HomeScreen.h"

// The care card's one line on what runs in the background, composed from the job records, the
// care routine and the care phase. Pure: every input comes in as an argument.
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

// What the line reads of the care routine.
struct Care {
    HomeScreen::CarePhase phase = HomeScreen::CarePhase::Idle;
    QString stepLabel;
    int stepCount = 0;
    int stepIndex = 0;
    bool runnerBusy = false;
};

// The records that need a look: an issue recorded, or a failed last run; in the given order.
QList<BackgroundJob> attentionJobs(const QList<BackgroundJob> &allJobs);

// A care run is under way or settling.
bool isBusy(const Care &care);

// The sentence. `allJobs` are the store's thirteen records in JobKind order (for the last
// activity); `now` is the moment relative times are written against.
QString activitySummary(const std::set<JobKind> &running, const QList<BackgroundJob> &attention, const Care &care,
    const QList<BackgroundJob> &allJobs, const QDateTime &now);

// "not yet" without a date, else the date relative to `now` in abbreviated units.
QString relativeRunText(const std::optional<QDateTime> &date, const QDateTime &now);

// The titles of these kinds, in the set's own order; callers sort them.
QStringList backgroundJobRows(const std::set<JobKind> &kinds);
// Latest last run first; a record that never ran counts as the earliest, and equal dates keep
// their order.
void sortJobs(QList<BackgroundJob> &jobs);

// Whether the on-device model is to be asked to reword `sentence`: once per sentence, never
// while busy, only while the model is usable.
bool wantsRewording(const QString &sentence, bool busy, bool modelUsable, const QHash<QString, QString> &rewrites);

} // namespace ActivitySummary
