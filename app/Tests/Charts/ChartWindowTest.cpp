/*
 * Checks the arithmetic that ChartZoom does on a ChartWindow, a pair of bounds given as fractions
 * of a series, with 0 at its first sample and 1 at its last. The table tests run one function over
 * named rows, so a new edge case is usually a new row. The functions build on one another: zoom,
 * scroll and magnify give a new window, visibleSlice and visiblePoints turn a window into points,
 * and hover picks among the points that are visible. A window made by zoom may end past 1, which
 * is why the slice, scroll and isZoomed tables hold such a window too.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Charts/ChartWindow.h"

namespace
{

// NaN compares false with every number, so the rows that use it show which result is left when no
// bound check can hold.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bounds come out of floating-point sums, so they are compared within a tiny tolerance. A
// failure is reported at these lines, and the caller's SCOPED_TRACE tells which row it was.
void expectWindow(const ChartWindow &actual, double lower, double upper)
{
    EXPECT_NEAR(actual.lower, lower, 1e-12);
    EXPECT_NEAR(actual.upper, upper, 1e-12);
}

} // namespace

TEST(ChartWindowTest, VisibleSlices)
{
    struct Case {
        const char *name;
        qsizetype count;
        ChartWindow window;
        qsizetype first;
        // Inclusive, so a series with no points needs -1 here: first 0 and last -1 make a slice of
        // length zero.
        qsizetype last;
    };
    // The expected indexes fit bound * (count - 1), rounded and then held inside the series. For
    // 100 points at (0.25, 0.5) that is 24.75 and 49.5, so 25 and 50. At least two points are kept
    // when there are two: 3 points at (0.9, 1) round to 2 and 2, and the start steps back to 1.
    const Case cases[] = {
        { "no points", 0, { 0, 1 }, 0, -1 },
        { "one point whatever the window", 1, { 0.4, 0.6 }, 0, 0 },
        { "two points whatever the window", 2, { 0.9, 0.95 }, 0, 1 },
        { "the full range", 10, { 0, 1 }, 0, 9 },
        { "100 points at a quarter to a half", 100, { 0.25, 0.5 }, 25, 50 },
        { "3 points near the end keep the last two", 3, { 0.9, 1 }, 1, 2 },
        { "a window narrower than a point still shows two", 50, { 0.5, 0.5 }, 25, 26 },
        { "an upper bound past the end stops at the last point", 100, { 0.985, 1.015 }, 98, 99 },
        { "halves round away from zero", 4, { 0.5, 0.5 }, 2, 3 },
        { "a bound below zero starts at the first point", 10, { -0.5, 0.3 }, 0, 3 },
        { "bounds that are not numbers give the first two", 10, { kNaN, kNaN }, 0, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChartZoom::Slice slice = ChartZoom::visibleSlice(c.count, c.window);
        EXPECT_EQ(slice.first, c.first);
        EXPECT_EQ(slice.last, c.last);
    }
}

TEST(ChartWindowTest, VisiblePointsAreTheSliceInOrder)
{
    QList<int> points;
    // The value is ten times the index, so a wrong index shows at once in the value: 250 can only
    // be point 25.
    for (int i = 0; i < 100; ++i)
        points.append(i * 10);
    const QList<int> shown = ChartZoom::visiblePoints(points, { 0.25, 0.5 });
    // Both ends belong to the slice: 50 - 25 + 1 = 26.
    ASSERT_EQ(shown.size(), 26);
    EXPECT_EQ(shown.front(), 250);
    EXPECT_EQ(shown.back(), 500);
    // (0.97, 1) zoomed to the stretch from the middle to the right edge.
    const std::optional<ChartWindow> zoomed = ChartZoom::zoom({ 0.97, 1 }, 0.5, 1);
    ASSERT_TRUE(zoomed);
    expectWindow(*zoomed, 0.985, 1.015);
    EXPECT_EQ(ChartZoom::visiblePoints(points, *zoomed).back(), 990);
    // An empty list has the slice 0 to -1, which must come out as no points and not as an access
    // to index 0.
    EXPECT_TRUE(ChartZoom::visiblePoints(QList<int>(), ChartWindow {}).isEmpty());
}

TEST(ChartWindowTest, HoverPicksTheNearestVisiblePoint)
{
    struct Case {
        const char *name;
        std::optional<double> x;
        qsizetype visible;
        std::optional<qsizetype> picked;
    };
    // A position is a fraction of the plot's width, scaled to the last visible index: 0.5 * 25 =
    // 12.5 rounds to 13, and 1.7 * 4 = 6.8 is held at 4. The result counts from the first visible
    // point, not from the start of the series.
    const Case cases[] = {
        { "the middle of 26 points rounds up", 0.5, 26, 13 },
        { "the left edge", 0.0, 26, 0 },
        { "the right edge", 1.0, 26, 25 },
        { "past the right edge is the last point", 1.7, 5, 4 },
        { "before the left edge is the first point", -0.3, 5, 0 },
        { "no pointer", std::nullopt, 26, std::nullopt },
        { "one point has no callout", 0.5, 1, std::nullopt },
        { "no points", 0.5, 0, std::nullopt },
        { "a position that is not a number", kNaN, 5, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChartZoom::hover(c.x, c.visible), c.picked);
    }
}

TEST(ChartWindowTest, SwipesPanZoomedWindowsInsideTheSeries)
{
    struct Case {
        const char *name;
        ChartWindow window;
        double dx;
        ChartWindow expected;
    };
    // The shift is the swipe times the window's own width, taken off both bounds: (0.2, 0.4) is
    // 0.2 wide, so a swipe of 0.5 moves it by 0.1 to (0.1, 0.3). At either end the window stops
    // but keeps its width: (0.7, 0.9) swiped by -2 would reach (1.1, 1.3) and ends at (0.8, 1).
    const Case cases[] = {
        { "an unzoomed window stays", { 0, 1 }, 0.5, { 0, 1 } },
        { "nearly the whole series stays", { 0.0002, 0.9998 }, -0.4, { 0.0002, 0.9998 } },
        { "a positive swipe moves toward older samples", { 0.2, 0.4 }, 0.5, { 0.1, 0.3 } },
        { "the start is held at zero", { 0.05, 0.25 }, 0.5, { 0, 0.2 } },
        { "a negative swipe moves toward newer samples", { 0.2, 0.4 }, -0.5, { 0.3, 0.5 } },
        { "the end is held at one", { 0.7, 0.9 }, -2, { 0.8, 1 } },
        { "a zero swipe changes nothing", { 0.3, 0.6 }, 0, { 0.3, 0.6 } },
        { "a window past the end is brought back", { 0.985, 1.015 }, 0, { 0.97, 1 } },
        { "a swipe that is not a number changes nothing", { 0.3, 0.6 }, kNaN, { 0.3, 0.6 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChartWindow result = ChartZoom::scroll(c.window, c.dx);
        expectWindow(result, c.expected.lower, c.expected.upper);
    }
}

TEST(ChartWindowTest, PinchesZoomAboutTheMiddleWithinTheFloorAndTheSeries)
{
    struct Case {
        const char *name;
        ChartWindow window;
        double magnification;
        ChartWindow expected;
    };
    // The new width is the old one divided by 1 + magnification, held between 0.03 and 1 and laid
    // about the old middle. Only then is the window pushed back inside the series: (0.9, 1) at
    // -0.5 becomes 0.2 wide, (0.85, 1.05), and moves to (0.8, 1). At -1 the divisor is zero, and
    // the full range is expected.
    const Case cases[] = {
        { "zooming in from the full range", { 0, 1 }, 1, { 0.25, 0.75 } },
        { "zooming out back to the full range", { 0.25, 0.75 }, -0.5, { 0, 1 } },
        { "zooming out near the end is moved left", { 0.9, 1 }, -0.5, { 0.8, 1 } },
        { "zooming out near the start is moved right", { 0, 0.1 }, -0.5, { 0, 0.2 } },
        { "the floor of 0.03", { 0.45, 0.55 }, 100, { 0.485, 0.515 } },
        { "the floor about a middle near the start", { 0, 0.04 }, 100, { 0.005, 0.035 } },
        { "the floor pushed off the start", { 0, 0.02 }, 100, { 0, 0.03 } },
        { "never wider than the series", { 0.4, 0.6 }, -0.99, { 0, 1 } },
        { "a magnification that is not a number gives the floor", { 0.2, 0.8 }, kNaN, { 0.485, 0.515 } },
        { "a magnification of -1 gives the full range", { 0.2, 0.4 }, -1, { 0, 1 } },
        { "no change", { 0.2, 0.4 }, 0, { 0.2, 0.4 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChartWindow result = ChartZoom::magnify(c.window, c.magnification);
        expectWindow(result, c.expected.lower, c.expected.upper);
    }
}

TEST(ChartWindowTest, RepeatedPinchingStopsAtTheFloor)
{
    ChartWindow window;
    // Each pinch divides the width by 1.5, so a full range meets the floor at the ninth; the
    // others must neither narrow the window nor let it drift off its middle.
    for (int i = 0; i < 40; ++i)
        window = ChartZoom::magnify(window, 0.5);
    EXPECT_NEAR(window.upper - window.lower, ChartZoom::kMinimumSpan, 1e-12);
    expectWindow(window, 0.485, 0.515);
}

TEST(ChartWindowTest, DragsZoomIntoTheDraggedStretch)
{
    struct Case {
        const char *name;
        ChartWindow window;
        double a;
        double b;
        std::optional<ChartWindow> expected;
    };
    // Drag ends are fractions of the current view: in (0.2, 0.6), 0.25 and 0.75 map to 0.2 + 0.25
    // * 0.4 = 0.3 and 0.2 + 0.75 * 0.4 = 0.5. The drag's own length must exceed 0.03, or nothing
    // is returned. A result that is too narrow grows at its upper end, without being moved back
    // inside the series: (0.985, 1) becomes (0.985, 1.015).
    const Case cases[] = {
        { "a short drag does not zoom", { 0, 1 }, 0.40, 0.42, std::nullopt },
        { "a click does not zoom", { 0, 1 }, 0.5, 0.5, std::nullopt },
        { "exactly the floor does not zoom", { 0, 1 }, 0.0, 0.03, std::nullopt },
        { "a drag from the full range", { 0, 1 }, 0.2, 0.8, ChartWindow { 0.2, 0.8 } },
        { "a reversed drag gives the same window", { 0, 1 }, 0.8, 0.2, ChartWindow { 0.2, 0.8 } },
        { "inside a zoomed window", { 0.2, 0.6 }, 0.25, 0.75, ChartWindow { 0.3, 0.5 } },
        { "the new window is never narrower than the floor", { 0.5, 0.52 }, 0.0, 1.0, ChartWindow { 0.5, 0.53 } },
        { "past the end by less than the floor", { 0.97, 1 }, 0.5, 1, ChartWindow { 0.985, 1.015 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ChartWindow> result = ChartZoom::zoom(c.window, c.a, c.b);
        // Fatal on purpose: past this line a result implies an expected window, so reading
        // c.expected below is valid.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result)
            expectWindow(*result, c.expected->lower, c.expected->upper);
    }
    EXPECT_EQ(ChartZoom::reset(), (ChartWindow { 0, 1 }));
}

TEST(ChartWindowTest, ZoomedThresholds)
{
    struct Case {
        const char *name;
        ChartWindow window;
        bool zoomed;
    };
    // One moved edge is enough to count as zoomed. The limits themselves do not count, so tiny
    // leftovers of rounding near 0 and 1 read as the full range.
    const Case cases[] = {
        { "the full range", { 0, 1 }, false },
        { "within the thresholds", { 0.001, 0.999 }, false },
        { "on the thresholds", { 0.0015, 0.9985 }, false },
        { "the start moved", { 0.002, 1 }, true },
        { "the end moved", { 0, 0.998 }, true },
        { "past the end", { 0.985, 1.015 }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.window.isZoomed(), c.zoomed);
    }
}
