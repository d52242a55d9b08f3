/*
 * Decides from screen rectangles and a pointer position where the curtain may open and which
 * rectangles its panel moves between. screenUnder picks the screen, triggerScreen then tests the
 * pointer against that screen's edge band, and frames gives the shown and hidden places. Nothing
 * is stored between calls.
 */
#include "JunkCurtain/CurtainGeometry.h"

#include <algorithm>
#include <cmath>

namespace CurtainGeometry
{

bool mouseInRect(const QPointF &point, const QRectF &rect)
{
    // Half-open edges give a shared border to one screen: with screens spanning x 0 to 1000 and
    // 1000 to 2000, x = 1000 belongs to the second.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() > rect.top() && point.y() <= rect.bottom();
}

std::optional<qsizetype> screenUnder(
    const QList<CurtainScreen> &screens, std::optional<qsizetype> mainScreen, const QPointF &pointer)
{
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (mouseInRect(pointer, screens[i].frame))
            return i;
    }
    // An index outside the list is refused, so triggerScreen can use the result as a subscript
    // unchecked.
    if (mainScreen && *mainScreen >= 0 && *mainScreen < screens.size())
        return mainScreen;
    return std::nullopt;
}

std::optional<qsizetype> triggerScreen(
    const QList<CurtainScreen> &screens, std::optional<qsizetype> mainScreen, const QPointF &pointer, Side side)
{
    const std::optional<qsizetype> index = screenUnder(screens, mainScreen, pointer);
    if (!index)
        return std::nullopt;
    const CurtainScreen &screen = screens[*index];
    // In QRectF's terms with y upwards, top() is the lowest y and bottom() the highest.
    const double minX = screen.frame.left();
    const double maxX = screen.frame.right();
    const double minY = screen.frame.top();
    const double maxY = screen.frame.bottom();
    double band = kBand;
    // The band deepens near the middle, within 130 of the centre: an inset of 32 gives 35 there
    // and 3 elsewhere. Only the top side uses it.
    if (screen.safeTopInset > 0 && std::abs(pointer.x() - screen.frame.center().x()) < kWideBandHalfWidth)
        band = screen.safeTopInset + kBand;
    bool inZone = false;
    if (side == Side::Right) {
        inZone =
            maxX - pointer.x() <= kBand && pointer.y() > minY + kRightEndMargin && pointer.y() < maxY - kRightEndMargin;
    } else {
        inZone = maxY - pointer.y() <= band && pointer.x() > minX + kTopEndMargin && pointer.x() < maxX - kTopEndMargin;
    }
    return inZone ? index : std::nullopt;
}

Frames frames(const CurtainScreen &screen, Side side)
{
    const QRectF &f = screen.frame;
    const QRectF &v = screen.visibleFrame;
    if (side == Side::Right) {
        const double width = kRightWidth + kZoomGutter;
        // The hidden frame is the shown one moved right by its full width. On a screen 1440 wide
        // the panel is 190 + 90 = 280, shown from x = 1160 and hidden from 1440.
        return { QRectF(f.right() - width, f.top(), width, f.height()),
            QRectF(f.right(), f.top(), width, f.height()),
            std::max(0.0, f.bottom() - v.bottom()) };
    }
    const double depth = kThickness + kZoomGutter;
    // Hangs from the highest visible y, already below any top panel, hence the inset of 0.
    return {
        QRectF(f.left(), v.bottom() - depth, f.width(), depth), QRectF(f.left(), v.bottom(), f.width(), depth), 0
    };
}

bool isOnSomeScreen(const QRectF &frame, const QList<CurtainScreen> &screens)
{
    return std::any_of(screens.cbegin(), screens.cend(), [&frame](const CurtainScreen &screen) {
        const QRectF overlap = frame.intersected(screen.visibleFrame);
        // Both sides must exceed the limit, so an overlap of exactly 20, or a long thin sliver,
        // does not count.
        return overlap.width() > kVisibleOverlap && overlap.height() > kVisibleOverlap;
    });
}

} // namespace CurtainGeometry
