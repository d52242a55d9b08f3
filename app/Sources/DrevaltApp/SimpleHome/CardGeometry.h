#pragma once

#include <array>
#include <optional>

#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The arithmetic behind the home screen's bubbles and cloud chips, in design points with y
// growing downwards, kept apart from the drawing so it can be checked by itself.
namespace CardGeometry
{

// The notification bubble's beak: its tip this far left of the card's trailing edge.
constexpr double kBeakInset = 74;
constexpr double kBeakWidth = 22;
constexpr double kBeakHeight = 10;
constexpr double kBubbleCornerRadius = 14;
constexpr double kBubbleWidth = 360;

// Where the notification bubble goes in an overlay covering the home screen: the padding from
// the overlay's top and trailing edges and the most its list may grow to.
struct BubblePlacement {
    double top = 0;
    double trailing = 0;
    double maxListHeight = 0;
    // The card's rectangle in the overlay for a card of `height`.
    QRectF card(const QSizeF &overlay, double height) const;
};

// Nothing without a bell: no bubble is shown then.
std::optional<BubblePlacement> placeNotificationBubble(const std::optional<QRectF> &bell, const QSizeF &overlay);

// The beak's tip in `rect` (the card with its beak on top).
QPointF beakTip(const QRectF &rect, double beakInset = kBeakInset);

// The information bubble: its tail on the bottom edge.
constexpr double kTailWidth = 16;
constexpr double kTailHeight = 18;
constexpr double kInfoCornerRadius = 12;
constexpr double kInfoBubbleWidth = 250;

// The tail's tip for a tail aimed `tailX` from the leading edge, held on the straight part of
// the bottom edge; a rectangle too narrow for both bounds gets the upper one.
QPointF tailTip(const QRectF &rect, double tailX, double tailWidth = kTailWidth, double cornerRadius = kInfoCornerRadius);

// One drifting cloud of a cloud-style chip.
struct Cloud {
    double size;
    // Crossings per second.
    double speed;
    // The centre's height as a share of the chip's.
    double y;
    // The share of a crossing done at the reference time.
    double phase;
    double opacity;
};

inline constexpr std::array<Cloud, 4> kClouds { {
    { 34, 0.02, 0.28, 0, 0.16 },
    { 24, 0.013, 0.58, 0.42, 0.11 },
    { 28, 0.027, 0.8, 0.7, 0.13 },
    { 18, 0.017, 0.44, 0.2, 0.09 },
} };

// Seconds since 2001-01-01 00:00 UTC: every chip reads the same sky at one moment.
double referenceSeconds(const QDateTime &time);

// The cloud's centre in a chip of `chip` size at `seconds` since the reference date: it enters
// `size` left of the leading edge and leaves `size` past the trailing one. Any time, negative
// or huge, lands on that span.
QPointF cloudCentre(const Cloud &cloud, double seconds, const QSizeF &chip);

// A breathing that eases in and out from 0 to 1 over `periodMs` and back over the next,
// `elapsedMs` after it started; 0 before it starts.
double breath(qint64 elapsedMs, int periodMs);

} // namespace CardGeometry
