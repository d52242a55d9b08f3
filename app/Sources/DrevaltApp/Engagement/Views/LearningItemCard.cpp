/*
 * Builds a card for one learning item entirely in the constructor: title, optional body, optional
 * media block, then at most one button. Which media block appears depends on the item's kind, and
 * a call to action that parses takes precedence over a plain link. Calls to action go to the
 * owner's handler, while links and documents leave through openExternally, which rechecks the
 * address each time. The child widgets belong to the card, and the accessors hand out plain
 * pointers to them.
 */
#include "Engagement/Views/LearningItemCard.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "Engagement/Views/CarouselBlock.h"
#include "Engagement/Views/InlineMarkdown.h"
#include "Engagement/Views/LearningImage.h"
#include "Engagement/Views/VideoBlock.h"
#include "Foundation/WebAddress.h"
#include "Platform/SystemLog.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kCardCornerRadius = 11;
constexpr double kMediaHeight = 200;

// Pixel sizes are whole numbers in QFont, so a fraction is rounded to the nearest: 12.5 becomes
// 13.
QFont cardFont(const QFont &base, double pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(int(pixelSize + 0.5));
    font.setWeight(weight);
    return font;
}

// Tells whether an address may be followed and logs a refusal, naming the kind of thing in `what`.
// The address is logged without its user name and password.
bool acceptsRemote(const QUrl &url, const char16_t *what)
{
    if (isWebAddress(url))
        return true;
    SystemLog::write(u"Learning Center: ignoring a "_s + QString::fromUtf16(what)
        + u" whose address is not http or https: "_s + url.toString(QUrl::RemoveUserInfo));
    return false;
}

} // namespace

LearningItemCard::LearningItemCard(LearningItem item, ActionHandler onAction, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_onAction(std::move(onAction))
    , m_title(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    // Plain text shows any markup in the title literally; QLabel would otherwise guess the format
    // from the content.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(m_item.title);
    m_title->setWordWrap(true);
    m_title->setFont(cardFont(font(), 14, QFont::DemiBold));
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_title);
    if (!m_item.bodyMd.isEmpty()) {
        m_body = new QLabel(this);
        m_body->setTextFormat(Qt::RichText);
        m_body->setText(inlineTextHtml(inlineMarkdownText(m_item.bodyMd)));
        m_body->setWordWrap(true);
        m_body->setFont(cardFont(font(), 12.5, QFont::Normal));
        m_body->setForegroundRole(QPalette::PlaceholderText);
        m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // With this off the label only emits linkActivated, so a clicked link passes through the
        // address check in openExternally instead of being opened by Qt.
        m_body->setOpenExternalLinks(false);
        connect(m_body, &QLabel::linkActivated, this, [](const QString &link) { openExternally(QUrl(link)); });
        layout->addWidget(m_body);
    }
    m_media = makeMediaBlock();
    // A kind without media, or an item that lacks the address its kind needs, gives null, and the
    // layout then keeps no gap for it.
    if (m_media)
        layout->addWidget(m_media);
    const std::optional<NotifAction> action = NotifAction::parse(m_item.ctaAction);
    if (action) {
        m_action = makeButton(m_item.ctaLabel.value_or(action->title()));
        // The action is copied into the lambda because the optional it came from is gone once the
        // constructor returns. An empty handler is allowed; the click then does nothing.
        connect(m_action, &QPushButton::clicked, this, [this, action = *action] {
            if (m_onAction)
                m_onAction(action);
        });
    } else if (m_item.kindPosition() == LearningItem::Kind::Link && m_item.linkUrl
        && acceptsRemote(*m_item.linkUrl, u"link")) {
        m_action = makeButton(m_item.ctaLabel.value_or(u"Open link"_s));
        connect(m_action, &QPushButton::clicked, this, [url = *m_item.linkUrl] { openExternally(url); });
    }
    // Left alignment keeps the button at its own width rather than stretching its clickable area
    // across the card.
    if (m_action)
        layout->addWidget(m_action, 0, Qt::AlignLeft);
}

QWidget *LearningItemCard::makeMediaBlock()
{
    using Kind = LearningItem::Kind;
    const Kind kind = m_item.kindPosition();
    // A carousel draws on the list of addresses, so it has to be settled before the test of the
    // single address, which could be absent.
    if (kind == Kind::Carousel)
        return m_item.mediaUrls.isEmpty() ? nullptr : new CarouselBlock(m_item.mediaUrls, kMediaHeight, this);
    if (!m_item.mediaUrl)
        return nullptr;
    const QUrl url = *m_item.mediaUrl;
    switch (kind) {
    case Kind::Image:
    case Kind::TextImage:
        // No address check is needed here: LearningImage makes its own before fetching and shows
        // its placeholder when the address is refused.
        return new LearningImage(url, kMediaHeight, this);
    case Kind::VideoPortrait:
        return new VideoBlock(url, 9.0 / 16.0, 320, this);
    case Kind::VideoLandscape:
        return new VideoBlock(url, 16.0 / 9.0, 210, this);
    case Kind::Pdf: {
        // Checked before the button is made, so that a refused document leaves no button at all;
        // openExternally checks again on the click.
        if (!acceptsRemote(url, u"document"))
            return nullptr;
        QPushButton *pdf = makeButton(u"Open PDF"_s, u"doc.richtext"_s);
        connect(pdf, &QPushButton::clicked, this, [url] { openExternally(url); });
        return pdf;
    }
    default:
        return nullptr;
    }
}

// Makes a flat button that looks like a link. An empty symbol, the default, leaves out the icon.
QPushButton *LearningItemCard::makeButton(const QString &label, const QString &symbol)
{
    auto *button = new QPushButton(label, this);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(cardFont(font(), 12, QFont::DemiBold));
    // The icon and the style sheet's text take the same tint, so the two match.
    const QColor tint = palette().color(QPalette::Link);
    if (!symbol.isEmpty())
        button->setIcon(SymbolImage::icon(symbol, tint));
    button->setStyleSheet(u"QPushButton { border: none; padding: 1px 0 0 0; text-align: left; color: %1; }"_s.arg(
        tint.name()));
    // Maximum makes the size hint the widest the button may grow, so it fits its label.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

void LearningItemCard::openExternally(const QUrl &url)
{
    // Full encoding keeps spaces and non-ASCII characters percent-encoded in the string handed
    // over.
    if (acceptsRemote(url, u"link"))
        Workspace::shared().open(url.toString(QUrl::FullyEncoded));
}

const LearningItem &LearningItemCard::item() const
{
    return m_item;
}

QLabel *LearningItemCard::titleLabel() const
{
    return m_title;
}

QLabel *LearningItemCard::bodyLabel() const
{
    return m_body;
}

QWidget *LearningItemCard::mediaBlock() const
{
    return m_media;
}

QPushButton *LearningItemCard::actionButton() const
{
    return m_action;
}

void LearningItemCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCardCornerRadius, kCardCornerRadius);
    // A nearly transparent grey tints whatever lies behind the card, so it works on light and dark
    // backgrounds alike.
    QColor grey(Qt::gray);
    grey.setAlphaF(0.06);
    painter.fillPath(card, grey);
}
