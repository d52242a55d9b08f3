#pragma once

#include <set>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include "Assistant/BackgroundJobLines.h"
#include "Foundation/BackgroundJob.h"
#include "SimpleHome/HomeScreen.h"

// The care card's one line on what runs in the background, composed from the job records, the
// care routine and the care phase. Pure: every input comes in as an argument.
namespace ActivitySummary
{

// What the line reads of the care routine.
struct Care {
    HomeScreen::CarePhase phase = HomeScreen::CarePhase::Idle;
    QString stepLabel;
    int stepCount = 0;
    int stepIndex = 0;
    bool runnerBusy = false;
};

// A care run is under way or settling.
bool isBusy(const Care &care);

// The sentence. `allJobs` are the store's thirteen records in JobKind order (for the last
// activity); `now` is the moment relative times are written against.
QString activitySummary(const std::set<JobKind> &running, const QList<BackgroundJob> &attention, const Care &care,
    const QList<BackgroundJob> &allJobs, const QDateTime &now);

// Whether the on-device model is to be asked to reword `sentence`: once per sentence, never
// while busy, only while the model is usable.
bool wantsRewording(const QString &sentence, bool busy, bool modelUsable, const QHash<QString, QString> &rewrites);

} // namespace ActivitySummary
