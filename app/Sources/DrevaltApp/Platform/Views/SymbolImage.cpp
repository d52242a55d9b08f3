/*
 * Turns a symbol name and its colours into SVG text and renders that with QSvgRenderer. pixmap()
 * picks the two colours and calls paint(), while icon() defers the drawing to an engine that calls
 * pixmap() when a size is asked for.
 */
#include "Platform/Views/SymbolImage.h"

#include <QPainter>
#include <QSvgRenderer>

#include "Platform/Symbols.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolIconEngine.h"

using namespace Qt::StringLiterals;

namespace SymbolImage
{

namespace
{

QString colourText(const QColor &colour)
{
    // HexRgb drops the alpha, which is why paint() applies it as painter opacity.
    return colour.name(QColor::HexRgb);
}

} // namespace

void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &primary, const QColor &secondary)
{
    QSvgRenderer renderer(Symbols::svg(name, colourText(primary), colourText(secondary)));
    painter.save();
    // Multiplied, not replaced: half alpha in a painter already at 0.5 draws at about 0.25.
    painter.setOpacity(painter.opacity() * primary.alphaF());
    renderer.render(&painter, box);
    painter.restore();
}

QPixmap pixmap(const QString &name, const QSize &size, const QColor &tint, qreal devicePixelRatio)
{
    return PaintedPixmap::draw(size, devicePixelRatio, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const bool filled = name.contains(u".fill"_s);
        paint(painter, name, QRectF(QPointF(0, 0), QSizeF(size)), filled ? QColor(Qt::white) : tint, tint);
    });
}

QIcon icon(const QString &name, const QColor &tint)
{
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, tint));
}

} // namespace SymbolImage
