/*
 * Holds one window value and reports its changes, moving it either in one step or over time. Both
 * ways stop a running animation first and end in apply(), which alone writes the value and emits
 * the signal. The animation itself runs from 0 to 1, and each frame blends the start and target
 * windows by that amount.
 */
#include "Charts/Views/ChartWindowBinding.h"

#include <QVariantAnimation>

ChartWindowBinding::ChartWindowBinding(QObject *parent)
    : QObject(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Drops values reported while the animation is not running, so setting it up cannot move
        // the window.
        if (m_animation->state() != QAbstractAnimation::Running)
            return;
        // Already eased: at half the time t is 0.875, so a lower edge going from 0 to 8 stands at
        // 7.
        const double t = value.toDouble();
        apply({ m_from.lower + (m_target.lower - m_from.lower) * t, m_from.upper + (m_target.upper - m_from.upper) * t });
    });
    // The last frame lands exactly on the target, whatever the easing left.
    connect(m_animation, &QVariantAnimation::finished, this, [this] { apply(m_target); });
}

ChartWindowBinding::~ChartWindowBinding() = default;

const ChartWindow &ChartWindowBinding::window() const
{
    return m_window;
}

ChartWindow ChartWindowBinding::target() const
{
    return isAnimating() ? m_target : m_window;
}

bool ChartWindowBinding::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ChartWindowBinding::set(const ChartWindow &window)
{
    m_animation->stop();
    m_target = window;
    apply(window);
}

void ChartWindowBinding::animateTo(const ChartWindow &window, int milliseconds)
{
    m_animation->stop();
    // Starts from wherever an interrupted animation had got to, so the window does not jump.
    m_from = m_window;
    m_target = window;
    if (milliseconds <= 0 || m_from == m_target) {
        apply(window);
        return;
    }
    m_animation->setDuration(milliseconds);
    m_animation->start();
}

void ChartWindowBinding::apply(const ChartWindow &window)
{
    if (window == m_window)
        return;
    m_window = window;
    Q_EMIT changed(m_window);
}
