/*
 * Paints a tile from the model's AppTile instead of through the base class. paint() places the
 * tile in its cell with tileRect(), then draws the background, icon, badge, spinner and name in
 * that order, so later parts lie over earlier ones. The view stores the tile's width and the
 * spinner's angle here beforehand; the tile's own state is read from the model at each paint, so a
 * change shows only once the view repaints.
 */
#include "AppsWindow/Views/AppTileDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "AppsWindow/Views/AppsGridModel.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

QFont captionFont(const QFont &base)
{
    QFont font = base;
    // A font sized in pixels reports a point size of -1 and ends at the floor of 7; a 13-point
    // base gives 11.5.
    font.setPointSizeF(std::max(base.pointSizeF() - 1.5, 7.0));
    return font;
}

// Saturation scaled by `saturation`, brightness raised by `lift` (0…1).
QImage faded(const QImage &source, double saturation, double lift)
{
    // ARGB32 keeps colours unmultiplied by alpha, so the mix works on the true colour and alpha
    // passes through. scanLine() detaches the copy, so the source keeps its pixels.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const double grey = 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
            const auto mix = [&](int channel) {
                // Moves the channel towards the pixel's grey, then up by the lift. With 0.55 and
                // 0.06, pure red has a grey of 76.2: its red becomes 76.2 + 178.8 * 0.55 + 15.3 =
                // 189, its green and blue 76.2 - 76.2 * 0.55 + 15.3 = 49.
                return std::clamp(int(grey + (channel - grey) * saturation + lift * 255), 0, 255);
            };
            line[x] = qRgba(mix(qRed(pixel)), mix(qGreen(pixel)), mix(qBlue(pixel)), qAlpha(pixel));
        }
    }
    return image;
}

} // namespace

QStringList wrappedName(const QString &name, const QFont &font, int width, int lines)
{
    // Each break becomes exactly one space, so the text keeps its length and the layout's
    // positions index `flat` directly.
    QString flat = name;
    for (QChar &c : flat) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    QTextLayout layout(flat, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList result;
    while (result.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width is what fits text to the line, so it comes before textLength() is
        // read.
        line.setLineWidth(width);
        const int start = line.textStart();
        // The last line takes all the remaining text, not just what the layout fitted, so
        // elidedText() sees the overflow. With two lines, a name that needs three has its second
        // one cut.
        if (result.size() == lines - 1) {
            const QString rest = flat.mid(start);
            result << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
        } else {
            result << flat.mid(start, line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return result;
}

int AppTileDelegate::tileHeight(const QFont &font) const
{
    // Two caption lines are reserved even for a short name, so the height does not depend on the
    // name: 8 + 64 + 7 + 8 = 87 plus two line spacings, 115 at a spacing of 14.
    return kPadding + kIconSide + kGap + 2 * QFontMetrics(captionFont(font)).lineSpacing() + kPadding;
}

QRect AppTileDelegate::tileRect(const QRect &cell) const
{
    return QRect(cell.x() + (cell.width() - m_tileWidth) / 2, cell.y(), m_tileWidth, tileHeight(QApplication::font()));
}

QSize AppTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(m_tileWidth, tileHeight(QApplication::font()));
}

void AppTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An index from another model, a proxy included, paints nothing.
    const auto *model = qobject_cast<const AppsGridModel *>(index.model());
    if (!model)
        return;
    const AppTile tile = model->tile(index.row());
    const QWidget *widget = option.widget;
    const QRect box = tileRect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const QColor accent = InspectorPalette::accent(widget);
    const QColor primary = option.palette.color(QPalette::WindowText);
    QPainterPath shape;
    // Inset by half the 1.5 outline, so the stroke stays inside the box.
    shape.addRoundedRect(QRectF(box).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    if (tile.isSelected) {
        painter->fillPath(shape, InspectorPalette::faded(accent, 0.18));
        painter->setPen(QPen(InspectorPalette::faded(accent, 0.55), 1.5));
        painter->drawPath(shape);
    } else if (tile.isHovering && !tile.app.isOffloaded) {
        painter->fillPath(shape, InspectorPalette::faded(primary, 0.08));
    }

    const QRect icon(box.x() + (box.width() - kIconSide) / 2, box.y() + kPadding, kIconSide, kIconSide);
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    QImage image = index.data(Qt::DecorationRole)
                       .value<QIcon>()
                       .pixmap(QSize(kIconSide, kIconSide), ratio)
                       .toImage();
    double opacity = 1;
    if (tile.app.isOffloaded) {
        image = faded(image, 0.55, 0.06);
        opacity = 0.5;
    }
    if (tile.isBusy)
        opacity = 0.3;
    painter->setOpacity(opacity);
    painter->drawImage(QRectF(icon), image);
    painter->setOpacity(1);

    if (tile.app.isOffloaded || tile.app.isSymlink) {
        const QColor fill = tile.app.isOffloaded ? InspectorPalette::orange() : accent;
        const QString symbol = tile.app.isOffloaded ? u"tray.full.fill"_s : u"externaldrive.fill"_s;
        const qreal side = 10 + 2 * 4;
        // QRect::right() is the last pixel inside, hence the + 1. For an icon from 20 to 84 it is
        // 83, so the circle runs from 71 to 89 and stands 5 beyond the corner.
        const QRectF circle(icon.right() + 5 - side + 1, icon.bottom() + 5 - side + 1, side, side);
        painter->setPen(QPen(option.palette.color(QPalette::Window), 1.5));
        painter->setBrush(fill);
        painter->drawEllipse(circle);
        SymbolImage::paint(*painter, symbol, circle.adjusted(4, 4, -4, -4), Qt::white, Qt::white);
    }

    if (tile.isBusy) {
        // A small turning spinner over the icon, at 0.9 of its usual size.
        const QPointF centre = QRectF(icon).center();
        const qreal outer = 9 * 0.9;
        const qreal inner = 4.5 * 0.9;
        for (int spoke = 0; spoke < 12; ++spoke) {
            // Restored after each spoke, so the rotations do not add up.
            painter->save();
            painter->translate(centre);
            painter->rotate(m_spinnerAngle + spoke * 30);
            // Opacity climbs from 0.25 at spoke 0 to 1 at spoke 11, so the strongest spoke leads
            // as the angle grows.
            painter->setPen(QPen(InspectorPalette::faded(primary, 0.25 + 0.75 * (spoke / 11.0)), 2, Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(QPointF(0, -inner), QPointF(0, -outer));
            painter->restore();
        }
    }

    const QFont font = captionFont(option.font);
    painter->setFont(font);
    painter->setPen(tile.app.isOffloaded ? InspectorPalette::secondary(widget) : primary);
    const QFontMetrics metrics(font);
    int y = icon.bottom() + 1 + kGap;
    for (const QString &line : wrappedName(index.data(Qt::DisplayRole).toString(), font, box.width() - 4, 2)) {
        painter->drawText(QRect(box.x(), y, box.width(), metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += metrics.lineSpacing();
    }
    painter->restore();
}
