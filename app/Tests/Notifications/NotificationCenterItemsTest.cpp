// What rebuild() lists from the stores it reads: identifiers, texts, severities, actions and order.
#include <future>

#include <gtest/gtest.h>

#include <QTest>

#include "Notifications/CentreFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ReadyUpdates.h"

using namespace Qt::StringLiterals;

namespace
{

using S = NotifSeverity;
using K = NotifAction::Kind;

// What one listed item should look like. The symbol is compared with the item's icon, and the
// action by its kind alone; an empty action means that the item must have none.
struct Row {
    QString id;
    S severity;
    NotifSource source;
    QString symbol;
    QString title;
    QString body;
    bool attention;
    std::optional<K> action;
};

// Compares position by position, so the order of the list is checked along with its contents. A
// difference in size ends the comparison before an index can run past the shorter list, and the
// trace names the expected identifier of the row that failed.
void expectRows(const QList<AppNotification> &items, const std::vector<Row> &rows)
{
    ASSERT_EQ(items.size(), qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const AppNotification &item = items[qsizetype(i)];
        const Row &row = rows[i];
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(item.id, row.id);
        EXPECT_EQ(item.severity, row.severity);
        EXPECT_EQ(item.source, row.source);
        EXPECT_EQ(item.icon, row.symbol);
        EXPECT_EQ(item.title, row.title);
        EXPECT_EQ(item.body, row.body);
        EXPECT_EQ(item.needsAttention, row.attention);
        // The kind is read only where there is an action; wrapping it in an optional lets a
        // missing action compare equal to an empty expectation.
        EXPECT_EQ(item.action ? std::optional<K>(item.action->kind()) : std::nullopt, row.action);
    }
}

// All sources contribute at once, so the rows also fix the order between them: Critical, then
// Warning, then Info. The clock stands still throughout, which means that items of one severity
// have equal times and keep the order in which rebuild() lists them.
TEST_F(CentreTest, TheFixedItemsCarryTheirWording)
{
    // These flags give the first three rows. The set { false, false, true } used by other tests
    // gives the disconnected drive alone.
    m_centre->setSystem({ false, true, false, std::nullopt });
    ASSERT_TRUE(ReadyUpdates::makeReady(m_updater, u"3.1.4"_s));
    setUnresolvedConflicts(1);
    // Two proposals of 1,500,000,000 and 600,000,000 bytes add up to the "2 ways" and "about 2.1
    // GB" of the expected text.
    setProposedRules(*m_rules, { 1500000000, 600000000 });
    setBigApps(1, 12);
    // Called directly, so the list is current on the next line without waiting for the debounce.
    m_centre->rebuild();
    expectRows(m_centre->items(),
        {
            { u"drive-disconnected"_s, S::Critical, NotifSource::Drive, u"externaldrive.badge.xmark"_s,
                u"Your external drive isn't connected"_s,
                u"Reconnect it so Velmora can move apps and files and keep your relocated items available."_s, true,
                K::OpenTier },
            { u"fda-missing"_s, S::Warning, NotifSource::FullDiskAccess, u"lock.shield"_s, u"Full Disk Access needed"_s,
                u"Velmora needs Full Disk Access to see and move your files safely. Grant it in System Settings."_s, true,
                K::GrantFullDiskAccess },
            { u"automation-paused"_s, S::Warning, NotifSource::Paused, u"pause.circle.fill"_s,
                u"Automatic actions are paused"_s,
                u"Scheduled tidy-ups and moves won't run until you resume. Your files are untouched."_s, true, K::Resume },
            { u"collab-conflicts"_s, S::Warning, NotifSource::CollabConflict, u"arrow.triangle.branch"_s,
                u"A file changed on both Macs"_s,
                u"Both Macs edited the same file. The newer version was kept — review to keep a different one. Nothing "
                "was lost."_s,
                true, K::OpenCollabSync },
            { u"update-ready"_s, S::Info, NotifSource::System, u"arrow.down.circle.fill"_s, u"Update downloaded"_s,
                u"Velmora 3.1.4 is ready. Restart to install it."_s, true, K::InstallUpdate },
            { u"cleanup-suggestions"_s, S::Info, NotifSource::Cleanup, u"wand.and.stars"_s,
                u"Cleanup suggestions ready for review"_s,
                u"Velmora found 2 ways to free about 2.1 GB. Review the ones you want."_s, true, K::OpenAutoRules },
            { u"big-apps"_s, S::Info, NotifSource::BigApps, u"square.stack.3d.up.fill"_s, u"1 big app could be moved"_s,
                u"Moving it to your fast drive would free about 12 GB. They keep working from the drive."_s, false,
                K::OpenApps },
        });
    // Index 4 is the update row; expectRows() compares only the kind of an action, so its title is
    // checked apart.
    EXPECT_EQ(m_centre->items()[4].action->title(), u"Restart & install"_s);
}

TEST_F(CentreTest, CountsChooseTheirWords)
{
    // An empty id stands for a case that must list nothing. An empty title or body marks a text
    // that the case leaves unchecked, not one expected to be empty.
    struct Case {
        const char *name;
        std::function<void()> set;
        QString id;
        QString title;
        QString body;
    };
    // The lambdas run in the loop below, after the reset, and not while the table is built. The
    // amounts show decimal units and totals: 1000 bytes read as 1 KB, and two apps of 20 GB each
    // read as 40 GB together.
    const Case cases[] = {
        { "FourConflicts", [&] { setUnresolvedConflicts(4); }, u"collab-conflicts"_s,
            u"4 files changed on both Macs"_s, {} },
        { "OneRule", [&] { setProposedRules(*m_rules, { 1000 }); }, u"cleanup-suggestions"_s, {},
            u"Velmora found 1 way to free about 1 KB. Review the ones you want."_s },
        { "TwoBigApps", [&] { setBigApps(2, 40); }, u"big-apps"_s, u"2 big apps could be moved"_s,
            u"Moving them to your fast drive would free about 40 GB. They keep working from the drive."_s },
        { "ZeroBigApps", [&] { setBigApps(0, 40); }, QString(), {}, {} },
        { "NoConflicts", [&] { setUnresolvedConflicts(0); }, QString(), {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All three sources go back to nothing before each case; what an earlier case had set
        // would otherwise add items to this one.
        setUnresolvedConflicts(0);
        setProposedRules(*m_rules, {});
        setBigApps(0, 0);
        c.set();
        m_centre->rebuild();
        // In the NoConflicts case the log still holds its one resolved record, which must not
        // produce an item.
        if (c.id.isEmpty()) {
            EXPECT_TRUE(m_centre->items().isEmpty());
            continue;
        }
        // Exactly one item also shows that the reset worked, and it guards the index used below.
        ASSERT_EQ(m_centre->items().size(), 1);
        EXPECT_EQ(m_centre->items()[0].id, c.id);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(m_centre->items()[0].title, c.title);
        }
        if (!c.body.isEmpty()) {
            EXPECT_EQ(m_centre->items()[0].body, c.body);
        }
    }
}

TEST_F(CentreTest, BackgroundJobsThatNeedALookBecomeItems)
{
    // Failed without issues: the summary, or the stock sentence.
    m_jobs->recordRun(JobKind::FileMoves, JobOutcome::Failed, u"Copy stopped."_s, 0, 0);
    // An empty summary still counts as a summary here, so the expected body is empty. The stock
    // sentence belongs to a job whose summary was never set, as the next test builds it.
    m_jobs->recordRun(JobKind::LocalSnapshots, JobOutcome::Failed, QString(), 0, 0);
    // Partial with issues: the latest issue; equal times keep the earlier one.
    m_jobs->recordIssue(JobKind::AutoSync, u"Older"_s, u"/x/Photos"_s);
    // Makes the "Older" issue ten seconds older than the ones that follow, so it must not be the
    // one shown.
    advance(10);
    for (int i = 0; i < 3; ++i)
        m_jobs->recordIssue(JobKind::AutoSync, u"Could not copy"_s, u"/x/Music"_s);
    // The three equal issues before this one come out as one text, "Could not copy (Music) ×3":
    // the last part of the path /x/Music and the number of repeats.
    m_jobs->recordIssue(JobKind::AutoSync, u"Same time, later in the list"_s, u"/x/Other"_s);
    m_jobs->recordRun(JobKind::AutoSync, JobOutcome::Partial, u"Some"_s, 0, 0);
    // This kind and the next have no recorded run: an issue alone is enough to list a job, at
    // severity 2. The body gets no name in brackets when the issue has no path, nor when the path
    // is "/", which has no last part.
    m_jobs->recordIssue(JobKind::StorageWatch, u"Low"_s);
    m_jobs->recordIssue(JobKind::CloudTransfers, u"Named"_s, u"/"_s);
    // A run that went well and left no issue lists nothing, so six kinds of job give five rows.
    m_jobs->recordRun(JobKind::CleanupDiscovery, JobOutcome::Ok, u"fine"_s, 0, 0);
    m_centre->rebuild();
    const QString insights = u"See details"_s;
    // Each item is flattened into one line of text so that a failure prints the whole list at
    // once. Reading the title relies on every job item having an action.
    QStringList got;
    for (const AppNotification &i : m_centre->items())
        got << i.id + u" | "_s + QString::number(int(i.severity)) + u" | "_s + i.title + u" | "_s + i.body + u" | "_s
                + i.icon + u" | "_s + i.action->title();
    // Failed jobs, at 3, come before those at 2. Cloud transfers stand before storage watch
    // although their issue was recorded later, so the order within a severity is not the order of
    // recording.
    EXPECT_EQ(got,
        (QStringList {
            u"job-file_moves | 3 | File moves needs a look | Copy stopped. | arrow.left.arrow.right | Browse drives"_s,
            u"job-local_snapshots | 3 | Local snapshots needs a look |  | clock.arrow.circlepath | See details"_s,
            u"job-auto_sync | 2 | Auto-sync needs a look | Could not copy (Music) ×3 | arrow.triangle.2.circlepath | See details"_s,
            u"job-cloud_transfers | 2 | Transfers needs a look | Named | cloud | Open Transfers"_s,
            u"job-storage_watch | 2 | Storage watch needs a look | Low | gauge.with.dots.needle.bottom.50percent | See usage"_s,
        }))
        << got.join(u'\n').toStdString();
    Q_UNUSED(insights);
}

TEST_F(CentreTest, AFailedJobWithNoSummaryGetsTheStockSentence)
{
    // Only the outcome is set, which leaves the job without a summary.
    BackgroundJob job = BackgroundJob::fresh(JobKind::TimeMachine);
    job.lastOutcome = JobOutcome::Failed;
    // The same path that SetUp() gave the job store, as load() has to find the file written here.
    const QString path = state(u"background-jobs.ndjson"_s);
    // The store writes its files off the main thread only (a pool task waited on may run on
    // the waiting thread instead: a thread of its own).
    ASSERT_TRUE(std::async(std::launch::async, [&] { return BackgroundJobsStore::writeJobs({ job }, path); }).get());
    // The merge runs on this thread: wait with the loop turning.
    const QFuture<void> loaded = m_jobs->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.isFinished(); }, 5000));
    m_centre->rebuild();
    ASSERT_EQ(m_centre->items().size(), 1);
    EXPECT_EQ(m_centre->items()[0].id, u"job-time_machine"_s);
    EXPECT_EQ(m_centre->items()[0].title, u"Restore points needs a look"_s);
    EXPECT_EQ(m_centre->items()[0].body, u"This ran into a problem on its last run."_s);
}

TEST_F(CentreTest, NudgesTakeTheirSeverityIconAndAction)
{
    // The level word chooses the severity and the icon used when the nudge brings none; the
    // unknown word "urgent" falls back to Info, but its own icon is kept. An empty icon counts as
    // none, and an action of blanks gives no action at all.
    m_engagement->apply(feedOfNudges({
        Nudge { u"w"_s, u"Warn"_s, u"Careful."_s, u"warning"_s, {}, {}, u"openApps"_s },
        Nudge { u"s"_s, u"Done"_s, u"Good."_s, u"success"_s, u""_s, {}, u"  "_s },
        Nudge { u"o"_s, u"Odd"_s, u"Hm."_s, u"urgent"_s, u"star.fill"_s, {}, u"openURL:https://example.com/x"_s },
        Nudge { u"l"_s, u"Learn"_s, u"Read."_s, u"info"_s, {}, {}, u"openLearning:intro"_s },
        Nudge { u"u"_s, u"Unknown"_s, u"?"_s, u"info"_s, {}, {}, u"somethingElse"_s },
    }));
    m_centre->rebuild();
    // Sorted by severity: the success nudge goes last although it came second in the feed, and the
    // three Info nudges keep their feed order.
    expectRows(m_centre->items(),
        {
            { u"w"_s, S::Warning, NotifSource::Nudge, u"exclamationmark.triangle.fill"_s, u"Warn"_s, u"Careful."_s, true,
                K::OpenApps },
            { u"o"_s, S::Info, NotifSource::Nudge, u"star.fill"_s, u"Odd"_s, u"Hm."_s, false, K::OpenUrl },
            { u"l"_s, S::Info, NotifSource::Nudge, u"sparkles"_s, u"Learn"_s, u"Read."_s, false, K::OpenLearning },
            { u"u"_s, S::Info, NotifSource::Nudge, u"sparkles"_s, u"Unknown"_s, u"?"_s, false, K::OpenLearning },
            { u"s"_s, S::Success, NotifSource::Nudge, u"checkmark.seal.fill"_s, u"Done"_s, u"Good."_s, false,
                std::nullopt },
        });
    // The indexes are those of the sorted list. Only the first colon of an action splits it, so
    // the address keeps its own colon, and an unknown action opens learning with no particular
    // lesson.
    EXPECT_EQ(m_centre->items()[2].action->learningId(), u"intro"_s);
    EXPECT_EQ(m_centre->items()[3].action->learningId(), std::nullopt);
    EXPECT_EQ(m_centre->items()[1].action->url(), QUrl(u"https://example.com/x"_s));
}

TEST_F(CentreTest, ADismissedItemStaysOutUntilItsTime)
{
    m_centre->setSystem({ false, false, true, std::nullopt });
    m_centre->rebuild();
    ASSERT_EQ(m_centre->items().size(), 1);
    m_centre->dismiss(m_centre->items()[0]);
    // A dismissal lasts 43200 s, which is 12 hours. One second short of that the item is still
    // hidden; at exactly 12 hours it is back, so the end itself no longer counts as dismissed.
    advance(43199);
    m_centre->rebuild();
    EXPECT_TRUE(m_centre->items().isEmpty());
    advance(1);
    m_centre->rebuild();
    EXPECT_EQ(m_centre->items().size(), 1);
}

TEST_F(CentreTest, TheOnDeviceModelItemIsNeverListedHere)
{
    // Even where the system offered the model, this device is not eligible.
    m_centre.reset();
    NotificationCenterStore::Options options;
    options.clock = [this] { return m_now; };
    options.defaults = m_defaults.get();
    options.jobs = m_jobs.get();
    NotificationCenterStore::Inputs inputs;
    inputs.systemHasOnDeviceModel = true;
    m_centre = std::make_unique<NotificationCenterStore>(options, inputs);
    // With the setting switched on as well, neither the input flag nor the user's choice can be
    // what keeps the list empty.
    m_defaults->setValue(u"UseAppleIntelligence"_s, u"yes"_s);
    m_centre->rebuild();
    EXPECT_TRUE(m_centre->items().isEmpty());
}

TEST_F(CentreTest, UntilTheHomeScreenReportsTheSystemFlagsListNothing)
{
    // Nothing has called setSystem() yet, so the default state must not be read as a disconnected
    // drive or as missing access.
    m_centre->rebuild();
    EXPECT_TRUE(m_centre->items().isEmpty());
    EXPECT_EQ(m_centre->system(), NotificationCenterStore::SystemState {});
}

} // namespace
