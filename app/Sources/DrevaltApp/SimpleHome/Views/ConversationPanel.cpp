/*
 * Shows the chat newest first and makes its rows in batches. rebuild() reads the exchanges from
 * HomeScreen, reverses them, empties the layout and calls buildMore() until at least as many rows
 * stand as before; scrolling near the end adds more through buildMoreIfNearEnd(). m_built counts
 * the exchanges, from the front of m_exchanges, that have rows, and m_greetingBuilt marks the end
 * as reached, so both are reset whenever the rows go. The header buttons only call HomeScreen; the
 * transcript changes when its conversationChanged signal arrives.
 */
#include "SimpleHome/Views/ConversationPanel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/Views/AssistantLook.h"
#include "SimpleHome/Views/ConversationRows.h"
#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kHeaderSymbol = 13;

QToolButton *headerButton(const QString &symbol, const QString &name, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // Without focus on click, the keyboard stays with whatever widget had it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(11, 11));
    button->setIcon(SymbolImage::icon(symbol, HomeCardStyle::secondary()));
    button->setToolTip(tooltip);
    button->setStyleSheet(u"QToolButton { border: none; padding: 2px; background: transparent; }"_s);
    return button;
}

} // namespace

ConversationPanel::ConversationPanel(HomeScreen &screen, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
{
    setObjectName(u"ConversationPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(u"ConversationHeader"_s);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 9, 14, 9);
    headerRow->setSpacing(8);
    m_badge = new AssistantLook::NameBadge({ kHeaderSymbol, 11.5, HomeCardStyle::blue() }, header);
    headerRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    QToolButton *clear = headerButton(u"trash"_s, u"ClearChatButton"_s, u"Clear conversation history"_s, header);
    headerRow->addWidget(clear, 0, Qt::AlignVCenter);
    QToolButton *hide = headerButton(u"chevron.up"_s, u"HideChatButton"_s, u"Hide conversation"_s, header);
    headerRow->addWidget(hide, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, HomeCardStyle::withAlpha(linePalette.color(QPalette::WindowText), 0.1));
    line->setPalette(linePalette);
    column->addWidget(line);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"Transcript"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setObjectName(u"TranscriptContent"_s);
    m_content->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_content);
    m_rows->setContentsMargins(14, 14, 14, 14);
    m_rows->setSpacing(0);
    // The scroll area takes ownership here, so m_content is made without a parent; its layout has
    // to be in place before this call for the content to be sized and shown properly.
    m_scroll->setWidget(m_content);
    column->addWidget(m_scroll, 1);

    connect(clear, &QToolButton::clicked, &m_screen, &HomeScreen::clearChat);
    connect(hide, &QToolButton::clicked, &m_screen, &HomeScreen::collapseChat);
    connect(&m_screen, &HomeScreen::conversationChanged, this, &ConversationPanel::rebuild);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ConversationPanel::buildMoreIfNearEnd);
    // A transcript shorter than the viewport cannot be scrolled, so a changed range has to trigger
    // the check as well.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ConversationPanel::buildMoreIfNearEnd);
    rebuild();
}

int ConversationPanel::builtExchanges() const
{
    return m_built;
}

int ConversationPanel::exchangeCount() const
{
    return int(m_exchanges.size());
}

void ConversationPanel::showEvent(QShowEvent *event)
{
    // The badge is refreshed on showing because no rebuild need have happened while the panel was
    // hidden.
    QWidget::showEvent(event);
    refreshHeader();
}

void ConversationPanel::refreshHeader()
{
    m_badge->refresh();
}

void ConversationPanel::rebuild()
{
    refreshHeader();
    const qsizetype turnCount = m_screen.turns().size();
    // m_turnCount starts at -1, so the first rebuild counts as a change. A signal that alters
    // neither the number of turns nor the thinking state does not send the reader back to the top.
    const bool scrollUp = turnCount != m_turnCount || m_screen.isThinking() != m_thinking;
    m_turnCount = turnCount;
    m_thinking = m_screen.isThinking();
    // Rows already scrolled into being are made again, in whole batches: with 40 built, two
    // batches follow, while a fresh panel starts with one batch of 20.
    const int keep = std::max(kBatch, m_built);

    QList<HomeScreen::ChatExchange> exchanges = m_screen.chatExchanges();
    // The newest exchange is last until the list is reversed, so its id is taken first.
    m_newestId = exchanges.isEmpty() ? QString() : exchanges.constLast().id;
    std::reverse(exchanges.begin(), exchanges.end());
    m_exchanges = std::move(exchanges);
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the transcript at once; deleted once whatever it is handling now is over.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_built = 0;
    m_greetingBuilt = false;
    // The invisible anchor the transcript scrolls back to.
    auto *top = new QWidget(m_content);
    top->setObjectName(u"top"_s);
    top->setFixedHeight(1);
    m_rows->addWidget(top);
    // With no exchanges, the first buildMore() sets m_greetingBuilt, which ends the loop although
    // m_built stays 0.
    while (m_built < keep && !m_greetingBuilt)
        buildMore();
    if (scrollUp)
        m_scroll->verticalScrollBar()->setValue(0);
}

// Adds the next batch below the rows that stand. With 45 exchanges, successive calls bring m_built
// to 20, 40 and 45, and the last one also adds the greeting.
void ConversationPanel::buildMore()
{
    // The stretch under the rows goes while rows are added, and comes back after them.
    if (m_rows->count() > 0 && m_rows->itemAt(m_rows->count() - 1)->spacerItem())
        delete m_rows->takeAt(m_rows->count() - 1);
    const int end = std::min(int(m_exchanges.size()), m_built + kBatch);
    for (; m_built < end; ++m_built) {
        const HomeScreen::ChatExchange &exchange = m_exchanges[m_built];
        if (m_built > 0)
            m_rows->addWidget(ConversationRows::divider(m_content));
        // The thinking row stands only under the newest question, never an older unanswered one.
        const bool thinking = m_thinking && exchange.id == m_newestId;
        m_rows->addWidget(ConversationRows::exchange(m_screen, exchange, thinking, m_content));
    }
    if (m_built == int(m_exchanges.size()) && !m_greetingBuilt) {
        // Set even when there is no greeting: it means nothing is left to build, and both
        // rebuild() and buildMoreIfNearEnd() stop on it.
        m_greetingBuilt = true;
        if (const std::optional<QString> &greeting = m_screen.greeting()) {
            if (m_built > 0)
                m_rows->addWidget(ConversationRows::divider(m_content));
            m_rows->addWidget(ConversationRows::greeting(*greeting, m_content));
        }
    }
    m_rows->addStretch(1);
}

void ConversationPanel::buildMoreIfNearEnd()
{
    if (m_greetingBuilt)
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // Half a page from the end is near enough: with a maximum of 1000 and a page of 400, building
    // starts at 800. When everything fits, the maximum is 0 and the test passes.
    if (bar->value() < bar->maximum() - bar->pageStep() / 2)
        return;
    // Layout is settling: the next rows come once this scroll or resize is over.
    QTimer::singleShot(0, this, [this] {
        // Checked again because several calls can be queued, and an earlier one or a rebuild may
        // have reached the end meanwhile.
        if (!m_greetingBuilt)
            buildMore();
    });
}
