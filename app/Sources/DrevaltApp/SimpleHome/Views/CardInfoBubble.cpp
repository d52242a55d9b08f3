/*
 * Shows a chip's explanation in a widget larger than the visible bubble, with kShadowMargins left
 * free around it for the shadows. The layout, the geometry methods and the painting all use those
 * margins, so they have to change together. A host sets the content and the pinned state, asks for
 * the height at its width, then places the bubble and sets the tail.
 */
#include "SimpleHome/Views/CardInfoBubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "SimpleHome/CardGeometry.h"
#include "Foundation/Views/CardPalette.h"
#include "SimpleHome/Views/CardSymbol.h"
#include "SimpleHome/Views/CardSymbolButton.h"
#include "SimpleHome/Views/CardText.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kInfoPadding = 13;

} // namespace

CardInfoBubble::CardInfoBubble(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"CardInfoBubble"_s);
    // Qt then fills no background, so the margins around the bubble show what lies behind it.
    setAttribute(Qt::WA_NoSystemBackground);
    auto *column = new QVBoxLayout(this);
    // The tail hangs inside the bubble's rectangle, so its height is added below to keep the text
    // out of it. The left margin comes to 20 + 13 = 33, the top one to 4 + 13 = 17.
    column->setContentsMargins(kShadowMargins.left() + kInfoPadding, kShadowMargins.top() + kInfoPadding,
        kShadowMargins.right() + kInfoPadding, kShadowMargins.bottom() + kInfoPadding + int(CardGeometry::kTailHeight));
    column->setSpacing(7);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_symbol = new CardSymbol(u"info.circle"_s, 12, m_tint, 0, 14, this);
    header->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_title = CardPalette::plainLabel(QString(), CardPalette::font(12.5, QFont::Bold), CardPalette::primary(*this), false, this);
    m_title->setObjectName(u"InfoTitle"_s);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addSpacing(6);
    m_close = new CardSymbolButton({ u"xmark"_s, 9, CardPalette::secondary(*this), 17, QColor(128, 128, 128, 36) }, u"Close"_s, this);
    m_close->setObjectName(u"InfoCloseButton"_s);
    m_close->hide();
    // The callback is looked up at the click, so it can be set or replaced later; while it is
    // empty, a click does nothing.
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);
    m_text = new CardText(QString(), CardPalette::font(11.5, QFont::Normal), CardPalette::secondary(*this), this);
    m_text->setObjectName(u"InfoText"_s);
    column->addWidget(m_text);
}

// Builds a new symbol widget on each call and swaps it in at the old one's place, while title and
// text labels are reused.
void CardInfoBubble::setContent(const QString &symbol, const QColor &tint, const QString &title, const QString &text)
{
    m_symbolName = symbol;
    m_tint = tint;
    // Relies on the header row being the column's first item, as the constructor adds it.
    auto *layout = static_cast<QHBoxLayout *>(this->layout()->itemAt(0)->layout());
    auto *mark = new CardSymbol(symbol, 12, tint, 0, 14, this);
    // replaceWidget() hands back the old layout item, which the caller must delete. That item does
    // not own its widget, so the old symbol is deleted separately, after it has left the layout.
    delete layout->replaceWidget(m_symbol, mark);
    delete m_symbol;
    m_symbol = mark;
    m_title->setText(title);
    m_text->setText(text);
    updateGeometry();
    update();
}

// A hidden button takes no room in the header, so set this before asking for the height.
void CardInfoBubble::setPinned(bool showsClose)
{
    m_pinned = showsClose;
    m_close->setVisible(showsClose);
}

void CardInfoBubble::setOnClose(std::function<void()> onClose)
{
    m_onClose = std::move(onClose);
}

// A repaint is enough, because the layout reserves the tail's height wherever the tail points.
void CardInfoBubble::setTailX(double tailX)
{
    m_tailX = tailX;
    update();
}

bool CardInfoBubble::isPinned() const
{
    return m_pinned;
}

double CardInfoBubble::tailX() const
{
    return m_tailX;
}

QString CardInfoBubble::title() const
{
    return m_title->text();
}

QString CardInfoBubble::text() const
{
    return m_text->text();
}

QColor CardInfoBubble::tint() const
{
    return m_tint;
}

// Carries the tail position as it was set; path() passes it through CardGeometry::tailTip() when
// the outline is built.
CardBubbleShape CardInfoBubble::shape() const
{
    CardBubbleShape shape;
    shape.tailX = m_tailX;
    return shape;
}

// Adds the side margins before asking the layout and takes the vertical ones off the answer. For a
// width of 250 the layout is asked about 290; a total of 134 gives 134 - 4 - 30 = 100, tail
// included.
int CardInfoBubble::bubbleHeightForWidth(int width) const
{
    const int total = layout()->totalHeightForWidth(width + kShadowMargins.left() + kShadowMargins.right());
    return total - kShadowMargins.top() - kShadowMargins.bottom();
}

QRect CardInfoBubble::bubbleGeometry() const
{
    return geometry().marginsRemoved(kShadowMargins);
}

// The inverse of bubbleGeometry(): a bubble of 250 by 100 at (100, 100) makes a widget of 290 by
// 134 at (80, 96).
void CardInfoBubble::setBubbleGeometry(const QRect &bubble)
{
    setGeometry(bubble.marginsAdded(kShadowMargins));
}

// Paints from back to front: both shadows, the window colour, the tint, then the outline.
void CardInfoBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = QRectF(rect()).marginsRemoved(QMarginsF(kShadowMargins));
    const QPainterPath path = shape().path(bubble);
    CardPalette::paintSoftShadow(painter, path, CardPalette::withAlpha(Qt::black, 0.14), 18, QPointF(0, 9));
    CardPalette::paintSoftShadow(painter, path, CardPalette::withAlpha(CardPalette::blendedToBlack(m_tint, 0.2), 0.28), 13, QPointF(0, 6));
    // The wash above is translucent, so this fill keeps the shadows from showing through the card.
    painter.fillPath(path, palette().color(QPalette::Window));
    QLinearGradient wash(bubble.topLeft(), bubble.bottomLeft());
    wash.setColorAt(0, CardPalette::withAlpha(m_tint, 0.06));
    wash.setColorAt(1, CardPalette::withAlpha(m_tint, 0.18));
    painter.fillPath(path, wash);
    painter.strokePath(path, QPen(CardPalette::blendedToBlack(m_tint, 0.32), 1.5));
}
