#pragma once

#include <optional>

#include <QList>
#include <QPointF>
#include <QRectF>

// One display as the curtain sees it, in global coordinates with the origin at the bottom left
// of the primary screen and y upwards: its whole frame, the part without panels and docks, and
// the depth of a camera housing at its top (0 where there is none).
struct CurtainScreen {
    QRectF frame;
    QRectF visibleFrame;
    double safeTopInset = 0;
};

// Where the curtain may open and where its panel goes; pure, so the rules are tested as tables.
namespace CurtainGeometry
{

inline constexpr double kThickness = 118;
inline constexpr double kRightWidth = 190;
inline constexpr double kZoomGutter = 90;
inline constexpr double kBand = 3;
inline constexpr double kRightEndMargin = 80;
inline constexpr double kTopEndMargin = 40;
inline constexpr double kWideBandHalfWidth = 130;
inline constexpr double kVisibleOverlap = 20;

enum class Side { Top, Right };

// A point inside a rectangle, y upwards: the left and top edges count, the right and bottom
// ones do not, so the pointer's highest row is inside its screen.
bool mouseInRect(const QPointF &point, const QRectF &rect);

// The index of the screen whose `side` edge the pointer touches: the first screen holding the
// pointer, else the main one.
std::optional<qsizetype> triggerScreen(
    const QList<CurtainScreen> &screens, std::optional<qsizetype> mainScreen, const QPointF &pointer, Side side);

// The first screen holding the point, else the main one.
std::optional<qsizetype> screenUnder(
    const QList<CurtainScreen> &screens, std::optional<qsizetype> mainScreen, const QPointF &pointer);

struct Frames {
    QRectF shown;
    QRectF hidden;
    double topInset = 0;
};
Frames frames(const CurtainScreen &screen, Side side);

// Whether a panel at `frame` overlaps some screen's visible frame by more than 20 in both ways.
bool isOnSomeScreen(const QRectF &frame, const QList<CurtainScreen> &screens);

} // namespace CurtainGeometry
