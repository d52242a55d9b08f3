/*
 * Paints the frame and its handles, and turns a drag of the bottom-right one into width callbacks.
 * A left press within the hit circle records the starting width and x, moves report a width
 * reckoned from those two, and the release ends the drag. The code only reports widths and leaves
 * the overlay's own size alone. Positions are local to the overlay, so the sums rely on its left
 * side staying put during a drag.
 */
#include "JunkCurtain/Views/ImageHandleOverlay.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace
{

// Half of kHandle: a circle 9 wide centred on a frame corner reaches just to the widget's edge.
// Painting and hitTest share this inset, so the grab area stays on the drawn handle.
constexpr qreal kFrameInset = 4.5;

} // namespace

ImageHandleOverlay::ImageHandleOverlay(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::CrossCursor);
}

ImageHandleOverlay::~ImageHandleOverlay() = default;

void ImageHandleOverlay::setOnResize(std::function<void(qreal width)> onResize)
{
    m_onResize = std::move(onResize);
}

bool ImageHandleOverlay::hitTest(const QPointF &point) const
{
    const QPointF local = point - QPointF(pos());
    // For an overlay of 209 by 109 the centre is (204.5, 104.5), the frame's bottom-right corner.
    const QPointF centre(width() - kFrameInset, height() - kFrameInset);
    return std::hypot(local.x() - centre.x(), local.y() - centre.y()) <= kHitRadius;
}

bool ImageHandleOverlay::isDragging() const
{
    return m_dragging;
}

void ImageHandleOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QRectF frame = QRectF(rect()).adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset);
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    const QPointF corners[] = { frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight() };
    for (const QPointF &corner : corners) {
        const QRectF oval(corner - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle));
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::white);
        painter.drawEllipse(oval);
    }
}

// A press away from the handle is ignored, so Qt hands it (and the moves and release that
// follow it) to the text view underneath.
void ImageHandleOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hitTest(mapToParent(event->position()))) {
        event->ignore();
        return;
    }
    m_dragging = true;
    // Takes off the inset on both sides, leaving the frame's width: an overlay 209 wide starts at
    // 200. Moving 30 to the right then reports 230, and 170 to the left reports 40, not 30.
    m_startWidth = width() - kHandle;
    m_startX = event->position().x();
    event->accept();
}

void ImageHandleOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    // Calling an empty std::function throws, so without a callback the drag runs on unreported.
    if (m_onResize)
        m_onResize(std::max(kMinimumWidth, m_startWidth + event->position().x() - m_startX));
    event->accept();
}

void ImageHandleOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    m_dragging = false;
    event->accept();
}

void ImageHandleOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this in place of the second press. On the handle the event stays accepted and so
    // does not reach the text, and no drag starts from it.
    if (!hitTest(mapToParent(event->position())))
        event->ignore();
}
