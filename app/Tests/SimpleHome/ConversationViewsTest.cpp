// The ask bar and the conversation panel over a real home screen: the transcript's order and
// dividers, the thinking row under the newest question only, the ask bar's buttons and gaps
// with real key presses, the header's buttons, an answer's action and rows made as they
// scroll into view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/KnowledgeIndex.h"
#include "Assistant/QuestionEntry.h"
#include "HomeScreenFixture.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/Views/AskBar.h"
#include "SimpleHome/Views/ConversationPanel.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "TestCareRunner.h"

using namespace Qt::StringLiterals;

namespace
{

// Drives the ask bar and the conversation panel in one window over one HomeScreen. Tests change
// the screen through its setters or through real clicks and keys, then look widgets up by object
// name and compare what they show. A question sent lands in m_entry, which records it, and the
// screen keeps thinking until a test calls answerLast. Stamps are worked out against the fixture's
// clock, so dates in the tests are chosen relative to it.
constexpr int kViewsWaitMs = 30000;
using Turn = HomeScreen::ChatTurn;

// Each turn gets its own id, so turns with equal texts stay distinct. The "builtin" source is what
// makes the badge appear that the first test looks for.
Turn viewTurn(
    const QString &role, const QString &text, const QDateTime &at, std::optional<SimpleActionID> action = std::nullopt)
{
    return Turn { QUuid::createUuid().toString(QUuid::WithoutBraces), role, text, action, at, u"builtin"_s };
}

// Now is 20 March 2026, 3 PM: a turn from that morning is stamped with the time alone, one from
// the evening before with "Yesterday" in front.
class ConversationViewsTest : public HomeScreenFixture
{
protected:
    ConversationViewsTest()
        : HomeScreenFixture(QDateTime(QDate(2026, 3, 20), QTime(15, 0)))
    {
    }

    void SetUp() override
    {
        HomeScreenFixture::SetUp();
        // Greeted a moment ago: opening the panel adds no greeting of its own.
        m_defaults.setValue(QString::fromUtf16(HomeScreen::kGreetedEverKey), true);
        // The time is stored as a double counting seconds from the start of 2001 in UTC; on a
        // machine set to UTC this gives 795711600. Both greeting keys are written before the
        // screen is built, so they are in place whenever it reads them.
        m_defaults.setValue(QString::fromUtf16(HomeScreen::kLastGreetedAtKey),
            double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(m_clock.now())));
        m_screen = std::make_unique<HomeScreen>(&m_status, m_host, services());
        m_window.resize(720, 560);
        auto *column = new QVBoxLayout(&m_window);
        // The window is the parent of both views and deletes them, so the raw pointers stay good
        // as long as it lives.
        m_bar = new AskBar(*m_screen, &m_window);
        m_panel = new ConversationPanel(*m_screen, &m_window);
        column->addWidget(m_bar);
        // The stretch factor hands spare height to the panel and leaves the bar at its own height.
        column->addWidget(m_panel, 1);
        m_window.show();
        // The tests read geometry and send mouse events, which need a window really on screen. A
        // fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // What the transcript holds, top to bottom: each entry's object name, an exchange with
    // its texts.
    QStringList transcript() const
    {
        QStringList entries;
        // Looked up afresh on each call, so no pointer to a row that has since been replaced is
        // used.
        auto *content = m_panel->findChild<QWidget *>(u"TranscriptContent"_s);
        QLayout *rows = content ? content->layout() : nullptr;
        // A marker entry makes the comparison fail with a readable message instead of crashing on
        // a null layout.
        if (!rows)
            return { u"no transcript"_s };
        for (int i = 0; i < rows->count(); ++i) {
            QWidget *entry = rows->itemAt(i)->widget();
            // Spacers and stretches in the layout have no widget and are passed over.
            if (!entry)
                continue;
            QString line = entry->objectName();
            if (line == u"Exchange"_s) {
                for (auto *label : entry->findChildren<QLabel *>()) {
                    if (label->objectName() == u"QuestionBubble"_s || label->objectName() == u"AnswerText"_s)
                        line += u" "_s + label->text();
                }
                // A waiting question thus reads "Exchange New thinking" and an answered one
                // "Exchange New Answer", so one string comparison covers texts, order and the
                // thinking row.
                if (entry->findChild<QWidget *>(u"ThinkingRow"_s))
                    line += u" thinking"_s;
            }
            entries << line;
        }
        return entries;
    }

    // Finds hidden buttons too, and gives null for an unknown name, which callers that dereference
    // the result at once must keep in mind.
    QAbstractButton *button(const QString &name) const
    {
        return m_window.findChild<QAbstractButton *>(name);
    }
    bool shown(const QString &name) const
    {
        QWidget *found = m_window.findChild<QWidget *>(name);
        // isVisibleTo asks whether the widget or a parent below the window is hidden, without
        // depending on the window itself being shown. A widget that doesn't exist counts as not
        // shown.
        return found && found->isVisibleTo(&m_window);
    }
    // The space between the send button and what follows it in the bar: the show/hide button
    // when shown, else the bar's edge.
    int sendGap() const
    {
        // Showing or hiding a button just posts a layout request. Without delivering it and
        // activating the layout, the geometry read below could be from before the change.
        QCoreApplication::sendPostedEvents();
        m_bar->layout()->activate();
        const QRect send = button(u"SendButton"_s)->geometry();
        QAbstractButton *toggle = button(u"ChatToggleButton"_s);
        const int next = toggle->isVisibleTo(m_bar) ? toggle->geometry().left() : m_bar->width();
        // QRect::right() is the last pixel inside the rectangle, hence the + 1. A send button at x
        // 600, 30 wide, has right() 629; with the next button at 640 the gap is 640 - 630 = 10.
        return next - (send.right() + 1);
    }

    // Declared before the window on purpose of lifetime: members go in reverse order, so the
    // window deletes the views built on this screen while the screen still exists.
    std::unique_ptr<HomeScreen> m_screen;
    QWidget m_window;
    AskBar *m_bar = nullptr;
    ConversationPanel *m_panel = nullptr;
};

TEST_F(ConversationViewsTest, ExchangesAreDrawnNewestFirstWithDividersAndTheGreetingLast)
{
    const QDateTime at(QDate(2026, 3, 20), QTime(9, 5));
    m_screen->setGreeting(u"Good morning!"_s);
    EXPECT_EQ(transcript(), (QStringList { u"top"_s, u"GreetingRow"_s })) << "a greeting alone has no divider";
    // Turns are handed over oldest first. The six pair up into three exchanges, and the panel
    // draws those in reverse.
    m_screen->setTurns({ viewTurn(u"user"_s, u"A"_s, at),
        viewTurn(u"assistant"_s, u"a"_s, at),
        viewTurn(u"user"_s, u"B"_s, at),
        viewTurn(u"assistant"_s, u"b"_s, at),
        viewTurn(u"user"_s, u"C"_s, at),
        viewTurn(u"assistant"_s, u"c"_s, at) });
    EXPECT_EQ(transcript(),
        (QStringList { u"top"_s,
            u"Exchange C c"_s,
            u"ExchangeDivider"_s,
            u"Exchange B b"_s,
            u"ExchangeDivider"_s,
            u"Exchange A a"_s,
            u"ExchangeDivider"_s,
            u"GreetingRow"_s }));
    // Taking the greeting away takes the divider above it too: dividers stand between entries,
    // never after the last.
    m_screen->setGreeting(std::nullopt);
    EXPECT_EQ(transcript(),
        (QStringList { u"top"_s,
            u"Exchange C c"_s,
            u"ExchangeDivider"_s,
            u"Exchange B b"_s,
            u"ExchangeDivider"_s,
            u"Exchange A a"_s }));
    // The stamps and the built-in badge as the rows show them.
    QStringList stamps;
    for (auto *label : m_panel->findChildren<QLabel *>(u"Stamp"_s))
        stamps << label->text();
    // One stamp for each of the six turns, questions and answers alike.
    EXPECT_EQ(stamps, QStringList(6, u"9:05 AM"_s));
    auto *badge = m_panel->findChild<QLabel *>(u"SourceBadge"_s);
    ASSERT_NE(badge, nullptr);
    // These turns carry no reason for the built-in answer, so the tooltip uses its general
    // sentence; the next test gives a reason and sees that in its place.
    EXPECT_EQ(badge->toolTip(), u"Built-in answer. Apple Intelligence didn't generate this one."_s);
    EXPECT_EQ(badge->property("symbolName").toString(), u"shippingbox"_s);
    // No model here: the rows stand for the built-in assistant.
    for (auto *symbol : m_panel->findChildren<QLabel *>(u"AssistantSymbol"_s))
        EXPECT_EQ(symbol->property("symbolName").toString(), u"sparkles"_s);
}

TEST_F(ConversationViewsTest, TheThinkingRowStandsUnderTheNewestQuestionOnly)
{
    const QDateTime at(QDate(2026, 3, 19), QTime(21, 30));
    // A restored conversation that ends with a question: no thinking row.
    m_screen->setTurns({ viewTurn(u"user"_s, u"Old"_s, at) });
    EXPECT_EQ(transcript(), (QStringList { u"top"_s, u"Exchange Old"_s }));
    auto *stamp = m_panel->findChild<QLabel *>(u"Stamp"_s);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->text(), u"Yesterday, 9:30 PM"_s);

    // Setting the text and sending goes the way of the ask bar without needing focus or key
    // events.
    m_screen->setAskText(u"New"_s);
    m_screen->sendQuestion();
    // The older question has no answer either, yet the thinking row belongs to the one just sent.
    EXPECT_EQ(
        transcript(), (QStringList { u"top"_s, u"Exchange New thinking"_s, u"ExchangeDivider"_s, u"Exchange Old"_s }));
    m_entry.answerLast({ u"Answer"_s,
        SimpleActionID::WhatsUsingSpace,
        AssistantReply::Source::Builtin,
        u"Apple Intelligence is off or not available on this Mac"_s,
        m_clock.now() });
    // The answer may need the event loop to arrive. The time limit is an upper bound; the wait
    // ends as soon as the condition holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_screen->isThinking(); }, kViewsWaitMs));
    EXPECT_EQ(
        transcript(), (QStringList { u"top"_s, u"Exchange New Answer"_s, u"ExchangeDivider"_s, u"Exchange Old"_s }));
    // The old question was never answered, so this badge can only belong to the new answer.
    auto *badge = m_panel->findChild<QLabel *>(u"SourceBadge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->toolTip(), u"Built-in answer. Apple Intelligence is off or not available on this Mac"_s);

    // The action button: a collapse scheduled, then the action's window.
    auto *action = m_panel->findChild<QPushButton *>(u"ActionButton"_s);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), u"What's Using Space"_s);
    EXPECT_EQ(action->property("symbolName").toString(), u"magnifyingglass"_s);
    // The window opens within the click, but the collapse is only scheduled. A higher tick shows
    // the scheduling without waiting for the panel to close.
    const int tick = m_screen->activityTick();
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(m_host.calls, QStringList { u"openStorageInspector"_s });
    EXPECT_GT(m_screen->activityTick(), tick);
}

TEST_F(ConversationViewsTest, TheAskBarWithRealKeysItsButtonsAndTheirGaps)
{
    auto *field = m_window.findChild<QLineEdit *>(u"AskField"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), u"Ask Velmora anything\u2026  e.g. \u201cmove apps to my drive\u201d"_s);
    EXPECT_FALSE(shown(u"SendButton"_s));
    EXPECT_FALSE(shown(u"ChatToggleButton"_s));

    // The user clicks into the field of the active window: it has the focus.
    m_window.activateWindow();
    // A widget gets keyboard focus only in the active window, so the click below would not focus
    // the field before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_screen->isAskFocused(); }, kViewsWaitMs));
    // A single blank shows the send button; Return then keeps the blank and sends nothing.
    QTest::keyClick(field, Qt::Key_Space);
    // The button's visibility follows the raw text, sending follows the trimmed text: one blank is
    // enough for the first and too little for the second.
    EXPECT_EQ(m_screen->askText(), u" "_s);
    EXPECT_TRUE(shown(u"SendButton"_s));
    EXPECT_EQ(sendGap(), AskBar::kSendGapAlone);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), u" "_s);
    EXPECT_TRUE(m_entry.asked.isEmpty());
    EXPECT_TRUE(m_screen->turns().isEmpty());

    QTest::keyClicks(field, u"where did my space go?  "_s);
    QTest::keyClick(field, Qt::Key_Return);
    // The field still held the earlier blank, so the text sent had one blank in front and two
    // behind; all three are trimmed.
    EXPECT_EQ(m_entry.asked, QStringList { u"where did my space go?"_s });
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(shown(u"SendButton"_s));
    EXPECT_TRUE(shown(u"ChatToggleButton"_s));
    EXPECT_EQ(button(u"ChatToggleButton"_s)->toolTip(), u"Hide conversation"_s);

    // Beside the show/hide button the send button sits closer.
    QTest::keyClicks(field, u"and"_s);
    EXPECT_TRUE(shown(u"SendButton"_s));
    EXPECT_EQ(sendGap(), AskBar::kSendGapBesideToggle);
    // The show/hide button keeps 12 pixels to the bar's right edge. sendGap() has just brought the
    // layout up to date, so the geometry is current.
    EXPECT_EQ(m_bar->width() - (button(u"ChatToggleButton"_s)->geometry().right() + 1), 12);
    // The send button sends too.
    QTest::mouseClick(button(u"SendButton"_s), Qt::LeftButton);
    // The first question is still unanswered, which doesn't block a second; both turns are the
    // user's.
    EXPECT_EQ(m_entry.asked.size(), 2);
    EXPECT_EQ(m_screen->turns().size(), 2);

    QTest::mouseClick(button(u"ChatToggleButton"_s), Qt::LeftButton);
    EXPECT_FALSE(m_screen->isConversationOpen());
    EXPECT_EQ(button(u"ChatToggleButton"_s)->toolTip(), u"Show conversation"_s);
    QTest::mouseClick(button(u"ChatToggleButton"_s), Qt::LeftButton);
    EXPECT_TRUE(m_screen->isConversationOpen());
    WidgetChecks::saveScreenshot(m_window, u"conversation-views"_s);

    // The header's hide and clear buttons.
    EXPECT_EQ(button(u"HideChatButton"_s)->toolTip(), u"Hide conversation"_s);
    QTest::mouseClick(button(u"HideChatButton"_s), Qt::LeftButton);
    EXPECT_FALSE(m_screen->isConversationOpen());
    // The clear button sits in the panel's header, so the panel has to be open again before it can
    // be clicked.
    m_screen->toggleChat();
    EXPECT_EQ(button(u"ClearChatButton"_s)->toolTip(), u"Clear conversation history"_s);
    QTest::mouseClick(button(u"ClearChatButton"_s), Qt::LeftButton);
    EXPECT_TRUE(m_screen->turns().isEmpty());
    EXPECT_FALSE(m_screen->isConversationOpen());
    EXPECT_FALSE(shown(u"ChatToggleButton"_s)) << "no turns, no show button";
    QTest::keyClicks(field, u"x"_s);
    ASSERT_TRUE(shown(u"SendButton"_s));
    EXPECT_EQ(sendGap(), AskBar::kSendGapAlone);
}

TEST_F(ConversationViewsTest, OddQuestionsShowAsPlainTextInsideThePanel)
{
    // One word of 5000 letters with nowhere to break, markup with an entity and control
    // characters, and right-to-left text with an emoji.
    const QStringList odd = { QString(5000, u'w'),
        u"<b>not bold</b> &amp; \u0007\u0001"_s,
        u"\u05DE\u05D4 \u05EA\u05D5\u05E4\u05E1 \u05DE\u05E7\u05D5\u05DD? \U0001F4BE"_s };
    for (const QString &question : odd) {
        m_screen->setAskText(question);
        m_screen->sendQuestion();
    }
    QStringList shownTexts;
    for (auto *bubble : m_panel->findChildren<QLabel *>(u"QuestionBubble"_s)) {
        // With Qt's automatic format the second question would be taken for rich text and lose its
        // tags.
        EXPECT_EQ(bubble->textFormat(), Qt::PlainText);
        // Bubbles are expected newest first, so prepending restores the order in which the
        // questions were asked.
        shownTexts.prepend(bubble->text());
    }
    EXPECT_EQ(shownTexts, odd);
    // However long, a question never widens the transcript past the panel.
    auto *scroll = m_panel->findChild<QScrollArea *>(u"Transcript"_s);
    ASSERT_NE(scroll, nullptr);
    // Lets pending layout work finish, so the widths compared are the final ones.
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    WidgetChecks::saveScreenshot(m_window, u"conversation-odd-questions"_s);
}

TEST_F(ConversationViewsTest, RowsAreMadeAsTheyScrollIntoView)
{
    QList<Turn> turns;
    const QDateTime at(QDate(2026, 3, 4), QTime(14, 0));
    // Even numbers are questions and odd ones answers, so 200 turns make 100 exchanges.
    for (int i = 0; i < 200; ++i)
        turns << viewTurn(i % 2 ? u"assistant"_s : u"user"_s, u"turn %1"_s.arg(i), at);
    m_screen->setGreeting(u"Good afternoon!"_s);
    m_screen->setTurns(turns);
    EXPECT_EQ(m_panel->exchangeCount(), 100);
    // Counted exchanges and built ones differ: the panel knows of all 100 but has made widgets for
    // one batch. The greeting belongs below the oldest exchange, so it isn't shown yet.
    EXPECT_EQ(m_panel->builtExchanges(), ConversationPanel::kBatch);
    EXPECT_FALSE(shown(u"GreetingRow"_s));
    auto *scroll = m_panel->findChild<QScrollArea *>(u"Transcript"_s);
    ASSERT_NE(scroll, nullptr);
    // Scrolled to the end again and again, the rest comes in, the greeting last.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each batch added makes the content taller and moves the maximum, so a single jump to
            // the end isn't enough; the bar is pushed down on every poll.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            return m_panel->builtExchanges() == 100 && shown(u"GreetingRow"_s);
        },
        kViewsWaitMs));
    EXPECT_EQ(m_panel->findChildren<QWidget *>(u"Exchange"_s).size(), 100);
    EXPECT_EQ(transcript().constLast(), u"GreetingRow"_s);
    // A new question takes the view back to the top, where it stands.
    m_screen->setAskText(u"More?"_s);
    m_screen->sendQuestion();
    // Read straight after sending, with no wait, so the jump to the top has to happen within
    // sendQuestion().
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    // Index 0 is the "top" entry; the newest exchange follows it.
    EXPECT_EQ(transcript().at(1), u"Exchange More? thinking"_s);
}

} // namespace
