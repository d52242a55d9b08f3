/*
 * Turns a widget's enter, leave and hide events into an eased scale factor and asks for a repaint
 * at each new value. The widget's own painting must call apply() before it draws, or the factor
 * has no visible effect.
 */
#include "Foundation/Views/HoverScale.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include "Foundation/Views/PressBounceStyle.h"

namespace
{

constexpr int kEaseMs = 120;

} // namespace

HoverScale::HoverScale(QWidget *target, double scale)
    : QObject(target)
    , m_target(target)
    , m_scale(scale)
    , m_ease(new QVariantAnimation(this))
{
    target->setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the widget when the pointer enters or leaves.
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
    m_ease->setDuration(kEaseMs);
    m_ease->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_ease, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_current = value.toDouble();
        if (m_target)
            m_target->update();
    });
}

bool HoverScale::isHovered() const
{
    return m_hovered;
}

double HoverScale::currentScale() const
{
    return m_current;
}

void HoverScale::apply(QPainter &painter) const
{
    if (m_target)
        PressBounceStyle::scaleAbout(painter, m_target->rect(), m_current);
}

bool HoverScale::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        if (event->type() == QEvent::Enter)
            setHovered(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            setHovered(false);
    }
    return QObject::eventFilter(watched, event);
}

void HoverScale::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_ease->stop();
    // Starting from the current value avoids a jump on reversal: a pointer leaving at 1.04 eases
    // from 1.04 to 1.0.
    m_ease->setStartValue(m_current);
    m_ease->setEndValue(hovered ? m_scale : 1.0);
    m_ease->start();
}
