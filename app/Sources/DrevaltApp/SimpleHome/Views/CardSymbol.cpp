/*
 * Paints a fixed-size square from values taken once in the constructor, so another symbol or
 * colour needs a new widget.
 */
#include "SimpleHome/Views/CardSymbol.h"

#include <QPainter>

#include "Foundation/Views/CardPalette.h"

CardSymbol::CardSymbol(const QString &symbol, double symbolSize, const QColor &colour, double discAlpha, int side, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_colour(colour)
    , m_discAlpha(discAlpha)
{
    setFixedSize(side, side);
    // Mouse events go to whatever lies underneath, so the symbol doesn't block clicks there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QString &CardSymbol::symbol() const
{
    return m_symbol;
}

const QColor &CardSymbol::colour() const
{
    return m_colour;
}

void CardSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_discAlpha > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardPalette::withAlpha(m_colour, m_discAlpha));
        painter.drawEllipse(QRectF(rect()));
    }
    // Centred in QRectF to keep the half: a side of 25 gives 12.5, where QRect would give 12.
    const QPointF c = QRectF(rect()).center();
    const double s = m_symbolSize;
    CardPalette::paintSymbol(painter, m_symbol, QRectF(c.x() - s / 2, c.y() - s / 2, s, s), m_colour);
}
