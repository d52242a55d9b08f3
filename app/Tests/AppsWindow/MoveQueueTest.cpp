// The move queue as the Apps window shows it, over a real engine whose jobs the test ends: the
// banner's texts, tone and percentage, each row's badge and tint, through a table of engine
// states; the running badge's phases on its clock and its once-a-second redraw; the banner's
// click; and moves asked for without a drive path.
#include "AppsWindow/MoveQueueRules.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatorLock.h"
#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/MoveQueueBanner.h"
#include "AppsWindow/Views/QueueStatusBadge.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/AppBus.h"
#include "Service/StatusModel.h"
#include "Support/TempHome.h"

#include "HeldJobs.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit for one wait on the engine, in milliseconds. The waits return as soon as their
// condition holds, so a large value costs time only when a test fails.
constexpr int kQueueWaitMs = 20000;

// The result depends on the name alone: "Atlas" always gives the id com.example.atlas. A test can
// therefore call this again to get the id that a badge or row tint looks up, without keeping the
// queued entry.
AppEntry queuedApp(const QString &name)
{
    AppEntry entry;
    entry.id = u"com.example."_s + name.toLower();
    entry.path = u"/Applications/"_s + name + u".app"_s;
    entry.name = name;
    entry.bundleID = entry.id;
    return entry;
}

// Tests drive the engine by hand: queue apps, wait until the wanted job has reached m_jobs, then
// end it with success or a failure text. Banners and badges are locals of the tests with m_host as
// parent, so they are destroyed before the engine they refer to.
class MoveQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RelocatorLock::shared();
        m_host.resize(640, 200);
        // The host is really shown because a running badge redraws itself only while visible.
        m_host.show();
    }
    // This only queues. The job starts later from the event loop, so a test must call waitRunning
    // before it can finish the job.
    void enqueue(const QString &name)
    {
        m_engine.enqueue(queuedApp(name), u"/media/fast/VELM-Mac/Apps"_s, AppClassificationResult {}, false);
    }
    // Waits until the job of `name` runs in the engine.
    bool waitRunning(const QString &name)
    {
        // Both conditions are needed: the engine must name the job as current, and its runner must
        // have handed the completion callback to m_jobs. Without the callback, finish() would
        // return false.
        return QTest::qWaitFor([&] {
            return m_jobs.isRunning() && m_engine.currentJob() && m_engine.currentJob()->entry.name == name;
        }, kQueueWaitMs);
    }
    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return !m_engine.isBusy(); }, kQueueWaitMs);
    }

    // Declaration order matters from here on. The engine's runner keeps a pointer to m_jobs, so
    // m_jobs is built before the engine and outlives it, and the temporary home is there before
    // either and goes last.
    TempHome m_home;
    HeldJobs m_jobs;
    AppRelocatorEngine m_engine { m_jobs.runner() };
    QWidget m_host;
};

// What one app's row should show. The tint is that of the row behind the badge, not a colour of
// the badge itself.
struct BadgeExpectation {
    MoveQueueRules::QueueStatus::Kind kind;
    QString text;
    QColor tint;
};

// One row of the table: what to queue, how the jobs end, and what the banner and badges show
// afterwards. An empty optional means that the label in question is hidden.
struct EngineState {
    const char *name;
    // Apps queued together, then how each job ends in turn (none: success); jobs beyond the
    // list keep running.
    QStringList queued;
    // A text is the failure handed to the engine. With three apps and one ending, the first job
    // ends and the second is left running.
    std::vector<std::optional<QString>> endings;
    bool bannerShown;
    MoveQueueRules::BannerTone tone;
    // Title and counter are compared only when the tone is Busy, so the other rows leave them
    // empty.
    QString title;
    QString counter;
    std::optional<QString> failedCount;
    std::optional<QString> percent;
    bool viewDetails;
    std::optional<QString> summary;
    std::map<QString, BadgeExpectation> badges;
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const EngineState &state, std::ostream *os)
{
    *os << state.name;
}

using Kind = MoveQueueRules::QueueStatus::Kind;
using Tone = MoveQueueRules::BannerTone;

QColor tint(const QColor &colour)
{
    return InspectorPalette::faded(colour, 0.06);
}

const BadgeExpectation kNoBadge { Kind::None, {}, Qt::transparent };
// The text is that of the first ten seconds of a job, so this holds for a job that has just
// started.
const BadgeExpectation kRunning { Kind::Running, u"Preparing…"_s, tint(InspectorPalette::orange()) };
const BadgeExpectation kNextUp { Kind::Waiting, u"Waiting (next up)"_s, tint(InspectorPalette::blue()) };
const BadgeExpectation kFailedBadge { Kind::Failed, u"Failed — see details"_s, tint(InspectorPalette::red()) };

class EngineStateTest : public MoveQueueTest, public ::testing::WithParamInterface<EngineState>
{
};

// The widgets are built before anything is queued, so what they show at the end has come from
// following the engine's changes and not from reading its state once at construction.
TEST_P(EngineStateTest, BannerBadgesAndTintsFollowTheEngine)
{
    const EngineState &c = GetParam();
    MoveQueueBanner banner(m_engine, {}, [] {}, &m_host);
    std::map<QString, std::unique_ptr<QueueStatusBadge>> badges;
    for (const QString &name : c.queued)
        badges[name] = std::make_unique<QueueStatusBadge>(m_engine, queuedApp(name).id, [] {}, &m_host);
    for (const QString &name : c.queued)
        enqueue(name);
    // Jobs run one at a time in the order queued, so ending number i belongs to app number i.
    // Waiting for the app by name keeps an ending from reaching the wrong job.
    for (std::size_t i = 0; i < c.endings.size(); ++i) {
        ASSERT_TRUE(waitRunning(c.queued.at(qsizetype(i))));
        ASSERT_TRUE(m_jobs.finish(c.endings[i]));
    }
    // The app after the last ended one must be running before anything is checked: with three
    // queued and one ending that is index 1, Brush. When every app has an ending, the engine must
    // be idle instead.
    if (c.endings.size() < std::size_t(c.queued.size()))
        ASSERT_TRUE(waitRunning(c.queued.at(qsizetype(c.endings.size()))));
    else
        ASSERT_TRUE(waitIdle());

    EXPECT_EQ(banner.isVisibleTo(&m_host), c.bannerShown);
    EXPECT_EQ(MoveQueueRules::bannerTone(m_engine.isBusy(), m_engine.batchFailed()), c.tone);
    if (c.tone == Tone::Busy) {
        EXPECT_EQ(banner.titleLabel()->text(), c.title);
        EXPECT_EQ(banner.counterLabel()->text(), c.counter);
    }
    // Outside the Busy tone both sides become empty, so this label is checked only while jobs run.
    EXPECT_EQ(banner.failedCountLabel()->isVisibleTo(&m_host) && c.tone == Tone::Busy
                  ? std::optional(banner.failedCountLabel()->text())
                  : std::nullopt,
        c.tone == Tone::Busy ? c.failedCount : std::nullopt);
    // The percentage counts finished jobs, failed ones included: one of three done gives 33%,
    // whether it succeeded or not, while the counter already says 2 of 3 for the job now running.
    EXPECT_EQ(banner.percentLabel()->isVisibleTo(&m_host) ? std::optional(banner.percentLabel()->text()) : std::nullopt,
        c.percent);
    EXPECT_EQ(banner.viewDetailsButton()->isVisibleTo(&m_host), c.viewDetails);
    EXPECT_EQ(banner.summaryLabel()->isVisibleTo(&m_host) ? std::optional(banner.summaryLabel()->text()) : std::nullopt,
        c.summary);
    if (c.summary)
        EXPECT_EQ(banner.hintLabel()->text(), u"Click for the reason and how to fix it."_s);
    for (const auto &[name, expected] : c.badges) {
        SCOPED_TRACE(name.toStdString());
        QueueStatusBadge &badge = *badges.at(name);
        EXPECT_EQ(badge.status().kind, expected.kind);
        EXPECT_EQ(badge.text(), expected.text);
        EXPECT_EQ(badge.isVisibleTo(&m_host), expected.kind != Kind::None);
        // The tint comes from the engine and the app's id alone, so it is checked apart from the
        // badge and must agree with it.
        EXPECT_EQ(queueRowTint(m_engine, queuedApp(name).id), expected.tint);
        if (expected.kind != Kind::None) {
            // At the size a row's layout gives it, the whole text shows.
            badge.adjustSize();
            // Lets pending layout work run, so the labels have their final geometry before they
            // are measured.
            QCoreApplication::processEvents();
            const QList<QLabel *> labels = badge.findChildren<QLabel *>();
            // The capture gives the structured binding a name of its own, since lambdas could not
            // capture such bindings directly before C++20.
            const auto text = std::find_if(labels.begin(),
                labels.end(),
                [&, &expected = expected](const QLabel *label) { return label->text() == expected.text; });
            ASSERT_NE(text, labels.end());
            // A label narrower than its size hint would cut the text; the next check makes sure
            // that its far corner also lies inside the badge.
            EXPECT_GE((*text)->width(), (*text)->sizeHint().width());
            EXPECT_TRUE(badge.rect().contains((*text)->mapTo(&badge, (*text)->rect().bottomRight())));
        }
    }
    // Whatever still runs ends, so the engine stops cleanly.
    while (m_jobs.finish())
        QTest::qWait(0);
}

INSTANTIATE_TEST_SUITE_P(MoveQueue, EngineStateTest,
    ::testing::Values(
        EngineState { "ThreeQueuedAtOnce", { u"Atlas"_s, u"Brush"_s, u"Chess"_s }, {}, true, Tone::Busy,
            u"Moving Atlas…"_s, u"1 of 3"_s, std::nullopt, u"0%"_s, false, std::nullopt,
            { { u"Atlas"_s, kRunning }, { u"Brush"_s, kNextUp },
                { u"Chess"_s, { Kind::Waiting, u"Waiting (1 ahead)"_s, tint(InspectorPalette::blue()) } } } },
        EngineState { "FirstOfThreeDone", { u"Atlas"_s, u"Brush"_s, u"Chess"_s }, { std::nullopt }, true, Tone::Busy,
            u"Moving Brush…"_s, u"2 of 3"_s, std::nullopt, u"33%"_s, false, std::nullopt,
            { { u"Atlas"_s, kNoBadge }, { u"Brush"_s, kRunning }, { u"Chess"_s, kNextUp } } },
        EngineState { "FailureWhileOthersRun", { u"Atlas"_s, u"Brush"_s, u"Chess"_s }, { u"disk full"_s }, true,
            Tone::Busy, u"Moving Brush…"_s, u"2 of 3"_s, u"· 1 failed"_s, u"33%"_s, false, std::nullopt,
            { { u"Atlas"_s, kFailedBadge }, { u"Brush"_s, kRunning }, { u"Chess"_s, kNextUp } } },
        EngineState { "ThreeWithOneFailureFinished", { u"Atlas"_s, u"Brush"_s, u"Chess"_s },
            { std::nullopt, u"the drive went away"_s, std::nullopt }, true, Tone::Failed, {}, {}, std::nullopt,
            std::nullopt, true, u"Moved 2 of 3 — 1 couldn’t be moved."_s,
            { { u"Atlas"_s, kNoBadge }, { u"Brush"_s, kFailedBadge }, { u"Chess"_s, kNoBadge } } },
        EngineState { "OneOfOneFailed", { u"Atlas"_s }, { u"no room"_s }, true, Tone::Failed, {}, {}, std::nullopt,
            std::nullopt, true, u"Couldn’t move this app."_s, { { u"Atlas"_s, kFailedBadge } } },
        EngineState { "TwoOfTwoFailed", { u"Atlas"_s, u"Brush"_s }, { u"no room"_s, u"no room"_s }, true,
            Tone::Failed, {}, {}, std::nullopt, std::nullopt, true, u"Couldn’t move these 2 apps."_s,
            { { u"Atlas"_s, kFailedBadge }, { u"Brush"_s, kFailedBadge } } },
        EngineState { "AllSucceeded", { u"Atlas"_s, u"Brush"_s }, { std::nullopt, std::nullopt }, false, Tone::Clear,
            {}, {}, std::nullopt, std::nullopt, false, std::nullopt,
            { { u"Atlas"_s, kNoBadge }, { u"Brush"_s, kNoBadge } } }),
    [](const auto &info) { return std::string(info.param.name); });

// Records what the banner shows in two short states that waiting for a running or idle engine
// would miss. The banner is built before the connections below, and Qt calls direct slots in
// connection order, so those it made on these signals in its constructor have already run.
TEST_F(MoveQueueTest, TheMomentsBetweenAndAtTheEndOfJobs)
{
    MoveQueueBanner banner(m_engine, {}, [] {}, &m_host);
    QStringList titlesBetween;
    QStringList countersAtTheEnd;
    // Declared after the two lists, so it is destroyed first and its connections are gone before
    // the lists they write to.
    QObject watcher;
    QObject::connect(&m_engine, &AppRelocatorEngine::currentJobChanged, &watcher, [&] {
        // No current job with a queue that is not empty is the gap between two jobs.
        if (!m_engine.currentJob() && !m_engine.queue().empty())
            titlesBetween << banner.titleLabel()->text();
    });
    QObject::connect(&m_engine, &AppRelocatorEngine::batchChanged, &watcher, [&] {
        // Here the last job is already counted as done but is still current. Adding one for the
        // running job would give "3 of 2", so the counter has to stop at the total.
        if (m_engine.currentJob() && m_engine.batchDone() == m_engine.batchTotal())
            countersAtTheEnd << banner.counterLabel()->text();
    });
    enqueue(u"Atlas"_s);
    enqueue(u"Brush"_s);
    ASSERT_TRUE(waitRunning(u"Atlas"_s));
    ASSERT_TRUE(m_jobs.finish());
    ASSERT_TRUE(waitRunning(u"Brush"_s));
    ASSERT_TRUE(m_jobs.finish());
    ASSERT_TRUE(waitIdle());
    // Between the two jobs no name is known; done equal to the total never counts past it.
    EXPECT_EQ(titlesBetween, QStringList { u"Moving apps…"_s });
    EXPECT_EQ(countersAtTheEnd, QStringList { u"2 of 2"_s });
    EXPECT_FALSE(banner.isVisibleTo(&m_host));
}

// Queueing into an idle engine starts a new batch, and the old failure must leave the widgets
// during the enqueue call itself. No wait stands between that call and the checks, since a wait
// would also accept a late update.
TEST_F(MoveQueueTest, QueueingAfterAFailedBatchClearsTheRedBannerAndTheBadgeAtOnce)
{
    MoveQueueBanner banner(m_engine, {}, [] {}, &m_host);
    QueueStatusBadge badge(m_engine, queuedApp(u"Atlas"_s).id, [] {}, &m_host);
    enqueue(u"Atlas"_s);
    ASSERT_TRUE(waitRunning(u"Atlas"_s));
    ASSERT_TRUE(m_jobs.finish(u"no room"_s));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(badge.status().kind, Kind::Failed);
    ASSERT_EQ(banner.summaryLabel()->text(), u"Couldn’t move this app."_s);
    enqueue(u"Atlas"_s);
    // In the same turn of the event loop: the counters reset and the failure is gone.
    EXPECT_EQ(badge.status().kind, Kind::Waiting);
    EXPECT_EQ(badge.text(), u"Waiting (next up)"_s);
    EXPECT_FALSE(banner.summaryLabel()->isVisibleTo(&m_host));
    // The counter reads 1 of 1, not 2 of 2: the failed job of the earlier batch no longer counts.
    EXPECT_EQ(banner.counterLabel()->text(), u"1 of 1"_s);
    ASSERT_TRUE(waitRunning(u"Atlas"_s));
    ASSERT_TRUE(m_jobs.finish());
    ASSERT_TRUE(waitIdle());
}

// Each limit belongs to the later phase: 9.9 seconds is still preparing, 10.0 is copying. Past two
// minutes fractions are dropped, so 125.7 gives 2m 5s, and minutes do not roll over into hours:
// 3725 seconds is 62 times 60 plus 5, hence 62m 5s. Without a start time there is a general text.
TEST_F(MoveQueueTest, PhaseTextsByElapsedTime)
{
    const std::vector<std::pair<std::optional<double>, QString>> cases = {
        { std::nullopt, u"Moving to NVMe…"_s },
        { 0.0, u"Preparing…"_s },
        { 9.9, u"Preparing…"_s },
        { 10.0, u"Copying to NVMe…"_s },
        { 59.99, u"Copying to NVMe…"_s },
        { 60.0, u"Wrapping up…"_s },
        { 119.9, u"Wrapping up…"_s },
        { 120.0, u"Still working… (2m 0s elapsed)"_s },
        { 125.7, u"Still working… (2m 5s elapsed)"_s },
        { 3725.0, u"Still working… (62m 5s elapsed)"_s },
    };
    for (const auto &[elapsed, text] : cases)
        EXPECT_EQ(MoveQueueRules::runningPhaseText(elapsed), text) << elapsed.value_or(-1);
}

// Replaces the badge's clock so that minutes pass at once, while its real redraw timer still has
// to pick up the new time.
TEST_F(MoveQueueTest, TheRunningBadgeAdvancesOnItsClockOnlyWhileShown)
{
    QueueStatusBadge badge(m_engine, queuedApp(u"Atlas"_s).id, [] {}, &m_host);
    enqueue(u"Atlas"_s);
    ASSERT_TRUE(waitRunning(u"Atlas"_s));
    // The fake clock counts from the engine's own start time, so the elapsed time seen by the
    // badge is exactly the number set below.
    const QDateTime started = m_engine.currentJobStartedAt().value();
    double elapsed = 9.9;
    // The lambda reads elapsed by reference, so later assignments move the clock without setting
    // it again; 9.9 becomes 9900 milliseconds.
    badge.setClock([&] { return started.addMSecs(qint64(elapsed * 1000)); });
    EXPECT_EQ(badge.text(), u"Preparing…"_s);
    EXPECT_TRUE(badge.isTicking());
    // No change of the engine: the once-a-second redraw alone moves the text on.
    for (const auto &[seconds, text] : std::vector<std::pair<double, QString>> {
             { 10.0, u"Copying to NVMe…"_s }, { 119.9, u"Wrapping up…"_s },
             { 120.0, u"Still working… (2m 0s elapsed)"_s }, { 125.0, u"Still working… (2m 5s elapsed)"_s } }) {
        elapsed = seconds;
        // Five seconds leaves room for several of the once-a-second redraws, so one late tick does
        // not fail the test.
        EXPECT_TRUE(QTest::qWaitFor([&, &text = text] { return badge.text() == text; }, 5000))
            << badge.text().toStdString();
    }
    // Hiding the parent hides the badge too, which must stop its timer at once; showing it again
    // must restart the timer because the job still runs.
    m_host.hide();
    EXPECT_FALSE(badge.isTicking());
    m_host.show();
    EXPECT_TRUE(badge.isTicking());
    ASSERT_TRUE(m_jobs.finish());
    ASSERT_TRUE(waitIdle());
    // Done and not failed: no badge and no redraw.
    EXPECT_EQ(badge.status().kind, Kind::None);
    EXPECT_FALSE(badge.isTicking());
}

// The expected counts are running totals over the whole test, so each step shows whether its own
// click added one post or none.
TEST_F(MoveQueueTest, OnlyAClickOnTheIdleFailedBannerOpensJobInsights)
{
    QSignalSpy posted(&AppBus::shared(), &AppBus::posted);
    // The bus is shared and may carry other notifications, so only those with this name are
    // counted.
    const auto insightsPosts = [&] {
        int count = 0;
        for (const QList<QVariant> &args : posted) {
            if (args.at(0).value<BusNotification>().name == u"velmora.openJobInsights"_s)
                ++count;
        }
        return count;
    };
    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    AppsWindowState::Services services = AppsWindowState::defaultServices();
    services.engine = &m_engine;
    AppsWindowState state(&status, false, nullptr, services);
    // The click on the band goes through the state, which decides from the busy flag and the
    // failure count. The details button calls openJobInsights directly.
    MoveQueueBanner banner(m_engine, [&](bool busy, int failed) { state.bannerTapped(busy, failed); },
        &AppsWindowState::openJobInsights, &m_host);

    enqueue(u"Atlas"_s);
    ASSERT_TRUE(waitRunning(u"Atlas"_s));
    // A click while a job runs must post nothing.
    QTest::mouseClick(banner.band(), Qt::LeftButton);
    EXPECT_EQ(insightsPosts(), 0);
    ASSERT_TRUE(m_jobs.finish(u"no room"_s));
    ASSERT_TRUE(waitIdle());
    QTest::mouseClick(banner.band(), Qt::LeftButton);
    EXPECT_EQ(insightsPosts(), 1);
    QTest::mouseClick(banner.viewDetailsButton(), Qt::LeftButton);
    // The total rises by exactly one, so a click on the button does not also count as a click on
    // the band around it.
    EXPECT_EQ(insightsPosts(), 2);
    // Idle with no failures: nothing.
    state.bannerTapped(false, 0);
    EXPECT_EQ(insightsPosts(), 2);

    // Built after the failure, so here the badge must read the engine's state at construction,
    // with no change to notify it.
    QueueStatusBadge badge(m_engine, queuedApp(u"Atlas"_s).id, &AppsWindowState::openJobInsights, &m_host);
    EXPECT_EQ(badge.failedButton()->toolTip(),
        u"This app couldn’t be moved. Click for the reason and how to fix it."_s);
    QTest::mouseClick(badge.failedButton(), Qt::LeftButton);
    EXPECT_EQ(insightsPosts(), 3);
}

// The status model is never refreshed, so it has no status and the state has no drive path to
// build a destination from. The request must stop before it reaches the engine.
TEST_F(MoveQueueTest, WithoutADrivePathAMoveSetsTheSentenceAndQueuesNothing)
{
    StatusModel status(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    AppsWindowState::Services services = AppsWindowState::defaultServices();
    services.engine = &m_engine;
    AppsWindowState state(&status, false, nullptr, services);
    MoveQueueBanner banner(m_engine, {}, [] {}, &m_host);
    ASSERT_FALSE(status.status().has_value());
    state.enqueueMove(queuedApp(u"Atlas"_s), AppClassificationResult {});
    EXPECT_EQ(state.errorMessage(), u"NVMe path unknown. Refresh the status and try again."_s);
    EXPECT_FALSE(m_engine.isBusy());
    EXPECT_EQ(m_engine.batchTotal(), 0);
    EXPECT_FALSE(banner.isVisibleTo(&m_host));
    // Jobs start from the event loop, so the list would be empty at this point even if one had
    // been queued. The short wait gives such a job the chance to show up.
    QTest::qWait(50);
    EXPECT_TRUE(m_jobs.started().empty());
}

} // namespace
