/*
 * Paints a filter bar button entirely from one Look value, with one helper for the hover growth
 * and one for the press bounce. setLook() swaps that value whole, then asks for a new layout and a
 * repaint, so both the size hints and the picture follow from the same state.
 */
#include "JunkCurtain/Views/CurtainFilterButton.h"

#include <QEvent>
#include <QPainter>

#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/HoverScale.h"
#include "Foundation/Views/PressBounceStyle.h"

CurtainFilterButton::CurtainFilterButton(double hoverScale, QWidget *parent)
    : QAbstractButton(parent)
    , m_hover(new HoverScale(this, hoverScale))
    , m_bounce(new PressBounceStyle(this, PressBounceStyle::kPressedScale))
{
    setFocusPolicy(Qt::NoFocus);
}

const CurtainFilterButton::Look &CurtainFilterButton::look() const
{
    return m_look;
}

void CurtainFilterButton::setLook(const Look &look)
{
    m_look = look;
    // The round and the tall form ask for different sizes, so a repaint alone would draw the new
    // face in the old box.
    updateGeometry();
    update();
}

const HoverScale &CurtainFilterButton::hover() const
{
    return *m_hover;
}

const PressBounceStyle &CurtainFilterButton::bounce() const
{
    return *m_bounce;
}

QSize CurtainFilterButton::sizeHint() const
{
    // A tallWidth of 40 asks for 44 by 32, which leaves 2 px on each side of the bar, as
    // paintEvent() leaves 2 px above and below it.
    if (m_look.tallWidth > 0)
        return { int(m_look.tallWidth) + 4, kSide };
    return { kSide, kSide };
}

QSize CurtainFilterButton::minimumSizeHint() const
{
    return sizeHint();
}

void CurtainFilterButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void CurtainFilterButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A filter that matches nothing is dimmed, whatever its state.
    painter.setOpacity(isEnabled() ? 1.0 : 0.35);
    // Both get the painter before the first shape, so that what they set on it holds for face,
    // glyph and slash alike.
    m_hover->apply(painter);
    m_bounce->apply(painter);
    const QRectF box = rect();
    QRectF face;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.fill);
    if (m_look.tallWidth > 0) {
        face = QRectF(box.center().x() - m_look.tallWidth / 2, box.top() + 2, m_look.tallWidth, box.height() - 4);
        painter.drawRoundedRect(face, 9, 9);
    } else {
        face = QRectF(box.center().x() - kFace / 2, box.center().y() - kFace / 2, kFace, kFace);
        painter.drawEllipse(face);
    }
    const double side = m_look.symbolSize;
    const QRectF glyph(face.center().x() - side / 2, face.center().y() - side / 2, side, side);
    SymbolImage::paint(painter, m_look.symbol, glyph, m_look.tint, m_look.tint);
    if (m_look.slash) {
        // Turned about the middle of the face, the bar runs from lower left to upper right, over
        // the glyph.
        painter.save();
        painter.translate(face.center());
        painter.rotate(-45);
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(-22.96 / 2, -1, 22.96, 2));
        painter.restore();
    }
}
