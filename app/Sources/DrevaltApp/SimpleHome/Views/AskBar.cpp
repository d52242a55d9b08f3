/*
 * Builds the ask bar's row and keeps it in step with HomeScreen, which holds the text, the turns
 * and the open state. Typing, Return and the two buttons call into the screen; its askTextChanged
 * and conversationChanged signals lead back to refresh(), which sets what is visible and how wide
 * the gaps are. The constructor makes the widgets and spacers first, connects them next and calls
 * refresh() last, because refresh() uses both buttons and both gaps.
 */
#include "SimpleHome/Views/AskBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/Views/AssistantLook.h"
#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kBadgeSymbol = 16;
constexpr int kSendSymbol = 19;
// The side serves both as the button's fixed size and in the inset that centres the chevron: (22 -
// 12) / 2 leaves 5 on each side.
constexpr int kToggleSide = 22;
constexpr int kToggleSymbol = 12;

// The show/hide chevron on its faint circle.
class ToggleButton final : public QToolButton
{
public:
    using QToolButton::QToolButton;
    void setOpen(bool open)
    {
        m_open = open;
        update();
    }

protected:
    // Replaces the style's drawing altogether, so the button shows no hover or pressed look of its
    // own.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(HomeCardStyle::withAlpha(palette().color(QPalette::WindowText), 0.06));
        painter.drawEllipse(QRectF(rect()));
        const double inset = (kToggleSide - kToggleSymbol) / 2.0;
        SymbolImage::paint(painter,
            m_open ? u"chevron.up"_s : u"chevron.down"_s,
            QRectF(inset, inset, kToggleSymbol, kToggleSymbol),
            HomeCardStyle::secondary(),
            HomeCardStyle::secondary());
    }

private:
    bool m_open = false;
};

} // namespace

AskBar::AskBar(HomeScreen &screen, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
{
    setObjectName(u"AskBar"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The badge is padded apart from the field: 14 leading, 12 trailing, 8 above and below.
    auto *badge = new QWidget(this);
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(14, 8, 12, 8);
    m_badge = new AssistantLook::NameBadge({ kBadgeSymbol, 12.5, HomeCardStyle::secondary() }, badge);
    m_badge->setObjectName(u"AssistantBadge"_s);
    badgeRow->addWidget(m_badge);
    row->addWidget(badge, 0, Qt::AlignVCenter);

    auto *separator = new QWidget(this);
    separator->setFixedSize(1, 22);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, HomeCardStyle::withAlpha(palette().color(QPalette::WindowText), 0.1));
    separator->setPalette(line);
    row->addWidget(separator, 0, Qt::AlignVCenter);

    m_field = new QLineEdit(this);
    m_field->setObjectName(u"AskField"_s);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    m_field->setFont(HomeCardStyle::font(13.5));
    m_field->setPlaceholderText(u"Ask Velmora anything\u2026  e.g. \u201cmove apps to my drive\u201d"_s);
    m_field->setText(m_screen.askText());
    // Focus changes arrive as events rather than signals, so eventFilter() picks them up for the
    // screen.
    m_field->installEventFilter(this);
    row->addSpacing(12);
    row->addWidget(m_field, 1, Qt::AlignVCenter);
    row->addSpacing(8);

    m_send = new QToolButton(this);
    m_send->setObjectName(u"SendButton"_s);
    m_send->setAutoRaise(true);
    // Without focus on click, pressing the button leaves the keyboard in the field.
    m_send->setFocusPolicy(Qt::NoFocus);
    m_send->setIconSize(QSize(kSendSymbol, kSendSymbol));
    m_send->setFixedSize(kSendSymbol, kSendSymbol);
    m_send->setStyleSheet(u"QToolButton { border: none; padding: 0; background: transparent; }"_s);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    // The layout owns the spacer; the pointer is kept so that refresh() can change its width.
    m_sendGap = new QSpacerItem(kSendGapAlone, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(m_sendGap);

    auto *toggle = new ToggleButton(this);
    m_toggle = toggle;
    m_toggle->setObjectName(u"ChatToggleButton"_s);
    m_toggle->setFocusPolicy(Qt::NoFocus);
    m_toggle->setFixedSize(kToggleSide, kToggleSide);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    m_toggleGap = new QSpacerItem(12, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(m_toggleGap);

    // textEdited fires for the user's edits only, so the setText() calls here are not sent back to
    // the screen.
    connect(m_field, &QLineEdit::textEdited, &m_screen, &HomeScreen::setAskText);
    connect(m_field, &QLineEdit::returnPressed, &m_screen, &HomeScreen::sendQuestion);
    connect(m_send, &QToolButton::clicked, &m_screen, &HomeScreen::sendQuestion);
    connect(m_toggle, &QToolButton::clicked, &m_screen, &HomeScreen::toggleChat);
    // The comparison matters while typing: setText() on equal text would still move the cursor to
    // the end.
    connect(&m_screen, &HomeScreen::askTextChanged, this, [this](const QString &text) {
        if (m_field->text() != text)
            m_field->setText(text);
        refresh();
    });
    connect(&m_screen, &HomeScreen::conversationChanged, this, &AskBar::refresh);
    refresh();
}

void AskBar::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

// Reports the focus and passes the event on, so the field still handles it as usual.
bool AskBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_screen.setAskFocused(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

// The model's state may have changed while the bar was hidden, so the look is taken again on
// showing.
void AskBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshLook();
}

// Sets visibility before the gaps, since the send gap depends on it. isVisibleTo(this) is used
// because isVisible() would be false until the bar itself is on screen. With text and turns the
// gaps are 6 and 12, with text alone 12 and 0, with neither 0 and 0.
void AskBar::refresh()
{
    // Any text shows the send button, blanks too; sending them then does nothing.
    m_send->setVisible(!m_screen.askText().isEmpty());
    const bool hasTurns = !m_screen.turns().isEmpty();
    m_toggle->setVisible(hasTurns);
    const bool open = m_screen.isConversationOpen();
    // The cast holds because the constructor stores a ToggleButton in this member.
    static_cast<ToggleButton *>(m_toggle)->setOpen(open);
    m_toggle->setToolTip(open ? u"Hide conversation"_s : u"Show conversation"_s);
    // Beside the show/hide button the send button moves in; alone it keeps clear of the edge.
    m_sendGap->changeSize(m_send->isVisibleTo(this) ? (hasTurns ? kSendGapBesideToggle : kSendGapAlone) : 0,
        0,
        QSizePolicy::Fixed,
        QSizePolicy::Minimum);
    m_toggleGap->changeSize(hasTurns ? 12 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // A spacer's changeSize() takes effect only once the layout is invalidated.
    layout()->invalidate();
    refreshLook();
}

void AskBar::refreshLook()
{
    const bool usable = AssistantLook::modelUsable();
    m_badge->refresh();
    m_send->setIcon(QIcon(AssistantLook::symbol(
        u"arrow.up.circle.fill"_s, kSendSymbol, usable, HomeCardStyle::secondary(), devicePixelRatioF())));
}
