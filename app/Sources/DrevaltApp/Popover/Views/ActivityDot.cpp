#include "Popover/Views/ActivityDot.h"

#include <QPainter>
#include <QVariantAnimation>

namespace
{

const QColor kGreen(0x34, 0xc7, 0x59);
constexpr int kBreathMs = 700;
constexpr int kFadeMs = 350;

} // namespace

ActivityDot::ActivityDot(bool active, QWidget *parent)
    : QWidget(parent)
    , m_active(active)
{
    setFixedSize(kDiameter, kDiameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    m_breathing = new QVariantAnimation(this);
    // Full, small, full: one breath in and out, forever.
    m_breathing->setDuration(2 * kBreathMs);
    m_breathing->setStartValue(1.0);
    m_breathing->setKeyValueAt(0.5, 0.0);
    m_breathing->setEndValue(1.0);
    m_breathing->setEasingCurve(QEasingCurve::InOutSine);
    m_breathing->setLoopCount(-1);
    connect(m_breathing, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_breath = v.toDouble();
        update();
    });
    m_fading = new QVariantAnimation(this);
    m_fading->setDuration(kFadeMs);
    m_fading->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fading, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toDouble();
        update();
    });
    // A dot first shown active pulses at once.
    m_fade = m_active ? 1 : 0;
    applyPulse();
}

bool ActivityDot::active() const
{
    return m_active;
}

void ActivityDot::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_fading->stop();
    m_fading->setStartValue(m_fade);
    m_fading->setEndValue(active ? 1.0 : 0.0);
    m_fading->start();
    applyPulse();
}

bool ActivityDot::pulse() const
{
    return m_pulse;
}

void ActivityDot::applyPulse()
{
    m_pulse = m_active;
    if (m_pulse) {
        if (m_breathing->state() != QAbstractAnimation::Running)
            m_breathing->start();
    } else {
        m_breathing->stop();
        m_breath = 1;
    }
    update();
}

double ActivityDot::currentOpacity() const
{
    if (!m_active && m_fading->state() != QAbstractAnimation::Running)
        return 0;
    return m_fade * (0.4 + 0.6 * m_breath);
}

double ActivityDot::currentScale() const
{
    return m_active ? 0.85 + 0.15 * m_breath : 1.0;
}

void ActivityDot::paintEvent(QPaintEvent *)
{
    const double opacity = currentOpacity();
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGreen);
    const double d = kDiameter * currentScale();
    const QPointF centre = QRectF(rect()).center();
    painter.drawEllipse(centre, d / 2, d / 2);
}
