/*
 * Paints one dark rounded fill behind the curtain's content. Setters store a value and ask for a
 * repaint, and paintEvent combines what they left, so they may be called in any order. The alpha
 * is settled at paint time, since it depends on whether compositing is active at that moment.
 */
#include "JunkCurtain/Views/CurtainVibrancy.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "Platform/Views/WindowHints.h"

CurtainVibrancy::CurtainVibrancy(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor CurtainVibrancy::fillColour()
{
    // A dark heads-up grey, as a floating strip over any desktop wants.
    return QColor(28, 28, 32);
}

double CurtainVibrancy::opacity() const
{
    return m_opacity;
}

void CurtainVibrancy::setOpacity(double opacity)
{
    // NaN or an infinity becomes 0.32, the member's initial value, as a clamp alone would let NaN
    // through; 1.4 is held as 1.
    const double held = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.32;
    if (held == m_opacity)
        return;
    m_opacity = held;
    update();
}

void CurtainVibrancy::setCornerRadius(double radius)
{
    m_radius = radius;
    update();
}

void CurtainVibrancy::setStrip(const QRectF &strip)
{
    m_strip = strip;
    update();
}

double CurtainVibrancy::paintedAlpha() const
{
    return WindowHints::compositingActive() ? m_opacity : 1.0;
}

void CurtainVibrancy::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = fillColour();
    fill.setAlphaF(float(paintedAlpha()));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    if (!m_strip.isNull()) {
        QPainterPath strip;
        strip.addRect(m_strip);
        path = path.intersected(strip);
    }
    painter.fillPath(path, fill);
}
