#pragma once

#include <functional>

#include <QImage>
#include <QPixmap>
#include <QSize>

class QPainter;

// A picture drawn once and then kept, as labels, buttons and icons keep theirs. An image painted
// on keeps its paint engine, whose buffers grow with the paths drawn (about 10 KB for a symbol),
// for as long as the image lives; these hold only their pixels. `size` is in device-independent
// pixels, the ground transparent, and `draw` paints in the same units.
namespace PaintedPixmap
{

QPixmap draw(const QSize &size, qreal devicePixelRatio, const std::function<void(QPainter &)> &draw);
QImage image(const QSize &size, qreal devicePixelRatio, const std::function<void(QPainter &)> &draw);

} // namespace PaintedPixmap
