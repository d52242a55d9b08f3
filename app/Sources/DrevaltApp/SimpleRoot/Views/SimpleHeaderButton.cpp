/*
 * Draws a header button entirely from its Look: sizeHint() adds up symbol, spacing, text and
 * padding, setLook() fixes the widget to that size, and paintEvent() lays the same parts out from
 * the left. Hovering changes only a flag and emits hoveredChanged; the owner answers with a new
 * Look. Set the text before the look, because the fixed size is computed in setLook() alone.
 */
#include "SimpleRoot/Views/SimpleHeaderButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/PressBounceStyle.h"

namespace
{

constexpr double kDotSize = 6;
constexpr double kDotInset = 3;

} // namespace

SimpleHeaderButton::SimpleHeaderButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_bounce(new PressBounceStyle(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SimpleHeaderButton::setLook(const Look &look)
{
    m_look = look;
    setFont(look.font);
    updateGeometry();
    setFixedSize(sizeHint());
    update();
}

const SimpleHeaderButton::Look &SimpleHeaderButton::look() const
{
    return m_look;
}

bool SimpleHeaderButton::isHovered() const
{
    return m_hovered;
}

const PressBounceStyle &SimpleHeaderButton::bounce() const
{
    return *m_bounce;
}

QSize SimpleHeaderButton::sizeHint() const
{
    const QFontMetrics metrics(m_look.font);
    int width = 0;
    int height = 0;
    if (!m_look.symbol.isEmpty()) {
        width += m_look.symbolSize;
        height = m_look.symbolSize;
    }
    if (!text().isEmpty()) {
        // Spacing counts only between a symbol and a text: symbol 15, spacing 5, a text 40 wide
        // and paddingX 8 give 15 + 5 + 40 + 16 = 76.
        if (width > 0)
            width += m_look.spacing;
        width += metrics.horizontalAdvance(text());
        height = std::max(height, metrics.height());
    }
    return QSize(width + 2 * m_look.paddingX, height + 2 * m_look.paddingY);
}

void SimpleHeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Comes before any drawing, so what it sets on the painter holds for capsule, symbol, text and
    // dot alike.
    m_bounce->apply(painter);
    const QRectF box = rect();
    if (m_look.fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.fill);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    double x = m_look.paddingX;
    if (!m_look.symbol.isEmpty()) {
        const double size = m_look.symbolSize;
        SymbolImage::paint(painter,
            m_look.symbol,
            QRectF(x, (box.height() - size) / 2, size, size),
            m_look.foreground,
            m_look.foreground);
        x += size + (text().isEmpty() ? 0 : m_look.spacing);
    }
    if (!text().isEmpty()) {
        painter.setFont(m_look.font);
        painter.setPen(m_look.foreground);
        painter.drawText(QRectF(x, 0, box.width() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    if (m_look.dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 204, 0));
        // In a box 80 wide the dot starts at 80 - 6 - 3 = 71, which leaves 3 pixels free on its
        // right.
        painter.drawEllipse(QRectF(box.right() - kDotSize - kDotInset, kDotInset, kDotSize, kDotSize));
    }
}

void SimpleHeaderButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The flag is tested so that the signal marks changes only, even if two enter events follow
    // each other.
    if (!m_hovered) {
        m_hovered = true;
        emit hoveredChanged(true);
    }
}

void SimpleHeaderButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    if (m_hovered) {
        m_hovered = false;
        emit hoveredChanged(false);
    }
}
