#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The crop box's four handles; their centres are the corners of the box.
enum class CropCorner { topLeft, topRight, bottomLeft, bottomRight };

// The geometry of the image editor's crop box and canvas, in the canvas's points (origin
// top-left). Every drag is computed from the box as it was when the drag began.
namespace CropBoxGeometry
{

inline constexpr qreal kMinSize = 40;
inline constexpr qreal kHandleSize = 16;
// A drag starts only once the pointer has moved this far.
inline constexpr qreal kDragThreshold = 10;

// The box moved by `translation`, each axis held inside `bounds` on its own; the size stays.
QRectF dragBox(const QRectF &start, QPointF translation, const QRectF &bounds);
// The box with `corner` moved by `translation`. Per axis: the near edge stops `minSize` short
// of the far one, the far edge pushes ahead, and `bounds` has the last word.
QRectF dragCorner(CropCorner corner, const QRectF &start, QPointF translation, const QRectF &bounds, qreal minSize = kMinSize);

QPointF cornerPoint(const QRectF &box, CropCorner corner);

// Where a picture of `picture` points shows, fitted and centred in `canvas`; the whole
// canvas when the picture has no area.
QRectF fittedFrame(QSizeF canvas, QSizeF picture);
// A unit rectangle (fractions of the frame) in canvas points, and back; the zero rectangle
// when the frame has no area.
QRectF viewRect(const QRectF &unit, const QRectF &frame);
QRectF unitRect(const QRectF &view, const QRectF &frame);

} // namespace CropBoxGeometry
