#include "Popover/Views/TopBanner.h"

#include <QPainter>

#include "Platform/Views/SymbolImage.h"
#include "Popover/Views/PopoverPalette.h"

namespace
{

constexpr int kBannerPadX = 14;
constexpr int kBannerPadY = 6;
constexpr int kBannerGap = 8;

} // namespace

TopBanner::TopBanner(Look look, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(std::move(look))
{
    setText(m_look.title);
    setAccessibleName(m_look.title);
    setToolTip(m_look.tooltip);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

const TopBanner::Look &TopBanner::look() const
{
    return m_look;
}

QSize TopBanner::sizeHint() const
{
    const QFontMetrics title(PopoverPalette::systemFont(11, QFont::DemiBold));
    const QFontMetrics subtitle(PopoverPalette::systemFont(10));
    return { 300, kBannerPadY * 2 + title.height() + subtitle.height() };
}

void TopBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed, the banner shrinks to 97 % inside its rounded fill.
    if (isDown()) {
        painter.translate(width() * 0.015, height() * 0.015);
        painter.scale(0.97, 0.97);
    }
    QColor fill = m_look.colour;
    fill.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);

    const QPalette &p = palette();
    const QColor secondary = PopoverPalette::colour(PopoverColour::Secondary, p);
    int x = kBannerPadX;
    // A filled symbol is the banner's colour with its glyph cut out in the window's.
    const QColor glyph = m_look.symbol.contains(u".fill") ? p.color(QPalette::Window) : m_look.colour;
    SymbolImage::paint(painter, m_look.symbol, QRectF(x, (height() - 13) / 2.0, 13, 13), glyph, m_look.colour);
    x += 13 + kBannerGap;
    const int trailing = 10;
    const int right = width() - kBannerPadX - trailing;
    SymbolImage::paint(painter, m_look.trailingSymbol, QRectF(right, (height() - trailing) / 2.0, trailing, trailing),
        secondary, secondary);
    const QFont titleFont = PopoverPalette::systemFont(11, QFont::DemiBold);
    const QFont subtitleFont = PopoverPalette::systemFont(10);
    const int room = std::max(0, right - kBannerGap - x);
    const int titleHeight = QFontMetrics(titleFont).height();
    painter.setFont(titleFont);
    painter.setPen(PopoverPalette::colour(PopoverColour::Primary, p));
    painter.drawText(QRect(x, kBannerPadY, room, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(m_look.title, Qt::ElideRight, room));
    painter.setFont(subtitleFont);
    painter.setPen(secondary);
    painter.drawText(QRect(x, kBannerPadY + titleHeight, room, QFontMetrics(subtitleFont).height()),
        Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(subtitleFont).elidedText(m_look.subtitle, Qt::ElideRight, room));
}
