/*
 * Paints a symbol in one tint on a translucent disc that turns more opaque while pressed.
 */
#include "JunkCurtain/Views/CurtainChipButton.h"

#include <QPainter>

#include "Platform/Views/SymbolImage.h"

CurtainChipButton::CurtainChipButton(const QString &symbol, const QColor &tint, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_tint(tint)
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The chip only moves its buttons and no layout sizes them, so the size has to be set here.
    resize(sizeHint());
}

QString CurtainChipButton::symbol() const
{
    return m_symbol;
}

QSize CurtainChipButton::sizeHint() const
{
    return { kSide, kSide };
}

void CurtainChipButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the thin outline from being cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor disc = palette().color(QPalette::Base);
    disc.setAlphaF(isDown() ? 0.95f : 0.85f);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(disc);
    painter.drawEllipse(box);
    SymbolImage::paint(painter, m_symbol, box.adjusted(5, 5, -5, -5), m_tint, m_tint);
}
