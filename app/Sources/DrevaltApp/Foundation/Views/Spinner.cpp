/*
 * Turns an arc by an endless animation whose value is the angle and whose every change asks for a
 * repaint. The animation runs only between show and hide events, so a hidden spinner costs no
 * timer ticks.
 */
#include "Foundation/Views/Spinner.h"

#include <QPainter>
#include <QVariantAnimation>

Spinner::Spinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_colour(palette().color(QPalette::WindowText))
{
    setFixedSize(diameter, diameter);
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void Spinner::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

QSize Spinner::sizeHint() const
{
    return { m_diameter, m_diameter };
}

void Spinner::paint(QPainter &painter, const QRectF &box, double angle, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = std::max(1.5, box.width() / 8);
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Inset by half the pen so the stroke stays inside the box: a 16-pixel box gives a pen of 2
    // and an inset of 1.
    const QRectF arc = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // Qt counts sixteenths of a degree, counterclockwise from three o'clock; the minus sign makes
    // the arc turn clockwise.
    painter.drawArc(arc, int(-angle * 16), 270 * 16);
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_turn->currentValue().toDouble(), m_colour);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}
