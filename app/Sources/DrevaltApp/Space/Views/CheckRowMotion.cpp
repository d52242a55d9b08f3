/*
 * Animates a row's working label, detail text and toast through opacity effects, and the toast's
 * maximum height as well. setWorking() and setToastShown() compare the wanted state with a stored
 * flag, stop what is running and set off again from the values on screen, so a change reversed
 * halfway turns round without a jump. Work that must wait for the end, such as hiding a widget or
 * starting the pulse, sits in the finished handlers, which read the flag to learn which way the
 * change went.
 */
#include "Space/Views/CheckRowMotion.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace
{

constexpr double kPulseLow = 0.3;

QGraphicsOpacityEffect *rowOpacityOf(QWidget *widget)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1.0);
    widget->setGraphicsEffect(effect);
    return effect;
}

QPropertyAnimation *rowTransition(QObject *target, const char *property, QObject *parent)
{
    auto *animation = new QPropertyAnimation(target, property, parent);
    animation->setDuration(CheckRowMotion::kTransitionMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    return animation;
}

} // namespace

CheckRowMotion::CheckRowMotion(QLabel *working, QWidget *detail, QWidget *toastRow, QObject *parent)
    : QObject(parent)
    , m_working(working)
    , m_toastRow(toastRow)
    , m_workingOpacity(rowOpacityOf(working))
    , m_detailOpacity(rowOpacityOf(detail))
    , m_toastOpacity(rowOpacityOf(toastRow))
    , m_workingFade(rowTransition(m_workingOpacity, "opacity", this))
    , m_workingPulse(new QPropertyAnimation(m_workingOpacity, "opacity", this))
    , m_detailFade(rowTransition(m_detailOpacity, "opacity", this))
    , m_toastFade(rowTransition(m_toastOpacity, "opacity", this))
    , m_toastSlide(rowTransition(toastRow, "maximumHeight", this))
    , m_toastMove(new QParallelAnimationGroup(this))
{
    // Both start hidden to match the two flags, which start false: a first setWorking(false)
    // returns early and would not hide the label.
    m_working->hide();
    m_toastRow->hide();
    m_workingPulse->setDuration(kPulseMs);
    m_workingPulse->setKeyValueAt(0.0, 1.0);
    // Opacity goes from 1.0 to 0.3 at 800 ms and back to 1.0 at 1600 ms; equal ends let the
    // endless loop repeat without a jump.
    m_workingPulse->setKeyValueAt(0.5, kPulseLow);
    m_workingPulse->setKeyValueAt(1.0, 1.0);
    m_workingPulse->setEasingCurve(QEasingCurve::InOutSine);
    m_workingPulse->setLoopCount(-1);
    connect(m_workingFade, &QAbstractAnimation::finished, this, [this] {
        if (m_workingOn)
            m_workingPulse->start();
        else
            m_working->hide();
    });
    m_toastMove->addAnimation(m_toastFade);
    m_toastMove->addAnimation(m_toastSlide);
    connect(m_toastMove, &QAbstractAnimation::finished, this, &CheckRowMotion::toastFinished);
}

void CheckRowMotion::setWorking(bool on)
{
    if (on == m_workingOn)
        return;
    m_workingOn = on;
    // Pulse and fade write the same opacity, so neither may run on beside the other. Stopping
    // keeps the value reached, say 0.6, and the fade starts there.
    m_workingPulse->stop();
    m_workingFade->stop();
    if (on && m_working->isHidden()) {
        m_workingOpacity->setOpacity(0.0);
        m_working->show();
    }
    m_workingFade->setStartValue(m_workingOpacity->opacity());
    m_workingFade->setEndValue(on ? 1.0 : 0.0);
    m_workingFade->start();
    if (!on) {
        // The result comes in with the row's change.
        m_detailFade->stop();
        m_detailFade->setStartValue(0.0);
        m_detailFade->setEndValue(1.0);
        m_detailFade->start();
    }
}

void CheckRowMotion::setToastShown(bool shown, bool changed)
{
    if (shown == m_toastOn) {
        // The fade belongs to the group, so it is replayed alone just when the group is at rest.
        if (shown && changed && m_toastMove->state() != QAbstractAnimation::Running) {
            m_toastFade->stop();
            m_toastFade->setStartValue(0.0);
            m_toastFade->setEndValue(1.0);
            m_toastFade->start();
        }
        return;
    }
    m_toastOn = shown;
    m_toastMove->stop();
    // After a text change the fade may be running by itself, where stopping the idle group does
    // not reach it.
    m_toastFade->stop();
    const int fullHeight = m_toastRow->sizeHint().height();
    if (shown && m_toastRow->isHidden()) {
        m_toastOpacity->setOpacity(0.0);
        m_toastRow->setMaximumHeight(0);
        m_toastRow->show();
    }
    const int height = m_toastRow->isHidden() ? 0 : std::min(m_toastRow->height(), fullHeight);
    // At rest the maximum height is QWIDGETSIZE_MAX, so leaving starts from the real height: a row
    // of 20 slides from 20 to 0. Coming back halfway starts from the limit reached, say 8.
    m_toastSlide->setStartValue(shown ? std::min(m_toastRow->maximumHeight(), fullHeight) : height);
    m_toastSlide->setEndValue(shown ? fullHeight : 0);
    m_toastFade->setStartValue(m_toastOpacity->opacity());
    m_toastFade->setEndValue(shown ? 1.0 : 0.0);
    m_toastMove->start();
}

void CheckRowMotion::toastFinished()
{
    if (!m_toastOn)
        m_toastRow->hide();
    // At rest the row takes the height its text needs, a wrapped one included.
    m_toastRow->setMaximumHeight(QWIDGETSIZE_MAX);
}

double CheckRowMotion::workingOpacity() const
{
    return m_working->isHidden() ? 0.0 : m_workingOpacity->opacity();
}

double CheckRowMotion::detailOpacity() const
{
    return m_detailOpacity->opacity();
}

double CheckRowMotion::toastOpacity() const
{
    return m_toastRow->isHidden() ? 0.0 : m_toastOpacity->opacity();
}
