/*
 * Builds the transcript's rows as plain widget trees, owned by the parent they are given.
 * exchange() stacks a question row over an answer row or a thinking row, drawing on the helpers
 * above it, while divider() and greeting() make the entries around it. Texts, time stamps and
 * symbols are read once while a row is built, so a later change shows only when the caller makes
 * new rows. HomeScreen supplies the wording and symbols and receives the click on an answer's
 * action button.
 */
#include "SimpleHome/Views/ConversationRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Foundation/Views/Spinner.h"
#include "SimpleHome/Views/AssistantLook.h"
#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kStampOpacity = 0.75;
constexpr int kMaxBubbleWidth = 460;
constexpr int kMinBubbleWidth = 160;

// The question's text on its tinted, rounded bubble.
class QuestionBubble final : public QLabel
{
public:
    explicit QuestionBubble(QWidget *parent)
        : QLabel(parent)
    {
    }

    // As wide as its longest line up to a limit, so short questions stay on one line.
    QSize sizeHint() const override
    {
        // Measured line by line, with the margins and 2 spare pixels: a longest line of 100
        // between margins of 12 gives 126, and one of 600 stops at 460 and wraps. The height then
        // follows from that width.
        int natural = 0;
        for (const QString &line : text().split(u'\n'))
            natural = std::max(natural, fontMetrics().horizontalAdvance(line));
        const QMargins margins = contentsMargins();
        const int width = std::min(natural + margins.left() + margins.right() + 2, kMaxBubbleWidth);
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override
    {
        // Lets a wide bubble shrink to 160 and wrap in a narrow panel, while one that is naturally
        // narrower keeps its own width as the minimum.
        const int width = std::min(sizeHint().width(), kMinBubbleWidth);
        return QSize(width, heightForWidth(width));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter lives in its own block so that it has ended before QLabel::paintEvent
            // opens another on the same widget; two cannot be active on it at once.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            HomeCardStyle::paintRounded(
                painter, QRectF(rect()), 12, HomeCardStyle::withAlpha(HomeCardStyle::blue(), 0.16), Qt::transparent, 0);
        }
        QLabel::paintEvent(event);
    }
};

// An empty row named `name`, its pieces `spacing` apart.
QHBoxLayout *newRow(const QString &name, int spacing, QWidget *parent, QWidget *&row)
{
    // The new widget goes back through the reference and its layout as the result, since callers
    // need the widget as parent for the pieces and the layout to place them.
    row = new QWidget(parent);
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel *selectable(QLabel *label)
{
    // Replaces the label's interaction flags, so the mouse can select text but not follow links.
    // The label is returned so that the call can be nested in addWidget().
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

QLabel *stamp(HomeScreen &screen, const HomeScreen::ChatTurn &turn, QWidget *parent)
{
    QLabel *label = HomeCardStyle::text(screen.chatTimestamp(turn.at),
        10,
        QFont::Normal,
        HomeCardStyle::withAlpha(HomeCardStyle::secondary(), kStampOpacity),
        parent);
    label->setObjectName(u"Stamp"_s);
    return label;
}

QWidget *questionRow(HomeScreen &screen, const HomeScreen::ChatTurn &question, QWidget *parent)
{
    QWidget *row = nullptr;
    QHBoxLayout *layout = newRow(u"QuestionRow"_s, 0, parent, row);
    // A question keeps at least 40 pixels free on its left, and the stretch after it pushes the
    // bubble to the right edge.
    layout->addSpacing(40);
    layout->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *bubble = new QuestionBubble(row);
    bubble->setObjectName(u"QuestionBubble"_s);
    // Set before the text so that typed markup appears as written; sizeHint() also measures the
    // raw characters, which would not match rendered rich text.
    bubble->setTextFormat(Qt::PlainText);
    bubble->setText(question.text);
    bubble->setWordWrap(true);
    bubble->setFont(HomeCardStyle::font(13));
    // These margins hold the text in from the painted edge, and sizeHint() counts them in the
    // bubble's width.
    bubble->setContentsMargins(12, 8, 12, 8);
    column->addWidget(selectable(bubble), 0, Qt::AlignRight);
    column->addWidget(stamp(screen, question, row), 0, Qt::AlignRight);
    layout->addLayout(column);
    return row;
}

QWidget *answerRow(HomeScreen &screen, const HomeScreen::ChatTurn &answer, QWidget *parent)
{
    QWidget *row = nullptr;
    QHBoxLayout *layout = newRow(u"AnswerRow"_s, 9, parent, row);
    QWidget *symbol = ConversationRows::assistantSymbol(15, row);
    symbol->setContentsMargins(0, 1, 0, 0);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(9);
    QLabel *text =
        HomeCardStyle::text(answer.text, 13, QFont::Normal, row->palette().color(QPalette::WindowText), row, true);
    text->setObjectName(u"AnswerText"_s);
    column->addWidget(selectable(text));
    if (answer.action) {
        // Copied because the click comes later, when the turn this reference points to may have
        // been replaced by a rebuild.
        const SimpleActionID action = *answer.action;
        QPushButton *button = HomeCardStyle::prominentButton(screen.actionTitle(action), HomeCardStyle::blue(), row);
        button->setObjectName(u"ActionButton"_s);
        button->setFont(HomeCardStyle::font(12, QFont::DemiBold));
        button->setIcon(
            QIcon(AssistantLook::symbol(screen.actionSymbol(action), 12, false, Qt::white, row->devicePixelRatioF())));
        button->setProperty("symbolName", screen.actionSymbol(action));
        // The screen is the connection's context, so the handler is dropped if the screen goes
        // first. The collapse is scheduled before the action is performed.
        QObject::connect(button, &QPushButton::clicked, &screen, [&screen, action] {
            screen.scheduleChatAutoCollapse();
            screen.perform(action);
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    auto *footer = new QHBoxLayout;
    footer->setSpacing(5);
    // Only the exact source "ai" gets the apple.intelligence badge; an answer with another source,
    // or with none, gets the shippingbox one.
    const bool ai = answer.source.value_or(QString()) == u"ai"_s;
    // The badge tells how this answer was made, whatever the model's state now.
    auto *badge = new QLabel(row);
    badge->setObjectName(u"SourceBadge"_s);
    badge->setFixedSize(9, 9);
    badge->setPixmap(ai ? AssistantLook::symbol(u"apple.intelligence"_s, 9, true, {}, row->devicePixelRatioF())
                        : AssistantLook::symbol(u"shippingbox"_s,
                            9,
                            false,
                            HomeCardStyle::withAlpha(HomeCardStyle::secondary(), 0.55),
                            row->devicePixelRatioF()));
    // A pixmap does not tell which symbol it was drawn from, so the name is kept beside it as a
    // property.
    badge->setProperty("symbolName", ai ? u"apple.intelligence"_s : u"shippingbox"_s);
    badge->setToolTip(HomeScreen::sourceTooltip(answer));
    footer->addWidget(badge, 0, Qt::AlignVCenter);
    footer->addWidget(stamp(screen, answer, row), 0, Qt::AlignVCenter);
    footer->addStretch(1);
    column->addLayout(footer);
    layout->addLayout(column, 1);
    layout->addSpacing(8);
    return row;
}

// Stands in the answer's place, with the same symbol at its left but centred on the line, since
// the text beside it is a single line.
QWidget *thinkingRow(QWidget *parent)
{
    QWidget *row = nullptr;
    QHBoxLayout *layout = newRow(u"ThinkingRow"_s, 8, parent, row);
    layout->addWidget(ConversationRows::assistantSymbol(14, row), 0, Qt::AlignVCenter);
    auto *spinner = new Spinner(12, row);
    spinner->setColour(HomeCardStyle::secondary());
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    layout->addWidget(HomeCardStyle::text(u"Thinking\u2026"_s, 12.5, QFont::Normal, HomeCardStyle::secondary(), row),
        0,
        Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

} // namespace

namespace ConversationRows
{

QWidget *assistantSymbol(int side, QWidget *parent)
{
    // Read once, so that the pixmap and the symbolName property describe the same state even if
    // the model's state changes meanwhile.
    const bool usable = AssistantLook::modelUsable();
    auto *label = new QLabel(parent);
    label->setObjectName(u"AssistantSymbol"_s);
    // One pixel taller than wide, with the symbol resting on the bottom: a side of 15 makes a 15
    // by 16 label.
    label->setFixedSize(side, side + 1);
    label->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    label->setPixmap(AssistantLook::symbol(AssistantLook::symbolName(usable),
        side,
        usable,
        HomeCardStyle::blue(),
        parent ? parent->devicePixelRatioF() : 1.0));
    label->setProperty("symbolName", AssistantLook::symbolName(usable));
    return label;
}

// An answer wins over `thinking`, so the spinner never stands beside a finished answer. An
// exchange with a question, no answer and `thinking` false shows the question alone.
QWidget *exchange(HomeScreen &screen, const HomeScreen::ChatExchange &exchange, bool thinking, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setObjectName(u"Exchange"_s);
    column->setProperty("exchangeId", exchange.id);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    if (exchange.question)
        layout->addWidget(questionRow(screen, *exchange.question, column));
    if (exchange.answer)
        layout->addWidget(answerRow(screen, *exchange.answer, column));
    else if (thinking)
        layout->addWidget(thinkingRow(column));
    return column;
}

QWidget *divider(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"ExchangeDivider"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 8, 0, 8);
    auto *line = new QWidget(box);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    // The Window role is the one that the automatic background fill paints with, so the line's
    // colour has to be set there. With its padding the divider takes 17 pixels of height.
    palette.setColor(QPalette::Window, HomeCardStyle::withAlpha(palette.color(QPalette::Mid), 0.45));
    line->setPalette(palette);
    layout->addWidget(line);
    return box;
}

QWidget *greeting(const QString &text, QWidget *parent)
{
    QWidget *row = nullptr;
    QHBoxLayout *layout = newRow(u"GreetingRow"_s, 9, parent, row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(assistantSymbol(15, row), 0, Qt::AlignTop);
    QLabel *label = HomeCardStyle::text(text, 13, QFont::Normal, HomeCardStyle::secondary(), row, true);
    label->setObjectName(u"GreetingText"_s);
    // The stretch factor gives the label all the spare width, so the greeting wraps only where the
    // row ends.
    layout->addWidget(selectable(label), 1);
    layout->addSpacing(8);
    return row;
}

} // namespace ConversationRows
