/*
 * Works out the colours of a menu row from its hover and press progress and paints the rounded
 * background behind it; it holds no state of its own.
 */
#include "Popover/Views/MenuRowButtonStyle.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

QColor MenuRowButtonStyle::background(double press, double hover, const QColor &accent) const
{
    QColor c = accent;
    // The stronger effect wins, they don't add up: press 0.5 with hover 1 gives max(0.14, 0.16) =
    // 0.16.
    c.setAlphaF(float(std::clamp(std::max(0.28 * press, 0.16 * hover), 0.0, 0.28)));
    return c;
}

QColor MenuRowButtonStyle::label(double hover, const QColor &normal, const QColor &accent) const
{
    // Switches at half way, with no blend between the colours.
    return hover >= 0.5 ? accent : normal;
}

void MenuRowButtonStyle::paintBackground(
    QPainter &painter, const QRectF &rect, double press, double hover, const QColor &accent) const
{
    const QColor c = background(press, hover, accent);
    if (c.alphaF() <= 0)
        return;
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(kInset, 0, -kInset, 0), kCornerRadius, kCornerRadius);
    painter.fillPath(path, c);
}
