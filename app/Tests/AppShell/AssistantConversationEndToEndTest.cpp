// The conversation with Quillo as a new user meets it in the simple window: a click into the
// ask bar, a question typed on the X server's keyboard and Return; the panel opens with the
// question, then the built-in answer with its action button, which opens the
// Storage Inspector. After a relaunch the conversation is back, the panel closed until the
// show button brings it up.
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/SimpleHomeLaunch.h"
#include "Assistant/AssistantChatStore.h"
#include "Inspector/Views/StorageInspectorView.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kConversationE2EWaitMs = 90000;
const QString kTypedQuestion = u"How much space do I have left?"_s;

QWidget *shownConversationInspector()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->findChild<StorageInspectorView *>())
            return window;
    }
    return nullptr;
}

bool clickConversationOnScreen(const QWidget &widget)
{
    return RealPointer::moveTo(widget, widget.rect().center()) && RealPointer::click();
}

// A real click on `target` of the Home tab once the display shows it, the bell's bubble
// closed first (it opens by itself on launch and would take the click); clicked again while
// `took` does not hold within a few seconds, as a user clicks again when nothing happened.
bool clickInHome(AppShellHarness &harness, SimpleHomeView *home, QWidget &target, const std::function<bool()> &took)
{
    QWidget *window = harness.delegate().simpleWindow();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!closeNotificationBubble(home, kConversationE2EWaitMs) || !window
            || !WidgetChecks::shownOnScreen(*window, target, kConversationE2EWaitMs)
            || !clickConversationOnScreen(target))
            return false;
        if (QTest::qWaitFor(took, 5000))
            return true;
    }
    return false;
}

bool shownInHome(SimpleHomeView *home, const QString &name)
{
    QWidget *found = home->findChild<QWidget *>(name);
    return found && found->isVisible();
}

class AssistantConversationEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        REQUIRE_REAL_PEER(RealPointer::missing());
        prepareHomeWithoutDrive(m_home, m_env);
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(AssistantConversationEndToEndTest,
    AQuestionTypedIntoTheAskBarIsAnsweredItsActionOpensTheInspectorAndARelaunchRestoresIt)
{
    SimpleHomeView *home = launchSimpleHome(m_harness, kConversationE2EWaitMs);
    ASSERT_NE(home, nullptr);
    HomeScreen &screen = home->screen();
    auto *field = home->findChild<QLineEdit *>(u"AskField"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(shownInHome(home, u"ChatToggleButton"_s)) << "no turns yet";

    // The user clicks into the ask bar, types and presses Return.
    ASSERT_TRUE(clickInHome(*m_harness, home, *field, [&] { return field->hasFocus() && screen.isAskFocused(); }));
    ASSERT_TRUE(RealPointer::xdotool({ u"type"_s, u"--delay"_s, u"15"_s, kTypedQuestion }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == kTypedQuestion; }, kConversationE2EWaitMs))
        << field->text().toStdString();
    EXPECT_TRUE(shownInHome(home, u"SendButton"_s));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Return"_s }));

    // The panel opens in place of the cards with the question, then the entry's answer with
    // its button, the thinking row gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownInHome(home, u"ConversationSection"_s); }, kConversationE2EWaitMs));
    EXPECT_FALSE(shownInHome(home, u"CardsRow"_s));
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->hasFocus());
    auto *bubble = home->findChild<QLabel *>(u"QuestionBubble"_s);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->text(), kTypedQuestion);
    QPushButton *action = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            action = home->findChild<QPushButton *>(u"ActionButton"_s);
            return action && action->isVisible() && !shownInHome(home, u"ThinkingRow"_s);
        },
        kConversationE2EWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownInHome(home, u"GreetingRow"_s); }, kConversationE2EWaitMs))
        << "a new user is greeted below the conversation";
    ASSERT_EQ(screen.turns().size(), 2);
    const QString answer = screen.turns().at(1).text;
    EXPECT_TRUE(answer.startsWith(u"Your Mac has about "_s)
        || answer == u"I'm still reading your storage — give me a moment, then ask again."_s)
        << answer.toStdString();
    EXPECT_EQ(action->text(), u"What's Using Space"_s);
    EXPECT_FALSE(screen.isThinking());
    auto *badge = home->findChild<QLabel *>(u"SourceBadge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->toolTip(), u"Built-in answer. Apple Intelligence is off or not available on this Mac"_s);
    QTest::qWait(300);
    WidgetChecks::saveScreenImage(u"assistant-e2e-2-answer"_s);

    // Its button opens the Storage Inspector.
    ASSERT_TRUE(clickInHome(*m_harness, home, *action, [] { return shownConversationInspector() != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shownConversationInspector()));
    QTest::qWait(300);
    WidgetChecks::saveScreenImage(u"assistant-e2e-3-inspector"_s);
    shownConversationInspector()->close();

    // A relaunch: the conversation comes back with the panel closed.
    AssistantChatStore::shared().waitForWrites();
    m_harness.reset();
    home = launchSimpleHome(m_harness, kConversationE2EWaitMs);
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->screen().turns().size() == 2; }, kConversationE2EWaitMs));
    EXPECT_EQ(home->screen().turns().at(0).text, kTypedQuestion);
    EXPECT_EQ(home->screen().turns().at(1).action, SimpleActionID::WhatsUsingSpace);
    EXPECT_FALSE(home->screen().isConversationOpen());
    EXPECT_FALSE(shownInHome(home, u"ConversationSection"_s));
    EXPECT_TRUE(shownInHome(home, u"CardsRow"_s));

    // The show button brings it back, the restored answer's badge says it was not generated now.
    QWidget *show = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            show = home->findChild<QAbstractButton *>(u"ChatToggleButton"_s);
            return show && show->isVisible();
        },
        kConversationE2EWaitMs));
    ASSERT_TRUE(clickInHome(*m_harness, home, *show, [&] { return home->screen().isConversationOpen(); }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownInHome(home, u"ConversationSection"_s) && shownInHome(home, u"ActionButton"_s); },
        kConversationE2EWaitMs));
    badge = home->findChild<QLabel *>(u"SourceBadge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->toolTip(), u"Built-in answer. Apple Intelligence didn't generate this one."_s);
    QTest::qWait(300);
    WidgetChecks::saveScreenImage(u"assistant-e2e-4-restored"_s);
    EXPECT_EQ(m_harness->exits, 0);
}

} // namespace
