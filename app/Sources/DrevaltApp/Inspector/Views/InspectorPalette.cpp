/*
 * Derives fonts, colours and small labels from a widget's own font and palette, with fixed values
 * for the status colours. The functions keep no state and read the widget at the moment of the
 * call, so a label or style sheet made from a result does not follow a later palette change.
 * Widgets passed in are dereferenced and must not be null.
 */
#include "Inspector/Views/InspectorPalette.h"

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace InspectorPalette
{

QFont font(const QWidget *widget, qreal delta, QFont::Weight weight)
{
    QFont font = widget->font();
    // The size never falls below 6 points: 9 with a delta of -1 gives 8, while 7 with -2 would
    // give 5 and is raised to 6.
    font.setPointSizeF(std::max<qreal>(6, font.pointSizeF() + delta));
    font.setWeight(weight);
    return font;
}

QFrame *separatorLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(u"color: "_s + css(separator(parent)));
    return line;
}

QLabel *symbolLabel(const QString &name, int side, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolImage::pixmap(name, QSize(side, side), tint, parent->devicePixelRatioF()));
    return label;
}

QColor accent(const QWidget *widget)
{
    return widget->palette().color(QPalette::Highlight);
}

QColor secondary(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

QColor separator(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.15);
    return colour;
}

bool isDark(const QWidget *widget)
{
    return widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor blue()
{
    return QColor(0, 122, 255);
}

QColor red()
{
    return QColor(255, 59, 48);
}

QColor green()
{
    return QColor(52, 199, 89);
}

QColor grey()
{
    return QColor(142, 142, 147);
}

QColor orange()
{
    return QColor(255, 149, 0);
}

QColor amber(const QWidget *widget)
{
    return isDark(widget) ? QColor::fromRgbF(0.96f, 0.74f, 0.24f) : QColor::fromRgbF(0.60f, 0.40f, 0.00f);
}

QColor faded(QColor colour, qreal opacity)
{
    // Scales the alpha the colour already has instead of replacing it: secondary, at 0.6, faded by
    // 0.15 ends at 0.09.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QString css(const QColor &colour)
{
    // Red, green and blue are written as 0 to 255 but alpha as a fraction with three decimals, so
    // blue() becomes "rgba(0, 122, 255, 1.000)".
    return u"rgba(%1, %2, %3, %4)"_s.arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}

} // namespace InspectorPalette
