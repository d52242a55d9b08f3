/*
 * Turns horizontal mouse drags into a panel width and announces each change with a signal. A left
 * press stores the current width and the pointer's screen position; every move is worked out from
 * that pair, not from the move before, and the release applies the last position and ends the
 * drag. The stored start width doubles as the drag flag, which also keeps the line in its accent
 * colour.
 */
#include "Inspector/Views/DraggableDivider.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "Inspector/Views/InspectorPalette.h"

DraggableDivider::DraggableDivider(double minWidth, double maxWidth, QWidget *parent)
    : QWidget(parent)
    , m_minWidth(minWidth)
    , m_maxWidth(maxWidth)
{
    setFixedWidth(kHitWidth);
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_Hover);
}

double DraggableDivider::panelWidth() const
{
    return m_width;
}

void DraggableDivider::setPanelWidth(double width)
{
    // Emits nothing, so a widthDragged handler may call this without starting a loop.
    m_width = width;
}

double DraggableDivider::minWidth() const
{
    return m_minWidth;
}

double DraggableDivider::maxWidth() const
{
    return m_maxWidth;
}

bool DraggableDivider::isHovering() const
{
    return m_isHovering;
}

bool DraggableDivider::isDragging() const
{
    return m_dragStartWidth.has_value();
}

void DraggableDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor line = (m_isHovering || isDragging()) ? InspectorPalette::faded(InspectorPalette::accent(this), 0.6)
                                                       : InspectorPalette::separator(this);
    painter.fillRect(QRect(QWidget::width() / 2, 0, 1, height()), line);
}

void DraggableDivider::enterEvent(QEnterEvent *)
{
    m_isHovering = true;
    update();
}

void DraggableDivider::leaveEvent(QEvent *)
{
    m_isHovering = false;
    update();
}

void DraggableDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The divider moves as the panel widens, so the drag is measured on the screen.
    m_dragStartWidth = m_width;
    m_dragStartX = event->globalPosition().x();
    update();
}

void DraggableDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragStartWidth)
        dragTo(event->globalPosition().x());
}

void DraggableDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragStartWidth)
        return;
    // The final position is applied before the reset, because dragTo reads the start width without
    // checking it.
    dragTo(event->globalPosition().x());
    m_dragStartWidth.reset();
    update();
}

void DraggableDivider::dragTo(double globalX)
{
    // Moving left makes the difference negative and so adds width: from 300 at x = 1000, moving to
    // 940 wants 300 - (-60) = 360.
    const double wanted = *m_dragStartWidth - (globalX - m_dragStartX);
    // With limits of 200 and 600, a wanted 800 becomes 600.
    const double clamped = std::max(std::min(wanted, m_maxWidth), m_minWidth);
    // A pointer moving on beyond a limit yields the same width again and sends no signal.
    if (clamped == m_width)
        return;
    m_width = clamped;
    Q_EMIT widthDragged(clamped);
}
