/*
 * Builds the bubble's contents from the notification centre and paints the paper card beneath
 * them. The centre's changed signal leads to rebuild(), which compares items and flash with those
 * last shown, replaces header and body, and ends in fitList(), where the list gets its height and
 * the widget its size. Clicks go the other way: the buttons call the centre and leave the widgets
 * alone, so new contents come with the next change. Apart from that, the ticker's frames move
 * m_glow, which paintEvent() turns into the strength of outline and glow.
 */
#include "SimpleHome/Views/NotificationBubble.h"

#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "Notifications/NotificationCenterStore.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/CardGeometry.h"
#include "SimpleHome/NotificationGroups.h"
#include "SimpleHome/Views/BubbleWithBeak.h"
#include "Foundation/Views/CardPalette.h"
#include "SimpleHome/Views/CardSymbol.h"
#include "SimpleHome/Views/CardSymbolButton.h"
#include "SimpleHome/Views/CardText.h"
#include "SimpleHome/Views/FrameTicker.h"
#include "SimpleHome/Views/NotificationRow.h"

using namespace Qt::StringLiterals;

namespace
{

const QColor kPaperTop = QColor::fromRgbF(1.0f, 0.999f, 0.985f);
const QColor kPaperBottom = QColor::fromRgbF(1.0f, 0.985f, 0.915f);
const QColor kAccent = QColor::fromRgbF(0.86f, 0.68f, 0.26f);
const QColor kBubbleInk(28, 28, 30);

} // namespace

// Both `center` and a given `clock` are kept as references and have to outlive the bubble; without
// a clock the system's serves. rebuild() comes last because it fills m_column, and it gives the
// bubble its first size before anything is shown.
NotificationBubble::NotificationBubble(NotificationCenterStore &center, ActionHandler onAction, double maxListHeight,
    CareClock *clock, QWidget *parent)
    : QWidget(parent)
    , m_center(center)
    , m_onAction(std::move(onAction))
    , m_maxListHeight(maxListHeight)
    , m_clock(clock ? *clock : CareClock::system())
{
    setObjectName(u"NotificationBubble"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    // Paper stays light in a dark theme: its ink stays dark with it.
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, kBubbleInk);
    ink.setColor(QPalette::Text, kBubbleInk);
    setPalette(ink);
    setFixedWidth(int(CardGeometry::kBubbleWidth) + kShadowMargins.left() + kShadowMargins.right());
    m_column = new QVBoxLayout(this);
    // The beak's height is added to the top margin, so the header starts below the beak.
    m_column->setContentsMargins(kShadowMargins.left(), kShadowMargins.top() + int(CardGeometry::kBeakHeight),
        kShadowMargins.right(), kShadowMargins.bottom());
    m_column->setSpacing(0);
    // fitList() sets the height itself, so the layout must not impose its own minimum size on the
    // widget.
    m_column->setSizeConstraint(QLayout::SetNoConstraint);

    m_ticker = new FrameTicker(this, m_clock);
    connect(m_ticker, &FrameTicker::frame, this, [this](const QDateTime &now) {
        // To full and back, 1.8 s each way, counted from the showing.
        m_glow = CardGeometry::breath(m_glowStart.msecsTo(now), kGlowPeriodMs);
        update();
    });
    connect(&m_center, &NotificationCenterStore::changed, this, &NotificationBubble::rebuild);
    rebuild();
}

double NotificationBubble::maxListHeight() const
{
    return m_maxListHeight;
}

// A new cap only refits the list and the widget around it; the rows stay as they are.
void NotificationBubble::setMaxListHeight(double height)
{
    if (height == m_maxListHeight)
        return;
    m_maxListHeight = height;
    fitList();
}

// The beak counts as part of the card. Of a total height of 300, the shadow's 4 pixels above and
// 36 below are taken off, which leaves 260.
int NotificationBubble::cardHeight() const
{
    const int total = m_column->totalHeightForWidth(width());
    return total - kShadowMargins.top() - kShadowMargins.bottom();
}

QRect NotificationBubble::cardGeometry() const
{
    return geometry().marginsRemoved(kShadowMargins);
}

// The inverse of cardGeometry(). A card at (100, 50) puts the widget at (76, 46), and a card 200
// high makes it 240 high. The width stays the fixed one, whatever the card's width.
void NotificationBubble::setCardGeometry(const QRect &card)
{
    setGeometry(card.marginsAdded(kShadowMargins));
}

QString NotificationBubble::headerSymbol() const
{
    return m_headerSymbol;
}

QColor NotificationBubble::headerColour() const
{
    return m_headerColour;
}

QString NotificationBubble::summaryText() const
{
    return m_center.summaryText();
}

QColor NotificationBubble::summaryColour() const
{
    return m_summaryColour;
}

QStringList NotificationBubble::groupTitles() const
{
    return m_groupTitles;
}

QScrollArea *NotificationBubble::list() const
{
    return m_list;
}

// Only a critical item recolours the outline; lesser severities, or none at all, keep the accent.
QColor NotificationBubble::outlineColour() const
{
    return m_center.highestSeverity() == NotifSeverity::Critical ? CardPalette::severityColour(NotifSeverity::Critical, *this)
                                                                    : kAccent;
}

double NotificationBubble::glow() const
{
    return m_glow;
}

const FrameTicker &NotificationBubble::ticker() const
{
    return *m_ticker;
}

void NotificationBubble::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // they leave the breathing where it is.
    if (!event->spontaneous()) {
        // Each showing breathes from the start again.
        m_glowStart = m_clock.now();
        m_glow = 0;
    }
}

// m_built lets the first call through: an empty centre without a flash equals the members' initial
// values, and the comparison alone would leave the bubble without header and body.
void NotificationBubble::rebuild()
{
    // Only a change of the list or the flash rebuilds: the centre also speaks for isPresented.
    if (m_built && m_center.items() == m_shownItems && m_center.flashID() == m_shownFlash)
        return;
    m_built = true;
    // Stored before anything is built, as rebuildHeader() and buildList() read these copies to
    // choose the buttons, the rows and the flashed row.
    m_shownItems = m_center.items();
    m_shownFlash = m_center.flashID();
    // The old rows may be inside their own click: they leave the tree now and go once it
    // has returned.
    for (QWidget *old : { m_header, m_body }) {
        if (old) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    // Deleting a layout item leaves its widget alone, so this only empties the column; the
    // widgets' own end was arranged above.
    while (QLayoutItem *item = m_column->takeAt(0))
        delete item;
    rebuildHeader();
    m_column->addWidget(m_header);
    auto *holder = new QWidget(this);
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    holderColumn->setSpacing(0);
    auto *divider = new QFrame(holder);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: rgba(60, 60, 67, 0.35);"_s);
    holderColumn->addWidget(divider);
    // The old list goes with the old m_body. Unless buildList() sets the pointer again it stays
    // null, which is how fitList() and callers of list() can tell the empty state.
    m_list = nullptr;
    m_groupTitles.clear();
    holderColumn->addWidget(m_shownItems.isEmpty() ? buildEmptyState() : buildList());
    m_body = holder;
    m_column->addWidget(m_body);
    // In a bubble that is already visible, new children start hidden, and a layout gives hidden
    // widgets no height. Both are therefore shown before fitList() measures the column.
    m_header->show();
    m_body->show();
    fitList();
    update();
}

// The symbol follows the count of items needing attention, while its colour follows the highest
// severity. The summary takes that colour only when something needs attention and is secondary
// otherwise. All three are kept in members for the getters and stay until the next rebuild.
void NotificationBubble::rebuildHeader()
{
    const std::optional<NotifSeverity> highest = m_center.highestSeverity();
    const bool attention = m_center.attentionCount() > 0;
    m_headerSymbol = attention ? u"bell.badge.fill"_s : u"bell.fill"_s;
    m_headerColour = CardPalette::severityColour(highest, *this);
    m_summaryColour = attention ? m_headerColour : CardPalette::secondary(*this);

    m_header = new QWidget(this);
    m_header->setObjectName(u"BubbleHeader"_s);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(11);
    auto *badge = new CardSymbol(m_headerSymbol, 15, m_headerColour, 0.16, 34, m_header);
    badge->setObjectName(u"BubbleBadge"_s);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(CardPalette::plainLabel(u"Notifications"_s, CardPalette::font(15, QFont::Bold), CardPalette::primary(*this), false, m_header));
    auto *summary = new CardText(m_center.summaryText(), CardPalette::font(12, QFont::Medium), m_summaryColour, m_header);
    summary->setObjectName(u"BubbleSummary"_s);
    texts->addWidget(summary);
    row->addLayout(texts, 1);
    row->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    const auto headerButton = [this, buttons](const QString &symbol, const QString &help, const QString &name, auto call) {
        auto *button = new CardSymbolButton({ symbol, 11.5, CardPalette::secondary(*this), 26, QColor(128, 128, 128, 33) }, help, m_header);
        button->setObjectName(name);
        connect(button, &QAbstractButton::clicked, this, call);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    };
    // With an empty list there is nothing to snooze or mark as read, so only Close remains.
    if (!m_shownItems.isEmpty()) {
        headerButton(u"moon.zzz.fill"_s, u"Snooze for 8 hours"_s, u"SnoozeButton"_s, [this] { m_center.mute(); });
        headerButton(u"checkmark.circle"_s, u"Mark all read"_s, u"MarkAllReadButton"_s, [this] { m_center.dismissAll(); });
    }
    headerButton(u"xmark"_s, u"Close"_s, u"CloseButton"_s, [this] { m_center.close(); });
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);
}

// The scroll area starts as the bubble's child and moves under the holder when rebuild() adds it
// to the holder's layout, so it is deleted together with m_body. Its height is left to fitList().
QWidget *NotificationBubble::buildList()
{
    m_list = new QScrollArea(this);
    m_list->setObjectName(u"NotificationList"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The paper shows through the list.
    m_list->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget#NotificationListContent { background: transparent; }"_s);
    m_list->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(m_list);
    content->setObjectName(u"NotificationListContent"_s);
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(16);
    // Read once, so that the ages in all rows are measured from the same moment. They stay as
    // written until the next rebuild.
    const QDateTime now = m_clock.now();
    for (const NotificationGroup &group : NotificationGroup::of(m_shownItems)) {
        auto *column = new QVBoxLayout;
        column->setSpacing(7);
        QFont titleFont = CardPalette::font(10, QFont::Bold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        const QString title = group.title.toUpper();
        QLabel *header = CardPalette::plainLabel(title, titleFont, CardPalette::secondary(*this), false, content);
        header->setObjectName(u"GroupTitle"_s);
        column->addWidget(header);
        m_groupTitles << title;
        for (const AppNotification &item : group.items) {
            // With no flash set, no row is flashed; otherwise the one whose id matches is.
            const bool flashed = m_shownFlash && *m_shownFlash == item.id;
            // Both handlers hold their own copy of the item, because a click comes long after this
            // loop and its groups are gone.
            column->addWidget(new NotificationRow(
                item, flashed, now, [this, item] { m_center.dismiss(item); }, [this, item] { act(item); }, content));
        }
        stack->addLayout(column);
    }
    // Takes up spare height, so that a short list keeps its rows together at the top.
    stack->addStretch();
    m_list->setWidget(content);
    return m_list;
}

QWidget *NotificationBubble::buildEmptyState()
{
    auto *empty = new QWidget(this);
    empty->setObjectName(u"EmptyState"_s);
    auto *stack = new QVBoxLayout(empty);
    stack->setContentsMargins(22, 26, 22, 26);
    stack->setSpacing(8);
    stack->addWidget(new CardSymbol(u"checkmark.circle"_s, 30, CardPalette::severityColour(NotifSeverity::Success, *this), 0, 32, empty),
        0, Qt::AlignHCenter);
    QLabel *title = CardPalette::plainLabel(u"You're all caught up"_s, CardPalette::font(13.5, QFont::DemiBold), CardPalette::primary(*this), false, empty);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = new CardText(u"No notifications right now. We'll let you know the moment something needs your attention."_s,
        CardPalette::font(11.5, QFont::Normal), CardPalette::secondary(*this), empty);
    text->setAlignment(Qt::AlignHCenter);
    stack->addWidget(text);
    return empty;
}

// The action is copied before the calls into the centre, so what they do to the list cannot affect
// it. An item without an action, or a bubble without a handler, is still marked seen and the
// bubble still closed.
void NotificationBubble::act(const AppNotification &item)
{
    const std::optional<NotifAction> action = item.action;
    m_center.insertSeen(item.id);
    m_center.saveSeen();
    m_center.close();
    if (action && m_onAction)
        m_onAction(*action);
}

// Gives the list the height of its rows up to the cap, then sizes the widget to the column. With a
// cap of 320.7, rows needing 500 pixels get 320 and scroll, while rows needing 180 get 180; a
// negative cap gives 0. In the empty state there is no list and only the second step runs.
void NotificationBubble::fitList()
{
    if (m_list && m_list->widget()) {
        // Measured as narrow as a shown scroll bar leaves it: a list that fits needs none.
        const int inner = int(CardGeometry::kBubbleWidth) - m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
        const int wanted = m_list->widget()->layout()->totalHeightForWidth(inner);
        m_list->setFixedHeight(std::max(0, std::min(wanted, int(std::floor(m_maxListHeight)))));
    }
    // Drops the heights the layout has cached, so the next line measures with the list's new
    // height. Only the size changes here: the position is the host's to set, from cardHeight().
    m_column->invalidate();
    resize(width(), m_column->totalHeightForWidth(width()));
}

// Painted from the back forwards: a dark shadow, the accent glow, the paper, then the outline. As
// m_glow goes from 0 to 1, the glow's alpha rises from 0.15 to 0.30 and the outline's from 0.50 to
// 0.85. The shadows reach outside the card into the margins that kShadowMargins keeps for them.
void NotificationBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(kShadowMargins));
    const QPainterPath path = BubbleWithBeak().path(card);
    CardPalette::paintSoftShadow(painter, path, CardPalette::withAlpha(Qt::black, 0.16), 22, QPointF(0, 12));
    CardPalette::paintSoftShadow(painter, path, CardPalette::withAlpha(kAccent, 0.15 + 0.15 * m_glow), 16, QPointF(0, 6));
    QLinearGradient paper(card.topLeft(), card.bottomLeft());
    paper.setColorAt(0, kPaperTop);
    paper.setColorAt(1, kPaperBottom);
    painter.fillPath(path, paper);
    painter.strokePath(path, QPen(CardPalette::withAlpha(outlineColour(), 0.5 + 0.35 * m_glow), 1.5));
}
