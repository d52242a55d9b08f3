#include "RuzodaViews/Views/TrafficLight.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

namespace
{

constexpr double kLightInsetV = 4;
constexpr double kLightInsetH = 3;
constexpr double kLightGlowRadius = 2.5;
constexpr double kDimOpacity = 0.16;
constexpr int kBreathMs = 550;

QColor lightSystemRed()
{
    return QColor::fromRgbF(1.0f, 0.231f, 0.188f);
}

QColor lightSystemYellow()
{
    return QColor::fromRgbF(1.0f, 0.8f, 0.0f);
}

} // namespace

TrafficLight::TrafficLight(double width, double lampHeight, QColor onColor, QWidget *parent)
    : QWidget(parent)
    , m_width(width)
    , m_lampHeight(lampHeight)
    , m_onColor(onColor)
{
    setObjectName(QStringLiteral("TrafficLight"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_breath = new QSequentialAnimationGroup(this);
    for (const auto &[from, to] : { std::pair { 1.0, 0.28 }, std::pair { 0.28, 1.0 } }) {
        auto *half = new QVariantAnimation(m_breath);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(kBreathMs);
        half->setEasingCurve(QEasingCurve::InOutSine);
        connect(half, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_pulseOpacity = value.toDouble();
            if (m_pulse)
                update();
        });
        m_breath->addAnimation(half);
    }
    m_breath->setLoopCount(-1);
}

void TrafficLight::setLight(LightState state, bool pulse)
{
    if (state == m_state && pulse == m_pulse)
        return;
    m_state = state;
    m_pulse = pulse;
    update();
}

TrafficLight::LightState TrafficLight::state() const
{
    return m_state;
}

bool TrafficLight::pulse() const
{
    return m_pulse;
}

double TrafficLight::pulseOpacity() const
{
    return m_pulseOpacity;
}

bool TrafficLight::pulseRunning() const
{
    return m_breath->state() == QAbstractAnimation::Running;
}

QColor TrafficLight::litColor() const
{
    switch (m_state) {
    case LightState::Green:
        return m_onColor;
    case LightState::Yellow:
        return lightSystemYellow();
    case LightState::Red:
        return lightSystemRed();
    }
    return m_onColor;
}

QList<double> TrafficLight::bandOpacities() const
{
    const int lit = m_state == LightState::Red ? 0 : m_state == LightState::Yellow ? 1 : 2;
    QList<double> opacities;
    for (int band = 0; band < 3; ++band)
        opacities << (band != lit ? kDimOpacity : m_pulse ? m_pulseOpacity : 1.0);
    return opacities;
}

QSize TrafficLight::sizeHint() const
{
    return QSize(int(std::ceil(m_width + 2 * kLightInsetH)), int(std::ceil(3 * m_lampHeight + 2 * kLightInsetV)));
}

void TrafficLight::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_breath->state() != QAbstractAnimation::Running)
        m_breath->start();
}

void TrafficLight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(0, 0, m_width + 2 * kLightInsetH, 3 * m_lampHeight + 2 * kLightInsetV);
    QColor backdrop = palette().color(QPalette::WindowText);
    backdrop.setAlphaF(0.07f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backdrop);
    painter.drawRoundedRect(outer, 5, 5);

    const QRectF column(kLightInsetH, kLightInsetV, m_width, 3 * m_lampHeight);
    const double radius = m_width * 0.5;
    // The glow: the capsule's outline widened in steps, fading out over the shadow's radius.
    QColor glow = litColor();
    for (int ring = 3; ring >= 1; --ring) {
        const double grow = kLightGlowRadius * ring / 3.0;
        glow.setAlphaF(float(0.55 / 3.0));
        painter.setBrush(glow);
        painter.drawRoundedRect(column.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }

    QPainterPath capsule;
    capsule.addRoundedRect(column, radius, radius);
    painter.setClipPath(capsule);
    const QColor colours[3] = { lightSystemRed(), lightSystemYellow(), m_onColor };
    const QList<double> opacities = bandOpacities();
    for (int band = 0; band < 3; ++band) {
        QColor c = colours[band];
        c.setAlphaF(float(opacities[band]));
        painter.fillRect(QRectF(column.left(), column.top() + band * m_lampHeight, m_width, m_lampHeight), c);
    }
}
