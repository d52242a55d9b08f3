/*
 * Draws a faint ring with a brighter arc turning on it; a timer that runs only between the show
 * and hide events advances the angle, and the static paintArc does the drawing for this widget and
 * for any other painter.
 */
#include "Inspector/Views/ActivityIndicator.h"

#include <QPainter>
#include <QTimer>

#include "Inspector/Views/InspectorPalette.h"

namespace
{

// Twelve steps of 30 degrees at 80 ms each make a full turn in 0.96 s.
constexpr int kFrameMs = 80;
constexpr int kStepDegrees = 30;

} // namespace

ActivityIndicator::ActivityIndicator(int side, QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setFixedSize(side, side);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void ActivityIndicator::paintArc(QPainter &painter, const QRectF &box, const QColor &colour, int angle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = std::max(1.5, box.width() / 8);
    QColor track = colour;
    track.setAlphaF(0.2);
    // A pen is centred on its path, so the ring is pulled in by half the width to keep the stroke
    // inside the box.
    const QRectF ring = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(track, width));
    painter.drawEllipse(ring);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock; the negated
    // angle makes the arc turn clockwise.
    painter.drawArc(ring, -angle * 16, 100 * 16);
    painter.restore();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintArc(painter, QRectF(rect()), InspectorPalette::secondary(this), m_angle);
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}
