// The hero area's clean-up tiles over a real status model reading a seeded status file and a
// real cleanup coordinator whose discovery the test finishes: their figures, a long figure
// shrinking and then cut, the face taking clicks on its empty parts, and where each click goes.
#include "SimpleHome/Views/ScheduleTiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/AppBus.h"
#include "SimpleHome/Views/HeroStatButton.h"
#include "SimpleHome/Views/HomeCardStyle.h"
#include "Support/HomeJobsOptions.h"
#include "Support/QtPrinters.h"
#include "TestHomeScreen.h"
#include "TestHomeStatus.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so a passing test
// doesn't spend this time.
constexpr int kTilesWaitMs = 30000;

// Both arguments are pasted into the record as raw JSON, so a string must bring its own quotes and
// null or false goes in bare. Callers write R"x(...)x" because a stamp such as "2026-03-02 08:00
// (scheduled)" contains the characters )" that would end a plain raw string early. The fixed
// fields feed the other tiles: hour 15 becomes "3 PM" and rule_count 7 becomes "7".
QByteArray tilesStatus(const char *lastRun, const char *paused = "false")
{
    return QByteArray(R"({"timestamp":"2026-03-02T10:00:00Z","version":2,"nvme_path":"/Volumes/NVMe","mounted":true,
        "marker_ok":true,"nvme_free_gb":null,"nvme_total_gb":null,"internal_free_gb":100,"internal_total_gb":500,
        "idle_secs":0,"quiet_hours":false,"paused":)")
        + paused + R"(,"auto_enabled":true,"last_run":)" + lastRun + R"(,"last_event":null,
        "low_space_warn_gb":50,"low_space_critical_gb":20,"auto_relocate_hour":15,"quiet_hours_blocked":"",
        "rule_count":7,"app_cache_path_count":0})";
}

// A point on the face's empty right-hand part, and one just outside the face.
QPoint emptyPart(const HeroStatButton &tile)
{
    // The face is smaller than the widget, which also holds the shadow's margins, so the point is
    // measured from the face's own right edge: three pixels inside it, at mid height.
    const QRectF face = tile.faceRect();
    return QPoint(int(face.right()) - 3, int(face.center().y()));
}

class ScheduleTilesTest : public CareScreenFixture
{
protected:
    void SetUp() override
    {
        // The figures are compared as English text such as "3 PM" and "2 hr. ago", so the locale
        // is fixed before any tile exists. It is a setting of the whole process, which is why
        // TearDown puts the system's back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        CleanupCoordinator::Options options;
        options.store = &m_rules;
        options.jobs = &m_jobs;
        options.clock = [this] {
            // Read at each call rather than copied once, so the coordinator follows the clock when
            // a test moves it.
            return m_clock.now();
        };
        // Each discovery waits until the test finishes it.
        options.discover = [this] {
            // The promise is kept here so that the run ends when the test says so. Because each
            // call adds one entry, the size of this list is also the number of discoveries
            // started.
            m_discoveries.emplace_back(std::make_unique<QPromise<QList<CleanupSource>>>());
            m_discoveries.back()->start();
            return m_discoveries.back()->future();
        };
        // The coordinator gets plain pointers to m_rules and m_jobs. Both are declared before it
        // and so are destroyed after it.
        m_coordinator = std::make_unique<CleanupCoordinator>(std::move(options));
        HomeScreen::Services with = services();
        with.jobs = &m_jobs;
        with.cleanup = m_coordinator.get();
        makeScreen(with);
        // The screen is the context object, so the connection ends with it. The names are kept in
        // the order they were posted.
        QObject::connect(&AppBus::shared(), &AppBus::posted, m_screen.get(), [this](const BusNotification &posted) {
            m_posts << posted.name;
        });
    }

    void TearDown() override
    {
        // A test may end with a discovery still open. It is finished here so that no run is left
        // waiting on a promise about to be destroyed; those the test already finished are skipped.
        for (auto &discovery : m_discoveries) {
            if (!discovery->future().isFinished())
                discovery->finish();
        }
        // The tiles were built on the screen and the status model, so they go while both still
        // exist.
        m_tiles.reset();
        QLocale::setDefault(QLocale::system());
    }

    // The record is seeded before the tiles are built, so their first figures already come from
    // it. The fixture owns the tiles: a second call replaces them and leaves the earlier reference
    // dangling. The exposure check is an EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    ScheduleTiles &showTiles(const QByteArray &record)
    {
        seedHomeStatus(m_home, m_status, record);
        m_tiles = std::make_unique<ScheduleTiles>(*m_screen, &m_status);
        m_tiles->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_tiles.get()));
        return *m_tiles;
    }

    // The order is last clean-up, next clean-up, optimiser, rules; the lists the tests compare
    // with rely on it.
    static QStringList values(const ScheduleTiles &tiles)
    {
        return { tiles.lastCleanupTile()->value(),
            tiles.nextCleanupTile()->value(),
            tiles.optimizerTile()->value(),
            tiles.rulesTile()->value() };
    }

    // m_home and m_clock belong to the base class and are therefore constructed before this
    // initialiser uses them.
    BackgroundJobsStore m_jobs { homeJobsOptions(m_home, [this] { return m_clock.now(); }) };
    GeneratedRulesStore m_rules { m_home.file(u".velmora/state/generated-rules.json"_s) };
    std::vector<std::unique_ptr<QPromise<QList<CleanupSource>>>> m_discoveries;
    std::unique_ptr<CleanupCoordinator> m_coordinator;
    std::unique_ptr<ScheduleTiles> m_tiles;
    QStringList m_posts;
};

TEST_F(ScheduleTilesTest, TheTilesShowTheirFiguresAndEachClickReachesItsPlace)
{
    ScheduleTiles &tiles = showTiles(tilesStatus(R"x("2026-03-02 08:00 (scheduled)")x"));
    // 08:00 seen from 10:00 the same day gives "2 hr. ago". The dash is the optimiser's figure
    // before any scan has been made.
    EXPECT_EQ(values(tiles), (QStringList { u"2 hr. ago"_s, u"3 PM"_s, u"\u2014"_s, u"7"_s }));
    EXPECT_EQ(tiles.lastCleanupTile()->title(), u"Last clean-up"_s);
    EXPECT_EQ(tiles.lastCleanupTile()->icon(), u"clock.arrow.circlepath"_s);
    EXPECT_EQ(tiles.nextCleanupTile()->toolTip(), u"Change the schedule"_s);
    EXPECT_EQ(tiles.optimizerTile()->toolTip(), u"Re-scan & optimize cleanup rules now"_s);
    EXPECT_EQ(tiles.rulesTile()->icon(), u"wand.and.stars"_s);
    EXPECT_EQ(tiles.rulesTile()->toolTip(), u"Review automatic cleanup"_s);

    // Each face clicked on its empty right-hand part.
    QTest::mouseClick(tiles.lastCleanupTile(), Qt::LeftButton, {}, emptyPart(*tiles.lastCleanupTile()));
    QTest::mouseClick(tiles.nextCleanupTile(), Qt::LeftButton, {}, emptyPart(*tiles.nextCleanupTile()));
    // The whole list is compared, which checks the order too and that neither click asked the host
    // for anything more.
    EXPECT_EQ(m_host.calls, (QStringList { u"openJobInsights"_s, u"openQuietHours"_s }));
    QTest::mouseClick(tiles.rulesTile(), Qt::LeftButton, {}, emptyPart(*tiles.rulesTile()));
    EXPECT_EQ(m_posts, QStringList { u"velmora.openAutoRules"_s });

    // The optimiser: one discovery, the tile scanning; a second click meanwhile starts nothing.
    QTest::mouseClick(tiles.optimizerTile(), Qt::LeftButton, {}, emptyPart(*tiles.optimizerTile()));
    // Fatal, because front() is called on this list below.
    ASSERT_EQ(m_discoveries.size(), 1u);
    // Read straight after the click without waiting, so the tile has to change within the click
    // itself.
    EXPECT_EQ(tiles.optimizerTile()->value(), u"Scanning\u2026"_s);
    QTest::mouseClick(tiles.optimizerTile(), Qt::LeftButton, {}, emptyPart(*tiles.optimizerTile()));
    EXPECT_EQ(m_discoveries.size(), 1u);
    // Finished without adding a result: a scan that finds no sources still counts as a completed
    // run and gets a date.
    m_discoveries.front()->finish();
    // The end of a run is waited for with events being processed, since the future's completion
    // may reach the coordinator through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_coordinator->isRunning(); }, kTilesWaitMs));
    EXPECT_TRUE(m_coordinator->lastScanDate().has_value());
    // The exact figure is left open. It must have left both the scanning text and the dash, and it
    // must read as a time in the past.
    EXPECT_NE(tiles.optimizerTile()->value(), u"Scanning\u2026"_s);
    EXPECT_NE(tiles.optimizerTile()->value(), u"\u2014"_s);
    // The run just ended: it is past, never "in 0 sec.".
    EXPECT_TRUE(tiles.optimizerTile()->value().endsWith(u" ago"_s)) << tiles.optimizerTile()->value().toStdString();
    // Nothing else was asked on the way.
    EXPECT_EQ(m_host.calls.size(), 2);
    EXPECT_EQ(m_posts.size(), 1);

    // A press in the shadow around a face is no click.
    const QRectF face = tiles.rulesTile()->faceRect();
    QTest::mouseClick(tiles.rulesTile(), Qt::LeftButton, {}, QPoint(int(face.right()) + 2, int(face.center().y())));
    EXPECT_EQ(m_posts.size(), 1);

    // The next poll's status moves the figures on.
    seedHomeStatus(m_home, m_status, tilesStatus(R"x("2026-03-01 10:00 (manual)")x", "true"));
    // From 10:00 on the 1st to 10:00 on the 2nd is exactly 24 hours, which reads as a day and not
    // as hours. The same tiles are still in use; they were not rebuilt for the new record.
    EXPECT_EQ(tiles.lastCleanupTile()->value(), u"1 day ago"_s);
    // Pausing wins over the hour: the record still says 15, which would otherwise read "3 PM".
    EXPECT_EQ(tiles.nextCleanupTile()->value(), u"Paused"_s);
}

TEST_F(ScheduleTilesTest, WithoutAStatusTheTilesFallBack)
{
    // An empty record means there is no status file to read.
    ScheduleTiles &tiles = showTiles(QByteArray());
    // The fallbacks differ: the rules tile counts 0, while the next clean-up, for which no hour is
    // known, shows the dash.
    EXPECT_EQ(values(tiles), (QStringList { u"Never"_s, u"\u2014"_s, u"\u2014"_s, u"0"_s }));
    // This record is valid and read as a whole; just its last_run text is refused, so the tile
    // stays at "Never" although a stamp is present.
    seedHomeStatus(m_home, m_status, tilesStatus(R"x("2026-03-02 08:00:00")x"));
    EXPECT_EQ(tiles.lastCleanupTile()->value(), u"Never"_s) << "a stamp with seconds is not the service's form";
}

TEST(HeroStatButtonTest, ALongFigureShrinksToItsLeastSizeThenIsCutAndTheCaptionIsCut)
{
    const QFont value = HomeCardStyle::font(17, QFont::Bold);
    // These metrics are those of the unscaled font. The width actually drawn is the measured
    // advance times the returned scale, which is the product the checks below compare with the
    // room.
    const QFontMetricsF metrics(value);
    const double room = 90;
    const auto fit = [&](const QString &text) {
        return HeroStatButton::fitValue(text, value, room);
    };

    const HeroStatButton::ValueFit small = fit(u"3 AM"_s);
    EXPECT_EQ(small.scale, 1);
    EXPECT_EQ(small.shown, u"3 AM"_s);

    // A little too wide: drawn smaller, whole.
    QString medium = u"12 hr. ago"_s;
    // Grown by measuring, not by a fixed length, so the case holds whatever font the machine
    // supplies. The text ends just past 90 * 1.15 = 103.5, so it needs a scale of about 90 / 103.5
    // = 0.87 or slightly less, which lies between the least scale and 1.
    while (metrics.horizontalAdvance(medium) < room * 1.15)
        medium += u'x';
    const HeroStatButton::ValueFit shrunk = fit(medium);
    EXPECT_GT(shrunk.scale, HeroStatButton::kMinimumValueScale);
    EXPECT_LT(shrunk.scale, 1);
    EXPECT_EQ(shrunk.shown, medium);
    // Half a pixel is allowed for rounding in the text measurement.
    EXPECT_LE(metrics.horizontalAdvance(shrunk.shown) * shrunk.scale, room + 0.5);

    // Far too wide: its least size, then cut with an ellipsis.
    const QString huge = u"12,345,678,901 rules configured"_s;
    const HeroStatButton::ValueFit cut = fit(huge);
    // The scale stops at its minimum before any character is dropped, so the text is cut to what
    // fits at that size, not at full size.
    EXPECT_EQ(cut.scale, HeroStatButton::kMinimumValueScale);
    EXPECT_NE(cut.shown, huge);
    EXPECT_TRUE(cut.shown.endsWith(u'\u2026')) << cut.shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(cut.shown) * cut.scale, room + 0.5);

    const QFont caption = HomeCardStyle::font(10.5);
    // The caption has no scale to fall back on: it is either whole or cut.
    EXPECT_EQ(HeroStatButton::fitTitle(u"Last clean-up"_s, caption, 112), u"Last clean-up"_s);
    EXPECT_TRUE(
        HeroStatButton::fitTitle(u"A caption far too long for any tile at all"_s, caption, 112).endsWith(u'\u2026'));

    // The tile itself: at its least width the long figure is drawn shrunk and cut.
    HeroStatButton tile(u"wand.and.stars"_s, huge, u"Auto rules"_s, u"Review automatic cleanup"_s);
    // The least size includes the shadow's margins, so at this size the face itself is exactly
    // kMinimumWidth wide.
    tile.resize(tile.minimumSizeHint());
    EXPECT_EQ(tile.faceRect().width(), HeroStatButton::kMinimumWidth);
    EXPECT_EQ(tile.shownValue().scale, HeroStatButton::kMinimumValueScale);
    EXPECT_TRUE(tile.shownValue().shown.endsWith(u'\u2026'));
}

TEST(HeroStatButtonTest, ShortContentKeepsTheLeastSizeAndLongerContentGrowsIt)
{
    // The margin lies on both sides of the face, so it counts twice in every size compared below.
    const int marginsX = 2 * HeroStatButton::kShadowMarginX;
    const int marginsY = 2 * HeroStatButton::kShadowMarginY;
    HeroStatButton small(u"calendar"_s, u"3 AM"_s, u"Next clean-up"_s, u"Change the schedule"_s);
    EXPECT_EQ(
        small.sizeHint(), QSize(HeroStatButton::kMinimumWidth + marginsX, HeroStatButton::kMinimumHeight + marginsY));
    HeroStatButton wide(u"calendar"_s, u"A figure of some length"_s, u"Next clean-up"_s, u"Change the schedule"_s);
    // Longer content raises the preferred width but not the minimum one. A layout may therefore
    // still squeeze the tile, and the shrinking and cutting of the figure take over.
    EXPECT_GT(wide.sizeHint().width(), HeroStatButton::kMinimumWidth + marginsX);
    EXPECT_EQ(wide.minimumSizeHint().width(), HeroStatButton::kMinimumWidth + marginsX);
}

TEST(HeroStatButtonTest, HoverLiftsTheFaceAndTheLastHoverEventDecidesWhereItRests)
{
    HeroStatButton tile(u"calendar"_s, u"3 AM"_s, u"Next clean-up"_s, u"Change the schedule"_s);
    tile.resize(tile.sizeHint());
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    const auto move = [&](QPoint at) {
        // The event is sent straight to the tile, so the test doesn't depend on where the real
        // pointer is. The lambda for leaving works in the same way.
        QMouseEvent event(QEvent::MouseMove, at, tile.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tile, &event);
    };
    const auto leave = [&] {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&tile, &event);
    };
    EXPECT_FALSE(tile.isHovered());
    EXPECT_EQ(tile.lift(), 0);
    move(emptyPart(tile));
    EXPECT_TRUE(tile.isHovered());
    // The spring overshoots on its way and rests hovered.
    double most = 0;
    // The condition also samples the lift at each poll and keeps the highest value seen. It ends
    // within 1e-9 of 1, so a largest value above 1 shows that the spring went past its rest and
    // came back.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            most = std::max(most, tile.lift());
            return std::abs(tile.lift() - 1) < 1e-9;
        },
        kTilesWaitMs));
    EXPECT_GT(most, 1.0);

    // In and out quickly, several times: it rests where the last event left it.
    for (int i = 0; i < 5; ++i) {
        // Each wait of 20 ms lets the animation move a little before the next event turns it
        // round, so the events meet a spring already in motion.
        leave();
        QTest::qWait(20);
        move(emptyPart(tile));
        QTest::qWait(20);
    }
    leave();
    EXPECT_FALSE(tile.isHovered());
    // Compared exactly, unlike the hovered state: the lift has to come to rest at 0 itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile.lift() == 0; }, kTilesWaitMs));
    // The shadow around the face is not the face.
    move(QPoint(1, 1));
    // (1, 1) is inside the widget but within the shadow's margin, so a move there is delivered to
    // the tile and the tile has to tell the two apart.
    EXPECT_FALSE(tile.isHovered());
}

} // namespace
