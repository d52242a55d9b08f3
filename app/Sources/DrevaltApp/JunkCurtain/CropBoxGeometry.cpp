/*
 * Computes crop-box rectangles from plain values and keeps no state, so a drag passes its starting
 * box and total translation on each call. dragCorner works out which two edges the corner owns,
 * then settles each axis separately in limitCropAxis. viewRect and unitRect undo each other for a
 * frame that has area.
 */
#include "JunkCurtain/CropBoxGeometry.h"

#include <algorithm>

namespace CropBoxGeometry
{

namespace
{

// One axis of a corner drag: the steps' order decides which edge stops and which pushes.
void limitCropAxis(qreal &low, qreal &high, qreal boundLow, qreal boundHigh, qreal minSize)
{
    // With bounds 0 to 100 and minSize 40, a low edge dragged to 80 against a high edge at 90
    // stops at 50. A high edge dragged to 30 over a low edge at 20 sends low to -10, the bound
    // lifts it to 0, and high then becomes 40.
    low = std::min(low, high - minSize);
    low = std::max(low, boundLow);
    high = std::max(high, low + minSize);
    // Coming last, this holds even where bounds are narrower than minSize: bounds 0 to 30 give a
    // box of 30, not 40.
    high = std::min(high, boundHigh);
}

} // namespace

QRectF dragBox(const QRectF &start, QPointF translation, const QRectF &bounds)
{
    const QRectF moved = start.translated(translation);
    const qreal w = start.width();
    const qreal h = start.height();
    // The right-hand limit is applied last, so a box wider than bounds lines up with the right
    // edge and sticks out on the left.
    const qreal x = std::min(std::max(moved.left(), bounds.left()), bounds.right() - w);
    const qreal y = std::min(std::max(moved.top(), bounds.top()), bounds.bottom() - h);
    return QRectF(x, y, w, h);
}

QRectF dragCorner(CropCorner corner, const QRectF &start, QPointF translation, const QRectF &bounds, qreal minSize)
{
    qreal minX = start.left();
    qreal minY = start.top();
    qreal maxX = start.right();
    qreal maxY = start.bottom();
    // bottomRight leaves both flags false, so the translation goes to maxX and maxY.
    const bool left = corner == CropCorner::topLeft || corner == CropCorner::bottomLeft;
    const bool top = corner == CropCorner::topLeft || corner == CropCorner::topRight;
    (left ? minX : maxX) += translation.x();
    (top ? minY : maxY) += translation.y();
    limitCropAxis(minX, maxX, bounds.left(), bounds.right(), minSize);
    limitCropAxis(minY, maxY, bounds.top(), bounds.bottom(), minSize);
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QPointF cornerPoint(const QRectF &box, CropCorner corner)
{
    switch (corner) {
    case CropCorner::topLeft:
        return box.topLeft();
    case CropCorner::topRight:
        return QPointF(box.right(), box.top());
    case CropCorner::bottomLeft:
        return QPointF(box.left(), box.bottom());
    case CropCorner::bottomRight:
        break;
    }
    return box.bottomRight();
}

QRectF fittedFrame(QSizeF canvas, QSizeF picture)
{
    // The negated comparison also catches NaN, which a plain <= 0 would let through to the
    // divisions.
    if (!(picture.width() > 0) || !(picture.height() > 0))
        return QRectF(QPointF(0, 0), canvas);
    // The smaller ratio fits both sides: a 200 by 100 picture in a 400 by 300 canvas gets min(2,
    // 3) = 2, so it is 400 by 200 with 50 free above and below.
    const qreal s = std::min(canvas.width() / picture.width(), canvas.height() / picture.height());
    const qreal w = picture.width() * s;
    const qreal h = picture.height() * s;
    return QRectF((canvas.width() - w) / 2, (canvas.height() - h) / 2, w, h);
}

QRectF viewRect(const QRectF &unit, const QRectF &frame)
{
    return QRectF(frame.x() + unit.x() * frame.width(), frame.y() + unit.y() * frame.height(), unit.width() * frame.width(),
        unit.height() * frame.height());
}

QRectF unitRect(const QRectF &view, const QRectF &frame)
{
    if (!(frame.width() > 0) || !(frame.height() > 0))
        return QRectF(0, 0, 0, 0);
    return QRectF((view.x() - frame.x()) / frame.width(), (view.y() - frame.y()) / frame.height(),
        view.width() / frame.width(), view.height() / frame.height());
}

} // namespace CropBoxGeometry
