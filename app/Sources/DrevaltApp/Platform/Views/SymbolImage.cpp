#include "Platform/Views/SymbolImage.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "Platform/Symbols.h"
#include "Platform/Views/SymbolIconEngine.h"

using namespace Qt::StringLiterals;

namespace SymbolImage
{

namespace
{

QString colourText(const QColor &colour)
{
    return colour.name(QColor::HexRgb);
}

} // namespace

void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &primary, const QColor &secondary)
{
    QSvgRenderer renderer(Symbols::svg(name, colourText(primary), colourText(secondary)));
    painter.save();
    painter.setOpacity(painter.opacity() * primary.alphaF());
    renderer.render(&painter, box);
    painter.restore();
}

QPixmap pixmap(const QString &name, const QSize &size, const QColor &tint, qreal devicePixelRatio)
{
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool filled = name.contains(u".fill"_s);
        paint(painter, name, QRectF(QPointF(0, 0), QSizeF(size)), filled ? QColor(Qt::white) : tint, tint);
    }
    // An image once painted on keeps its paint engine, with buffers as large as the symbol's
    // paths, for as long as it lives; the picture handed out is a copy that holds only pixels.
    return QPixmap::fromImage(image.copy());
}

QIcon icon(const QString &name, const QColor &tint)
{
    return QIcon(new SymbolIconEngine(name, tint));
}

} // namespace SymbolImage
