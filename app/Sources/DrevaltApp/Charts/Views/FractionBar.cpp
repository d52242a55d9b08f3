/*
 * Paints a track and, over it, a fill whose width is worked out from the stored fraction at each
 * paint, so a resize needs no bookkeeping.
 */
#include "Charts/Views/FractionBar.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

FractionBar::FractionBar(int height, double radius, const QBrush &track, const QBrush &fill, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_track(track)
    , m_fill(fill)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

FractionBar::~FractionBar() = default;

void FractionBar::setFraction(double fraction)
{
    // NaN is caught first because the comparisons in std::clamp would not bound it.
    m_fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    update();
}

double FractionBar::fraction() const
{
    return m_fraction;
}

double FractionBar::fillWidth() const
{
    // A bar 200 wide at 0.25 gives 50.
    return width() * m_fraction;
}

void FractionBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_track);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    // At 0, or while the widget has no width, the track stands alone.
    if (fillWidth() <= 0)
        return;
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(0, 0, fillWidth(), height()), m_radius, m_radius);
}
