/*
 * Turns the pointer's place over a scroll area, and wheel turns, into scroll bar values. The timer
 * calls tick, which gathers geometry and speeds into an Input, lets EdgeScrollStep::tick decide
 * with the kept m_state, and applies an offset if one comes back. Apart from that, the application
 * event filter notes wheel events in m_lastWheel, which tick reads as a pause. Both run from
 * construction until stop or destruction.
 */
#include "JunkCurtain/Views/EdgeAutoScroll.h"

#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

EdgeAutoScroll::EdgeAutoScroll(QScrollArea *area, bool horizontal, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_horizontal(horizontal)
    , m_pointer([] { return QCursor::pos(); })
{
    m_timer.setInterval(EdgeScrollStep::kTickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &EdgeAutoScroll::tick);
    m_timer.start();
    qApp->installEventFilter(this);
    m_filtering = true;
}

EdgeAutoScroll::~EdgeAutoScroll()
{
    stop();
}

bool EdgeAutoScroll::horizontal() const
{
    return m_horizontal;
}

void EdgeAutoScroll::setHorizontal(bool horizontal)
{
    // The state was built up along the old axis, so a change starts afresh; setting the same axis
    // again keeps it.
    if (horizontal != m_horizontal)
        m_state.reset();
    m_horizontal = horizontal;
}

void EdgeAutoScroll::setPointerSource(PointerSource source)
{
    m_pointer = std::move(source);
}

const EdgeScrollStep::State &EdgeAutoScroll::state() const
{
    return m_state;
}

bool EdgeAutoScroll::running() const
{
    return m_timer.isActive();
}

void EdgeAutoScroll::stop()
{
    m_timer.stop();
    // qApp is null once the application object has gone, and m_filtering makes the destructor's
    // stop skip the removal after an explicit one.
    if (m_filtering && qApp)
        qApp->removeEventFilter(this);
    m_filtering = false;
}

QScrollBar *EdgeAutoScroll::bar() const
{
    // The QPointer reads null once the area is deleted elsewhere; tick and handleWheel then get no
    // bar and do not touch the area.
    if (!m_area)
        return nullptr;
    return m_horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
}

void EdgeAutoScroll::tick()
{
    QScrollBar *scrollBar = bar();
    EdgeScrollStep::Input input;
    input.visible = scrollBar && m_area->window()->isVisible();
    input.wheelPaused = m_lastWheel && m_lastWheel->elapsed() < EdgeScrollStep::kWheelPauseMs;
    if (input.visible) {
        const QWidget *viewport = m_area->viewport();
        const int length = m_horizontal ? viewport->width() : viewport->height();
        input.offset = scrollBar->value();
        input.viewportLength = length;
        // The bar's maximum is the content length less the viewport, so adding the viewport back
        // gives the whole: a maximum of 700 with a viewport of 300 means content of 1000.
        input.contentLength = scrollBar->maximum() + length;
        const QRect strip(m_area->mapToGlobal(QPoint(0, 0)), m_area->size());
        const QPoint pointer = m_pointer();
        if (strip.contains(pointer)) {
            // Qt's y grows downwards: the end of a vertical strip is its bottom.
            const double along = m_horizontal ? pointer.x() : pointer.y();
            const double start = m_horizontal ? strip.left() : strip.top();
            // QRect's right() and bottom() are one less than start plus size, hence the sums. In a
            // strip starting at 100 and 400 long, a pointer at 150 is 50 from the start and 350
            // from the end.
            const double end = m_horizontal ? strip.left() + strip.width() : strip.top() + strip.height();
            input.pointer = EdgeScrollStep::Pointer { along - start, end - along };
        }
        input.edgeSpeed = EdgeScrollStep::speedSetting(QString::fromLatin1(EdgeScrollStep::kEdgeSpeedKey));
        input.followSpeed = EdgeScrollStep::speedSetting(QString::fromLatin1(EdgeScrollStep::kMoveSpeedKey));
    }
    const EdgeScrollStep::Outcome outcome = EdgeScrollStep::tick(m_state, input);
    if (outcome.offset && scrollBar)
        scrollBar->setValue(int(std::lround(*outcome.offset)));
}

bool EdgeAutoScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel)
        return handleWheel(watched, event);
    return false;
}

bool EdgeAutoScroll::handleWheel(QObject *watched, QEvent *event)
{
    // Every wheel event of the application pauses the automatic scrolling. Qt offers it to the
    // filter once for the window and again for the widget beneath; both count as one.
    m_lastWheel.emplace();
    m_lastWheel->start();
    const double speed = EdgeScrollStep::speedSetting(QString::fromLatin1(EdgeScrollStep::kWheelSpeedKey));
    QScrollBar *scrollBar = bar();
    auto *widget = qobject_cast<QWidget *>(watched);
    // At speed 1 the event goes on to Qt's own scrolling. The window's copy is passed on as well,
    // so the strip moves once per turn, at the widget beneath.
    if (speed == 1 || !scrollBar || !widget || widget->isWindow())
        return false;
    if (widget->window() != m_area->window())
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (!m_area->rect().contains(m_area->mapFromGlobal(wheel->globalPosition().toPoint())))
        return false;
    const bool precise = !wheel->pixelDelta().isNull();
    // angleDelta counts 120 for a usual wheel notch, so 240 becomes 2 steps, while a pixel delta
    // is used as it is; `precise` tells wheelOffset which unit it gets.
    const QPointF delta = precise ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta()) / 120.0;
    const QWidget *viewport = m_area->viewport();
    const double length = m_horizontal ? viewport->width() : viewport->height();
    // A plain wheel turned over the row scrolls it, as Qt's own horizontal areas do.
    const double along = m_horizontal ? (delta.x() != 0 ? delta.x() : delta.y()) : delta.y();
    const double next = EdgeScrollStep::wheelOffset(
        scrollBar->value(), along, precise, speed, scrollBar->maximum() + length, length);
    scrollBar->setValue(int(std::lround(next)));
    // Returning true ends the event here; passed on, it could scroll the area a second time.
    return true;
}
