/*
 * Traces a rounded body clockwise with the tail in its bottom edge, as one closed path.
 */
#include "SimpleHome/Views/CardBubbleShape.h"

// For a height of 100, a tailHeight of 10 and a radius of 14, the body ends at y 90, its right
// side stops at 76 and the lower corner boxes start at 62. The bottom edge runs leftwards, so the
// tail's right foot comes first.
QPainterPath CardBubbleShape::path(const QRectF &rect) const
{
    const double r = cornerRadius;
    const double w = tailWidth / 2;
    const double body = rect.bottom() - tailHeight;
    const QPointF tip = CardGeometry::tailTip(rect, tailX, tailWidth, cornerRadius);
    const double d = 2 * r;
    QPainterPath path;
    path.moveTo(rect.left() + r, rect.top());
    path.lineTo(rect.right() - r, rect.top());
    // Qt counts angles anticlockwise from three o'clock: each corner turns clockwise on screen.
    path.arcTo(QRectF(rect.right() - d, rect.top(), d, d), 90, -90);
    path.lineTo(rect.right(), body - r);
    path.arcTo(QRectF(rect.right() - d, body - d, d, d), 0, -90);
    path.lineTo(tip.x() + w, body);
    path.lineTo(tip);
    path.lineTo(tip.x() - w, body);
    path.lineTo(rect.left() + r, body);
    path.arcTo(QRectF(rect.left(), body - d, d, d), 270, -90);
    path.lineTo(rect.left(), rect.top() + r);
    path.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
    path.closeSubpath();
    return path;
}
