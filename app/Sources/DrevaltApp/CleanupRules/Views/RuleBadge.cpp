/*
 * Draws its text centred in a capsule sized from the font. The constructor sets the font and a
 * fixed size policy, sizeHint turns the text and font metrics into a size, and paintEvent draws
 * the capsule before the text so that the text stays on top.
 */
#include "CleanupRules/Views/RuleBadge.h"

#include <QFontMetrics>
#include <QPainter>

namespace
{

constexpr int kHorizontalMargin = 5;
constexpr int kVerticalMargin = 1;
constexpr qreal kOutlineOpacity = 0.5;
constexpr qreal kFillOpacity = 0.18;

} // namespace

RuleBadge::RuleBadge(const QString &text, const QColor &colour, Style style, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_colour(colour)
    , m_style(style)
{
    QFont badgeFont = font();
    badgeFont.setPointSizeF(9);
    badgeFont.setBold(true);
    setFont(badgeFont);
    // Fixed in both directions, so a layout keeps the badge at its size hint rather than
    // stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QString RuleBadge::text() const
{
    return m_text;
}

QColor RuleBadge::colour() const
{
    return m_colour;
}

RuleBadge::Style RuleBadge::style() const
{
    return m_style;
}

QSize RuleBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text) + 2 * kHorizontalMargin, metrics.height() + 2 * kVerticalMargin);
}

QSize RuleBadge::minimumSizeHint() const
{
    return sizeHint();
}

void RuleBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1-point stroke lies inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as the radius makes the short ends full semicircles.
    const qreal radius = box.height() / 2;
    // The opacity goes on a copy, so the text below is painted in the unfaded colour.
    QColor shade = m_colour;
    if (m_style == Style::Outlined) {
        shade.setAlphaF(kOutlineOpacity);
        painter.setPen(QPen(shade, 1));
        painter.setBrush(Qt::NoBrush);
    } else {
        shade.setAlphaF(kFillOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
    }
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(m_colour);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
