/*
 * Deals a list of items into columns inside a scroll area and makes card widgets only as far down
 * as the scroll position needs. setItems and a new width lead to relayout, which empties the
 * columns, deals m_items anew and calls fillVisible; the scroll bar's signals call fillVisible
 * again to go further down. m_dealt, m_made and m_columnLayouts share the column index and are
 * rebuilt together. In each column the first m_made entries of m_dealt are the ones placed.
 */
#include "JunkWindow/Views/JunkMasonry.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include "JunkWindow/JunkCardRules.h"
#include "JunkWindow/JunkMasonryLayout.h"

using namespace Qt::StringLiterals;

// There are no columns until the first relayout, and fillVisible does nothing while m_dealt is
// empty, so the scroll bar may signal before any items arrive.
JunkMasonry::JunkMasonry(Actions actions, JunkCard::Services services, QWidget *parent)
    : QScrollArea(parent)
    , m_actions(std::move(actions))
    , m_services(std::move(services))
{
    setObjectName(u"junkMasonry"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    m_row = new QWidget;
    m_row->setObjectName(u"columns"_s);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kSpacing);
    setWidget(m_row);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &JunkMasonry::fillVisible);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &JunkMasonry::fillVisible);
}

void JunkMasonry::setItems(const QList<JunkItem> &items, const QDateTime &now)
{
    m_items = items;
    m_now = now;
    // Cards of scraps that left go; the others keep their state and take the new value.
    QSet<QUuid> present;
    for (const JunkItem &item : items)
        present.insert(item.id);
    // A card must leave the hash as it is deleted. m_dealt still names the removed scraps until
    // the relayout at the end deals again.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!present.contains(it.key())) {
            delete it.value();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (const JunkItem &item : items) {
        if (JunkCard *card = m_cards.value(item.id)) {
            card->setItem(item);
            card->setNow(now);
        }
    }
    relayout();
}

void JunkMasonry::setNow(const QDateTime &now)
{
    m_now = now;
    for (JunkCard *card : std::as_const(m_cards))
        card->setNow(now);
}

int JunkMasonry::columnCount() const
{
    return m_columnLayouts.size();
}

QList<QList<JunkCard *>> JunkMasonry::columns() const
{
    QList<QList<JunkCard *>> out;
    for (qsizetype c = 0; c < m_dealt.size(); ++c) {
        QList<JunkCard *> column;
        for (qsizetype i = 0; i < m_made.value(c); ++i)
            column.append(m_cards.value(m_dealt[c][i].id));
        out.append(column);
    }
    return out;
}

// Null until the card is made. A card that relayout has hidden and fillVisible has not reached
// again is found here but is absent from columns().
JunkCard *JunkMasonry::card(const QUuid &id) const
{
    return m_cards.value(id);
}

void JunkMasonry::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (JunkMasonryLayout::columnCount(width()) != m_columnLayouts.size() || event->oldSize().width() != width())
        relayout();
}

// Shares what the padding and the gaps leave: a 1000 pixel viewport with three columns has 1000 -
// 32 - 28 = 940, so 313 for a card. The result never falls below 60.
int JunkMasonry::cardWidth() const
{
    const int count = std::max(1, JunkMasonryLayout::columnCount(width()));
    const int inner = viewport()->width() - 2 * kPadding - (count - 1) * kSpacing;
    return std::max(60, inner / count);
}

// The set is chosen once, from the item the card is made with; edit, open file and open link stay
// unset where they do not apply. A closure that finds no card or an empty callback does nothing.
JunkCard::Actions JunkMasonry::cardActions(const JunkItem &item) const
{
    // Each closure finds the card's current scrap, so updates reach the callbacks too.
    const QUuid id = item.id;
    auto bound = [this, id](std::function<void(const JunkItem &)> JunkMasonry::Actions::*member) {
        return std::function<void()>([this, id, member] {
            const auto &callback = m_actions.*member;
            if (JunkCard *card = m_cards.value(id); card && callback)
                callback(card->item());
        });
    };
    JunkCard::Actions actions;
    actions.onCopy = bound(&Actions::onCopy);
    actions.onDelete = bound(&Actions::onDelete);
    actions.onPin = bound(&Actions::onPin);
    actions.onUnpin = bound(&Actions::onUnpin);
    actions.onOpenLarge = bound(&Actions::onOpenLarge);
    if (JunkCardRules::takesEdit(item.kind))
        actions.onEdit = bound(&Actions::onEdit);
    if (item.kind == JunkKind::FileRef)
        actions.onOpenFile = bound(&Actions::onOpenFile);
    if (item.isLink())
        actions.onOpenLink = bound(&Actions::onOpenLink);
    actions.onOpenPath = [this](const QString &path) {
        if (m_actions.onOpenPath)
            m_actions.onOpenPath(path);
    };
    actions.onCopyPath = [this](const QString &path) {
        if (m_actions.onCopyPath)
            m_actions.onCopyPath(path);
    };
    actions.onSetLifetime = [this, id](JunkTTL ttl) {
        if (JunkCard *card = m_cards.value(id); card && m_actions.onSetLifetime)
            m_actions.onSetLifetime(card->item(), ttl);
    };
    actions.onSetColor = [this, id](std::optional<JunkColor> colour) {
        if (JunkCard *card = m_cards.value(id); card && m_actions.onSetColor)
            m_actions.onSetColor(card->item(), colour);
    };
    return actions;
}

void JunkMasonry::relayout()
{
    const int count = JunkMasonryLayout::columnCount(width());
    auto *row = static_cast<QHBoxLayout *>(m_row->layout());
    // Take the cards out of the old columns; they are kept, hidden, until dealt again.
    for (JunkCard *card : std::as_const(m_cards)) {
        // Cards must leave their column before it is deleted below, since a widget deletes its
        // children and m_cards would keep dangling pointers.
        card->hide();
        card->setParent(m_row);
    }
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_columnLayouts.clear();
    m_dealt = JunkMasonryLayout::distributeIntoColumns(m_items, count);
    m_made = QList<int>(count, 0);
    for (int c = 0; c < count; ++c) {
        auto *column = new QWidget(m_row);
        column->setObjectName(u"column"_s);
        auto *stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kSpacing);
        stack->addStretch(1);
        row->addWidget(column, 1, Qt::AlignTop);
        m_columnLayouts.append(stack);
    }
    fillVisible();
}

void JunkMasonry::fillVisible()
{
    // A screen's height beyond the visible bottom is made ahead.
    const int reach = verticalScrollBar()->value() + 2 * viewport()->height() + 1;
    const int width = cardWidth();
    bool made = false;
    for (qsizetype c = 0; c < m_dealt.size(); ++c) {
        QVBoxLayout *stack = m_columnLayouts[c];
        while (m_made[c] < m_dealt[c].size()) {
            QWidget *column = stack->parentWidget();
            column->adjustSize();
            const int bottom = kPadding + column->sizeHint().height();
            // With a 600 pixel viewport scrolled to 0, reach is 1201: a column 1100 deep gets
            // another card, one 1300 deep stops. The first card of a column is made whatever the
            // reach.
            if (m_made[c] > 0 && bottom > reach)
                break;
            const JunkItem &item = m_dealt[c][m_made[c]];
            JunkCard *card = m_cards.value(item.id);
            if (!card) {
                card = new JunkCard(item, m_now, width, cardActions(item), m_services, column);
                m_cards.insert(item.id, card);
            } else {
                card->setParent(column);
                card->setCardWidth(width);
            }
            // The last entry of each stack is the stretch, so the card goes in just before it,
            // below those already placed.
            stack->insertWidget(stack->count() - 1, card, 0, Qt::AlignHCenter);
            // A layout counts a hidden widget as empty, so without this the column's height would
            // not grow and the loop would place too many cards.
            card->show();
            ++m_made[c];
            made = true;
        }
    }
    // Growing the row can change the scroll range, which calls this method again; a call that
    // makes nothing ends the chain.
    if (made)
        m_row->adjustSize();
}
