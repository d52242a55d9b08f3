// The arithmetic of the home screen's bubbles and cloud chips, and the outlines drawn from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QPainterPath>

#include "SimpleHome/CardGeometry.h"
#include "SimpleHome/InfoAnchorsKey.h"
#include "SimpleHome/Views/BubbleWithBeak.h"
#include "SimpleHome/Views/CardBubbleShape.h"

using namespace Qt::StringLiterals;

namespace
{

// The path's lowest and highest points and where along x they are.
QPointF extremeOf(const QPainterPath &path, bool top)
{
    // The path must hold at least one element, as the search starts from element 0. Elements
    // include the control points of curves, so the result is an extreme of the path's stored
    // points.
    QPointF best = path.elementAt(0);
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPointF p = path.elementAt(i);
        // y grows downwards, so the top is the smallest y. The strict comparison keeps the first
        // of several points at the same height.
        if (top ? p.y() < best.y() : p.y() > best.y())
            best = p;
    }
    return best;
}

TEST(CardGeometryTest, TheNotificationBubbleHangsUnderTheBellWithRoomForItsList)
{
    struct Case {
        const char *name;
        QRectF bell;
        QSizeF overlay;
        double top;
        double trailing;
        double maxList;
    };
    // The top is one below the bell's bottom edge. A bell centred on 1100 gives 1120 − 1100 − 74 =
    // −54 from the trailing edge, which becomes 0. The list never gets less than 220: in the small
    // window 300 − 48 − 130 = 122 is raised to it, and so are the negative results of the last two
    // cases.
    const std::vector<Case> cases = {
        // 1120 − 1000 − 74 = 46 from the trailing edge; 800 − 60 − 130 = 610 for the list.
        { "bell well inside", QRectF(980, 30, 40, 30), QSizeF(1120, 800), 61, 46, 610 },
        { "bell at the trailing edge", QRectF(1080, 30, 40, 30), QSizeF(1120, 800), 61, 0, 610 },
        { "bell 74 from the edge", QRectF(1036, 10, 20, 20), QSizeF(1120, 600), 31, 0, 440 },
        { "small window", QRectF(500, 20, 40, 28), QSizeF(640, 300), 49, 46, 220 },
        { "bell near the bottom", QRectF(600, 700, 40, 30), QSizeF(1120, 760), 731, 426, 220 },
        { "bell below the overlay", QRectF(600, 900, 40, 30), QSizeF(1120, 760), 931, 426, 220 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = CardGeometry::placeNotificationBubble(c.bell, c.overlay);
        ASSERT_TRUE(placed.has_value());
        EXPECT_DOUBLE_EQ(placed->top, c.top);
        EXPECT_DOUBLE_EQ(placed->trailing, c.trailing);
        EXPECT_DOUBLE_EQ(placed->maxListHeight, c.maxList);
        // The beak's tip lands on the bell's centre unless the edge holds the card back.
        const QRectF card = placed->card(c.overlay, 200);
        // The height of 200 is just a sample, while the width of 360 does not depend on the bell
        // or the overlay.
        EXPECT_DOUBLE_EQ(card.width(), 360);
        const QPointF tip = CardGeometry::beakTip(card);
        // Held at the edge of a 1120 wide overlay, the tip stays at 1120 − 74 = 1046. That is left
        // of a bell centred on 1100 and exactly on one centred on 1046, so equality has to pass
        // too.
        if (c.trailing > 0)
            EXPECT_DOUBLE_EQ(tip.x(), c.bell.center().x());
        else
            EXPECT_LE(tip.x(), c.bell.center().x());
        EXPECT_DOUBLE_EQ(tip.y(), c.bell.bottom() + 1);
    }
    // Without a bell rectangle, or with an empty one, there is no placement at all, so a caller
    // has to handle the missing value instead of drawing at a default spot.
    EXPECT_FALSE(CardGeometry::placeNotificationBubble(std::nullopt, QSizeF(1120, 800)).has_value());
    EXPECT_FALSE(CardGeometry::placeNotificationBubble(QRectF(), QSizeF(1120, 800)).has_value()) << "an unlaid bell";
}

TEST(CardGeometryTest, TheBeakRisesToItsTipSeventyFourFromTheTrailingEdge)
{
    const QRectF card(100, 50, 360, 240);
    const QPainterPath path = BubbleWithBeak().path(card);
    const QPointF tip = extremeOf(path, true);
    // The card runs from 100 to 460, so the tip is at 460 − 74 = 386, which is 286 from its left
    // edge.
    EXPECT_DOUBLE_EQ(tip.x() - card.left(), 286);
    EXPECT_DOUBLE_EQ(card.right() - tip.x(), 74);
    EXPECT_DOUBLE_EQ(tip.y(), card.top());
    // The body starts under the beak: the corners' points sit 10 lower.
    EXPECT_FALSE(path.contains(QPointF(card.left() + 3, card.top() + 5)));
    // Five below the top is still above the body, so this point can be inside through the beak
    // alone. The beak reaches at most 11 to either side of its tip, which leaves the next point,
    // 12 away, outside.
    EXPECT_TRUE(path.contains(QPointF(tip.x(), card.top() + 5)));
    EXPECT_FALSE(path.contains(QPointF(tip.x() - 12, card.top() + 5))) << "the base is 22 wide";
    EXPECT_TRUE(path.contains(QPointF(card.left() + 20, card.top() + 20)));
    EXPECT_FALSE(path.contains(QPointF(card.left() + 1, card.bottom() - 1))) << "the corner is rounded";
    // The beak is cut out of the card's own height and does not stick out above it, so the card's
    // rectangle covers the whole drawing.
    EXPECT_EQ(path.boundingRect(), card);
}

TEST(CardGeometryTest, TheInfoTailStaysOnTheStraightPartOfTheBottomEdge)
{
    struct Case {
        const char *name;
        QRectF rect;
        double tailX;
        double tipX;
    };
    // tailX counts from the rectangle's left edge, and the tip keeps 12 + 8 = 20 from both sides.
    // On a width of 250 that allows 20 to 230, and with the left edge at 40 a tailX of 100 becomes
    // 140. At 10 wide starting from 5, the upper bound is 15 − 20 = −5, which lies outside the
    // rectangle.
    const std::vector<Case> cases = {
        { "tailX 0 on 250", QRectF(0, 0, 250, 100), 0, 20 },
        { "tailX 250 on 250", QRectF(0, 0, 250, 100), 250, 230 },
        { "tailX 20 used as it is", QRectF(0, 0, 250, 100), 20, 20 },
        { "tailX 125 used as it is", QRectF(0, 0, 250, 100), 125, 125 },
        { "tailX 230 used as it is", QRectF(0, 0, 250, 100), 230, 230 },
        { "negative tailX", QRectF(0, 0, 250, 100), -90, 20 },
        { "offset rectangle", QRectF(40, 10, 250, 100), 100, 140 },
        // Too narrow for both bounds: the upper one wins, maxX − 12 − 8.
        { "30 wide", QRectF(0, 0, 30, 80), 15, 10 },
        { "30 wide, tailX 0", QRectF(0, 0, 30, 80), 0, 10 },
        { "10 wide", QRectF(5, 0, 10, 80), 5, -5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF tip = CardGeometry::tailTip(c.rect, c.tailX);
        EXPECT_DOUBLE_EQ(tip.x(), c.tipX);
        EXPECT_DOUBLE_EQ(tip.y(), c.rect.bottom());
        // The drawn outline is held to the same numbers as the bare arithmetic, so the shape
        // cannot drift away from tailTip().
        CardBubbleShape shape;
        shape.tailX = c.tailX;
        const QPointF lowest = extremeOf(shape.path(c.rect), false);
        EXPECT_DOUBLE_EQ(lowest.x(), c.tipX);
        EXPECT_DOUBLE_EQ(lowest.y(), c.rect.bottom());
    }
    // The body ends 18 above the tip, the tail 16 wide at its base.
    CardBubbleShape shape;
    shape.tailX = 125;
    const QPainterPath path = shape.path(QRectF(0, 0, 250, 100));
    // The body ends at 100 − 18 = 82. At y 90 just the tail is left, and at y 85 a point 10 from
    // its middle is beyond the tail's half width of 8. At y 80 that same x is inside the body.
    EXPECT_TRUE(path.contains(QPointF(125, 90)));
    EXPECT_FALSE(path.contains(QPointF(135, 85)));
    EXPECT_TRUE(path.contains(QPointF(135, 80)));
}

TEST(CardGeometryTest, CloudsDriftFromJustOutsideTheLeadingEdgeToJustOutsideTheTrailingOne)
{
    const QSizeF chip(200, 120);
    const CardGeometry::Cloud &first = CardGeometry::kClouds[0];
    struct Case {
        const char *name;
        double seconds;
        double x;
    };
    // Cloud 1: size 34, speed 0.02 (50 s a crossing), phase 0; the span is 200 + 68.
    const std::vector<Case> cases = {
        { "at the reference time", 0, -34 },
        { "a quarter of the way", 12.5, 0.25 * 268 - 34 },
        { "half way", 25, 0.5 * 268 - 34 },
        { "just before the end", 49.999, 0.99998 * 268 - 34 },
        { "a crossing later, back at the start", 50, -34 },
        { "before the reference time", -12.5, 0.75 * 268 - 34 },
        { "many crossings later", 50.0 * 1000000 + 25, 0.5 * 268 - 34 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The crossing wraps: 12.5 s × 0.02 is a quarter of the span, so x is 67 − 34 = 33, while
        // −12.5 s gives −0.25, which wraps to 0.75. The height does not change with time.
        const QPointF centre = CardGeometry::cloudCentre(first, c.seconds, chip);
        EXPECT_NEAR(centre.x(), c.x, 1e-3);
        EXPECT_DOUBLE_EQ(centre.y(), 120 * 0.28);
    }
    // Phase and the other clouds: cloud 2 starts 42 % of the way across.
    EXPECT_NEAR(CardGeometry::cloudCentre(CardGeometry::kClouds[1], 0, chip).x(), 0.42 * 248 - 24, 1e-9);
    // Any time at all stays on the span.
    for (const double t : { -1e300, -1e12, -0.0001, 1e12, 1e300, std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN() }) {
        for (const CardGeometry::Cloud &cloud : CardGeometry::kClouds) {
            const double x = CardGeometry::cloudCentre(cloud, t, chip).x();
            // The start of the span belongs to it and the end does not, because a finished
            // crossing begins again at −size. A NaN position would fail both comparisons, so
            // infinite and NaN times must also give a real number.
            EXPECT_GE(x, -cloud.size) << t;
            EXPECT_LT(x, chip.width() + cloud.size) << t;
        }
    }
}

TEST(CardGeometryTest, ClockTimesCountFromTheStartOf2001)
{
    // 978307200 is the Unix time of the same midnight in UTC. Moments before it count as negative
    // seconds and are not cut off at 0.
    EXPECT_DOUBLE_EQ(CardGeometry::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0);
    EXPECT_DOUBLE_EQ(CardGeometry::referenceSeconds(QDateTime::fromSecsSinceEpoch(978307200 + 90, Qt::UTC)), 90);
    EXPECT_DOUBLE_EQ(CardGeometry::referenceSeconds(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 30), Qt::UTC)), -30);
    // Two chips reading one moment agree on their sky.
    const QDateTime moment(QDate(2026, 3, 2), QTime(10, 0, 7, 250), Qt::UTC);
    // Both sides name the same instant, one in UTC and one in local time, so the time zone must
    // not move the clouds.
    EXPECT_EQ(CardGeometry::cloudCentre(CardGeometry::kClouds[2], CardGeometry::referenceSeconds(moment), QSizeF(300, 112)),
        CardGeometry::cloudCentre(CardGeometry::kClouds[2], CardGeometry::referenceSeconds(moment.toLocalTime()), QSizeF(300, 112)));
}

TEST(CardGeometryTest, ABreathEasesToFullAndBackEachPeriod)
{
    struct Case {
        qint64 ms;
        double value;
    };
    // The value follows (1 − cos(π · ms / 1800)) / 2: at 450 ms that is (1 − 0.7071) / 2 = 0.1464.
    // The 1800 is the rise alone, so a full breath takes 3600 ms. Times before the start stay at
    // 0.
    for (const Case c : { Case { -500, 0 }, Case { 0, 0 }, Case { 450, 0.1464466094 }, Case { 900, 0.5 }, Case { 1800, 1 },
             Case { 2700, 0.5 }, Case { 3600, 0 }, Case { 3600 * 1000 + 900, 0.5 } }) {
        EXPECT_NEAR(CardGeometry::breath(c.ms, 1800), c.value, 1e-9) << c.ms;
    }
    // A period of 0 needs its own answer, as the phase would otherwise be divided by zero.
    EXPECT_EQ(CardGeometry::breath(900, 0), 0) << "no period, no breathing";
}

TEST(CardGeometryTest, InfoAnchorsMergeWithTheLaterSiblingWinning)
{
    EXPECT_TRUE(InfoAnchorsKey::defaultValue().empty());
    // Comparing addresses shows that the default is one shared object, so the merging below works
    // on a copy.
    EXPECT_EQ(&InfoAnchorsKey::defaultValue(), &InfoAnchorsKey::defaultValue());
    InfoAnchorsKey::Value merged = InfoAnchorsKey::defaultValue();
    InfoAnchorsKey::reduce(merged, { { u"a"_s, QRectF(1, 1, 10, 10) }, { u"b"_s, QRectF(2, 2, 10, 10) } });
    // An anchor with a known key replaces the earlier rectangle and leaves the other keys alone.
    // Merging an empty set afterwards changes nothing.
    InfoAnchorsKey::reduce(merged, { { u"b"_s, QRectF(9, 9, 10, 10) } });
    InfoAnchorsKey::reduce(merged, {});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged.at(u"a"_s), QRectF(1, 1, 10, 10));
    EXPECT_EQ(merged.at(u"b"_s), QRectF(9, 9, 10, 10));
}

} // namespace
