/*
 * Draws a small round button by hand and runs the given action when it is clicked. Enter and leave
 * events only flip a hover flag and ask for a repaint; the painting reads that flag to decide
 * whether the glyph is drawn.
 */
#include "Remotes/Views/MacTrafficLightCloseButton.h"

#include <QPainter>

#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kCloseSide = 12;

} // namespace

MacTrafficLightCloseButton::MacTrafficLightCloseButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_action(std::move(action))
{
    setObjectName(u"closeButton"_s);
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
    // Keeps clicks and Tab from taking the focus away from the sheet's fields. Escape still works,
    // since the shortcut does not need focus and ends in the same clicked signal.
    setFocusPolicy(Qt::NoFocus);
    setShortcut(QKeySequence(Qt::Key_Escape));
    setAccessibleName(u"Close"_s);
    setToolTip(u"Close (⎋)"_s);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QSize MacTrafficLightCloseButton::sizeHint() const
{
    return QSize(kCloseSide, kCloseSide);
}

void MacTrafficLightCloseButton::enterEvent(QEnterEvent *event)
{
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MacTrafficLightCloseButton::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MacTrafficLightCloseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, kCloseSide, kCloseSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1.0f, 0.376f, 0.345f));
    painter.drawEllipse(circle);
    // The rim sits inside the edge.
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.12f), 0.5));
    painter.setBrush(Qt::NoBrush);
    // The 0.5 pen is centred on its path, so half of it, 0.25, would fall outside the circle.
    // Shrinking each side by that much puts the rim's outer edge exactly on it.
    painter.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
    if (m_isHovering) {
        // The centre is (6, 6), so the 7-point glyph box runs from 2.5 to 9.5 in both directions.
        const QRectF glyph(circle.center() - QPointF(3.5, 3.5), QSizeF(7, 7));
        SymbolImage::paint(painter, u"xmark"_s, glyph, QColor::fromRgbF(0, 0, 0, 0.55f), Qt::transparent);
    }
}
