#pragma once

#include <optional>

#include <QList>
#include <QtGlobal>

// The visible part of a trend chart as two fractions of its series: fraction f is position
// f × (n − 1) of n points. Several charts showing one window zoom and pan together.
struct ChartWindow {
    double lower = 0;
    double upper = 1;

    friend bool operator==(const ChartWindow &, const ChartWindow &) = default;

    // Anything narrower than (0.0015, 0.9985) counts as zoomed, so that rounding left by an
    // animation never shows "Reset" over the whole series.
    bool isZoomed() const;
};

// What the trend charts do with the interaction layer's reports. Pure: each takes the current
// window and gives the new one.
namespace ChartZoom
{

// No pinch or drag makes the window narrower than this.
inline constexpr double kMinimumSpan = 0.03;

// The first and last positions (both included) of the visible points of a series of `count`
// points; at least two positions once there are two points. count ≤ 0 gives (0, -1).
struct Slice {
    qsizetype first = 0;
    qsizetype last = -1;
    qsizetype size() const { return last - first + 1; }
    friend bool operator==(const Slice &, const Slice &) = default;
};
Slice visibleSlice(qsizetype count, const ChartWindow &window);

template <typename T> QList<T> visiblePoints(const QList<T> &points, const ChartWindow &window)
{
    const Slice slice = visibleSlice(points.size(), window);
    return slice.size() > 0 ? points.mid(slice.first, slice.size()) : QList<T>();
}

// The position among `visibleCount` points under the pointer at fraction `x`; none without a
// pointer or with fewer than two points.
std::optional<qsizetype> hover(std::optional<double> x, qsizetype visibleCount);
// A horizontal swipe of `dx` widths: a zoomed window pans (positive toward older samples),
// kept inside the series; an unzoomed one stays.
ChartWindow scroll(const ChartWindow &window, double dx);
// A pinch of `magnification` about the window's middle; never narrower than kMinimumSpan nor
// wider than the series. A magnification that is not a number gives the narrowest window.
ChartWindow magnify(const ChartWindow &window, double magnification);
// The stretch from `a` to `b` (fractions of the visible part, either order) as the new
// window; none when it is kMinimumSpan wide or less. The upper bound may pass 1 by less than
// kMinimumSpan; the visible slice and the next swipe bring it back.
std::optional<ChartWindow> zoom(const ChartWindow &window, double a, double b);
// The whole series.
ChartWindow reset();

} // namespace ChartZoom
