#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The symbol set drawn with Qt: into a painter, a pixmap or an icon.
namespace SymbolImage
{

// Lines and glyphs in `primary`, filled backdrops in `secondary`; `primary`'s alpha is the
// opacity of the whole drawing.
void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &primary, const QColor &secondary);
// One tint, as a toolbar or list shows a symbol: a filled symbol ("….fill") is the tint with
// its glyph in white, any other is drawn in the tint.
QPixmap pixmap(const QString &name, const QSize &size, const QColor &tint, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &tint);

} // namespace SymbolImage
