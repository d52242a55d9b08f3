#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Icon, banner, tile and card buttons: shrinks to pressedScale about its centre while pressed,
// lays the primary text colour over its rounded rectangle (0.14 pressed, 0.06 hovered) and
// turns its label the accent colour while hovered and not pressed. `hover` and `press` run
// from 0 to 1 as their animations go.
class PressableButtonStyle
{
public:
    static constexpr double kPressSeconds = 0.16;
    static constexpr double kHoverSeconds = 0.1;

    PressableButtonStyle(double pressedScale = 0.97, double cornerRadius = 6);

    double pressedScale() const;
    double cornerRadius() const;

    double scale(double press) const;
    QColor overlay(double press, double hover, const QColor &primary) const;
    QColor label(double press, double hover, const QColor &normal, const QColor &accent) const;
    void paintOverlay(QPainter &painter, const QRectF &rect, double press, double hover, const QColor &primary) const;

private:
    double m_pressedScale;
    double m_cornerRadius;
};
