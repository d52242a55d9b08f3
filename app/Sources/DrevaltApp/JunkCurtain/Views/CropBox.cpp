/*
 * Draws a crop rectangle with four round handles and turns mouse drags into proposed new
 * rectangles. A press decides what is grabbed, moves compute the next rectangle from the one at
 * the drag's start, and release clears the drag. The widget never changes its own rectangle while
 * dragging: it reports the proposal, and the owner answers through setGeometryOfBox().
 */
#include "JunkCurtain/Views/CropBox.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace CropBoxGeometry;

namespace
{

constexpr CropCorner kCropCorners[] = { CropCorner::topLeft, CropCorner::topRight, CropCorner::bottomLeft,
    CropCorner::bottomRight };

QRectF cropHandleRect(const QRectF &box, CropCorner corner)
{
    const QPointF centre = cornerPoint(box, corner);
    return QRectF(centre.x() - kHandleSize / 2, centre.y() - kHandleSize / 2, kHandleSize, kHandleSize);
}

} // namespace

CropBox::CropBox(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cropBox"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events come only while a button is held.
    setMouseTracking(false);
}

CropBox::~CropBox() = default;

QRectF CropBox::boxRect() const
{
    return m_rect;
}

QRectF CropBox::bounds() const
{
    return m_bounds;
}

void CropBox::setGeometryOfBox(const QRectF &rect, const QRectF &bounds)
{
    // A drag in progress is left alone, so the owner can call this from the change handler.
    m_rect = rect;
    m_bounds = bounds;
    update();
}

void CropBox::setOnChange(ChangeHandler onChange)
{
    m_onChange = std::move(onChange);
}

std::optional<QRectF> CropBox::dragStart() const
{
    return m_dragStart;
}

void CropBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(m_rect, QColor(255, 255, 255, 15));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_rect);
    // Later corners on top, as they take the pointer.
    for (const CropCorner corner : kCropCorners) {
        painter.setPen(QPen(QColor(0, 0, 0, 102), 1));
        painter.setBrush(Qt::white);
        painter.drawEllipse(cropHandleRect(m_rect, corner));
    }
}

void CropBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressPoint = event->position();
    m_dragging = false;
    m_grab = Grab::none;
    // The handles lie over the box, the last one on top.
    for (auto it = std::rbegin(kCropCorners); it != std::rend(kCropCorners); ++it) {
        const QRectF handle = cropHandleRect(m_rect, *it);
        // The hit test uses the drawn circle, so the corners of its enclosing square don't grab
        // the handle.
        QPainterPath circle;
        circle.addEllipse(handle);
        if (circle.contains(m_pressPoint)) {
            m_grab = Grab::corner;
            m_corner = *it;
            break;
        }
    }
    // The box is tried last; a press on the part of a handle inside it resizes instead of moving.
    if (m_grab == Grab::none && m_rect.contains(m_pressPoint))
        m_grab = Grab::box;
    // A press outside everything is left unaccepted and goes on to the parent widget.
    event->setAccepted(m_grab != Grab::none);
}

void CropBox::mouseMoveEvent(QMouseEvent *event)
{
    if (m_grab == Grab::none)
        return;
    const QPointF translation = event->position() - m_pressPoint;
    // The threshold counts only until the drag begins; after that, small offsets near the press
    // point are reported too.
    if (!m_dragging && QLineF(QPointF(), translation).length() < kDragThreshold)
        return;
    m_dragging = true;
    // Each offset runs from the press point, so it must be applied to the starting rectangle.
    // Moves of 5 and then 8 end at 8; applied to the current rectangle they would add up to 13.
    if (!m_dragStart)
        m_dragStart = m_rect;
    const QRectF next = m_grab == Grab::box ? dragBox(*m_dragStart, translation, m_bounds)
                                            : dragCorner(m_corner, *m_dragStart, translation, m_bounds);
    if (m_onChange)
        m_onChange(next);
}

void CropBox::mouseReleaseEvent(QMouseEvent *)
{
    endDrag();
}

void CropBox::endDrag()
{
    m_dragStart.reset();
    m_grab = Grab::none;
    m_dragging = false;
}
