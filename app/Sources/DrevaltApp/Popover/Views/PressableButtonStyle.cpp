#include "Popover/Views/PressableButtonStyle.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

namespace
{

QColor mix(const QColor &from, const QColor &to, double t)
{
    const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
        lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

} // namespace

PressableButtonStyle::PressableButtonStyle(double pressedScale, double cornerRadius)
    : m_pressedScale(pressedScale)
    , m_cornerRadius(cornerRadius)
{
}

double PressableButtonStyle::pressedScale() const
{
    return m_pressedScale;
}

double PressableButtonStyle::cornerRadius() const
{
    return m_cornerRadius;
}

double PressableButtonStyle::scale(double press) const
{
    return 1.0 + (m_pressedScale - 1.0) * press;
}

QColor PressableButtonStyle::overlay(double press, double hover, const QColor &primary) const
{
    const double alpha = 0.14 * press + 0.06 * hover * (1 - press);
    QColor c = primary;
    c.setAlphaF(float(std::clamp(alpha, 0.0, 0.14)));
    return c;
}

QColor PressableButtonStyle::label(double press, double hover, const QColor &normal, const QColor &accent) const
{
    return mix(normal, accent, hover * (1 - press));
}

void PressableButtonStyle::paintOverlay(
    QPainter &painter, const QRectF &rect, double press, double hover, const QColor &primary) const
{
    const QColor c = overlay(press, hover, primary);
    if (c.alphaF() <= 0)
        return;
    QPainterPath path;
    path.addRoundedRect(rect, m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, c);
}
