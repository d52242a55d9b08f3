/*
 * Turns mouse, wheel and pinch events into callbacks, giving horizontal positions as fractions of
 * the widget's width. A left press sets m_dragStart; while it is set, moves report a drag instead
 * of a hover, and a release or double click clears it. Every callback is optional and checked
 * before use.
 */
#include "Charts/Views/ChartInteractionLayer.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace
{

// One notch of a wheel in eighths of a degree.
constexpr double kAnglePerNotch = 120;

} // namespace

ChartInteractionLayer::ChartInteractionLayer(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is held, and hovering would report
    // nothing.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

ChartInteractionLayer::~ChartInteractionLayer() = default;

void ChartInteractionLayer::setCallbacks(Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

double ChartInteractionLayer::fraction(double x, double width)
{
    // The negated test catches a NaN width as well as zero and negative ones.
    if (!(width > 0) || std::isnan(x))
        return 0;
    // A drag can leave the widget while the button is held, so positions past an edge stay at 0 or
    // 1.
    return std::clamp(x / width, 0.0, 1.0);
}

double ChartInteractionLayer::position(double x) const
{
    return fraction(x, width());
}

bool ChartInteractionLayer::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (m_callbacks.onMagnify)
                m_callbacks.onMagnify(gesture->value());
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void ChartInteractionLayer::enterEvent(QEnterEvent *event)
{
    if (m_callbacks.onHover && !m_dragStart)
        m_callbacks.onHover(position(event->position().x()));
}

void ChartInteractionLayer::leaveEvent(QEvent *)
{
    if (m_callbacks.onHover)
        m_callbacks.onHover(std::nullopt);
}

void ChartInteractionLayer::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragStart) {
        if (m_callbacks.onDragChanged)
            m_callbacks.onDragChanged(*m_dragStart, position(event->position().x()));
        return;
    }
    // Held buttons without a drag (after a double click, or another button): no hover.
    if (event->buttons() == Qt::NoButton && m_callbacks.onHover)
        m_callbacks.onHover(position(event->position().x()));
}

void ChartInteractionLayer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A plain click also starts a drag and reaches onDragEnded with equal ends, so the receiver
    // has to tell the two apart.
    m_dragStart = position(event->position().x());
    if (m_callbacks.onHover)
        m_callbacks.onHover(std::nullopt);
}

void ChartInteractionLayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A double click is followed by another release; with no start set, that release does nothing.
    m_dragStart.reset();
    if (m_callbacks.onReset)
        m_callbacks.onReset();
}

void ChartInteractionLayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragStart)
        return;
    const double start = *m_dragStart;
    // Cleared before the callback runs, so the callback already finds the drag finished.
    m_dragStart.reset();
    if (m_callbacks.onDragEnded)
        m_callbacks.onDragEnded(start, position(event->position().x()));
}

void ChartInteractionLayer::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    // Control with a mainly vertical turn zooms; one notch of 120 yields exactly
    // kMagnificationPerNotch.
    if ((event->modifiers() & Qt::ControlModifier) && std::abs(angle.y()) > std::abs(angle.x())) {
        if (m_callbacks.onMagnify)
            m_callbacks.onMagnify(angle.y() / kAnglePerNotch * kMagnificationPerNotch);
        event->accept();
        return;
    }
    // Pixel deltas are preferred. Without them the angle is converted: one notch at 3 scroll lines
    // gives 3 * kPixelsPerLine.
    QPointF delta = event->pixelDelta();
    if (delta.isNull())
        delta = QPointF(angle) / kAnglePerNotch * QApplication::wheelScrollLines() * kPixelsPerLine;
    if (std::abs(delta.x()) >= std::abs(delta.y())) {
        if (m_callbacks.onScrollX)
            m_callbacks.onScrollX(width() > 0 ? delta.x() / width() : 0.0);
        event->accept();
        return;
    }
    // Vertical scrolling is left to the parent widget, so a surrounding scroll area can still
    // move.
    event->ignore();
}
