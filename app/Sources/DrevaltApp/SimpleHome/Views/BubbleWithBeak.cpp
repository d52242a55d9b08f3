/*
 * Traces the outline clockwise as one closed path, starting after the top left corner and taking
 * in the beak on the way.
 */
#include "SimpleHome/Views/BubbleWithBeak.h"

// With a rectangle from y 0 to 100 and a beakHeight of 10, the body runs from y 10 to 100. The
// beak's base must lie between the two upper corners, or the top edge would double back on itself.
QPainterPath BubbleWithBeak::path(const QRectF &rect) const
{
    const double r = cornerRadius;
    const double top = rect.top() + beakHeight;
    const QPointF tip = CardGeometry::beakTip(rect, beakInset);
    const double d = 2 * r;
    QPainterPath path;
    path.moveTo(rect.left() + r, top);
    path.lineTo(tip.x() - beakWidth / 2, top);
    path.lineTo(tip);
    path.lineTo(tip.x() + beakWidth / 2, top);
    path.lineTo(rect.right() - r, top);
    // Qt counts angles anticlockwise from three o'clock: each corner turns clockwise on screen.
    path.arcTo(QRectF(rect.right() - d, top, d, d), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - r);
    path.arcTo(QRectF(rect.right() - d, rect.bottom() - d, d, d), 0, -90);
    path.lineTo(rect.left() + r, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
    path.lineTo(rect.left(), top + r);
    path.arcTo(QRectF(rect.left(), top, d, d), 180, -90);
    path.closeSubpath();
    return path;
}
