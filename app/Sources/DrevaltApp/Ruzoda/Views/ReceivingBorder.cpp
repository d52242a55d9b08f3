/*
 * Paints a rounded outline with a gradient that rotates, driven by the widget's own visibility.
 * Showing it starts an endless animation and hiding it stops that animation. Each new animation
 * value asks for a repaint, and painting reads the current turn to set the gradient's angle.
 */
#include "Ruzoda/Views/ReceivingBorder.h"

#include <QConicalGradient>
#include <QPainter>

ReceivingBorder::ReceivingBorder(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(kTurnMs);
    // A loop count of -1 repeats until stop() is called.
    m_animation.setLoopCount(-1);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool ReceivingBorder::spinning() const
{
    return m_spinning;
}

qreal ReceivingBorder::turn() const
{
    return m_spinning ? m_animation.currentValue().toReal() : 0.0;
}

const QVariantAnimation &ReceivingBorder::animation() const
{
    return m_animation;
}

void ReceivingBorder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spinning = true;
    if (m_animation.state() != QAbstractAnimation::Running)
        m_animation.start();
}

void ReceivingBorder::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation.stop();
}

void ReceivingBorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor faint = accent;
    faint.setAlphaF(0.12);
    // The pen is centred on its path, so the box is inset by half the line width, 1.25 on each
    // side, to keep the stroke from being clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(kLineWidth / 2, kLineWidth / 2, -kLineWidth / 2, -kLineWidth / 2);
    // Qt's conical gradient runs counter-clockwise from its angle in degrees.
    QConicalGradient gradient(box.center(), -360.0 * turn());
    // Both ends share the faint colour, so no seam shows where the gradient closes. The negative
    // angle above makes it turn clockwise: a turn of 0.25 gives -90 degrees.
    gradient.setColorAt(0.0, faint);
    gradient.setColorAt(0.5, accent);
    gradient.setColorAt(1.0, faint);
    QPen pen(QBrush(gradient), kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, kRadius, kRadius);
}
