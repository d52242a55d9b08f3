/*
 * Follows a new user from the header button to the Learning Center and from a tip's button to the
 * Transfers window. The fixture first prepares a local server, the service addresses and the
 * stored flags; the test then builds the harness, so the application starts with all of them in
 * place. The feed arrives through the engagement store's own request and shows up as a dot on the
 * button, cards in the panel and an entry in the notification centre. Clicks are mapped from the
 * scaled content to the screen, and screen captures from before and after the click show that the
 * panel was really drawn.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "Engagement/EngagementStore.h"
#include "Engagement/Views/LearningCenterPanel.h"
#include "Engagement/Views/LearningItemCard.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/UserDefaults.h"
#include "SimpleRoot/Views/SimpleHeaderButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/LocalHttpServer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kLearningWaitMs = 30000;

// Two tips in two categories, one calling for the Transfers window, and one nudge.
const QByteArray kLearningFeed = R"({"ok": true, "segment": "new", "content": [
    {"id": "tip-moves", "kind": "text", "category": "Tips", "title": "Every move is journalled",
     "body_md": "See, pause and **move back** anything from the Transfers window.",
     "cta_action": "openTransfers", "sort_order": 2},
    {"id": "tip-welcome", "kind": "text", "category": "Highlights", "title": "Welcome aboard",
     "body_md": "Velmora keeps your Mac roomy.", "is_highlight": true, "sort_order": 1}],
  "nudges": [{"id": "nudge-drive", "title": "Plug in your drive", "message": "Moves wait for it.",
     "severity": "info"}]})";

// Matches the exact title among visible windows; null means not shown yet, which lets callers poll
// it.
QWidget *shownLearningWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

// Window 0 stands for the whole screen, so the picture holds what the X server displays, including
// anything lying over the window, and not a fresh rendering of the widget.
QImage screenImage(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// A new user's first look at the Learning Center, through the real application: the feed
// comes from a server on this machine, the clicks from the X server's pointer.
class LearningCenterEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        ASSERT_TRUE(m_server.isListening());
        // One feed answer is queued for this path; the fallback below, an empty 204, is for
        // requests without a queued answer.
        m_server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = kLearningFeed,
            .path = u"/api/engagement/feed"_s });
        m_server.setFallback({ .status = 204 });
        pointServicesAtClosedPort(m_env);
        // Set after the services were pointed at a closed port, so the local server's address is
        // the last value written for this one.
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        // Both flags mark the first-run screens as done, so the test can go straight to the simple
        // window.
        GatePresses::setLegalAccepted(true);
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
    }

    // A real click where the user sees `widget` in the scaled content.
    static bool clickContent(SimpleRootView *root, QWidget *widget)
    {
        // The content is drawn scaled inside a graphics view, so the widget's own coordinates do
        // not match the screen. The centre goes to global coordinates through the root view, then
        // back to the viewport that receives the click.
        QWidget *viewport = root->graphicsView()->viewport();
        const QPoint at = viewport->mapFromGlobal(root->mapContentToGlobal(widget, QRectF(widget->rect()).center()));
        return RealPointer::moveTo(*viewport, at) && RealPointer::click();
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    LocalHttpServer m_server;
    // Built in the test body, after SetUp has prepared the environment. Declared last, it is
    // destroyed first, while the server, the environment and the home folder still exist.
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(LearningCenterEndToEndTest, ANewUserOpensTheLearningCenterAndFollowsATip)
{
    m_harness = std::make_unique<AppShellHarness>();
    AppDelegate &app = m_harness->delegate();
    app.setUpMainUI();
    // The launch's step: the first request goes out at once.
    m_harness->engagement->start();
    // The two tips count as content; the nudge does not and is looked for at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_harness->engagement->content().size() == 2; }, kLearningWaitMs));
    app.showSimpleWindow(SimpleTab::Home, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kLearningWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.simpleWindow()));
    auto *root = app.simpleWindow()->findChild<SimpleRootView *>();
    ASSERT_NE(root, nullptr);
    SimpleHeaderButton *button = root->content()->learningButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->look().dot; }, kLearningWaitMs)) << "the unseen mark";

    QWidget *window = app.simpleWindow();
    const QRect onScreen(window->mapToGlobal(QPoint(0, 0)), window->size());
    // The picture to compare against, so it has to be taken after the window is exposed and before
    // the click.
    const QImage closed = screenImage(onScreen);
    ASSERT_TRUE(clickContent(root, button));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->learningPanel() && root->learningPanel()->isVisible(); }, kLearningWaitMs));
    LearningCenterPanel *panel = root->learningPanel();
    // The X server shows it: its middle and its bottom edge no longer look as before the click.
    const auto changed = [&](QPointF inPanel) {
        const QPoint at = root->mapContentToGlobal(panel, inPanel) - onScreen.topLeft();
        // A strip of 60 by 8 centred on the point: for (200, 300) it covers x 170 to 229 and y 296
        // to 303. The point was first made relative to the window, because the captures start at
        // its top left corner.
        const QRect probe(at - QPoint(30, 4), QSize(60, 8));
        return screenImage(onScreen).copy(probe) != closed.copy(probe);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return changed(QRectF(panel->rect()).center()) && changed(QPointF(panel->width() / 2.0, panel->height() - 2)); },
        kLearningWaitMs));
    // The feed lists the Transfers tip first, yet Highlights leads: its tip has the lower
    // sort_order, 1 against 2, and is marked as a highlight. That makes tip-moves the second card.
    EXPECT_EQ(panel->sectionTitles(), (QStringList { u"HIGHLIGHTS"_s, u"TIPS"_s }));
    ASSERT_EQ(panel->cards().size(), 2);
    EXPECT_EQ(panel->cards()[1]->item().id, u"tip-moves"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button->look().dot; }, kLearningWaitMs)) << "opening marks it all seen";
    WidgetChecks::saveScreenImage(u"learning-center-open"_s, onScreen);

    // Only this tip carries a cta_action, openTransfers, which the button shows as "Open
    // Transfers".
    QPushButton *follow = panel->cards()[1]->actionButton();
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->text(), u"Open Transfers"_s);
    ASSERT_TRUE(clickContent(root, follow));
    ASSERT_TRUE(QTest::qWaitFor([] { return shownLearningWindow(u"Velmora — Transfers"_s) != nullptr; }, kLearningWaitMs));
    // Following the tip must also close the panel, and the dot must not come back.
    EXPECT_FALSE(root->isLearningCenterOpen());
    EXPECT_FALSE(button->look().dot);

    // The nudge is listed in the notification centre.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const QList<AppNotification> &items = NotificationCenterStore::shared().items();
            return std::any_of(items.begin(), items.end(), [](const AppNotification &item) {
                return item.id == u"nudge-drive"_s && item.title == u"Plug in your drive"_s;
            });
        },
        kLearningWaitMs));
}

} // namespace
