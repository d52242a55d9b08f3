/*
 * Keeps a strip kArrow high above the content, puts the window's top on the anchor's bottom edge
 * and paints a rounded box with an arrow in that strip. popUp() sets the arrow position that
 * paintEvent() draws from. Closing emits closed() and then deletes the widget.
 */
#include "Platform/Views/AnchoredPopover.h"

#include <algorithm>

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

AnchoredPopover::AnchoredPopover(QWidget *content, QWidget *anchor)
    : QWidget(anchor ? anchor->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint)
    , m_anchor(anchor)
    , m_content(content)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, kArrow + 1, 1, 1);
    layout->addWidget(content);
}

AnchoredPopover::AnchoredPopover(QWidget *content, QWidget *anchor, std::function<QRect()> anchorOnScreen)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
    , m_anchor(anchor)
    , m_anchorOnScreen(std::move(anchorOnScreen))
    , m_content(content)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, kArrow + 1, 1, 1);
    layout->addWidget(content);
}

AnchoredPopover::~AnchoredPopover() = default;

QRect AnchoredPopover::anchorOnScreen() const
{
    // Callers test m_anchor first, so the callback runs only while the anchor exists.
    if (m_anchorOnScreen)
        return m_anchorOnScreen();
    return m_anchor ? QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size()) : QRect();
}

QWidget *AnchoredPopover::content() const
{
    return m_content;
}

void AnchoredPopover::popUp()
{
    adjustSize();
    QPoint at(0, 0);
    if (m_anchor) {
        const QRect anchor = anchorOnScreen();
        const QPoint bottomCentre(anchor.x() + anchor.width() / 2, anchor.y() + anchor.height());
        at = QPoint(bottomCentre.x() - width() / 2, bottomCentre.y());
        if (const QScreen *screen = m_anchor->screen()) {
            const QRect area = screen->availableGeometry();
            // On a screen spanning 0 to 1919, a popover 300 wide starts at 1620 at most. The inner
            // max keeps the clamp's bounds in order when the popover is wider than the screen.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
        }
        // The arrow follows the anchor when the popover was shifted: with the anchor's centre at
        // 1900 and the left edge at 1620 it sits at 280, within 14 to 286, clear of the rounded
        // corners.
        m_arrowX = std::clamp(bottomCentre.x() - at.x(), kArrow * 2, std::max(kArrow * 2, width() - kArrow * 2));
    } else {
        m_arrowX = width() / 2;
    }
    move(at);
    show();
}

void AnchoredPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, kArrow + 0.5, width() - 1, height() - kArrow - 1), 8, 8);
    QPainterPath arrow;
    // The arrow's base lies half a pixel inside the box, so the union gives one outline without a
    // line between them.
    arrow.moveTo(m_arrowX - kArrow, kArrow + 1);
    arrow.lineTo(m_arrowX, 0.5);
    arrow.lineTo(m_arrowX + kArrow, kArrow + 1);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    // No compositor is assumed: the corners and the sides of the arrow take the anchor's
    // window colour, so the shape reads without transparency.
    painter.fillRect(rect(), m_anchor ? m_anchor->window()->palette().color(QPalette::Window) : palette().color(QPalette::Window));
    painter.fillPath(shape, palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(shape);
}

void AnchoredPopover::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit closed();
}

void AnchoredPopover::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->globalPosition().toPoint();
    // Set before the base handler, which closes a popup on an outside press; Qt could otherwise
    // replay that press to the anchor.
    if (!rect().contains(event->position().toPoint()) && m_anchor
        && anchorOnScreen().contains(at))
        setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);
}
