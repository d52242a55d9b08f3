/*
 * Tests the storage card from the choice of samples up to what its labels and charts show. Two
 * tests call the static helpers recentSnapshots() and trendFacts() directly; the others use a real
 * card, mostly by writing a history through the fixture, showing the card and reading its widgets
 * back. Sample times are set relative to the fixture's `now`, so the history has to be written
 * before the card that should show it. Changes that arrive later, such as a reload, an animation
 * or an answer, are awaited with qWaitFor(). For the trend sentence, a provider whose answers the
 * test holds back replaces the usual one, which lets the card be hidden or closed while an answer
 * is pending.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QPromise>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include "Assistant/IntelligenceProvider.h"
#include "Charts/StorageCardFixture.h"
#include "Charts/Views/ChartWindowBinding.h"
#include "Charts/Views/SimpleMiniTrend.h"
#include "RuzodaViews/Views/RuzodaDeviceCard.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper bound for one wait: qWaitFor() returns as soon as its condition holds, so a passing
// test does not spend this time.
constexpr int kSimpleStorageCardWaitMs = 15000;

// Answers the trend sentence only when the test says so, and keeps the requests.
class HeldProvider final : public IntelligenceProvider
{
public:
    // Both arguments are kept as references, so the test reads requests and answers through its
    // own variables, whichever provider instance the card made. Those variables must outlive every
    // provider made with them.
    explicit HeldProvider(QList<TrendFacts> &asked, std::shared_ptr<QPromise<QString>> &answer)
        : m_asked(asked)
        , m_answer(answer)
    {
    }

    // All requests other than trendLine() get a finished future at once, so the trend sentence is
    // the one answer that can be outstanding.
    QFuture<Recommendation> recommendation(const HomeSignals &) const override { return QtFuture::makeReadyFuture(Recommendation {}); }
    QFuture<std::optional<SimpleActionID>> action(const QString &) const override
    {
        return QtFuture::makeReadyFuture(std::optional<SimpleActionID>());
    }
    QFuture<SmartPlan> smartPlan(const HomeSignals &) const override { return QtFuture::makeReadyFuture(SmartPlan {}); }
    QFuture<QString> trendLine(const TrendFacts &facts) const override
    {
        // The method is const, yet it may write here because the members are references to the
        // test's objects. Each request puts a new promise in the shared slot, so the test must
        // answer the old one first: a QPromise destroyed unfinished cancels its future.
        m_asked.append(facts);
        m_answer = std::make_shared<QPromise<QString>>();
        // Without start() the promise would not be running and a result could not be delivered in
        // the normal order of start, result, finish.
        m_answer->start();
        return m_answer->future();
    }
    QFuture<QString> friendlyStatus(const QString &status) const override { return QtFuture::makeReadyFuture(status); }
    QFuture<std::optional<QString>> groundedAnswer(const QString &, const QString &, const QString &) const override
    {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }

private:
    QList<TrendFacts> &m_asked;
    std::shared_ptr<QPromise<QString>> &m_answer;
};

void answer(QPromise<QString> &promise, const QString &text)
{
    promise.addResult(text);
    // A continuation attached to the future runs on finish(), not on addResult(), so the result
    // has to be in place before this call.
    promise.finish();
}

bool shown(const QWidget *widget)
{
    // isVisibleTo() asks whether the widget would show if its window did, so the result does not
    // depend on the window being on screen. Null counts as not shown, so tests that need the
    // widget to exist assert that separately.
    return widget && widget->isVisibleTo(widget->window());
}

QStringList dates(const QList<SimpleMiniTrend::Point> &points)
{
    QStringList out;
    for (const SimpleMiniTrend::Point &point : points)
        out << point.date.toString(Qt::ISODate);
    return out;
}

class SimpleStorageCardTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new test object for each TEST_F, so histories and cards do not carry
    // over between tests, only between the cases of a loop inside one test.
    StorageCardFixture m_fixture;
};

} // namespace

TEST(SimpleStorageCardSamplesTest, ChoosesTheLastFourteenDaysElseTheLastFortyEight)
{
    const QDateTime now(QDate(2026, 3, 15), QTime(12, 0), Qt::UTC);
    // The cutoff is derived from the card's own constant, so the boundary case below stays exactly
    // on the boundary if the period changes.
    const QDateTime cutoff = now.addSecs(-SimpleStorageCard::kRecentSeconds);
    const QDateTime old = now.addDays(-20);
    struct Case {
        const char *name;
        QList<HistorySnapshot> all;
        qsizetype expectedCount;
        QDateTime expectedFirst;
    };
    QList<HistorySnapshot> mixed = StorageCardFixture::hourly(100, old);
    mixed += StorageCardFixture::hourly(5, now);
    // One recent sample is not enough to use the recent period. The list holds 101 samples, so the
    // fallback takes the last 48, starting at index 101 - 48 = 53.
    QList<HistorySnapshot> oneRecent = StorageCardFixture::hourly(100, old);
    oneRecent += StorageCardFixture::hourly(1, now);
    // Ten samples end an hour before the cutoff, then one lies on it and one at `now`. An
    // inclusive comparison gives 2 samples; an exclusive one would find just one and fall back to
    // the last 48.
    QList<HistorySnapshot> onCutoff = StorageCardFixture::hourly(10, cutoff.addSecs(-3600));
    onCutoff += StorageCardFixture::sample(cutoff, 1, 1, 1);
    onCutoff += StorageCardFixture::sample(now, 1, 1, 1);
    // The rule behind the table: with at least two samples at or after the cutoff, those are
    // chosen; otherwise the last 48, or all when there are fewer. hourly() ends at the given time,
    // so 48 samples start 47 hours before it.
    const QList<Case> cases {
        { "no history", {}, 0, {} },
        { "one sample, even an old one", StorageCardFixture::hourly(1, old), 1, old },
        { "100 old samples and one recent: the last 48", oneRecent, 48, oneRecent[oneRecent.size() - 48].ts },
        { "30 old samples: all 30", StorageCardFixture::hourly(30, old), 30, old.addSecs(-29 * 3600) },
        { "49 old samples: the last 48", StorageCardFixture::hourly(49, old), 48, old.addSecs(-47 * 3600) },
        { "48 old samples: all", StorageCardFixture::hourly(48, old), 48, old.addSecs(-47 * 3600) },
        { "two or more recent samples hide the older ones", mixed, 5, now.addSecs(-4 * 3600) },
        { "a sample right on the cutoff counts as recent", onCutoff, 2, cutoff },
        { "a sample far in the future counts as recent",
            { StorageCardFixture::sample(old, 1, 1, 1), StorageCardFixture::sample(now, 2, 2, 2), StorageCardFixture::sample(now.addYears(30), 3, 3, 3) },
            2,
            now },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<HistorySnapshot> recent = SimpleStorageCard::recentSnapshots(c.all, now);
        ASSERT_EQ(recent.size(), c.expectedCount);
        // An empty choice has no front or back to read. Otherwise the newest sample of the whole
        // history must survive the choice, whichever rule applied.
        if (!recent.isEmpty()) {
            EXPECT_EQ(recent.front().ts, c.expectedFirst);
            EXPECT_EQ(recent.back().ts, c.all.back().ts);
        }
    }
}

TEST(SimpleStorageCardSamplesTest, TheSentenceCoversWholeDaysOfTheMac)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
    struct Case {
        const char *name;
        QList<HistorySnapshot> recent;
        std::optional<TrendFacts> expected;
    };
    // The numbers in TrendFacts are the last sample's free space, the first one's, and the whole
    // days between them. Days are rounded down but never below 1: 3 hours give 1, and 7 * 86400 -
    // 3600 seconds give 6. With equal times, list order decides which sample is last, hence 44
    // after 40.
    const QList<Case> cases {
        { "no samples", {}, std::nullopt },
        { "one sample is no trend", { StorageCardFixture::sample(start, 120, 5, 9) }, std::nullopt },
        { "three hours are one day",
            { StorageCardFixture::sample(start, 130, 0, 0), StorageCardFixture::sample(start.addSecs(3 * 3600), 128, 0, 0) },
            TrendFacts { u"your Mac"_s, 128, 130, 1 } },
        { "six days and 23 hours are 6 days",
            { StorageCardFixture::sample(start, 135, 0, 0), StorageCardFixture::sample(start.addSecs(7 * 86400 - 3600), 120, 0, 0) },
            TrendFacts { u"your Mac"_s, 120, 135, 6 } },
        { "equal times are one day",
            { StorageCardFixture::sample(start, 40, 0, 0), StorageCardFixture::sample(start, 44, 0, 0) },
            TrendFacts { u"your Mac"_s, 44, 40, 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SimpleStorageCard::trendFacts(c.recent), c.expected);
    }
}

TEST_F(SimpleStorageCardTest, AnEmptyHistoryShowsOnlyTheEmptyState)
{
    SimpleStorageCard &card = m_fixture.showCard();
    QWidget *empty = WidgetChecks::child<QWidget>(card, u"EmptyState"_s);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(shown(empty));
    EXPECT_EQ(empty->height(), 150);
    EXPECT_FALSE(shown(WidgetChecks::child<QWidget>(card, u"Charts"_s)));
    EXPECT_FALSE(shown(card.macChart()));
    EXPECT_FALSE(shown(card.driveChart()));
    EXPECT_FALSE(shown(WidgetChecks::child<QWidget>(card, u"ZoomHint"_s)));
    EXPECT_FALSE(shown(WidgetChecks::child<QToolButton>(card, u"ResetZoom"_s)));
    EXPECT_FALSE(shown(WidgetChecks::child<QLabel>(card, u"TrendSentence"_s)));
    EXPECT_TRUE(card.trendSentence().isEmpty());
    EXPECT_FALSE(card.hasDrive());
    m_fixture.screenshot(u"storage-card-empty"_s);
}

// One point is no trend: beside "Collecting your storage history…" the card claims none.
TEST_F(SimpleStorageCardTest, OneSampleShowsTheEmptyStateAndNoTrendSentence)
{
    m_fixture.writeHistory({ StorageCardFixture::sample(m_fixture.now.addSecs(-600), 120, 300, 1000) });
    SimpleStorageCard &card = m_fixture.showCard();
    EXPECT_TRUE(shown(WidgetChecks::child<QWidget>(card, u"EmptyState"_s)));
    EXPECT_FALSE(shown(card.macChart()));
    EXPECT_EQ(card.trendSentence(), QString());
    auto *sentence = WidgetChecks::child<QLabel>(card, u"TrendSentence"_s);
    // shown() is false for null too, so without this check a missing label would pass as a hidden
    // one.
    ASSERT_TRUE(sentence);
    EXPECT_FALSE(shown(sentence));
    m_fixture.screenshot(u"storage-card-one-sample"_s);
}

// The sentence summarises the series the card shows: free space that falls while the card stays
// on screen is not "held steady".
TEST_F(SimpleStorageCardTest, TheSentenceFollowsTheHistoryWhileTheCardStaysShown)
{
    // Both samples read 50 GB, and the hour between them counts as one day, which gives "held
    // steady over the last day".
    const QList<HistorySnapshot> before { StorageCardFixture::sample(m_fixture.now.addSecs(-7200), 50, 0, 0),
        StorageCardFixture::sample(m_fixture.now.addSecs(-3600), 50, 0, 0) };
    m_fixture.writeHistory(before);
    SimpleStorageCard &card = m_fixture.showCard();
    EXPECT_EQ(card.trendSentence(), u"Your free space on your Mac has held steady over the last day."_s);

    m_fixture.writeHistory(before + QList<HistorySnapshot> { StorageCardFixture::sample(m_fixture.now, 14, 0, 0) });
    // The store is reloaded directly, without hiding or showing the card, so the new sentence can
    // only come from the card following its store. The drop is 50 - 14 = 36 GB, and the two hours
    // still count as one day.
    m_fixture.store.load();
    const QString fallen = u"You've used about 36 GB more on your Mac over the last day — Quillo can win some back."_s;
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.trendSentence() == fallen; }, kSimpleStorageCardWaitMs))
        << card.trendSentence().toStdString();
    EXPECT_EQ(card.macChart()->caption(), u"14 GB free"_s);
    m_fixture.screenshot(u"storage-card-falling"_s);
}

TEST_F(SimpleStorageCardTest, TheDeviceCardComesFirstAndObservesTheGivenManager)
{
    SimpleStorageCard &card = m_fixture.showCard();
    RuzodaDeviceCard *device = card.deviceCard();
    ASSERT_TRUE(device);
    EXPECT_EQ(&device->manager(), &m_fixture.ruzoda);
    // The device card keeps its first place in the layout even while it is hidden.
    EXPECT_EQ(card.layout()->indexOf(device), 0);
    EXPECT_FALSE(device->actionPending());
    // Without remembered devices it takes no row: the heading is the first thing seen.
    EXPECT_FALSE(device->isVisible());
    // A card made without services observes the shared bridge.
    SimpleStorageCard shared;
    EXPECT_EQ(&shared.deviceCard()->manager(), &RuzodaManager::shared());
}

TEST_F(SimpleStorageCardTest, TheDriveChartFollowsTheNewestSampleOfTheWholeHistory)
{
    struct Case {
        const char *name;
        qint64 newestDriveTotal;
        bool drive;
        int macHeight;
    };
    const Case cases[] = {
        { "the drive was there at the last recording", 1000, true, 110 },
        { "the drive was gone at the last recording", 0, false, 190 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<HistorySnapshot> samples = StorageCardFixture::hourly(24, m_fixture.now.addSecs(-3600));
        // Older samples without drive data, and the newest one deciding.
        for (int i = 0; i < 6; ++i)
            samples[i].nvmeTotalGB = samples[i].nvmeFreeGB = 0;
        // Just the newest sample's total is changed. In the second case samples 6 to 22 keep their
        // drive data, yet the drive chart must be hidden, so one older sample with a drive is not
        // enough to show it.
        samples.back().nvmeTotalGB = c.newestDriveTotal;
        m_fixture.writeHistory(samples);
        SimpleStorageCard &card = m_fixture.showCard();
        EXPECT_EQ(card.hasDrive(), c.drive);
        EXPECT_TRUE(shown(card.macChart()));
        EXPECT_EQ(shown(card.driveChart()), c.drive);
        // Subtracting the top of the chart area removes whatever stands above it in the widget,
        // leaving the height of the drawing area alone: 110 when two charts share the card, 190
        // when the Mac chart has it to itself.
        EXPECT_EQ(card.macChart()->minimumHeight() - card.macChart()->chartRect().top(), c.macHeight);
        if (c.drive) {
            EXPECT_EQ(card.driveChart()->minimumHeight() - card.driveChart()->chartRect().top(), 110);
            ASSERT_EQ(card.driveChart()->points().size(), 24);
            EXPECT_EQ(card.driveChart()->points().front().freeGB, 0) << "older samples without a drive show 0 GB";
            // Samples without a drive are kept as 0 GB rather than skipped, so both charts have
            // the same dates and one zoom window fits both.
            EXPECT_EQ(dates(card.driveChart()->points()), dates(card.macChart()->points()));
        }
        m_fixture.screenshot(c.drive ? u"storage-card-drive"_s : u"storage-card-no-drive"_s);
    }
}

TEST_F(SimpleStorageCardTest, TheChartsFadeInOncePerCard)
{
    m_fixture.writeHistory(StorageCardFixture::hourly(30, m_fixture.now));
    SimpleStorageCard &card = m_fixture.showCard();
    QWidget *charts = WidgetChecks::child<QWidget>(card, u"Charts"_s);
    ASSERT_TRUE(charts);
    // The opacity effect exists only while the charts fade in, so its presence tells that the fade
    // runs and its removal that it has ended.
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(charts->graphicsEffect());
    ASSERT_TRUE(fade) << "fading in";
    EXPECT_LT(fade->opacity(), 1.0);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return charts->graphicsEffect() == nullptr; }, kSimpleStorageCardWaitMs));
    // The timer starts after the fade has begun, so it measures less than the full duration.
    // Asking for half leaves room for that delay.
    EXPECT_GE(timer.elapsed(), SimpleStorageCard::kFadeInMilliseconds / 2);
    card.hide();
    card.show();
    // Gives a second fade, if one were started by showing the card again, time to install its
    // effect before the check.
    QTest::qWait(50);
    EXPECT_EQ(charts->graphicsEffect(), nullptr) << "only the first time";
}

TEST_F(SimpleStorageCardTest, CaptionsShowTheNewestChosenSampleWhateverTheZoom)
{
    QList<HistorySnapshot> samples = StorageCardFixture::hourly(48, m_fixture.now, 300, 640, 1000, 2);
    samples.back().internalFreeGB = 1234567;
    samples.back().nvmeFreeGB = 777;
    m_fixture.writeHistory(samples);
    SimpleStorageCard &card = m_fixture.showCard();
    EXPECT_EQ(card.macChart()->caption(), u"1234567 GB free"_s);
    EXPECT_EQ(card.driveChart()->caption(), u"777 GB free"_s);
    // This window ends at 0.4 of the range, so the newest sample is out of view and the hovered
    // point is another one. The captions must still give the newest sample's value.
    card.window().set({ 0.2, 0.4 });
    card.macChart()->hover(0.5);
    EXPECT_TRUE(card.macChart()->hoveredPoint());
    EXPECT_EQ(card.macChart()->caption(), u"1234567 GB free"_s);
    EXPECT_EQ(card.driveChart()->caption(), u"777 GB free"_s);
}

TEST_F(SimpleStorageCardTest, BothChartsZoomPanAndResetTogether)
{
    m_fixture.writeHistory(StorageCardFixture::hourly(100, m_fixture.now));
    SimpleStorageCard &card = m_fixture.showCard();
    SimpleMiniTrend *mac = card.macChart();
    SimpleMiniTrend *drive = card.driveChart();
    ASSERT_EQ(mac->visiblePoints().size(), 100);

    mac->dragChanged(0.25, 0.4);
    EXPECT_EQ(mac->dragRange(), (std::pair { 0.25, 0.4 }));
    EXPECT_FALSE(drive->dragRange()) << "the band belongs to the dragged chart";
    // The zoom takes its range from the end of the drag, not from the last change: the band stood
    // at 0.25 to 0.4, but the window becomes 0.25 to 0.5.
    mac->dragEnded(0.25, 0.5);
    EXPECT_FALSE(mac->dragRange());
    EXPECT_TRUE(card.window().isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.window().isAnimating(); }, kSimpleStorageCardWaitMs));
    EXPECT_EQ(card.window().window(), (ChartWindow { 0.25, 0.5 }));
    // 100 samples have 99 steps between them, so the window runs from 24.75 to 49.5. Samples 25 to
    // 49 lie inside it, which is 25; the expected 26 includes one more at an edge.
    EXPECT_EQ(mac->visiblePoints().size(), 26);
    EXPECT_EQ(dates(drive->visiblePoints()), dates(mac->visiblePoints()));
    EXPECT_TRUE(shown(WidgetChecks::child<QToolButton>(card, u"ResetZoom"_s)));
    EXPECT_FALSE(shown(WidgetChecks::child<QWidget>(card, u"ZoomHint"_s)));

    // The scroll amount is a share of the visible width, and a positive one moves towards older
    // samples: 0.5 * 0.25 = 0.125 is taken off both ends. It acts at once, so no wait is needed,
    // unlike after a drag or a reset.
    drive->scroll(0.5);
    EXPECT_EQ(card.window().window(), (ChartWindow { 0.125, 0.375 }));
    EXPECT_EQ(dates(drive->visiblePoints()), dates(mac->visiblePoints()));

    // A magnification of 1 halves the width from 0.25 to 0.125 and keeps the centre at 0.25,
    // giving 0.1875 to 0.3125.
    drive->magnify(1);
    EXPECT_EQ(card.window().window(), (ChartWindow { 0.1875, 0.3125 }));

    mac->resetZoom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.window().isAnimating(); }, kSimpleStorageCardWaitMs));
    EXPECT_EQ(card.window().window(), (ChartWindow { 0, 1 }));
    EXPECT_EQ(drive->visiblePoints().size(), 100);
    EXPECT_TRUE(shown(WidgetChecks::child<QWidget>(card, u"ZoomHint"_s)));
}

TEST_F(SimpleStorageCardTest, ResetShowsOnlyPastTheZoomedThresholdsAndRestoresTheWholeRange)
{
    m_fixture.writeHistory(StorageCardFixture::hourly(60, m_fixture.now));
    SimpleStorageCard &card = m_fixture.showCard();
    auto *reset = WidgetChecks::child<QToolButton>(card, u"ResetZoom"_s);
    auto *hint = WidgetChecks::child<QLabel>(card, u"ZoomHint"_s);
    ASSERT_TRUE(reset && hint);
    EXPECT_EQ(reset->text(), u"Reset"_s);
    EXPECT_EQ(reset->toolTip(), u"Reset zoom"_s);
    EXPECT_EQ(hint->text(), u"Drag across a chart to zoom · two-finger swipe to scroll · pinch to zoom"_s);
    struct Case {
        const char *name;
        ChartWindow window;
        bool zoomed;
    };
    // Either edge alone is enough to count as zoomed. A window 0.001 short at both ends still
    // counts as full, so tiny leftovers do not bring up the Reset button; 0.002 at one end does.
    // Button and hint trade places on the same condition.
    const Case cases[] = {
        { "the full range", { 0, 1 }, false },
        { "within the thresholds", { 0.001, 0.999 }, false },
        { "the start past its threshold", { 0.002, 1 }, true },
        { "the end past its threshold", { 0, 0.998 }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        card.window().set(c.window);
        EXPECT_EQ(card.isZoomed(), c.zoomed);
        EXPECT_EQ(shown(reset), c.zoomed);
        EXPECT_EQ(shown(hint), !c.zoomed);
    }
    card.window().set({ 0.3, 0.6 });
    reset->click();
    // The reset animates over its own duration rather than jumping. Read from the animation, not
    // the clock: a loaded machine's animation timer can start it a frame or two before the click.
    EXPECT_TRUE(card.window().isAnimating());
    EXPECT_EQ(card.window().window(), (ChartWindow { 0.3, 0.6 })) << "the reset jumped";
    // The animation is looked up as a child object of the window binding, so this works only while
    // the binding owns it.
    const auto *animation = card.window().findChild<QVariantAnimation *>();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), SimpleStorageCard::kResetMilliseconds);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.window().isAnimating(); }, kSimpleStorageCardWaitMs));
    EXPECT_EQ(card.window().window(), (ChartWindow { 0, 1 }));
    EXPECT_FALSE(shown(reset));
    EXPECT_TRUE(shown(hint));
}

TEST_F(SimpleStorageCardTest, TheSentenceIsAskedEachShowingAndDroppedOnceTheCardIsGone)
{
    QList<HistorySnapshot> samples;
    // The samples lie 6 days and 1 hour apart, which trendFacts() rounds down to 6 days.
    samples << StorageCardFixture::sample(m_fixture.now.addSecs(-6 * 86400 - 7200), 135, 0, 0)
            << StorageCardFixture::sample(m_fixture.now.addSecs(-3600), 120, 0, 0);
    m_fixture.writeHistory(samples);
    QList<TrendFacts> asked;
    std::shared_ptr<QPromise<QString>> pending;
    auto makeProvider = [&] { return std::make_unique<HeldProvider>(asked, pending); };

    m_fixture.closeCard();
    // The card is built by hand here so that its services can carry the held provider. The window
    // is its parent and owns it, so `card` is a plain pointer that must not be used after
    // closeCard().
    m_fixture.window = std::make_unique<QWidget>();
    SimpleStorageCard::Services services;
    services.store = &m_fixture.store;
    services.ruzoda = &m_fixture.ruzoda;
    services.clock = [&] { return m_fixture.now; };
    services.makeProvider = makeProvider;
    auto *card = new SimpleStorageCard(services, m_fixture.window.get());
    // The spy is attached before the window is shown, so a sentence applied early would be counted
    // too.
    QSignalSpy applied(card, &SimpleStorageCard::trendSentenceChanged);
    m_fixture.window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, kSimpleStorageCardWaitMs));
    EXPECT_EQ(asked.front(), (TrendFacts { u"your Mac"_s, 120, 135, 6 }));

    // Hidden before the answer: it is dropped.
    card->hide();
    answer(*pending, u"stale"_s);
    // Runs the event loop, so that a queued delivery of the stale answer would arrive before the
    // count is checked.
    QTest::qWait(50);
    EXPECT_EQ(applied.count(), 0);
    EXPECT_TRUE(card->trendSentence().isEmpty());

    // Shown again: the history is reloaded and the sentence asked afresh.
    m_fixture.writeHistory({ samples.front(), StorageCardFixture::sample(m_fixture.now, 150, 0, 0) });
    card->show();
    // Waiting for the second request also makes sure that `pending` now holds the new promise; the
    // first one is already finished and cannot be answered again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }, kSimpleStorageCardWaitMs));
    EXPECT_EQ(asked.back(), (TrendFacts { u"your Mac"_s, 150, 135, 6 }));
    EXPECT_EQ(card->macChart()->caption(), u"150 GB free"_s) << "the reload reached the charts";
    answer(*pending, u"fresh"_s);
    // The signal may already have come during answer(), and wait() would then wait for a further
    // one, so the count is looked at first.
    ASSERT_TRUE(applied.count() > 0 || applied.wait(kSimpleStorageCardWaitMs));
    EXPECT_EQ(card->trendSentence(), u"fresh"_s);

    // The card goes while an answer is on its way.
    card->hide();
    card->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 3; }, kSimpleStorageCardWaitMs));
    m_fixture.closeCard();
    // The test's shared pointer keeps the promise alive after the card. Nothing is compared
    // afterwards: the test passes if neither the answer nor the events handled in the wait reach
    // the destroyed card.
    answer(*pending, u"after the card"_s);
    QTest::qWait(50);
}

// The date marks say different times: samples minutes apart do not read "12 AM" four times.
TEST_F(SimpleStorageCardTest, NoTwoDateMarksReadAlike)
{
    // Local midnight at the start of the day that `now` falls in, so the last sample sits on a day
    // change and none lies after `now`.
    const QDateTime midnight(m_fixture.now.toLocalTime().date(), QTime(0, 0));
    struct Case {
        const char *name;
        qint64 count;
        qint64 stepSeconds;
    };
    const Case cases[] = {
        { "equal times", 3, 0 },
        { "seconds apart", 3, 2 },
        { "minutes apart", 4, 300 },
        { "an hour", 13, 300 },
        { "a day and a half", 37, 3600 },
        { "three days", 73, 3600 },
        { "a fortnight", 15, 86400 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<HistorySnapshot> samples;
        // Counts back from midnight so that the last sample falls on it: 4 samples 300 seconds
        // apart are at 23:45, 23:50, 23:55 and 00:00. Times are converted to UTC for the history.
        for (qint64 i = 0; i < c.count; ++i)
            samples.append(StorageCardFixture::sample(
                midnight.addSecs(i * c.stepSeconds - (c.count - 1) * c.stepSeconds).toUTC(), 40 + i, 5, 9));
        m_fixture.writeHistory(samples);
        SimpleStorageCard &card = m_fixture.showCard();
        ASSERT_TRUE(shown(card.macChart()));
        const QStringList marks = card.macChart()->dateMarks();
        ASSERT_GE(marks.size(), 2);
        // A set drops duplicates, so the sizes agree only when all marks differ.
        EXPECT_EQ(QSet<QString>(marks.begin(), marks.end()).size(), marks.size()) << marks.join(u" | "_s).toStdString();
    }
}

TEST_F(SimpleStorageCardTest, BadHistoriesStillDrawWithoutDividingByZero)
{
    const QDateTime now = m_fixture.now;
    // One good line, then one that is not JSON, one whose time cannot be read and one cut off in
    // the middle. A single sample is left, too few for a chart.
    QByteArray corrupt = "{\"ts\":\"2026-03-15T10:00:00Z\",\"internal_free_gb\":40}\n"
                         "\x01\x02 not json at all\n{\"ts\":\"never\"}\n{\"ts\":";
    struct Case {
        const char *name;
        std::function<void()> seed;
        bool charts;
        QString screenshot;
    };
    // Each case is a function run later in the loop, because the cases write the same history and
    // would overwrite one another here. The last one passes its length explicitly, since the zero
    // byte would otherwise end the text after two bytes.
    const QList<Case> cases {
        { "equal times",
            [&] {
                // All times are equal, so the series has no duration, and a position computed as a
                // share of it would divide by zero.
                m_fixture.writeHistory({ StorageCardFixture::sample(now, 10, 5, 9), StorageCardFixture::sample(now, 12, 6, 9),
                    StorageCardFixture::sample(now, 11, 7, 9) });
            },
            true,
            u"storage-card-equal-times"_s },
        { "zero free space everywhere",
            [&] { m_fixture.writeHistory(StorageCardFixture::hourly(30, now, 0, 0, 1000, 1000)); },
            true,
            u"storage-card-zero"_s },
        { "huge values",
            [&] {
                // The value still fits a qint64, whose maximum is about 9.22e18. The zero and the
                // maximum set below put the extremes next to ordinary samples, where scaling has
                // to cope with the largest jumps.
                QList<HistorySnapshot> samples = StorageCardFixture::hourly(40, now, 9'000'000'000'000'000'000LL, 0, 1, 1000);
                samples[20].internalFreeGB = 0;
                samples[21].nvmeFreeGB = std::numeric_limits<qint64>::max();
                m_fixture.writeHistory(samples);
            },
            true,
            u"storage-card-huge"_s },
        { "samples far in the future",
            [&] {
                m_fixture.writeHistory({ StorageCardFixture::sample(now.addSecs(-3600), 50, 0, 0),
                    StorageCardFixture::sample(now.addYears(40), 60, 0, 0) });
            },
            true,
            u"storage-card-future"_s },
        { "a corrupt history file", [&] { m_fixture.writeHistoryBytes(corrupt); }, false, u"storage-card-corrupt"_s },
        { "bytes that are not text", [&] { m_fixture.writeHistoryBytes(QByteArray("\xff\xfe\x00\x01", 4)); }, false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.seed();
        SimpleStorageCard &card = m_fixture.showCard();
        EXPECT_EQ(shown(card.macChart()), c.charts);
        EXPECT_EQ(shown(WidgetChecks::child<QWidget>(card, u"EmptyState"_s)), !c.charts);
        if (c.charts) {
            SimpleMiniTrend *mac = card.macChart();
            // The right edge is the last valid position: it must find a point there rather than
            // look past the end of the list.
            mac->hover(1.0);
            ASSERT_TRUE(mac->hoveredPoint());
            EXPECT_EQ(mac->calloutLines().size(), 2);
            // A pinch that is not a number must not leave NaN in the window. The window ends up
            // 0.03 wide, and at least two points stay visible so that a line can still be drawn.
            mac->magnify(std::numeric_limits<double>::quiet_NaN());
            EXPECT_NEAR(card.window().window().upper - card.window().window().lower, 0.03, 1e-12);
            EXPECT_GE(mac->visiblePoints().size(), 2);
            // Back to the full range with a callout in the middle, which is the state the
            // screenshot records.
            card.window().set({ 0, 1 });
            mac->hover(0.5);
        }
        // Comparing through string_view compares the characters; two plain char pointers would
        // compare addresses.
        if (c.name == std::string_view("a corrupt history file")) {
            ASSERT_EQ(m_fixture.store.snapshots().size(), 1) << "the one good line is kept";
            EXPECT_EQ(m_fixture.store.snapshots().front().internalFreeGB, 40);
            EXPECT_EQ(card.trendSentence(), QString()) << "one sample is no trend";
        }
        if (!c.screenshot.isEmpty())
            m_fixture.screenshot(c.screenshot);
    }
}
