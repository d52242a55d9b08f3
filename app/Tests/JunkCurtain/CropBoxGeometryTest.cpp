/*
 * Checks the crop box arithmetic on fixed numbers, with no window involved. Moving the whole box,
 * dragging one corner, and converting between view and unit rectangles are tested in turn. The
 * drags are given a start rectangle and a total translation, and the result has to stay inside the
 * bounds.
 */
#include <gtest/gtest.h>

#include "JunkCurtain/CropBoxGeometry.h"
#include "Support/QtPrinters.h"

namespace
{

using namespace CropBoxGeometry;

// Runs from x 10 to 310 and y 20 to 220. The origin is off zero so that a clamp to 0 instead of to
// the bounds would show.
const QRectF kBounds(10, 20, 300, 200);

TEST(CropBoxGeometryTest, BoxDragSlidesAlongEachSideOnItsOwn)
{
    struct Case {
        const char *name;
        QPointF translation;
        QRectF expected;
    };
    const QRectF start(60, 70, 100, 50);
    // A 100 by 50 box may have x from 10 to 210 and y from 20 to 170. In the second row x would be
    // -440 and stops at 10, while y still goes from 70 to 100.
    const Case cases[] = {
        { "inside", QPointF(20, -10), QRectF(80, 60, 100, 50) },
        { "past the left side", QPointF(-500, 30), QRectF(10, 100, 100, 50) },
        { "past the bottom", QPointF(40, 900), QRectF(100, 170, 100, 50) },
        { "past the top right", QPointF(900, -900), QRectF(210, 20, 100, 50) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dragBox(start, c.translation, kBounds), c.expected);
    }
}

TEST(CropBoxGeometryTest, CornerDragsStopAtTheNearEdgeAndPushTheFarOne)
{
    struct Case {
        const char *name;
        CropCorner corner;
        QRectF start;
        QPointF translation;
        QRectF expected;
    };
    // Left and top edges stop 40 short of the opposite side, while right and bottom edges push it.
    // Part way: right goes 160 to 60 and bottom 120 to 80, so left is pushed to 20 and top to 40.
    const Case cases[] = {
        { "bottom right grows", CropCorner::bottomRight, QRectF(60, 70, 100, 50), QPointF(30, 20), QRectF(60, 70, 130, 70) },
        { "bottom right pushes to the top left corner", CropCorner::bottomRight, QRectF(60, 70, 100, 50),
            QPointF(-400, -400), QRectF(10, 20, 40, 40) },
        { "bottom right pushes part way", CropCorner::bottomRight, QRectF(60, 70, 100, 50), QPointF(-100, -40),
            QRectF(20, 40, 40, 40) },
        { "top left stops short", CropCorner::topLeft, QRectF(60, 70, 100, 50), QPointF(400, 400),
            QRectF(120, 80, 40, 40) },
        { "top right: right pushes, top stops", CropCorner::topRight, QRectF(60, 70, 100, 50), QPointF(-400, 400),
            QRectF(10, 80, 40, 40) },
        { "bottom left: left stops, bottom pushes", CropCorner::bottomLeft, QRectF(60, 70, 100, 50),
            QPointF(400, -400), QRectF(120, 20, 40, 40) },
        { "held inside the bounds", CropCorner::topLeft, QRectF(60, 70, 100, 50), QPointF(-400, -400),
            QRectF(10, 20, 150, 100) },
        { "bounds smaller than the minimum win", CropCorner::bottomRight, QRectF(0, 0, 30, 30), QPointF(50, 50),
            QRectF(0, 0, 30, 30) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Just the last row starts narrower than the minimum, and it gets bounds of its own size.
        const QRectF bounds = c.start.width() < kMinSize ? QRectF(0, 0, 30, 30) : kBounds;
        EXPECT_EQ(dragCorner(c.corner, c.start, c.translation, bounds), c.expected);
    }
}

TEST(CropBoxGeometryTest, FittedFrameAndUnitRectanglesRoundTrip)
{
    // The smaller scale wins: min(600/300, 400/100) is 2, giving 600 by 200, centred with 100
    // above. A size with a zero side has no ratio, and the whole view is expected.
    EXPECT_EQ(fittedFrame(QSizeF(600, 400), QSizeF(300, 100)), QRectF(0, 100, 600, 200));
    EXPECT_EQ(fittedFrame(QSizeF(600, 400), QSizeF(1, 1)), QRectF(100, 0, 400, 400));
    EXPECT_EQ(fittedFrame(QSizeF(600, 400), QSizeF(0, 5)), QRectF(0, 0, 600, 400));
    const QRectF frame(100, 0, 400, 400);
    const QRectF unit(0.1, 0.1, 0.8, 0.8);
    EXPECT_EQ(viewRect(unit, frame), QRectF(140, 40, 320, 320));
    const QRectF back = unitRect(viewRect(unit, frame), frame);
    // Dividing by the frame's size again can leave rounding error, hence the tolerance.
    EXPECT_NEAR(back.x(), unit.x(), 1e-12);
    EXPECT_NEAR(back.height(), unit.height(), 1e-12);
    // A frame without width cannot be divided by; the expected answer is an empty rectangle.
    EXPECT_EQ(unitRect(QRectF(1, 2, 3, 4), QRectF(0, 0, 0, 10)), QRectF(0, 0, 0, 0));
}

} // namespace
