/*
 * Places a frameless window by a tray icon or a screen edge and hides it once the user turns to
 * something else. open() and setContentHeight() both go through place(), which keeps the window
 * inside the area the screen source reports. While the popover is visible, an event filter on the
 * whole application watches for lost activation and for clicks in foreign windows. m_activated,
 * cleared by open() and set on activation, keeps earlier deactivation events from closing it.
 */
#include "Platform/Views/PopoverWindow.h"

#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

// The tray's own icon window: a click there is the toggle, not a click outside.
constexpr char kTrayIconClass[] = "QSystemTrayIconSys";

} // namespace

PopoverWindow::PopoverWindow(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_content(content)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Velmora"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
    resize(kWidth, static_cast<int>(kMinHeight));
    // The anchor's centre picks the screen; an invalid anchor, or one on no screen, falls back to
    // the primary screen.
    m_screenSource = [](const QRect &anchor) -> std::optional<QRect> {
        QScreen *screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        return screen->availableGeometry();
    };
    qApp->installEventFilter(this);
}

PopoverWindow::~PopoverWindow() = default;

double PopoverWindow::maximumHeight(std::optional<double> screenHeight)
{
    if (!screenHeight)
        return kMaxHeight;
    // A screen height of 700 allows 640, 1000 stops at 720, and 450 gives 420 although only 390
    // would be left.
    return std::max(kMinHeight, std::min(kMaxHeight, *screenHeight - kScreenMargin));
}

double PopoverWindow::fittedHeight(double contentHeight, double maximum)
{
    return std::max(kMinHeight, std::min(maximum, std::ceil(contentHeight)));
}

void PopoverWindow::setScreenSource(ScreenSource source)
{
    m_screenSource = std::move(source);
}

std::optional<QRect> PopoverWindow::availableGeometry(const QRect &anchor) const
{
    return m_screenSource ? m_screenSource(anchor) : std::nullopt;
}

QWidget *PopoverWindow::content() const
{
    return m_content;
}

bool PopoverWindow::isShown() const
{
    return isVisible();
}

void PopoverWindow::open(const QRect &anchor, int height)
{
    m_anchor = anchor;
    m_activated = false;
    place(anchor, height);
    show();
    raise();
    activateWindow();
}

void PopoverWindow::setContentHeight(int height)
{
    // Places again from the anchor kept by open(), so a popover above its icon grows upwards from
    // it.
    place(m_anchor, height);
}

void PopoverWindow::place(const QRect &anchor, int height)
{
    resize(kWidth, height);
    const std::optional<QRect> area = availableGeometry(anchor);
    const QRect icon = anchor.isValid() ? anchor : panelEdgeAnchor();
    QPoint topLeft = QCursor::pos() - QPoint(kWidth / 2, 0);
    if (icon.isValid()) {
        topLeft = QPoint(icon.center().x() - kWidth / 2, icon.bottom() + 1);
        // A tray at the bottom of the screen: open above the icon.
        if (area && topLeft.y() + height > area->bottom() + 1)
            topLeft.setY(icon.top() - height);
    }
    if (area) {
        // clamp() needs an upper bound not below the lower one, so an area narrower than the
        // popover pins it to the left edge. In an area from 0 to 1919, x can reach 1520.
        topLeft.setX(std::clamp(topLeft.x(), area->left(), std::max(area->left(), area->right() + 1 - kWidth)));
        topLeft.setY(std::clamp(topLeft.y(), area->top(), std::max(area->top(), area->bottom() + 1 - height)));
    }
    move(topLeft);
}

QRect PopoverWindow::panelEdgeAnchor()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect whole = screen->geometry();
    const QRect free = screen->availableGeometry();
    const bool panelAtBottom = free.bottom() < whole.bottom() && free.top() == whole.top();
    // At the top the anchor sits one pixel above the free area, so place(), which adds 1 to its
    // bottom, opens at the first free row.
    return QRect(free.center().x(), panelAtBottom ? free.bottom() : free.top() - 1, 1, 1);
}

bool PopoverWindow::ownsWindow(const QWidget *window) const
{
    // A dialog can have a parent widget in another window, so the walk crosses window borders;
    // null gives false.
    for (const QWidget *w = window; w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

bool PopoverWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!isVisible())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (watched == this)
            m_activated = true;
        break;
    case QEvent::ApplicationDeactivate:
        hide();
        break;
    case QEvent::WindowDeactivate:
        if (watched == this && m_activated) {
            // Decided once the new active window is known.
            QTimer::singleShot(0, this, [this] {
                const QWidget *active = QApplication::activeWindow();
                if (active && !ownsWindow(active))
                    hide();
            });
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched->isWidgetType()) {
            // The press is only observed, so the click that closes the popover still reaches its
            // target.
            const QWidget *target = static_cast<QWidget *>(watched)->window();
            if (!ownsWindow(target) && !target->inherits(kTrayIconClass))
                hide();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PopoverWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The filter's hide() and a caller's both end here, so closed() is emitted in this one place.
    Q_EMIT closed();
}
