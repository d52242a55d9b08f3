/*
 * Small free functions that give labels, buttons and painted shapes one common look; none of them
 * keeps state between calls. The widget makers return a new widget that belongs to the parent
 * passed in, or to the caller if that parent is null. text() builds on font() and setColour(), and
 * the soft disc on withAlpha().
 */
#include "SimpleHome/Views/HomeCardStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>

#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace HomeCardStyle
{

QColor blue()
{
    return QColor(0, 122, 255);
}

QColor teal()
{
    return QColor(48, 176, 199);
}

QColor orange()
{
    return QColor(255, 149, 0);
}

QColor green()
{
    return QColor(52, 199, 89);
}

QColor secondary()
{
    return QColor(0x80, 0x80, 0x85);
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

QFont font(double pixels, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Qt takes whole pixels above zero only, so the size is rounded and held at 1 or more: 11.5
    // becomes 12 and 0.3 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setWeight(weight);
    return f;
}

void setColour(QLabel *label, const QColor &colour)
{
    // Works on a copy of the label's own palette, so the other roles keep their colours.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel *text(const QString &content, double pixels, QFont::Weight weight, const QColor &colour, QWidget *parent, bool wraps)
{
    auto *label = new QLabel(parent);
    // Set before the content, so that it is never examined for markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    label->setFont(font(pixels, weight));
    label->setWordWrap(wraps);
    setColour(label, colour);
    return label;
}

QLabel *symbol(const QString &name, int side, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(side, side);
    label->setPixmap(SymbolImage::pixmap(name, QSize(side, side), tint, parent ? parent->devicePixelRatioF() : 1.0));
    label->setProperty("symbolName", name);
    return label;
}

QPushButton *prominentButton(const QString &content, const QColor &tint, QWidget *parent)
{
    auto *button = new QPushButton(content, parent);
    // The markers are filled in order: %1 takes the tint as #rrggbb, which drops any alpha, and %2
    // to %4 its components for the paler disabled face.
    button->setStyleSheet(
        u"QPushButton { background: %1; color: white; border: none; border-radius: 5px; padding: 4px 12px; }"
        " QPushButton:disabled { background: rgba(%2, %3, %4, 0.35); color: rgba(255, 255, 255, 0.8); }"_s.arg(tint.name())
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue()));
    return button;
}

QPushButton *borderedButton(const QString &content, QWidget *parent)
{
    auto *button = new QPushButton(content, parent);
    button->setStyleSheet(u"QPushButton { background: rgba(255, 255, 255, 0.85); border: 1px solid rgba(0, 0, 0, 0.18);"
                          " border-radius: 5px; padding: 4px 12px; }"_s);
    return button;
}

void paintRounded(QPainter &painter, const QRectF &rect, double radius, const QBrush &fill, const QColor &border, double borderWidth)
{
    // Borders are drawn inside the shape.
    const QRectF inner = rect.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QPainterPath path;
    path.addRoundedRect(inner, radius, radius);
    painter.fillPath(path, fill);
    // A pen of width 0 would still draw a hairline in Qt, so no border means no stroke at all.
    if (borderWidth > 0)
        painter.strokePath(path, QPen(border, borderWidth));
}

void paintSoftDisc(QPainter &painter, const QPointF &centre, double radius, double blur, const QColor &colour)
{
    // Full strength out to half the blur inside the edge, gone at the blur outside it.
    const double outer = radius + blur;
    // With radius 10 and blur 4 the gradient reaches 14, stays full up to 8 (stop 0.57) and fades
    // from there. The clamp matters once the blur exceeds twice the radius, where the stop would
    // turn negative.
    QRadialGradient shade(centre, outer);
    shade.setColorAt(std::max(0.0, (radius - blur / 2) / outer), colour);
    shade.setColorAt(1, withAlpha(colour, 0));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(centre, outer, outer);
    painter.restore();
}

} // namespace HomeCardStyle
