/*
 * Turns notices that the side panel opened or closed into changes of window width. Each notice is
 * deferred by a zero timer, compared with the last state applied, and ends either in an animated
 * resize or in nothing. The outcome of an opening is remembered, because the next closing shrinks
 * the window only if that opening widened it.
 */
#include "Inspector/Views/WindowSizeController.h"

#include <algorithm>
#include <limits>

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace
{

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        return screen->availableGeometry();
    return QRect(0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
}

bool positionsAreKnown()
{
    return !QGuiApplication::platformName().startsWith(u"wayland"_s);
}

} // namespace

WindowSizeController::WindowSizeController(QWidget *host)
    : QObject(host)
    , m_host(host)
{
}

void WindowSizeController::update(bool isOpen, double panelWidth)
{
    QTimer::singleShot(0, this, [this, isOpen, panelWidth] { apply(isOpen, panelWidth); });
}

void WindowSizeController::apply(bool isOpen, double panelWidth)
{
    if (!m_host)
        return;
    QWidget *window = m_host->window();
    // A hidden window returns before m_lastApplied is touched, so the first call that finds it
    // visible sets the baseline.
    if (!window || !window->isVisible())
        return;
    if (!m_lastApplied) {
        m_lastApplied = isOpen;
        return;
    }
    if (*m_lastApplied == isOpen)
        return;
    // Recorded before the fit checks, so an opening that could not widen the window is not retried
    // by a repeated notice.
    m_lastApplied = isOpen;
    const int panel = int(panelWidth);
    const QRect frame = window->frameGeometry();
    const int width = window->width();
    if (!isOpen) {
        if (!m_didGrowLastOpen)
            return;
        // If the user narrowed the window to 900 while a 360 panel was open, 540 is raised to 640.
        resizeWidth(window, std::max(width - panel, kMinimumWindowWidth));
        m_didGrowLastOpen = false;
        return;
    }
    if (window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized) || !positionsAreKnown()) {
        m_didGrowLastOpen = false;
        return;
    }
    // With an area of 0 to 1920 and a panel of 360, a frame at x 500 may be 1061 wide (sum 1921)
    // but not 1062. The 64-bit sums keep the INT_MAX fallback area from overflowing.
    const QRect visible = availableArea(window);
    // The widened window would end past the visible area's right edge.
    if (qint64(frame.x()) + frame.width() + panel > qint64(visible.x()) + visible.width() + 1) {
        m_didGrowLastOpen = false;
        return;
    }
    resizeWidth(window, std::max(width + panel, kMinimumWindowWidth));
    m_didGrowLastOpen = true;
}

bool WindowSizeController::didGrowLastOpen() const
{
    return m_didGrowLastOpen;
}

bool WindowSizeController::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void WindowSizeController::resizeWidth(QWidget *window, int width)
{
    // Two running animations would both drive the window's size, so the earlier one ends first.
    if (m_animation)
        m_animation->stop();
    // The origin and height stay; the window grows or shrinks on its right side.
    auto *animation = new QPropertyAnimation(window, "size", this);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(window->size());
    animation->setEndValue(QSize(width, window->height()));
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
