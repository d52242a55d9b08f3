/*
 * Paints into a transparent image through the caller's function and returns a copy, as a QImage or
 * a QPixmap.
 */
#include "Platform/Views/PaintedPixmap.h"

#include <QPainter>

namespace PaintedPixmap
{

QImage image(const QSize &size, qreal devicePixelRatio, const std::function<void(QPainter &)> &draw)
{
    // 16 x 16 at ratio 2 gives 32 x 32 real pixels.
    QImage painted(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    painted.setDevicePixelRatio(devicePixelRatio);
    painted.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is copied.
        QPainter painter(&painted);
        draw(painter);
    }
    // The copy has the pixels and none of the engine.
    return painted.copy();
}

QPixmap draw(const QSize &size, qreal devicePixelRatio, const std::function<void(QPainter &)> &draw)
{
    return QPixmap::fromImage(image(size, devicePixelRatio, draw));
}

} // namespace PaintedPixmap
