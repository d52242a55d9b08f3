// When discovery runs, what one run does, its summaries and the one-time migration.
#include "CleanupRules/CleanupCoordinator.h"

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTest>

#include "CleanupFixtures.h"
#include "CoordinatorFixture.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/ReferenceDate.h"
#include "CleanupRules/RulesArray.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/Formatters.h"
#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper bound for the one wait in the failure test. The wait returns as soon as the run ends, so
// the 30 seconds are spent only when a run never finishes.
constexpr int kCleanupCoordinatorWaitMs = 30000;
// Two decimal gigabytes, not binary ones, so the shared formatter prints exactly "2 GB". It also
// divides evenly by five, which the summary test uses: 5 x 400000000 gives the same total back.
constexpr qint64 kGigabytes2 = 2000000000;

// One hand-written rule, for Downloads/old. Coverage tests place a source below that folder to
// show that it gets no generated rule, so changing this path changes what they prove.
const QString kConfig = u"NVMe=\"/Volumes/NVMe\"\nRULES=(\n  \"delete_old | $HOME/Downloads/old | _N/A | 90\"\n)\n"_s;

// A file that cannot be opened reads as empty bytes. Comparing the result with non-empty content
// therefore also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper, not the
// calling test. The file is closed when the function returns, so the bytes are on hand for
// whatever reads the path next.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The temporary home is declared first, so it is built before the coordinator fixture and
// destroyed after it. SetUp then writes the configuration before any test launches a coordinator;
// tests that need another configuration overwrite or remove it before the run in question.
class CleanupCoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeAll(CleanupCoordinator::configPath(), kConfig.toUtf8());
    }
    QString home(const QString &relative) const
    {
        return m_home.file(relative);
    }
    // Builds a readable source last changed 40 days before the fixture's clock. The label is the
    // last path component, so ".npm/_cacache" is labelled "_cacache". Sizes default to 2 GB, and
    // tests that add up sizes pass their own.
    CleanupSource source(const QString &relative, CleanupCategory category, qint64 bytes = kGigabytes2) const
    {
        return CleanupSource {
            home(relative), relative.section(u'/', -1), bytes, m_f.now.addDays(-40), category, std::nullopt, true
        };
    }
    // The keys are UTF-16 constants of the coordinator, hence the conversion. The assertion makes
    // a refused write show up here instead of as a puzzling result later in the test.
    static void setDefault(const char16_t *key, const QVariant &value)
    {
        ASSERT_TRUE(UserDefaults::shared().setValue(QString::fromUtf16(key), value));
    }

    TempHome m_home;
    CoordinatorFixture m_f;
};

TEST_F(CleanupCoordinatorTest, TheFirstCallAfterLaunchRunsAndARunIsNeverDoubled)
{
    // A scan a minute old from the last launch does not hold the first one of this launch.
    setDefault(CleanupCoordinator::kLastScanAtKey, ReferenceDate::seconds(m_f.now.addSecs(-60)));
    CleanupCoordinator &coordinator = m_f.launch();
    EXPECT_EQ(coordinator.lastScanDate(), m_f.now.addSecs(-60));
    // Holding keeps the discovery pending, so the state between start and end can be looked at.
    // Without it the run could be over before isRunning() is checked.
    m_f.hold = true;
    coordinator.runIfDue(false, 21600);
    EXPECT_TRUE(coordinator.isRunning());
    EXPECT_TRUE(m_f.jobs().runningKinds().contains(JobKind::CleanupDiscovery));
    // Three ways to ask for a run while one is pending: an ordinary call, a forced one and run()
    // itself. The counter must stay at 1 after all of them.
    coordinator.runIfDue(false, 21600);
    coordinator.runIfDue(true, 0);
    coordinator.run();
    EXPECT_EQ(m_f.discoveries, 1);

    // The clock moves on while the run is pending. Both dates checked below equal the later time,
    // which shows that they are taken when the run ends and not when it starts.
    m_f.now = m_f.now.addSecs(30);
    m_f.release();
    EXPECT_FALSE(m_f.jobs().runningKinds().contains(JobKind::CleanupDiscovery));
    EXPECT_EQ(coordinator.lastRun(), m_f.now);
    EXPECT_EQ(coordinator.lastScanDate(), m_f.now);
    // The stored form is a number of seconds as ReferenceDate counts them, not a date value. A
    // later launch reads the same key, so the format has to match on both sides.
    EXPECT_EQ(UserDefaults::shared().value(QString::fromUtf16(CleanupCoordinator::kLastScanAtKey)).toDouble(),
        ReferenceDate::seconds(m_f.now));
    EXPECT_EQ(m_f.job().totalRuns, 1);

    // Within the interval only a forced call or run() starts one.
    m_f.hold = false;
    // One second short of the interval since the last run, so the ordinary call is refused while
    // the forced one at the same moment goes through.
    m_f.now = m_f.now.addSecs(21599);
    coordinator.runIfDue(false, 21600);
    EXPECT_EQ(m_f.discoveries, 1);
    coordinator.runIfDue(true, 21600);
    EXPECT_EQ(m_f.discoveries, 2);
    coordinator.run();
    EXPECT_EQ(m_f.discoveries, 3);
    // The two runs just made moved the last run to the current time, so the interval is counted
    // from there. Exactly 21600 seconds later a run is due: the limit itself counts.
    m_f.now = m_f.now.addSecs(21600);
    coordinator.runIfDue(false, 21600);
    EXPECT_EQ(m_f.discoveries, 4);
}

TEST_F(CleanupCoordinatorTest, ADiscoveryThatFailsOrIsCancelledStillEndsTheRun)
{
    // Both ways for a discovery to end without a result go through the same checks. A fresh launch
    // per pass keeps the running state of one from reaching the other.
    for (const bool cancel : { false, true }) {
        SCOPED_TRACE(cancel ? "cancelled" : "failed");
        m_f.hold = true;
        CleanupCoordinator &coordinator = m_f.launch();
        coordinator.run();
        ASSERT_TRUE(coordinator.isRunning());
        m_f.failPending(cancel);
        // The end can arrive through the event loop, which qWaitFor keeps turning. Stopping here
        // on a timeout matters, because the checks below describe a finished run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isRunning(); }, kCleanupCoordinatorWaitMs));
        EXPECT_FALSE(m_f.jobs().runningKinds().contains(JobKind::CleanupDiscovery));
        // A discovery without a result is summed up like one that found nothing, and the run still
        // gets its date. The next ordinary call thus waits for the interval instead of trying
        // again at once.
        EXPECT_EQ(m_f.job().lastSummary, u"Reviewed 0 cleanup sources \u00b7 0 auto \u00b7 0 to review"_s);
        EXPECT_EQ(coordinator.lastRun(), m_f.now);
    }
}

TEST_F(CleanupCoordinatorTest, UnpausingRunsOnlyWhenARunIsDue)
{
    CleanupCoordinator &first = m_f.launch();
    first.setPaused(true);
    EXPECT_TRUE(first.isPaused());
    EXPECT_EQ(UserDefaults::shared().value(QString::fromUtf16(CleanupCoordinator::kScanPausedKey)), QVariant(true));
    // A pause does not stop a run that is started directly. This run sets the last-run time that
    // the unpausing below is measured against.
    m_f.runToEnd();
    EXPECT_EQ(m_f.discoveries, 1);
    m_f.now = m_f.now.addSecs(3600);
    first.setPaused(false);
    EXPECT_EQ(m_f.discoveries, 1) << "within six hours of this process's last run";
    EXPECT_EQ(UserDefaults::shared().value(QString::fromUtf16(CleanupCoordinator::kScanPausedKey)), QVariant(false));

    first.setPaused(true);
    // A relaunch takes the paused flag from the stored defaults but starts without a last run of
    // its own. That is why unpausing this coordinator starts a run at the same clock time at which
    // the first one started none.
    CleanupCoordinator &relaunched = m_f.launch();
    EXPECT_TRUE(relaunched.isPaused());
    EXPECT_EQ(m_f.discoveries, 1) << "creating it starts nothing";
    relaunched.setPaused(false);
    EXPECT_EQ(m_f.discoveries, 2) << "no run yet in this process";
}

TEST_F(CleanupCoordinatorTest, TheTimerGivesWayToPausesAndToFileMovingJobs)
{
    CleanupCoordinator &coordinator = m_f.launch();
    coordinator.setPaused(true);
    coordinator.timerTick();
    EXPECT_EQ(m_f.discoveries, 0);
    // Paused, the start-up call and the window's call still run.
    coordinator.runIfDue(false, 21600);
    EXPECT_EQ(m_f.discoveries, 1);
    coordinator.setPaused(false);
    // Seven hours is past the six-hour limit, so a run is due from here on. Otherwise the counter
    // would stay at 1 in the loop below for the wrong reason, whatever job was running.
    m_f.now = m_f.now.addSecs(7 * 3600);

    for (const JobKind kind : { JobKind::FreeUpSpace,
             JobKind::DriveTransfer,
             JobKind::FileMoves,
             JobKind::CloudTransfers,
             JobKind::AppsRelocator }) {
        SCOPED_TRACE(rawValue(kind).toStdString());
        m_f.jobs().insertRunningKind(kind);
        coordinator.timerTick();
        EXPECT_EQ(m_f.discoveries, 1);
        // Taken out again so that each kind is shown to hold the timer by itself, and so that none
        // is left over when the AutoSync case expects the tick to run.
        m_f.jobs().removeRunningKind(kind);
    }
    // Other jobs do not hold it.
    m_f.jobs().insertRunningKind(JobKind::AutoSync);
    coordinator.timerTick();
    EXPECT_EQ(m_f.discoveries, 2);
    // Nor does it run twice in six hours.
    m_f.now = m_f.now.addSecs(3600);
    coordinator.timerTick();
    EXPECT_EQ(m_f.discoveries, 2);
}

TEST_F(CleanupCoordinatorTest, StoredValuesOfAnotherTypeOrRangeCountAsAbsent)
{
    // A stored pair and what a new coordinator should make of it. An absent date is nullopt and an
    // absent flag means not paused, so the two columns are judged independently of each other.
    struct Case {
        const char *name;
        QVariant lastScanAt;
        QVariant paused;
        std::optional<QDateTime> lastScanDate;
        bool isPaused;
    };
    // Several values would pass a plain QVariant conversion: the text "800000000" turns into a
    // number, true into 1, and 1 into true. The expected columns show that the stored type counts.
    // Whole and fractional numbers are both accepted as dates, provided they are above zero.
    const Case cases[] = {
        { "Zero", 0.0, true, std::nullopt, true },
        { "Negative", -5.0, false, std::nullopt, false },
        { "Text", u"800000000"_s, u"true"_s, std::nullopt, false },
        { "Flag", true, 1, std::nullopt, false },
        { "Integer", qlonglong(800000000), false, ReferenceDate::fromSeconds(800000000), false },
        { "Fraction", 800000000.5, true, ReferenceDate::fromSeconds(800000000.5), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setDefault(CleanupCoordinator::kLastScanAtKey, c.lastScanAt);
        setDefault(CleanupCoordinator::kScanPausedKey, c.paused);
        CleanupCoordinator &coordinator = m_f.launch();
        EXPECT_EQ(coordinator.lastScanDate(), c.lastScanDate);
        EXPECT_EQ(coordinator.isPaused(), c.isPaused);
    }
    // A run moves an empty date forward.
    setDefault(CleanupCoordinator::kLastScanAtKey, 0.0);
    m_f.launch();
    m_f.runToEnd();
    EXPECT_EQ(m_f.coordinator().lastScanDate(), m_f.now);
}

TEST_F(CleanupCoordinatorTest, SummariesNameWhatTheRunFound)
{
    const QString bigText = Formatters::sharedByteCountFormatter().string(kGigabytes2);
    // Checks the formatter on its own first. If its wording changes, this line fails and explains
    // the failures of the summaries built from the same text.
    EXPECT_EQ(bigText, u"2 GB"_s);
    struct Case {
        const char *name;
        QList<CleanupSource> sources;
        QString summary;
        QString jobSummary;
        qint64 items;
    };
    // Five caches of 400000000 bytes become suggestions worth 2 GB together, two developer caches
    // become automatic rules, and five app caches become neither. The expected counts follow: 12
    // reviewed, 2 auto, 5 to review. The 4 GB of developer caches stay out of the amount named in
    // the summary.
    QList<CleanupSource> twelve;
    for (int i = 0; i < 5; ++i)
        twelve << source(u".cache/App%1"_s.arg(i), CleanupCategory::Cache, kGigabytes2 / 5);
    twelve << source(u".npm/_cacache"_s, CleanupCategory::DevCache)
           << source(u".cargo/registry/cache"_s, CleanupCategory::DevCache);
    for (int i = 0; i < 5; ++i)
        twelve << source(u".config/Chat%1"_s.arg(i), CleanupCategory::AppCache);
    const Case cases[] = {
        { "NothingFound",
            {},
            u"Your Mac is in good shape — nothing to clean up right now."_s,
            u"Reviewed 0 cleanup sources \u00b7 0 auto \u00b7 0 to review"_s,
            0 },
        { "OneAppCache",
            { source(u".config/Chat"_s, CleanupCategory::AppCache) },
            u"Keeping 1 app cache tidy automatically. Nothing needs your attention right now."_s,
            u"Reviewed 1 cleanup source \u00b7 0 auto \u00b7 0 to review"_s,
            0 },
        { "ThreeAppCaches",
            { source(u".config/A"_s, CleanupCategory::AppCache),
                source(u".config/B"_s, CleanupCategory::AppCache),
                source(u".config/C"_s, CleanupCategory::AppCache) },
            u"Keeping 3 app caches tidy automatically. Nothing needs your attention right now."_s,
            u"Reviewed 3 cleanup sources \u00b7 0 auto \u00b7 0 to review"_s,
            0 },
        { "OneSuggestion",
            { source(u".cache/Big"_s, CleanupCategory::Cache) },
            u"Found 1 cleanup suggestion that could free about "_s + bigText
                + u". Review and approve the ones you want."_s,
            u"Reviewed 1 cleanup source \u00b7 0 auto \u00b7 1 to review"_s,
            1 },
        { "TwelveSources",
            twelve,
            u"Found 5 cleanup suggestions that could free about "_s + bigText
                + u". Review and approve the ones you want."_s,
            u"Reviewed 12 cleanup sources \u00b7 2 auto \u00b7 5 to review"_s,
            7 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rules kept from the case before would be counted again in this one, so the store starts
        // empty each time.
        m_f.store().reset();
        m_f.sources = c.sources;
        // The job's totals add up over all cases, so the checks compare against this snapshot and
        // look at the difference made by one run.
        const BackgroundJob before = m_f.job();
        m_f.launch();
        m_f.runToEnd();
        EXPECT_EQ(m_f.coordinator().reviewSummary(), c.summary);
        const BackgroundJob job = m_f.job();
        EXPECT_EQ(job.lastSummary, c.jobSummary);
        EXPECT_EQ(job.lastOutcome, JobOutcome::Ok);
        EXPECT_EQ(job.totalRuns - before.totalRuns, 1);
        // Handled items are the automatic rules plus the suggestions, for example 2 + 5 = 7 for
        // the twelve sources. App caches add nothing, which is why those cases expect 0 although
        // sources were reviewed.
        EXPECT_EQ(job.itemsHandled - before.itemsHandled, c.items);
        // A run only makes rules and deletes nothing, so even suggestions worth 2 GB leave the
        // handled bytes at zero.
        EXPECT_EQ(job.bytesHandled, 0);
    }
}

TEST_F(CleanupCoordinatorTest, ARunWritesTheActiveRulesIntoTheRegion)
{
    m_f.sources = { source(u".npm/_cacache"_s, CleanupCategory::DevCache),
        source(u".cache/Big"_s, CleanupCategory::Cache),
        // Covered by the hand-written rule: no generated rule.
        source(u"Downloads/old/stuff"_s, CleanupCategory::Cache) };
    m_f.launch();
    m_f.runToEnd();
    ASSERT_EQ(m_f.store().rules().size(), 2);
    EXPECT_EQ(m_f.store().proposedRules().size(), 1);
    RulesArray array(CleanupCoordinator::configPath());
    array.load();
    ASSERT_FALSE(array.lastError());
    // The store holds two rules at this point, but only the automatic one is written. The
    // suggestion stays out of the file until it is approved.
    ASSERT_EQ(array.autoRows().size(), 1);
    // The array gives sources with the home folder filled in, whereas the store's rule specs keep
    // the "$HOME/" form. Comparisons have to use the form that belongs to the side being read.
    EXPECT_EQ(array.autoRows()[0].source, home(u".npm/_cacache"_s));
    EXPECT_EQ(array.autoRows()[0].action, u"delete_old"_s);
    EXPECT_EQ(array.rows().size(), 1) << "the hand-written rule stays";

    // Approving the suggestion and dismissing the automatic rule, each followed by a rewrite.
    const GeneratedRule suggestion = m_f.store().proposedRules().value(0);
    // Changing the status updates the store; the file follows through writeRulesFile(). The array
    // must then be loaded again, since it still holds the rows of its last load.
    m_f.store().setStatus(GeneratedRuleStatus::Approved, suggestion.id);
    EXPECT_TRUE(m_f.coordinator().writeRulesFile());
    array.load();
    EXPECT_EQ(array.autoRows().size(), 2);
    // The id of the automatic rule is not known here, so it is looked up by the end of its source.
    // The assertion after the loop keeps an empty id from being passed to dismiss().
    QString npm;
    for (const GeneratedRule &rule : m_f.store().rules()) {
        if (rule.spec.source.endsWith(u".npm/_cacache"_s))
            npm = rule.id;
    }
    ASSERT_FALSE(npm.isEmpty());
    m_f.store().dismiss(npm);
    EXPECT_TRUE(m_f.coordinator().writeRulesFile());
    array.load();
    ASSERT_EQ(array.autoRows().size(), 1);
    EXPECT_EQ(array.autoRows()[0].source, home(u".cache/Big"_s));
    EXPECT_TRUE(m_f.job().issues.isEmpty());
}

TEST_F(CleanupCoordinatorTest, AConfigThatCannotBeReadCoversNothing)
{
    // A folder under the hand-written rule's source, which a readable file would cover.
    m_f.sources = { source(u"Downloads/old/stuff"_s, CleanupCategory::Cache) };
    m_f.launch();
    m_f.runToEnd();
    // The first run is the control: with the file readable the source is covered and no rule
    // appears. Only the removal of the file differs before the second run, so the new rule must
    // come from that.
    EXPECT_TRUE(m_f.store().rules().isEmpty());
    QFile::remove(CleanupCoordinator::configPath());
    m_f.runToEnd();
    ASSERT_EQ(m_f.store().rules().size(), 1);
    EXPECT_EQ(m_f.store().rules()[0].spec.source, u"$HOME/Downloads/old/stuff"_s);
    EXPECT_EQ(m_f.job().issues.value(0).message, u"Couldn't update the rules file."_s);
}

TEST_F(CleanupCoordinatorTest, ProposeOnlyIsReadForEverySource)
{
    setDefault(CleanupCoordinator::kProposeOnlyKey, true);
    m_f.sources = { source(u".npm/_cacache"_s, CleanupCategory::DevCache) };
    m_f.launch();
    m_f.runToEnd();
    ASSERT_EQ(m_f.store().rules().size(), 1);
    // The same developer cache becomes an automatic rule without the flag, as the second half
    // shows. Proposed here is therefore the effect of the flag and not of the category.
    EXPECT_EQ(m_f.store().rules()[0].status, GeneratedRuleStatus::Proposed);
    // Text under the key is no flag.
    m_f.store().reset();
    setDefault(CleanupCoordinator::kProposeOnlyKey, u"true"_s);
    // No relaunch in between: the changed value takes effect on the next run of the same
    // coordinator.
    m_f.runToEnd();
    ASSERT_EQ(m_f.store().rules().size(), 1);
    EXPECT_EQ(m_f.store().rules()[0].status, GeneratedRuleStatus::Auto);
}

TEST_F(CleanupCoordinatorTest, TheMigrationRemovesHandWrittenDeveloperCacheRulesOnce)
{
    // Three delete rules point into cache folders and one archive rule does not. The migration
    // must take out the three and leave the archive rule, so the expected result is one row.
    const QByteArray original = "RULES=(\n  \"delete_old | $HOME/.cache/Homebrew | _N/A | 14\"\n"
                                "  \"delete_old | $HOME/.npm/_cacache | _N/A | 30\"\n"
                                "  \"archive_old | $HOME/Documents/Old | Docs | 90\"\n"
                                "  \"delete_old | $HOME/.cache/Google/Chrome | _N/A | 30\"\n)\n";
    const QString config = CleanupCoordinator::configPath();
    const QString backup = config + u".pre-dcr.bak"_s;
    writeAll(config, original);
    // A rule the store held before: the reset drops it.
    m_f.store().merge({ GeneratedRule { u"old"_s,
        RuleSpec { u"delete_old"_s, u"$HOME/.cache/Old"_s, u"_N/A"_s, 30, {} },
        CleanupTier::Two,
        u"r"_s,
        GeneratedRuleStatus::Approved,
        5,
        m_f.now,
        std::nullopt,
        std::nullopt } });
    ASSERT_EQ(m_f.store().rules().size(), 1);

    m_f.launch();
    m_f.runToEnd();
    // The backup has to equal the file byte for byte as it was before the removal. A copy made
    // after the rewrite would lack the three rules.
    EXPECT_EQ(readAll(backup), original);
    RulesArray array(config);
    array.load();
    ASSERT_EQ(array.rows().size(), 1);
    EXPECT_EQ(array.rows()[0].source, home(u"Documents/Old"_s));
    // No sources are set in this test, so the run adds no rules of its own. An empty store
    // therefore shows that the approved rule merged above was dropped.
    EXPECT_TRUE(m_f.store().rules().isEmpty());
    EXPECT_EQ(UserDefaults::shared().value(QString::fromUtf16(CleanupCoordinator::kMigratedKey)), QVariant(true));

    // Done once: a rule the user writes again stays, and the backup is never replaced.
    const QByteArray again = "RULES=(\n  \"delete_old | $HOME/.cache/Homebrew | _N/A | 14\"\n)\n";
    writeAll(config, again);
    m_f.launch();
    m_f.runToEnd();
    array.load();
    ASSERT_EQ(array.rows().size(), 1);
    EXPECT_EQ(array.rows()[0].source, home(u".cache/Homebrew"_s));
    EXPECT_EQ(readAll(backup), original);

    // Run afresh (the flag cleared), an existing backup still stays as it is.
    ASSERT_TRUE(UserDefaults::shared().remove(QString::fromUtf16(CleanupCoordinator::kMigratedKey)));
    // The configuration still holds the Homebrew rule written again above, so this second
    // migration has something to remove. That makes it a real test of the backup, which must keep
    // the bytes it already had.
    writeAll(backup, "older backup");
    m_f.launch();
    m_f.runToEnd();
    array.load();
    EXPECT_TRUE(array.rows().isEmpty());
    EXPECT_EQ(readAll(backup), "older backup");
}

TEST_F(CleanupCoordinatorTest, AMigrationThatRemovesNothingMakesNoBackupAndKeepsTheStore)
{
    const QString config = CleanupCoordinator::configPath();
    // An approved rule that must outlive the migration. The configuration from SetUp has only the
    // Downloads/old rule, which is no developer cache, so nothing is removed and the store is not
    // reset.
    m_f.store().merge({ GeneratedRule { u"kept"_s,
        RuleSpec { u"delete_old"_s, u"$HOME/.cache/Old"_s, u"_N/A"_s, 30, {} },
        CleanupTier::Two,
        u"r"_s,
        GeneratedRuleStatus::Approved,
        5,
        m_f.now,
        std::nullopt,
        std::nullopt } });
    // The flag as text is no flag: the migration runs.
    setDefault(CleanupCoordinator::kMigratedKey, u"true"_s);
    m_f.launch();
    m_f.runToEnd();
    EXPECT_FALSE(QFileInfo::exists(config + u".pre-dcr.bak"_s));
    EXPECT_EQ(m_f.store().rules().size(), 1);
    EXPECT_EQ(UserDefaults::shared().value(QString::fromUtf16(CleanupCoordinator::kMigratedKey)), QVariant(true));

    // An unreadable file is marked done as well.
    ASSERT_TRUE(UserDefaults::shared().remove(QString::fromUtf16(CleanupCoordinator::kMigratedKey)));
    QFile::remove(config);
    m_f.launch();
    m_f.runToEnd();
    EXPECT_EQ(UserDefaults::shared().value(QString::fromUtf16(CleanupCoordinator::kMigratedKey)), QVariant(true));
    EXPECT_EQ(m_f.store().rules().size(), 1);
}

TEST(CleanupCoordinatorAsUserTest, AConfigThatCannotBeWrittenIsAnIssueEveryTime)
{
    // This body runs in two processes. The parent goes straight to the last line and starts the
    // test again as the test user, and that child does the checks. Permission bits do not stop
    // root from writing, so the failure could not be produced as root.
    if (TestUser::isChild()) {
        const QString config = CleanupCoordinator::configPath();
        writeAll(config, kConfig.toUtf8());
        const QString folder = QFileInfo(config).absolutePath();
        // The state folder stays writable, so the stores can still save.
        ASSERT_TRUE(QDir().mkpath(folder + u"/state"_s));
        ASSERT_TRUE(QFile::setPermissions(config, QFileDevice::ReadOwner));
        // Without write permission on the folder no file can be created or renamed in it, so
        // replacing the configuration with a new file fails too. Making only the file read-only
        // would not prevent that.
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        CoordinatorFixture f;
        f.sources = { CleanupSource { QDir::homePath() + u"/.cache/Big"_s,
            u"Big"_s,
            kGigabytes2,
            f.now.addDays(-40),
            CleanupCategory::Cache,
            std::nullopt,
            true } };
        f.launch();
        f.runToEnd();
        f.now = f.now.addSecs(10);
        f.runToEnd();
        BackgroundJob job = f.job();
        ASSERT_EQ(job.issues.size(), 1);
        EXPECT_EQ(job.issues[0].message, u"Couldn't update the rules file."_s);
        // The jobs store names the file the issue is about.
        EXPECT_EQ(job.issues[0].itemName, u"velmora.conf"_s);
        // The second run fails in the same way ten seconds later. The repeat raises the count of
        // the existing issue from 1 to 2 instead of adding another entry, and the failed rewrite
        // below makes it 3.
        EXPECT_EQ(job.issues[0].count, 2);
        EXPECT_EQ(job.lastOutcome, JobOutcome::Ok) << "the run still ends well";
        EXPECT_EQ(f.coordinator().lastScanDate(), f.now);

        const QString id = f.store().proposedRules().value(0).id;
        f.store().setStatus(GeneratedRuleStatus::Approved, id);
        EXPECT_FALSE(f.coordinator().writeRulesFile());
        EXPECT_EQ(f.job().issues.value(0).count, 3);
        EXPECT_EQ(f.store().activeRules().value(0).id, id);
        // A second store reads the rules from disk. The first one would show the approval from
        // memory even if saving it had failed.
        GeneratedRulesStore reread(GeneratedRulesStore::standardUrl());
        EXPECT_EQ(reread.activeRules().value(0).id, id) << "the approval is saved";
        EXPECT_EQ(readAll(config), kConfig.toUtf8());
        // Write permission is given back so that the folder's contents can be removed afterwards.
        // The return keeps the child from starting yet another child.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return;
    }
    CleanupFixtures::rerunAsTestUser();
}

} // namespace
