/*
 * Emits frame() from a precise timer that follow() starts and stops. setWanted() and the widget's
 * show and hide events all lead to follow(), which compares the wish and the visibility with the
 * timer's state.
 */
#include "SimpleHome/Views/FrameTicker.h"

#include <cmath>

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "SimpleHome/CareClock.h"

namespace
{

int frameIntervalMs(const QWidget *widget)
{
    const QScreen *screen = widget ? widget->screen() : nullptr;
    // A missing screen or a rate below 1 counts as 60 Hz. Whole milliseconds are used: 60 Hz gives
    // 17 and 120 Hz gives 8.
    const double rate = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60;
    return std::max(1, int(std::lround(1000 / rate)));
}

} // namespace

FrameTicker::FrameTicker(QWidget *widget, CareClock &clock)
    : QObject(widget)
    , m_widget(widget)
    , m_clock(clock)
    , m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { Q_EMIT frame(m_clock.now()); });
    widget->installEventFilter(this);
    follow();
}

void FrameTicker::setWanted(bool wanted)
{
    m_wanted = wanted;
    follow();
}

bool FrameTicker::isWanted() const
{
    return m_wanted;
}

bool FrameTicker::isTicking() const
{
    return m_timer->isActive();
}

QDateTime FrameTicker::now() const
{
    return m_clock.now();
}

bool FrameTicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        // Hide arrives before the widget counts as hidden: look once it has settled.
        QTimer::singleShot(0, this, &FrameTicker::follow);
    return QObject::eventFilter(watched, event);
}

void FrameTicker::follow()
{
    const bool run = m_wanted && m_widget && m_widget->isVisible();
    // A running timer is left alone, since starting it again would delay the next frame; the
    // interval is therefore read only on a start.
    if (run && !m_timer->isActive()) {
        m_timer->start(frameIntervalMs(m_widget));
    } else if (!run) {
        m_timer->stop();
    }
}
