// The Job Insights texts and rules for one job record.
#include "Inspector/JobInsights.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using JobInsights::Status;

namespace
{

// A fixed moment passed to the functions under test, so that ages such as "5 min. ago" do not
// depend on when the test runs.
const QDateTime kNow = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);

// Only lastSeen follows minutesAgo; firstSeen stays an hour before kNow.
BackgroundIssue issue(const QString &signature, qint64 count, int minutesAgo = 5)
{
    BackgroundIssue out;
    out.signature = signature;
    out.message = u"Couldn't copy "_s + signature;
    out.count = count;
    out.firstSeen = kNow.addSecs(-3600);
    out.lastSeen = kNow.addSecs(-60 * minutesAgo);
    return out;
}

BackgroundJob job(JobKind kind = JobKind::AutoSync)
{
    return BackgroundJob::fresh(kind);
}

} // namespace

// The rules are tried in this order: running, failed, partial or with issues, at least one run,
// and otherwise ready. The rows pair records with running sets so that a later rule cannot
// overtake an earlier one.
TEST(JobInsights, StatusWordsTakeTheFirstRuleThatApplies)
{
    BackgroundJob failed = job();
    failed.lastOutcome = JobOutcome::Failed;
    BackgroundJob partial = job();
    partial.lastOutcome = JobOutcome::Partial;
    BackgroundJob withIssue = job();
    withIssue.issues = { issue(u"a"_s, 1) };
    BackgroundJob ran = job();
    ran.totalRuns = 4;
    // Has a run date but a totalRuns of 0, which shows that Healthy depends on the run count and
    // not on the date.
    BackgroundJob ranOnceLongAgo = job();
    ranOnceLongAgo.lastRunAt = kNow.addDays(-1);
    const struct {
        const char *name;
        BackgroundJob job;
        std::set<JobKind> running;
        Status status;
        QString word;
        // needsAttention looks at the record alone, so it can differ from the status: a failed job
        // that is running reads Working but still needs attention, while a partial outcome reads
        // Attention and does not.
        bool attention;
    } cases[] = {
        { "Fresh", job(), {}, Status::Ready, u"Ready"_s, false },
        { "RunningWinsOverFailure", failed, { JobKind::AutoSync }, Status::Working, u"Working…"_s, true },
        { "Failed", failed, {}, Status::NeedsAttention, u"Needs attention"_s, true },
        { "PartialIsAttentionButNotNeeded", partial, {}, Status::Attention, u"Attention"_s, false },
        { "Issues", withIssue, {}, Status::Attention, u"Attention"_s, true },
        { "Ran", ran, {}, Status::Healthy, u"Healthy"_s, false },
        { "RunDateWithoutRunsIsReady", ranOnceLongAgo, {}, Status::Ready, u"Ready"_s, false },
        { "OtherKindRunning", ran, { JobKind::FileMoves }, Status::Healthy, u"Healthy"_s, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JobInsights::status(c.job, c.running), c.status);
        EXPECT_EQ(JobInsights::statusWord(c.status), c.word);
        EXPECT_EQ(JobInsights::needsAttention(c.job), c.attention);
    }
}

// The sentences keep a fixed order: what was freed or handled, then repeated failures, then how
// the runs went. Most rows isolate one of them, and the last row has all three.
TEST(JobInsights, NarrativeSentences)
{
    const auto make =
        [](qint64 bytes, qint64 items, qint64 runs, qint64 succeeded, qint64 failed, QList<BackgroundIssue> issues) {
            BackgroundJob out = job();
            out.bytesHandled = bytes;
            out.itemsHandled = items;
            out.totalRuns = runs;
            out.succeeded = succeeded;
            out.failed = failed;
            out.issues = issues;
            return out;
        };
    // Sizes are decimal: 3200000000 bytes read 3.2 GB and 5000 read 5 KB. GB is the largest unit,
    // so 4000000000000 bytes read 4,000 GB. An issue counts as failing again and again from a
    // count of 3, so a single one at 3 is enough and one at 2 is not. With no bytes freed, the
    // item count gets the "Handled" wording instead.
    const struct {
        const char *name;
        BackgroundJob job;
        QStringList sentences;
    } cases[] = {
        { "Nothing", job(), {} },
        { "FreedAndMoved",
            make(3200000000, 12, 12, 12, 0, {}),
            { u"Freed about 3.2 GB by moving 12 files so far."_s } },
        { "FreedOnly", make(850000000, 0, 1, 1, 0, {}), { u"Freed about 850 MB so far."_s } },
        { "FreedOneFile", make(5000, 1, 1, 1, 0, {}), { u"Freed about 5 KB by moving 1 file so far."_s } },
        { "BeyondGigabytesStaysInGB", make(4000000000000, 0, 1, 1, 0, {}), { u"Freed about 4,000 GB so far."_s } },
        { "HandledOne", make(0, 1, 0, 0, 0, {}), { u"Handled 1 file so far."_s } },
        { "HandledMany", make(0, 3, 0, 0, 0, {}), { u"Handled 3 files so far."_s } },
        { "KeepFailingAtThree",
            make(0, 0, 0, 0, 0, { issue(u"a"_s, 1), issue(u"b"_s, 3) }),
            { u"Some files keep failing and are being skipped — your originals are safe."_s } },
        { "TwoIsNotKeepFailing", make(0, 0, 0, 0, 0, { issue(u"a"_s, 2) }), {} },
        { "MostRunsSucceed", make(0, 0, 4, 1, 3, {}), { u"Most runs succeed; 3 didn't finish."_s } },
        { "FailedWithoutSuccess", make(0, 0, 1, 0, 1, {}), { u"No problems so far."_s } },
        { "NoProblems", make(0, 0, 5, 5, 0, {}), { u"No problems so far."_s } },
        { "IssuesSuppressNoProblems", make(0, 0, 5, 5, 0, { issue(u"a"_s, 1) }), {} },
        { "All",
            make(2000, 2, 9, 7, 2, { issue(u"a"_s, 4) }),
            { u"Freed about 2 KB by moving 2 files so far."_s,
                u"Some files keep failing and are being skipped — your originals are safe."_s,
                u"Most runs succeed; 2 didn't finish."_s } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JobInsights::narrativeSentences(c.job), c.sentences);
        // A record has details if it has a sentence or an issue. TwoIsNotKeepFailing yields no
        // sentence, yet its one issue still gives it details; the fresh record has neither.
        EXPECT_EQ(JobInsights::hasDetails(c.job), !c.sentences.isEmpty() || !c.job.issues.isEmpty());
    }
}

// One record is filled in step by step, so the order of the lines matters: no run at first, then a
// run date, then counts, then issues, with the texts checked after the steps that change them.
TEST(JobInsights, HeaderCardAndIssueTexts)
{
    EXPECT_EQ(JobInsights::attentionSubtitle(0), u"Everything's running smoothly."_s);
    EXPECT_EQ(JobInsights::attentionSubtitle(1), u"1 job need a look."_s);
    EXPECT_EQ(JobInsights::attentionSubtitle(2), u"2 jobs need a look."_s);

    BackgroundJob record = job();
    EXPECT_EQ(JobInsights::lastRunText(record, kNow), u"Hasn't run yet"_s);
    EXPECT_EQ(JobInsights::countsText(record), QString());
    EXPECT_EQ(JobInsights::detailsLabel(record), u"Details"_s);
    record.lastRunAt = kNow.addSecs(-5 * 60);
    EXPECT_EQ(JobInsights::lastRunText(record, kNow), u"ran 5 min. ago"_s);
    record.totalRuns = 13;
    record.succeeded = 12;
    record.failed = 1;
    EXPECT_EQ(JobInsights::countsText(record), u"12 successful · 1 didn't finish"_s);
    record.issues = { issue(u"a"_s, 1) };
    EXPECT_EQ(JobInsights::detailsLabel(record), u"1 issue · details"_s);
    // Added to the issue already there, which makes four.
    record.issues << issue(u"b"_s, 1) << issue(u"c"_s, 1) << issue(u"d"_s, 1);
    EXPECT_EQ(JobInsights::detailsLabel(record), u"4 issues · details"_s);
    // Seen 120 minutes before kNow, which is past the point where the text changes from minutes to
    // hours.
    EXPECT_EQ(JobInsights::lastSeenText(issue(u"x"_s, 1, 120), kNow), u"2 hr. ago"_s);
}

TEST(JobInsights, IssuesNewestFirstKeepingTheStoreOrderForTies)
{
    BackgroundJob record = job();
    // Last seen 50, 10, 1 and 10 minutes ago. Sorting by that alone would leave tieA and tieB free
    // to swap; they have to stay in the order of the list, so the sort must be stable.
    record.issues = { issue(u"old"_s, 1, 50), issue(u"tieA"_s, 1, 10), issue(u"new"_s, 1, 1), issue(u"tieB"_s, 1, 10) };
    QStringList order;
    for (const BackgroundIssue &each : JobInsights::orderedIssues(record))
        order << each.signature;
    EXPECT_EQ(order, (QStringList { u"new"_s, u"tieA"_s, u"tieB"_s, u"old"_s }));
    // Ordering for display must leave the record's own list untouched, as that list decides the
    // ties.
    EXPECT_EQ(record.issues.first().signature, u"old"_s);
}

// The second argument holds the kinds the user opened, the third those the user closed. Either
// choice beats the default, which is open for a job that needs attention and closed for others.
TEST(JobInsights, AJobNeedingAttentionOpensByItselfUntilTheUserClosesIt)
{
    BackgroundJob failed = job(JobKind::FileMoves);
    failed.lastOutcome = JobOutcome::Failed;
    BackgroundJob partial = job(JobKind::FileMoves);
    partial.lastOutcome = JobOutcome::Partial;
    // A partial outcome reads Attention but does not need attention, so this card stays closed
    // until it is opened by hand.
    partial.totalRuns = 1;
    const std::set<JobKind> none;
    const std::set<JobKind> fileMoves { JobKind::FileMoves };
    EXPECT_TRUE(JobInsights::isExpanded(failed, none, none));
    EXPECT_FALSE(JobInsights::isExpanded(failed, none, fileMoves));
    EXPECT_TRUE(JobInsights::isExpanded(failed, fileMoves, none));
    EXPECT_FALSE(JobInsights::isExpanded(partial, none, none));
    EXPECT_TRUE(JobInsights::isExpanded(partial, fileMoves, none));
}
