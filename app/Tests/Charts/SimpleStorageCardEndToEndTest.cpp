#include <cmath>

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "Charts/StorageCardFixture.h"
#include "Charts/Views/ChartInteractionLayer.h"
#include "Charts/Views/ChartWindowBinding.h"
#include "Charts/Views/SimpleMiniTrend.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSimpleStorageCardEndToEndWaitMs = 15000;

// A point of the chart's own area at fraction `x` of its width, half-way down.
QPoint at(const SimpleMiniTrend &chart, double x)
{
    const QRect area = chart.chartRect();
    return QPoint(area.left() + int(x * (area.width() - 1)), area.center().y());
}

bool shown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

} // namespace

// A user at the Home tab over two weeks of history: hovering reads a value; dragging across
// the Mac chart zooms both charts; a horizontal wheel pans; a double click shows everything.
TEST(SimpleStorageCardEndToEndTest, AUserZoomsPansAndResetsBothChartsWithThePointer)
{
    REQUIRE_REAL_PEER(RealPointer::missing());
    StorageCardFixture fixture;
    QList<HistorySnapshot> history = StorageCardFixture::hourly(14 * 24, fixture.now.addSecs(-1800), 240, 900, 2000, 8);
    for (int i = 0; i < history.size(); ++i) {
        // The drive fills in steps as folders move to it; the Mac gets some space back.
        history[i].nvmeFreeGB = 900 - (i / 48) * 35;
        if (i > 200)
            history[i].internalFreeGB += 30;
    }
    // Older lines beyond the two weeks are not shown.
    QList<HistorySnapshot> file = StorageCardFixture::hourly(50, fixture.now.addDays(-20), 400, 10, 2000);
    file += history;
    fixture.writeHistory(file);
    SimpleStorageCard &card = fixture.showCard(QSize(430, 560));
    SimpleMiniTrend *mac = card.macChart();
    SimpleMiniTrend *drive = card.driveChart();
    ASSERT_TRUE(shown(mac) && shown(drive));
    ASSERT_EQ(mac->visiblePoints().size(), 14 * 24);
    EXPECT_FALSE(card.trendSentence().isEmpty());
    fixture.screenshot(u"storage-card-e2e-full"_s);

    // Hover: a callout over the point under the pointer.
    ASSERT_TRUE(RealPointer::moveTo(*mac, at(*mac, 0.5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mac->hoveredPoint().has_value(); }, kSimpleStorageCardEndToEndWaitMs));
    // The point nearest the pixel the pointer is on.
    const double x = double(at(*mac, 0.5).x()) / mac->width();
    const qsizetype middle = qsizetype(std::round(x * double(mac->visiblePoints().size() - 1)));
    EXPECT_EQ(mac->hoveredPoint()->date, mac->visiblePoints().at(middle).date);
    const QStringList callout = mac->calloutLines();
    ASSERT_EQ(callout.size(), 2);
    EXPECT_EQ(callout[0], QString::number(mac->hoveredPoint()->freeGB) + u" GB free"_s);
    fixture.screenshot(u"storage-card-e2e-hover"_s);

    // Leaving the chart takes the callout away.
    ASSERT_TRUE(RealPointer::moveTo(card, QPoint(card.width() / 2, 30)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mac->hoveredPoint(); }, kSimpleStorageCardEndToEndWaitMs));

    // Drag from a quarter to three quarters of the Mac chart.
    ASSERT_TRUE(RealPointer::moveTo(*mac, at(*mac, 0.25)));
    ASSERT_TRUE(RealPointer::press());
    ASSERT_TRUE(RealPointer::moveTo(*mac, at(*mac, 0.5)));
    ASSERT_TRUE(RealPointer::moveTo(*mac, at(*mac, 0.75)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mac->dragRange() && mac->dragRange()->second > 0.7; }, kSimpleStorageCardEndToEndWaitMs));
    EXPECT_FALSE(mac->hoveredPoint()) << "no callout while dragging";
    fixture.screenshot(u"storage-card-e2e-dragging"_s);
    ASSERT_TRUE(RealPointer::release());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return card.isZoomed() && !card.window().isAnimating(); }, kSimpleStorageCardEndToEndWaitMs));
    const ChartWindow zoomed = card.window().window();
    EXPECT_NEAR(zoomed.lower, 0.25, 0.01);
    EXPECT_NEAR(zoomed.upper, 0.75, 0.01);
    EXPECT_FALSE(mac->dragRange());
    EXPECT_LT(mac->visiblePoints().size(), 14 * 24 / 2 + 5);
    EXPECT_EQ(drive->visiblePoints().front().date, mac->visiblePoints().front().date) << "both charts zoomed";
    EXPECT_EQ(drive->visiblePoints().back().date, mac->visiblePoints().back().date);
    EXPECT_TRUE(shown(WidgetChecks::child<QToolButton>(card, u"ResetZoom"_s)));
    EXPECT_FALSE(shown(WidgetChecks::child<QWidget>(card, u"ZoomHint"_s)));
    fixture.screenshot(u"storage-card-e2e-zoomed"_s);

    // A two-finger swipe's stand-in: a horizontal wheel over the drive chart pans both.
    ASSERT_TRUE(RealPointer::moveTo(*drive, at(*drive, 0.5)));
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Left, 2));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return card.window().window().lower < zoomed.lower - 0.01; }, kSimpleStorageCardEndToEndWaitMs));
    const ChartWindow panned = card.window().window();
    EXPECT_NEAR(panned.upper - panned.lower, zoomed.upper - zoomed.lower, 1e-9) << "panning keeps the width";
    EXPECT_EQ(mac->visiblePoints().front().date, drive->visiblePoints().front().date);
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Right, 1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return card.window().window().lower > panned.lower + 0.01; }, kSimpleStorageCardEndToEndWaitMs));

    // A double click shows the whole series again.
    ASSERT_TRUE(RealPointer::moveTo(*mac, at(*mac, 0.6)));
    ASSERT_TRUE(RealPointer::click(2));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return card.window().window() == ChartWindow {}; }, kSimpleStorageCardEndToEndWaitMs));
    EXPECT_FALSE(card.isZoomed());
    EXPECT_EQ(mac->visiblePoints().size(), 14 * 24);
    EXPECT_TRUE(shown(WidgetChecks::child<QWidget>(card, u"ZoomHint"_s)));
    EXPECT_FALSE(shown(WidgetChecks::child<QToolButton>(card, u"ResetZoom"_s)));

    // Ctrl and the wheel pinch on X; a notch up zooms in about the middle.
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Up, 3, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.isZoomed(); }, kSimpleStorageCardEndToEndWaitMs));
    const ChartWindow pinched = card.window().window();
    EXPECT_NEAR(pinched.lower + pinched.upper, 1.0, 1e-9) << "about the middle";
    fixture.screenshot(u"storage-card-e2e-pinched"_s);
}
