#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Rows of the popover's menus: the label turns the accent colour while hovered; behind it a
// rounded rectangle (radius 5, inset 4 left and right) of the accent colour at 0.28 while
// pressed and 0.16 while hovered. `hover` and `press` run from 0 to 1 as their animations go.
class MenuRowButtonStyle
{
public:
    static constexpr double kPressSeconds = 0.08;
    static constexpr double kHoverSeconds = 0.1;
    static constexpr double kCornerRadius = 5;
    static constexpr double kInset = 4;

    QColor background(double press, double hover, const QColor &accent) const;
    QColor label(double hover, const QColor &normal, const QColor &accent) const;
    void paintBackground(QPainter &painter, const QRectF &rect, double press, double hover, const QColor &accent) const;
};
