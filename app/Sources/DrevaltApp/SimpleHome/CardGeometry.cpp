/*
 * Turns sizes, anchor rectangles and times into positions for the bubbles and clouds and into a
 * breathing level. Nothing is kept between calls, so equal arguments give equal results.
 */
#include "SimpleHome/CardGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

constexpr double kBellGap = 1;
constexpr double kListMinimum = 220;
constexpr double kListBottomReserve = 130;
// 2001-01-01T00:00:00Z in Unix seconds.
constexpr qint64 kReferenceUnixSeconds = 978307200;

} // namespace

namespace CardGeometry
{

QRectF BubblePlacement::card(const QSizeF &overlay, double height) const
{
    return QRectF(overlay.width() - trailing - kBubbleWidth, top, kBubbleWidth, height);
}

std::optional<BubblePlacement> placeNotificationBubble(const std::optional<QRectF> &bell, const QSizeF &overlay)
{
    if (!bell || !bell->isValid())
        return std::nullopt;
    BubblePlacement placement;
    placement.top = bell->bottom() + kBellGap;
    // Sets the card's right edge 74 beyond the bell's centre, which brings the beak under the
    // bell: centre 900 in a 1000-wide overlay gives 26. A bell nearer the edge than that gives 0,
    // so the card never passes the trailing edge.
    placement.trailing = std::max(0.0, overlay.width() - bell->center().x() - kBeakInset);
    // The minimum wins in a low overlay: height 300 with the bell's bottom at 40 leaves 130, and
    // the list still gets 220.
    placement.maxListHeight = std::max(kListMinimum, overlay.height() - bell->bottom() - kListBottomReserve);
    return placement;
}

QPointF beakTip(const QRectF &rect, double beakInset)
{
    return QPointF(rect.right() - beakInset, rect.top());
}

QPointF tailTip(const QRectF &rect, double tailX, double tailWidth, double cornerRadius)
{
    const double half = tailWidth / 2;
    // With the default sizes on a 250-wide rectangle at 0 the tip stays between 20 and 230.
    const double x = std::min(rect.right() - cornerRadius - half, std::max(rect.left() + cornerRadius + half, rect.left() + tailX));
    return QPointF(x, rect.bottom());
}

double referenceSeconds(const QDateTime &time)
{
    // The subtraction is done in whole milliseconds, before the value becomes a double, so no
    // fraction is lost to the large epoch offset.
    return double(time.toMSecsSinceEpoch() - kReferenceUnixSeconds * 1000) / 1000.0;
}

QPointF cloudCentre(const Cloud &cloud, double seconds, const QSizeF &chip)
{
    double turns = seconds * cloud.speed + cloud.phase;
    // An infinite or undefined product has no fractional part, so the cloud falls back to its
    // starting share.
    if (!std::isfinite(turns))
        turns = cloud.phase;
    double part = turns - std::floor(turns);
    // Rounding can leave a remainder of exactly 1 for tiny negative inputs.
    if (part >= 1 || part < 0)
        part = 0;
    // A cloud of size 34 on a 100-wide chip runs from −34 to 134, a span of 168.
    const double x = part * (chip.width() + 2 * cloud.size) - cloud.size;
    return QPointF(x, chip.height() * cloud.y);
}

double breath(qint64 elapsedMs, int periodMs)
{
    if (periodMs <= 0 || elapsedMs <= 0)
        return 0;
    // The swing runs from 0 to 2 and its second half is mirrored: 1500 ms at a period of 1000
    // gives 1.5, then 0.5, and a level of 0.5.
    const double swing = std::fmod(double(elapsedMs) / periodMs, 2.0);
    const double p = swing <= 1 ? swing : 2 - swing;
    return (1 - std::cos(std::numbers::pi * p)) / 2;
}

} // namespace CardGeometry
