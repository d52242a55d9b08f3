/*
 * Does the arithmetic behind zooming and panning: a window of two fractions goes in, and a new
 * window, a slice of positions or a hovered position comes out. Nothing is stored, so the caller
 * keeps the window between calls. Fractions given to hover, scroll and zoom are relative to the
 * visible part, whereas a window's bounds are relative to the whole series.
 */
#include "Charts/ChartWindow.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kZoomedLower = 0.0015;
constexpr double kZoomedUpper = 0.9985;
// A window at least this wide is the whole series and does not pan.
constexpr double kUnzoomedSpan = 0.999;

// Halves away from zero, as std::round does; positions past the range of a position saturate.
qsizetype roundedPosition(double value)
{
    const double rounded = std::round(value);
    // The negated test also catches NaN, and both limits keep the cast within range, since
    // converting an oversized double to an integer is undefined.
    if (!(rounded > -1e15))
        return qsizetype(-1e15);
    if (!(rounded < 1e15))
        return qsizetype(1e15);
    return qsizetype(rounded);
}

} // namespace

bool ChartWindow::isZoomed() const
{
    return lower > kZoomedLower || upper < kZoomedUpper;
}

namespace ChartZoom
{

Slice visibleSlice(qsizetype count, const ChartWindow &window)
{
    if (count <= 0)
        return {};
    if (count < 3)
        return { 0, count - 1 };
    const double last = double(count - 1);
    qsizetype lo = roundedPosition(window.lower * last);
    // The first position stops at count - 2 to leave room for a second. With 11 points and a
    // window of 0.5 to 0.52, both ends round to 5, and the last is then raised to 6.
    lo = std::max<qsizetype>(std::min(lo, count - 2), 0);
    qsizetype hi = roundedPosition(window.upper * last);
    hi = std::max(std::min(hi, count - 1), lo + 1);
    return { lo, hi };
}

std::optional<qsizetype> hover(std::optional<double> x, qsizetype visibleCount)
{
    if (!x || visibleCount < 2 || std::isnan(*x))
        return std::nullopt;
    const qsizetype i = roundedPosition(*x * double(visibleCount - 1));
    return std::clamp<qsizetype>(i, 0, visibleCount - 1);
}

ChartWindow scroll(const ChartWindow &window, double dx)
{
    const double span = window.upper - window.lower;
    if (span >= kUnzoomedSpan || std::isnan(dx))
        return window;
    // The swipe is scaled by the visible width: 0.4 to 0.6 moved by 0.5 becomes 0.3 to 0.5. At
    // either end the window stops with its width unchanged.
    double newLower = window.lower - dx * span;
    if (newLower < 0)
        newLower = 0;
    if (newLower > 1 - span)
        newLower = 1 - span;
    return { newLower, newLower + span };
}

ChartWindow magnify(const ChartWindow &window, double magnification)
{
    const double span = window.upper - window.lower;
    const double centre = window.lower + 0.5 * span;
    // A magnification of 1 halves the width: 0.2 to 0.6 becomes 0.3 to 0.5. Exactly -1 divides to
    // infinity, which the cap turns into the whole series.
    const double newSpan = span / (1 + magnification);
    // The comparison is false for NaN, which so gets the narrowest window.
    const double half = newSpan >= kMinimumSpan ? std::min(newSpan, 1.0) / 2 : kMinimumSpan / 2;
    double lo = centre - half;
    double hi = centre + half;
    // What sticks out at one end is added at the other, so the width survives: -0.05 to 0.15
    // becomes 0 to 0.2.
    if (lo < 0) {
        hi = hi - lo;
        lo = 0;
    } else if (hi > 1) {
        lo = lo - (hi - 1);
        hi = 1;
    }
    return { std::max(lo, 0.0), std::min(hi, 1.0) };
}

std::optional<ChartWindow> zoom(const ChartWindow &window, double a, double b)
{
    const double from = std::min(a, b);
    const double to = std::max(a, b);
    // Written as a negation so that a NaN bound also gives no window.
    if (!(to - from > kMinimumSpan))
        return std::nullopt;
    const double span = window.upper - window.lower;
    const double newLower = window.lower + from * span;
    const double newUpper = window.lower + to * span;
    // Dragging 0.2 to 0.4 inside 0.5 to 0.6 gives 0.52 to 0.54, which is widened upwards to 0.55.
    return ChartWindow { newLower, std::max(newUpper, newLower + kMinimumSpan) };
}

ChartWindow reset()
{
    return {};
}

} // namespace ChartZoom
