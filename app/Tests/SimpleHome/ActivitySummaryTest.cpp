// The care card's activity sentence over real job records (a jobs store in a temporary home):
// the care phases, the running kinds by rank, the records that need a look, the last activity.
#include <gtest/gtest.h>

#include <functional>

#include <QTimeZone>

#include "Foundation/BackgroundJobsStore.h"
#include "Platform/Formatters.h"
#include "SimpleHome/ActivitySummary.h"
#include "Support/HomeJobsOptions.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using Phase = HomeScreen::CarePhase;

namespace
{

// A fixed moment in UTC, passed in as now, so that no expected sentence depends on the wall clock
// or the local time zone.
const QDateTime kActivityNow(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

// The sentence over the records a fresh store holds after `record`.
QString activitySentence(const std::function<void(BackgroundJobsStore &)> &record, const std::set<JobKind> &running,
    const ActivitySummary::Care &care = {}, QDateTime storeNow = kActivityNow.addSecs(-7200))
{
    // A new home for each call, so the records of one case never reach the next.
    TempHome home;
    // The store reads its time from this lambda, so records are stamped with storeNow, by default
    // two hours before kActivityNow. The capture by reference holds because the store is gone
    // before the parameter is.
    BackgroundJobsStore store(homeJobsOptions(home, [&storeNow] { return storeNow; }));
    if (record)
        record(store);
    const QList<BackgroundJob> all = store.allJobs();
    // The records go in twice: filtered, to name what needs a look, and whole, to find the last
    // activity.
    return ActivitySummary::activitySummary(running, ActivitySummary::attentionJobs(all), care, all, kActivityNow);
}

} // namespace

// Cases that fill two levels at once show which one wins. "reviewing" has a failed record and a
// running kind, yet the phase speaks; "running hides what needs a look" has a failed record, yet
// the running kind speaks.
TEST(ActivitySummaryTest, TheSentenceFollowsThePhaseThenTheRunningKindsThenWhatNeedsALook)
{
    struct Case {
        const char *name;
        std::function<void(BackgroundJobsStore &)> record;
        std::set<JobKind> running;
        ActivitySummary::Care care;
        QString expected;
    };
    const auto fileMovesFailed = [](BackgroundJobsStore &s) { s.recordRun(JobKind::FileMoves, JobOutcome::Failed, u"no drive"_s, 0, 0); };
    // Recorded in another order than the kinds have: FileMoves comes last and is still the one
    // named, with 3 - 1 = 2 others. AppsRelocator counts although it had a successful run, because
    // the issue was recorded after it.
    const auto threeNeedALook = [](BackgroundJobsStore &s) {
        s.recordIssue(JobKind::CollabSync, u"peer gone"_s);
        s.recordRun(JobKind::AppsRelocator, JobOutcome::Ok, u"moved"_s, 1, 1);
        s.recordIssue(JobKind::AppsRelocator, u"app open"_s);
        s.recordRun(JobKind::FileMoves, JobOutcome::Failed, u"no drive"_s, 0, 0);
    };
    // The named task is left out of the count: two running give "1 more task", three give "2 more
    // tasks". In a run, the step shown is the number finished plus one, held at the total: 0 of 3
    // reads Step 1, 1 of 2 reads Step 2, and 3 of 3 stays Step 3 instead of becoming 4. A run of
    // one step shows its label without a step, and an empty label falls back to "Tidying up your
    // Mac…".
    const std::vector<Case> cases = {
        { "two running: the higher rank is named", {}, { JobKind::FreeUpSpace, JobKind::DriveTransfer }, {},
            u"Copying everything to another drive… (plus 1 more task running)"_s },
        { "an unranked kind alone", {}, { JobKind::CollabSync }, {}, u"Syncing a shared folder with your other Mac…"_s },
        { "three running", {}, { JobKind::AutoSync, JobKind::UsageHistory, JobKind::FileMoves }, {},
            u"Moving files between your drives… (plus 2 more tasks running)"_s },
        { "ranked before unranked", {}, { JobKind::TimeMachine, JobKind::StorageWatch }, {},
            u"Checking your free space… (plus 1 more task running)"_s },
        { "running hides what needs a look", fileMovesFailed, { JobKind::LocalSnapshots }, {},
            u"Reclaiming space from old local backups…"_s },
        { "one needs a look", fileMovesFailed, {}, {}, u"File moves needs a look."_s },
        { "three need a look, named in kind order", threeNeedALook, {}, {}, u"File moves needs a look, and 2 others too."_s },
        { "two need a look",
            [](BackgroundJobsStore &s) {
                // An issue without any run and a failed run both need a look. Two records leave
                // one other, so the singular "1 other" is used.
                s.recordIssue(JobKind::OptimiseCloud, u"quota"_s);
                s.recordRun(JobKind::TimeMachine, JobOutcome::Failed, u"full"_s, 0, 0);
            },
            {}, {}, u"Optimise Cloud Storage needs a look, and 1 other too."_s },
        { "never run", {}, {}, {}, u"Your Mac is in good shape — nothing running right now."_s },
        { "reviewing", fileMovesFailed, { JobKind::AutoSync }, { Phase::Reviewing, u"Clearing caches…"_s, 3, 1, true },
            u"Quillo is reviewing and optimising the plan…"_s },
        { "running, no label, first of three", {}, {}, { Phase::Running, {}, 3, 0, true }, u"Tidying up your Mac… · Step 1 of 3"_s },
        { "running, finished", {}, {}, { Phase::Running, {}, 3, 3, true }, u"Tidying up your Mac… · Step 3 of 3"_s },
        { "running, the runner's label", {}, { JobKind::AutoSync }, { Phase::Running, u"Emptying old Trash…"_s, 2, 1, true },
            u"Emptying old Trash… · Step 2 of 2"_s },
        { "running one step: the label alone", {}, {}, { Phase::Running, u"Emptying old Trash…"_s, 1, 0, true },
            u"Emptying old Trash…"_s },
        { "done", {}, {}, { Phase::Done, {}, 3, 3, false }, u"Quillo is reviewing what was done…"_s },
        // A home created in the middle of a run: the phase is still idle, the jobs speak.
        { "runner busy, phase idle", {}, { JobKind::CollabSync }, { Phase::Idle, u"Clearing caches…"_s, 3, 1, true },
            u"Syncing a shared folder with your other Mac…"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(activitySentence(c.record, c.running, c.care), c.expected);
    }
}

TEST(ActivitySummaryTest, SkippedAndPartialRunsNeedNoLookAndTheLatestRunIsTheLastActivity)
{
    const QDateTime twoHoursAgo = kActivityNow.addSecs(-7200);
    const QString sentence = activitySentence(
        [](BackgroundJobsStore &s) {
            // Neither outcome puts its kind on the attention list, so the sentence falls through
            // to the last activity, which counts a skipped or partial run as well.
            s.recordRun(JobKind::UsageHistory, JobOutcome::Skipped, u"nothing new"_s, 0, 0);
            s.recordRun(JobKind::FreeUpSpace, JobOutcome::Partial, u"some left"_s, 3, 10);
        },
        {}, {}, twoHoursAgo);
    // The expected sentence is built with this text, so the checks around it pin the text itself:
    // not empty, not the placeholder for a missing date, and equal to what the abbreviated
    // formatter gives.
    const QString relative = ActivitySummary::relativeRunText(twoHoursAgo, kActivityNow);
    EXPECT_FALSE(relative.isEmpty());
    EXPECT_NE(relative, u"not yet"_s);
    EXPECT_EQ(sentence, u"Your Mac is in good shape — last activity "_s + relative + u'.');
    EXPECT_EQ(relative,
        Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Abbreviated).localizedString(twoHoursAgo, kActivityNow));
    EXPECT_EQ(ActivitySummary::relativeRunText(std::nullopt, kActivityNow), u"not yet"_s);
}

TEST(ActivitySummaryTest, ARunStampedNowOrAMomentAheadReadsAsPastWithOneFullStop)
{
    const auto run = [](BackgroundJobsStore &s) { s.recordRun(JobKind::FreeUpSpace, JobOutcome::Ok, u"done"_s, 1, 1); };
    // The store's clock stands at now, 400 ms ahead and 3 s ahead. Formatted as a future time,
    // such a stamp could read "in 0 sec.", and its own full stop would then meet the one that ends
    // the sentence; the last two checks look for both signs.
    for (const QDateTime &at : { kActivityNow, kActivityNow.addMSecs(400), kActivityNow.addSecs(3) }) {
        SCOPED_TRACE(at.toString(Qt::ISODateWithMs).toStdString());
        const QString sentence = activitySentence(run, {}, {}, at);
        EXPECT_EQ(sentence, u"Your Mac is in good shape \u2014 last activity just now."_s);
        EXPECT_FALSE(sentence.contains(u"in 0"_s));
        EXPECT_FALSE(sentence.contains(u".."_s));
    }
}

TEST(ActivitySummaryTest, TwoUnrankedKindsNameOneOfThem)
{
    const QString sentence = activitySentence({}, { JobKind::TimeMachine, JobKind::CleanupDiscovery });
    // Without a rank neither kind has precedence, so either name is accepted, but the other one
    // must still be counted.
    EXPECT_TRUE(sentence == u"Recording a restore point… (plus 1 more task running)"_s
        || sentence == u"Reviewing cleanup suggestions… (plus 1 more task running)"_s)
        << sentence.toStdString();
}

TEST(ActivitySummaryTest, TheKindTableHoldsEveryKindInOrderWithTheTenRanksOnce)
{
    std::set<int> ranks;
    for (std::size_t i = 0; i < ActivitySummary::kKindLines.size(); ++i) {
        const ActivitySummary::KindLine &line = ActivitySummary::kKindLines[i];
        // Position i in the table must describe the kind at position i of kAllJobKinds, so a new
        // kind has to go into the same place in both.
        EXPECT_EQ(line.kind, kAllJobKinds[i]);
        EXPECT_TRUE(QString::fromUtf16(line.runningSentence).endsWith(u'…')) << rawValue(line.kind).toStdString();
        EXPECT_FALSE(QString::fromUtf16(line.runningSentence).endsWith(u"..."_s));
        // Unranked kinds are passed over. insert().second is false for a rank already seen, so a
        // duplicate fails here, while the comparison after the loop finds a gap or a rank outside
        // 1 to 10.
        if (line.priority)
            EXPECT_TRUE(ranks.insert(*line.priority).second);
    }
    EXPECT_EQ(ranks, (std::set<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
}

TEST(ActivitySummaryTest, RewordingIsAskedOncePerSentenceNeverWhileBusyAndOnlyWithAUsableModel)
{
    const QString sentence = u"Checking your free space…"_s;
    const QHash<QString, QString> none;
    const QHash<QString, QString> stored { { sentence, u"Looking at your free space."_s } };
    struct Case {
        bool busy;
        bool usable;
        // A reference, so the hashes have to be declared before the table and outlive it.
        const QHash<QString, QString> &rewrites;
        bool asked;
    };
    // The first row is the one that asks. Each of the others changes a single input from it: busy,
    // no usable model, or a rewrite already stored under this very sentence.
    const std::vector<Case> cases = {
        { false, true, none, true },
        { true, true, none, false },
        { false, false, none, false },
        { false, true, stored, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActivitySummary::wantsRewording(sentence, c.busy, c.usable, c.rewrites), c.asked)
            << c.busy << c.usable << c.rewrites.size();
}

TEST(ActivitySummaryTest, JobsSortLatestFirstWithUndatedRecordsLastInTheirOrder)
{
    const auto job = [](JobKind kind, std::optional<int> hoursAgo) {
        BackgroundJob record = BackgroundJob::fresh(kind);
        // Without a number the record keeps no date, like a job that has never run.
        if (hoursAgo)
            record.lastRunAt = kActivityNow.addSecs(-3600 * *hoursAgo);
        return record;
    };
    // The dated records are 5, 1, 5 and 3 hours old, so they come out as 1, 3, 5, 5. The two at 5
    // hours are there for the tie: a sort that isn't stable could swap FileMoves and FreeUpSpace.
    QList<BackgroundJob> jobs { job(JobKind::AutoSync, std::nullopt), job(JobKind::FileMoves, 5),
        job(JobKind::AppsRelocator, std::nullopt), job(JobKind::CloudTransfers, 1), job(JobKind::FreeUpSpace, 5),
        job(JobKind::OptimiseCloud, std::nullopt), job(JobKind::LocalSnapshots, 3) };
    ActivitySummary::sortJobs(jobs);
    QList<JobKind> order;
    for (const BackgroundJob &record : jobs)
        order << record.kind;
    // Equal dates and the undated keep the order they had.
    EXPECT_EQ(order,
        (QList<JobKind> { JobKind::CloudTransfers, JobKind::LocalSnapshots, JobKind::FileMoves, JobKind::FreeUpSpace,
            JobKind::AutoSync, JobKind::AppsRelocator, JobKind::OptimiseCloud }));

    QList<BackgroundJob> none;
    ActivitySummary::sortJobs(none);
    EXPECT_TRUE(none.isEmpty());

    // The rows don't follow the order in which the kinds are written here, nor the rank used by
    // the sentence, where DriveTransfer goes before FreeUpSpace.
    EXPECT_EQ(ActivitySummary::backgroundJobRows({ JobKind::DriveTransfer, JobKind::FreeUpSpace }),
        (QStringList { title(JobKind::FreeUpSpace), title(JobKind::DriveTransfer) }));
    EXPECT_TRUE(ActivitySummary::backgroundJobRows({}).isEmpty());
}
