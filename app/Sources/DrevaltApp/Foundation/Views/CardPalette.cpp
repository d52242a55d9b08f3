/*
 * Derives the cards' text colours from a widget's own palette by fading its text colour, while the
 * severity colours are fixed values. The painting helpers build on the same fading, and leave the
 * painter's transform and brush as they found them.
 */
#include "Foundation/Views/CardPalette.h"

#include <cmath>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "Platform/Views/SymbolImage.h"

namespace CardPalette
{

QColor withAlpha(QColor colour, double alpha)
{
    // Multiplies the alpha the colour already has instead of replacing it: 0.5 faded by 0.5 gives
    // 0.25.
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

QColor severityColour(std::optional<NotifSeverity> severity, const QWidget &widget)
{
    if (!severity)
        return secondary(widget);
    switch (*severity) {
    case NotifSeverity::Success:
        return QColor(52, 199, 89);
    case NotifSeverity::Info:
        return QColor(0, 122, 255);
    case NotifSeverity::Warning:
        return QColor(255, 149, 0);
    case NotifSeverity::Critical:
        return QColor(255, 59, 48);
    }
    return secondary(widget);
}

QColor primary(const QWidget &widget)
{
    return withAlpha(widget.palette().color(QPalette::WindowText), 0.88);
}

QColor secondary(const QWidget &widget)
{
    return withAlpha(widget.palette().color(QPalette::WindowText), 0.55);
}

QColor tertiary(const QWidget &widget)
{
    return withAlpha(widget.palette().color(QPalette::WindowText), 0.3);
}

QFont font(double points, QFont::Weight weight)
{
    QFont f;
    // Qt needs a pixel size above zero, so 0.3 rounds to 0 and is raised to 1; 12.5 becomes 13.
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    return f;
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, bool wraps, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wraps);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    if (wraps)
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    return label;
}

void paintSoftShadow(QPainter &painter, const QPainterPath &path, const QColor &colour, double radius, const QPointF &offset)
{
    // Widening strokes that fade out stand for a blur.
    constexpr int kSteps = 8;
    const QPainterPath moved = path.translated(offset);
    painter.fillPath(moved, withAlpha(colour, 1.0 / kSteps));
    for (int step = 1; step <= kSteps; ++step) {
        // Each stroke is wider and fainter than the last: step 1 has a share of 8/64 and a width
        // of a quarter of the radius, step 8 a share of 1/64 and twice the radius. A stroke is
        // centred on the outline, so the widest reaches exactly one radius outwards.
        const QColor ring = withAlpha(colour, double(kSteps - step + 1) / (kSteps * kSteps));
        painter.strokePath(moved, QPen(ring, 2 * radius * step / kSteps, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

QColor blendedToBlack(const QColor &colour, double amount)
{
    // Converted first, so a colour held in another model, such as HSV, is scaled by its red, green
    // and blue.
    const QColor rgb = colour.toRgb();
    // An amount of 0.25 takes a part from 0.8 to 0.6, and 1 gives black; alpha is kept.
    const auto part = [amount](float c) { return float(c * (1 - amount)); };
    return QColor::fromRgbF(part(rgb.redF()), part(rgb.greenF()), part(rgb.blueF()), rgb.alphaF());
}

void paintSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour)
{
    SymbolImage::paint(painter, name, box, colour, colour);
}

} // namespace CardPalette
