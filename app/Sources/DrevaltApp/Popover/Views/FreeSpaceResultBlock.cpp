/*
 * Draws the outcome of a free-space run as a tinted banner, with a card of clickable tips below
 * it. The constructor builds the fixed parts once and leaves the card hidden; render() then
 * derives colour, icon and texts from the summary and replaces the tip rows. The detail line is
 * kept in full in m_detailText, and elideDetail() cuts it to the label's width after each render
 * and each resize. Clicks leave as signals: dismissed() from the cross, tipChosen() with the
 * action of the row that was clicked.
 */
#include "Popover/Views/FreeSpaceResultBlock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"

using namespace Qt::StringLiterals;

namespace
{

QString tintedBackground(PopoverColour role, double alpha, const QPalette &palette)
{
    QColor c = PopoverPalette::colour(role, palette);
    c.setAlphaF(float(alpha));
    return c.name(QColor::HexArgb);
}

QLabel *resultSymbol(const QString &name, int size, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolImage::pixmap(name, QSize(size, size), tint, parent->devicePixelRatioF()));
    // Lets clicks on the symbol pass to the widget beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One tip: symbol, text (shortened in the middle), then the action label and a chevron; the
// whole row takes the click. Painted, so the text gives way to the label at any width.
class FreeSpaceTipRow final : public QAbstractButton
{
public:
    // The tip is copied into the row, so it may outlive the vector given to render(). The fonts
    // are members because sizeHint() and paintEvent() must measure with the same ones.
    FreeSpaceTipRow(const FreeSpaceBanner::Tip &tip, QWidget *parent)
        : QAbstractButton(parent)
        , m_tip(tip)
        , m_textFont(PopoverPalette::systemFont(11))
        , m_actionFont(PopoverPalette::systemFont(10, QFont::DemiBold))
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(tip.tooltip);
        setAccessibleName(tip.text);
        // paintEvent() draws from m_tip; this text is what callers of tipRows() read through
        // text().
        setText(tip.text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The sum mirrors the offsets in paintEvent(): symbol column 14, gap 8, text 80, gap 8, action
    // label, gap 4, chevron 9. At exactly this width the text gets its 80; a wider row gives all
    // the extra to the text. A change to one of the two methods needs the same change in the
    // other.
    QSize sizeHint() const override
    {
        const int height = std::max(QFontMetrics(m_textFont).height(), QFontMetrics(m_actionFont).height()) + 4;
        return { 14 + 8 + 80 + 8 + QFontMetrics(m_actionFont).horizontalAdvance(m_tip.actionLabel) + 4 + 9, height };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &p = palette();
        const QColor secondary = PopoverPalette::colour(PopoverColour::Secondary, p);
        const int h = height();
        // The 11-wide symbol starts at 1.5, which centres it in its 14-wide column.
        SymbolImage::paint(painter, m_tip.symbol, QRectF(1.5, (h - 11) / 2.0, 11, 11), secondary, secondary);
        SymbolImage::paint(painter, u"chevron.right"_s, QRectF(width() - 9, (h - 9) / 2.0, 9, 9), secondary, secondary);
        const int actionWidth = QFontMetrics(m_actionFont).horizontalAdvance(m_tip.actionLabel);
        // Laid out from the right edge, so the label keeps its full width and the text takes what
        // is left. In a row 300 wide with a label of 60, the label starts at 227 and the text has
        // 227 - 8 - 22 = 197.
        const int actionLeft = width() - 9 - 4 - actionWidth;
        painter.setFont(m_actionFont);
        painter.setPen(PopoverPalette::colour(PopoverColour::Accent, p));
        painter.drawText(QRect(actionLeft, 0, actionWidth, h), Qt::AlignVCenter | Qt::AlignLeft, m_tip.actionLabel);
        const int textLeft = 14 + 8;
        // A row too narrow for the label would give a negative width; zero leaves no room for the
        // text.
        const int room = std::max(0, actionLeft - 8 - textLeft);
        painter.setFont(m_textFont);
        painter.setPen(PopoverPalette::colour(PopoverColour::Primary, p));
        painter.drawText(QRect(textLeft, 0, room, h), Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(m_textFont).elidedText(m_tip.text, Qt::ElideMiddle, room));
    }

private:
    FreeSpaceBanner::Tip m_tip;
    QFont m_textFont;
    QFont m_actionFont;
};

} // namespace

FreeSpaceResultBlock::FreeSpaceResultBlock(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"freeSpaceResultBlock"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_banner = new QWidget(this);
    m_banner->setObjectName(u"freeSpaceResultBanner"_s);
    // Has the widget paint the background that render() sets through its style sheet. The selector
    // there names this object, so the labels inside don't take the tint as well.
    m_banner->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    m_icon = new QLabel(m_banner);
    m_icon->setFixedWidth(20);
    m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_headline = PopoverPalette::plainLabel(
        QString(), PopoverPalette::systemFont(12, QFont::DemiBold), PopoverColour::Primary, m_banner);
    m_headline->setObjectName(u"freeSpaceHeadline"_s);
    m_detail = PopoverPalette::plainLabel(QString(), PopoverPalette::systemFont(10), PopoverColour::Secondary, m_banner);
    m_detail->setObjectName(u"freeSpaceDetail"_s);
    m_detail->setMinimumWidth(1);
    // Ignored, with the minimum of 1 above, keeps the text from setting the label's width. The
    // layout decides the width and elideDetail() fits the text to it; otherwise a long line would
    // widen the popover.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_headline);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    m_dismiss = new PopoverButton(PopoverButton::Kind::Icon, u"xmark.circle.fill"_s, QString(), m_banner);
    m_dismiss->setSymbolSize(13);
    m_dismiss->setForeground(PopoverPalette::colour(PopoverColour::Secondary, palette()));
    m_dismiss->setToolTip(u"Dismiss"_s);
    m_dismiss->setAccessibleName(u"Dismiss"_s);
    connect(m_dismiss, &QAbstractButton::clicked, this, &FreeSpaceResultBlock::dismissed);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
    outer->addWidget(m_banner);

    m_card = new QWidget(this);
    m_card->setObjectName(u"freeSpaceTipsCard"_s);
    m_card->setAttribute(Qt::WA_StyledBackground);
    // Yellow at 6 %.
    m_card->setStyleSheet(u"#freeSpaceTipsCard { background: rgba(255, 204, 0, 15); }"_s);
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(14, 8, 14, 8);
    card->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(resultSymbol(u"lightbulb.fill"_s, 10, QColor(0xff, 0xcc, 0x00), m_card));
    header->addWidget(PopoverPalette::plainLabel(
        u"Want more space?"_s, PopoverPalette::systemFont(10, QFont::DemiBold), PopoverColour::Secondary, m_card));
    header->addStretch(1);
    card->addLayout(header);
    m_tipsColumn = new QVBoxLayout;
    m_tipsColumn->setSpacing(4);
    card->addLayout(m_tipsColumn);
    outer->addWidget(m_card);
    // Stays hidden until a render() brings at least one tip.
    m_card->hide();
}

// May be called again at any time: the banner is updated in place and the tip rows are made anew.
// The tint for the state colours the icon and the headline fully and the banner's background at 8
// %.
void FreeSpaceResultBlock::render(const FreeSpaceSummary &summary, const std::vector<FreeSpaceBanner::Tip> &tips)
{
    const FreeSpaceBanner::State state = FreeSpaceBanner::state(summary);
    const QColor tint = PopoverPalette::colour(FreeSpaceBanner::tint(state), palette());
    m_banner->setStyleSheet(
        u"#freeSpaceResultBanner { background: %1; }"_s.arg(tintedBackground(FreeSpaceBanner::tint(state), 0.08, palette())));
    // The name is kept because it can't be read back from the pixmap; iconName() returns it.
    m_iconName = FreeSpaceBanner::icon(state);
    m_icon->setPixmap(SymbolImage::pixmap(m_iconName, QSize(16, 16), tint, devicePixelRatioF()));
    m_headline->setText(summary.headline());
    PopoverPalette::setTextColour(m_headline, tint);
    m_detailText = FreeSpaceBanner::detailLine(summary);
    elideDetail();

    for (QAbstractButton *row : m_tipRows) {
        // deleteLater() spares a row whose own click led to this render, as it is still emitting
        // its signal. It lives until the event loop runs again, so it is hidden now to take no
        // space beside the new rows.
        row->hide();
        row->deleteLater();
    }
    m_tipRows.clear();
    for (const FreeSpaceBanner::Tip &tip : tips) {
        auto *row = new FreeSpaceTipRow(tip, m_card);
        // Copied for the lambda, since `tip` refers to the caller's vector, which may be gone when
        // the click comes.
        const FreeSpaceBanner::Tip::Action action = tip.action;
        connect(row, &QAbstractButton::clicked, this, [this, action] { emit tipChosen(action); });
        m_tipsColumn->addWidget(row);
        m_tipRows << row;
    }
    m_card->setVisible(!tips.empty());
}

// Must follow every change of m_detailText or of the label's width. It always starts from the full
// text, so a line cut at a narrow width grows back when the block widens.
void FreeSpaceResultBlock::elideDetail()
{
    // One line, shortened in the middle when too long; the full line is the tooltip.
    const int room = std::max(1, m_detail->width());
    m_detail->setText(m_detail->fontMetrics().elidedText(m_detailText, Qt::ElideMiddle, room));
    m_detail->setToolTip(m_detailText);
}

void FreeSpaceResultBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideDetail();
}

QString FreeSpaceResultBlock::headline() const
{
    return m_headline->text();
}

// The full line, even while the label shows a shortened one.
QString FreeSpaceResultBlock::detail() const
{
    return m_detailText;
}

QString FreeSpaceResultBlock::iconName() const
{
    return m_iconName;
}

PopoverButton *FreeSpaceResultBlock::dismissButton() const
{
    return m_dismiss;
}

// The next render() deletes these rows, so the pointers must not be kept past it.
QList<QAbstractButton *> FreeSpaceResultBlock::tipRows() const
{
    return m_tipRows;
}

QWidget *FreeSpaceResultBlock::tipsCard() const
{
    return m_card;
}
