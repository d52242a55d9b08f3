/*
 * Draws a fixed square button from the one Look it is given; QAbstractButton tracks the press and
 * paintEvent() reads it through isDown().
 */
#include "SimpleHome/Views/CardSymbolButton.h"

#include <cmath>

#include <QPainter>

#include "Foundation/Views/CardPalette.h"

CardSymbolButton::CardSymbolButton(const Look &look, const QString &help, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(look)
{
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Rounded up so a fractional side is not cut: 26.5 gives 27. sizeHint() rounds the same way
    // and must stay in step.
    const int side = int(std::ceil(look.side));
    setFixedSize(side, side);
}

const CardSymbolButton::Look &CardSymbolButton::look() const
{
    return m_look;
}

QSize CardSymbolButton::sizeHint() const
{
    const int side = int(std::ceil(m_look.side));
    return QSize(side, side);
}

void CardSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // A default-constructed QColor is invalid, which is how a Look asks for no circle.
    if (m_look.circle.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.circle);
        painter.drawEllipse(box);
    }
    const double s = m_look.symbolSize;
    CardPalette::paintSymbol(painter, m_look.symbol, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
        isDown() ? CardPalette::withAlpha(m_look.colour, 0.6) : m_look.colour);
}
