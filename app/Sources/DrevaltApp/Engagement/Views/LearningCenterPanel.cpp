/*
 * Shows the store's learning items as cards inside a bubble the panel paints itself. Header and
 * divider are built once; below them sits a single body widget, which rebuild() deletes and makes
 * anew at construction and on each content change. Both rebuild() and setPlacement() end in
 * fitHeight(), which fixes the panel's size from the body's wanted height and the host's cap. A
 * focus request becomes a delayed scroll that looks up its card only when it fires, and so works
 * on the cards of the latest rebuild.
 */
#include "Engagement/Views/LearningCenterPanel.h"

#include <algorithm>

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Engagement/EngagementStore.h"
#include "Engagement/Views/LearningBubbleShape.h"
#include "Engagement/Views/LearningItemCard.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kScrollDelayMs = 50;
constexpr int kScrollAnimationMs = 300;
constexpr int kBubbleInset = 2;
constexpr int kBottomInset = 8;

QFont panelFont(const QFont &base, double pixelSize, QFont::Weight weight)
{
    QFont font = base;
    // Pixel sizes are whole numbers, so fractions are rounded: 13.5 becomes 14 and 11.5 becomes
    // 12.
    font.setPixelSize(int(pixelSize + 0.5));
    font.setWeight(weight);
    return font;
}

QLabel *panelLabel(const QString &text, const QFont &font, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    // Category names reach this label from the content; as plain text, any markup characters in
    // them show as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *symbolLabel(const QString &symbol, int size, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolImage::pixmap(symbol, QSize(size, size), colour, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

bool holdsHighlight(const LearningCenterPanel::Section &section)
{
    return std::any_of(section.items.begin(), section.items.end(), [](const LearningItem &item) { return item.isHighlight; });
}

} // namespace

QList<LearningCenterPanel::Section> LearningCenterPanel::sections(const QList<LearningItem> &content)
{
    // Sections first stand in the order their categories appear in the content, which the stable
    // sort below keeps for ties. Each is created with its first item, so none is ever empty.
    QList<Section> sections;
    for (const LearningItem &item : content) {
        // The match is exact: "Tips" and "tips" form two sections, although both headings read
        // "TIPS".
        auto section = std::find_if(
            sections.begin(), sections.end(), [&](const Section &candidate) { return candidate.name == item.category; });
        if (section == sections.end())
            sections << Section { item.category, { item } };
        else
            section->items << item;
    }
    // Has to come before the sections are sorted, because that comparison takes the first item as
    // the lowest. With sort orders 5 and 1 in A and 3 in B, A goes first by its 1; unsorted, its 5
    // would put it after B.
    for (Section &section : sections) {
        std::stable_sort(section.items.begin(), section.items.end(),
            [](const LearningItem &a, const LearningItem &b) { return a.sortOrder < b.sortOrder; });
    }
    std::stable_sort(sections.begin(), sections.end(), [](const Section &a, const Section &b) {
        const bool aHighlight = holdsHighlight(a);
        const bool bHighlight = holdsHighlight(b);
        if (aHighlight != bHighlight)
            return aHighlight;
        return a.items.first().sortOrder < b.items.first().sortOrder;
    });
    return sections;
}

LearningCenterPanel::LearningCenterPanel(EngagementStore &engagement,
    std::optional<QString> focusID,
    double beakOffset,
    double maximumHeight,
    std::function<void()> close,
    ActionHandler handler,
    QWidget *parent)
    : QWidget(parent)
    , m_engagement(engagement)
    , m_focusID(std::move(focusID))
    , m_beakOffset(beakOffset)
    , m_maximumHeight(maximumHeight)
    , m_close(std::move(close))
    , m_handler(std::move(handler))
    , m_gradientTop(palette().color(QPalette::Base))
    , m_gradientBottom(palette().color(QPalette::Window))
    , m_accent(palette().color(QPalette::Highlight))
    , m_layout(new QVBoxLayout(this))
{
    // The widget is a rectangle but the bubble is not: what lies behind must show around the
    // corners and beside the beak.
    setAttribute(Qt::WA_TranslucentBackground);
    // Inside the 1.5-point stroke, and clear of the bottom corners' curve.
    m_layout->setContentsMargins(kBubbleInset, int(kArrowHeight) + kBubbleInset, kBubbleInset, kBottomInset);
    m_layout->setSpacing(0);
    // The header must exist before rebuild() runs, since fitHeight() measures it. Header and
    // divider also enter the layout first, which leaves the body below them.
    m_header = makeHeader();
    m_layout->addWidget(m_header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    // This one-pixel line is the "+ 1" in fitHeight()'s sum; changing its height means changing
    // both.
    divider->setFixedHeight(1);
    QColor line = palette().color(QPalette::Mid);
    line.setAlphaF(0.35);
    divider->setStyleSheet(u"QFrame { border: none; background: %1; }"_s.arg(line.name(QColor::HexArgb)));
    m_layout->addWidget(divider);
    connect(&m_engagement, &EngagementStore::contentChanged, this, &LearningCenterPanel::rebuild);
    rebuild();
    scheduleScrollToFocus();
}

LearningCenterPanel::~LearningCenterPanel() = default;

QWidget *LearningCenterPanel::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(11);
    auto *badge = symbolLabel(u"book.pages"_s, 18, m_accent, header);
    // The radius of 17 in the style sheet is half this size, which makes the badge a circle. The
    // close button pairs 26 with 13 in the same way.
    badge->setFixedSize(34, 34);
    QColor badgeFill = m_accent;
    badgeFill.setAlphaF(0.16);
    badge->setStyleSheet(u"QLabel { background: %1; border-radius: 17px; }"_s.arg(badgeFill.name(QColor::HexArgb)));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(panelLabel(u"Learning Center"_s, panelFont(font(), 15, QFont::Bold), header));
    titles->addWidget(panelLabel(u"Tips, guides, and what's new"_s, panelFont(font(), 12, QFont::Medium), header, true));
    row->addLayout(titles);
    row->addStretch(1);
    m_closeButton = new QToolButton(header);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(26, 26);
    m_closeButton->setToolTip(u"Close"_s);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setIcon(SymbolImage::icon(u"xmark"_s, palette().color(QPalette::PlaceholderText)));
    m_closeButton->setIconSize(QSize(11, 11));
    m_closeButton->setStyleSheet(u"QToolButton { background: rgba(128,128,128,33); border: none; border-radius: 13px; }"_s);
    // The panel does not hide itself; a click only calls the host's function, and does nothing
    // when none was given.
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    row->addWidget(m_closeButton, 0, Qt::AlignTop);
    return header;
}

QWidget *LearningCenterPanel::makeEmptyState()
{
    auto *empty = new QWidget(this);
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(22, 26, 22, 26);
    column->setSpacing(8);
    column->addWidget(symbolLabel(u"book.closed"_s, 30, m_accent, empty));
    QLabel *title = panelLabel(u"Nothing here yet"_s, panelFont(font(), 13.5, QFont::DemiBold), empty);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel *line = panelLabel(u"Tips and highlights will show up here as they become available."_s,
        panelFont(font(), 11.5, QFont::Normal), empty, true);
    line->setAlignment(Qt::AlignHCenter);
    // Wrapping makes the height depend on the width, so fitHeight() measures this state at the
    // panel's inner width.
    line->setWordWrap(true);
    column->addWidget(line);
    return empty;
}

void LearningCenterPanel::rebuild()
{
    // Takes the scroll area, headings and cards with it, so the pointers to them are cleared
    // before anything else can use them. On the first call the body is null and the delete does
    // nothing.
    delete m_body;
    m_body = nullptr;
    m_list = nullptr;
    m_sectionTitles.clear();
    m_cards.clear();
    const QList<LearningItem> &content = m_engagement.content();
    // In this case m_list stays null, which is how the other methods tell the empty state from a
    // list.
    if (content.isEmpty()) {
        m_body = makeEmptyState();
    } else {
        m_list = new QScrollArea(this);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setWidgetResizable(true);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_list->viewport()->setAutoFillBackground(false);
        auto *inner = new QWidget(m_list);
        inner->setAutoFillBackground(false);
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(20);
        for (const Section &section : sections(content)) {
            auto *block = new QVBoxLayout;
            block->setSpacing(12);
            // Upper case is for display only; sectionTitles() reports this form, not the stored
            // category.
            const QString title = section.name.toUpper();
            QLabel *heading = panelLabel(title, panelFont(font(), 10, QFont::Bold), inner, true);
            QFont spaced = heading->font();
            spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            heading->setFont(spaced);
            block->addWidget(heading);
            m_sectionTitles << title;
            for (const LearningItem &item : section.items) {
                // The handler is tested when an action is chosen, so a panel without one ignores
                // the choice.
                auto *card = new LearningItemCard(item, [this](const NotifAction &action) {
                    if (m_handler)
                        m_handler(action);
                }, inner);
                card->setObjectName(item.id);
                block->addWidget(card);
                m_cards << card;
            }
            column->addLayout(block);
        }
        // Takes up spare height, so the sections keep their own heights at the top.
        column->addStretch(1);
        m_list->setWidget(inner);
        m_body = m_list;
    }
    m_layout->addWidget(m_body);
    // A child created under a visible parent starts out hidden. During construction the panel is
    // not visible yet, and its own show brings the body along.
    if (isVisible())
        m_body->show();
    fitHeight();
    update();
}

// Everything but the body counts as chrome. With a header 58 high, chrome is 80; under a maximum
// of 600 the list may take 520, so a wanted height of 900 gives a panel of 600, and one of 300
// gives 380.
void LearningCenterPanel::fitHeight()
{
    setFixedWidth(kWidth);
    const int inner = kWidth - 2 * kBubbleInset;
    const int chrome = int(kArrowHeight) + kBubbleInset + kBottomInset + m_header->sizeHint().height() + 1;
    // For a list the inner widget is measured, because the scroll area's own size hint does not
    // tell the full height of its content.
    QWidget *content = m_list ? m_list->widget() : m_body;
    const int wanted = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
    // A maximum below the chrome leaves a list of height 0, never a negative one. The empty state
    // is not capped and takes the height it wants.
    const int cap = std::max(0, int(m_maximumHeight) - chrome);
    const int body = m_list ? std::min(wanted, cap) : wanted;
    // A list that fits shows no scroll bar (which would narrow it and make it need one).
    if (m_list)
        m_list->setVerticalScrollBarPolicy(wanted <= cap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_body->setFixedHeight(body);
    setFixedHeight(chrome + body);
}

void LearningCenterPanel::scheduleScrollToFocus()
{
    if (!m_focusID)
        return;
    // Card positions are known only once the layout has run, hence the delay. With the panel as
    // context, the call is dropped if the panel is destroyed first. Each call reads m_focusID when
    // it fires, so an earlier one also goes to the latest target.
    QTimer::singleShot(kScrollDelayMs, this, &LearningCenterPanel::scrollToFocus);
}

void LearningCenterPanel::scrollToFocus()
{
    // Checked again because the content may have become empty, or the focus been cleared, during
    // the delay.
    if (!m_list || !m_focusID)
        return;
    const auto card = std::find_if(
        m_cards.begin(), m_cards.end(), [&](LearningItemCard *candidate) { return candidate->item().id == *m_focusID; });
    // An id without a card leaves the list where it is.
    if (card == m_cards.end())
        return;
    QScrollBar *bar = m_list->verticalScrollBar();
    // As a child of the scroll bar, the animation ends with the list if a rebuild deletes it
    // midway. No start value is set, so it runs from the bar's current position.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kScrollAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Sections are layouts, not widgets, so a card's y is already measured in the scrolled
    // content. Cards near the end cannot reach the top: with y at 900 and a maximum of 700, the
    // list stops at 700.
    animation->setEndValue(std::min((*card)->y(), bar->maximum()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

const std::optional<QString> &LearningCenterPanel::focusID() const
{
    return m_focusID;
}

double LearningCenterPanel::beakOffset() const
{
    return m_beakOffset;
}

// The cap as the host gave it, not the panel's current height.
double LearningCenterPanel::maximumPanelHeight() const
{
    return m_maximumHeight;
}

void LearningCenterPanel::setFocusID(const std::optional<QString> &id)
{
    // Setting the same id again does not scroll. To bring an item back into view, the focus has to
    // be cleared or changed in between.
    const bool changed = id != m_focusID;
    m_focusID = id;
    if (changed)
        scheduleScrollToFocus();
}

void LearningCenterPanel::setPlacement(double beakOffset, double maximumHeight)
{
    m_beakOffset = beakOffset;
    m_maximumHeight = maximumHeight;
    fitHeight();
    // Moving the beak alone leaves the size unchanged, so the repaint has to be asked for.
    update();
}

QToolButton *LearningCenterPanel::closeButton() const
{
    return m_closeButton;
}

QScrollArea *LearningCenterPanel::list() const
{
    return m_list;
}

QStringList LearningCenterPanel::sectionTitles() const
{
    return m_sectionTitles;
}

// The pointers hold only until the next rebuild, which deletes these cards.
QList<LearningItemCard *> LearningCenterPanel::cards() const
{
    return m_cards;
}

void LearningCenterPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LearningBubbleShape shape { m_beakOffset, kArrowWidth, kArrowHeight, kCornerRadius };
    // Inset by half the 1.5 stroke, which is centred on the outline; otherwise the outer half of
    // the straight edges would be cut off at the widget's bounds.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath outline = shape.path(box);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, m_gradientTop);
    fill.setColorAt(1, m_gradientBottom);
    // Filled before stroking, because the inner half of the translucent stroke lies over the fill.
    painter.fillPath(outline, fill);
    QColor stroke = m_accent;
    stroke.setAlphaF(0.5);
    // The mitre join keeps the beak's tip pointed.
    QPen pen(stroke, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(outline, pen);
}
