/*
 * Drives a real simple root view through SimpleRootHarness and checks what a user or another part
 * of the program would notice: scaling, tab changes, the Learning Center panel, the welcome sheet
 * and the drive card. Input arrives as clicks on the scaled content, key presses on the view, or
 * notifications posted on the shared AppBus. Results are read from the view's state and from the
 * harness's recorded calls, addresses and delays. Nearly every test builds its own harness and
 * sets its members before showing the window, since the first showing applies the initial tab and
 * may bring up the welcome.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "AppsWindow/Views/AppsWindowView.h"
#include "Engagement/Views/LearningCenterPanel.h"
#include "Engagement/Views/LearningItemCard.h"
#include "JunkWindow/Views/JunkWindowView.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleRoot/SimpleRootHarness.h"
#include "SimpleRoot/Views/LearningCenterOverlay.h"
#include "SimpleRoot/Views/SimpleHeaderButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleWelcomeView.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// A feed of one text item per call to action ("" for none).
EngagementFeed feedOfTips(const QStringList &ids, const QString &ctaAction = {})
{
    EngagementFeed feed;
    for (const QString &id : ids) {
        LearningItem item;
        item.id = id;
        item.title = u"Tip "_s + id;
        // Without an action the field stays as constructed, which is how the callers get an item
        // with no call to action.
        if (!ctaAction.isEmpty())
            item.ctaAction = ctaAction;
        feed.content << item;
    }
    return feed;
}

// A window width and the scale expected for it, which is the width divided by 1120.
struct ScaleCase {
    const char *name;
    int width;
    double scale;
};

// Gives each test its own temporary home. The fixture member is built before the test body and
// destroyed after it, so a harness, which takes its resources path from the home directory, lives
// entirely inside it.
class SimpleRootViewTest : public ::testing::Test
{
protected:
    TempHome m_home;
};

// The content is always the 1120-point design, scaled to the window's width.
TEST_F(SimpleRootViewTest, TheContentIsScaledToTheWindowWidth)
{
    const ScaleCase cases[] = {
        { "Minimum", 640, 640.0 / 1120 },
        { "Default", 1000, 1000.0 / 1120 },
        { "Design", 1120, 1.0 },
        { "Double", 2240, 2.0 },
    };
    // One window is resized through all the cases, so each case also checks that the scale follows
    // a change and is not fixed at the first showing.
    SimpleRootHarness harness;
    ASSERT_TRUE(harness.show());
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(c.name);
        harness.view().resize(c.width, 700);
        // The window system may apply a resize later, so the width is awaited before anything is
        // measured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return harness.view().width() == c.width; }, 5000));
        EXPECT_NEAR(harness.view().scale(), c.scale, 1e-9);
        SimpleRootContent *content = harness.view().content();
        EXPECT_EQ(content->width(), 1120);
        // The content's height makes up for the scale so that it fills the window: at width 640 it
        // is 700 / 0.5714 = 1225, at width 2240 it is 350. One point of slack allows for rounding
        // to whole pixels.
        EXPECT_NEAR(content->height(), 700 / c.scale, 1.0);
        // What the user sees: the More button's right edge sits 16 scaled points from the window's.
        const QPoint right =
            harness.view().mapContentToGlobal(content->moreButton(), QPointF(content->moreButton()->width(), 0));
        // At width 640 the expected gap is 16 * 0.5714, about 9.1 pixels, and at 2240 it is 32.
        // Both edges are compared in global coordinates because the button lies in the scaled
        // scene.
        EXPECT_NEAR(harness.view().mapToGlobal(QPoint(c.width, 0)).x() - right.x(), 16 * c.scale, 1.5);
    }
    EXPECT_NEAR(SimpleRootView::scaleFor(640), 0.571, 0.001);
    // The scale has a floor: 500 / 1120 would be about 0.446, yet 0.5 is returned.
    EXPECT_DOUBLE_EQ(SimpleRootView::scaleFor(500), 0.5);
    EXPECT_DOUBLE_EQ(SimpleRootView::scaleFor(2240), 2.0);
}

TEST_F(SimpleRootViewTest, TabsSwitchByClickShortcutsAndNotifications)
{
    SimpleRootHarness harness({ SimpleTab::Apps, true, nullptr });
    ASSERT_TRUE(harness.show());
    SimpleRootView &view = harness.view();
    SimpleRootContent *content = view.content();
    // The first showing applies the initial tab.
    EXPECT_EQ(view.tab(), SimpleTab::Apps);
    auto *apps = qobject_cast<AppsWindowView *>(content->tabView());
    ASSERT_NE(apps, nullptr);
    EXPECT_TRUE(apps->isEmbedded());

    harness.click(content->tabButton(SimpleTab::JunkYard));
    EXPECT_EQ(view.tab(), SimpleTab::JunkYard);
    auto *junk = qobject_cast<JunkWindowView *>(content->tabView());
    ASSERT_NE(junk, nullptr);
    // Inside a tab the junk view leaves store requests alone.
    EXPECT_FALSE(junk->handlesStoreRequests());
    // The selected tab is recognised by its fill, which is the palette's highlight colour.
    EXPECT_EQ(content->tabButton(SimpleTab::JunkYard)->look().fill, view.palette().color(QPalette::Highlight));

    const auto key = [&](Qt::Key k) {
        QTest::keyClick(&view, k, Qt::ControlModifier);
    };
    key(Qt::Key_1);
    EXPECT_EQ(view.tab(), SimpleTab::Home);
    EXPECT_NE(qobject_cast<SimpleHomeView *>(content->tabView()), nullptr);
    key(Qt::Key_2);
    EXPECT_EQ(view.tab(), SimpleTab::Apps);
    key(Qt::Key_3);
    EXPECT_EQ(view.tab(), SimpleTab::JunkYard);
    // Ctrl+] steps to the next tab and wraps round, here from the third back to Home.
    key(Qt::Key_BracketRight);
    EXPECT_EQ(view.tab(), SimpleTab::Home);

    AppBus &bus = AppBus::shared();
    bus.post(u"Velmora.simpleShowTab"_s, u"Apps"_s);
    // Checked straight after the post with no wait, so the bus must deliver to the view before
    // post() returns.
    EXPECT_EQ(view.tab(), SimpleTab::Apps);
    // A missing object, a wrong letter case, a number and an unknown name must all leave the tab
    // as it was. Names are matched exactly, so "apps" is not "Apps".
    for (const QVariant &ignored : { QVariant(), QVariant(u"apps"_s), QVariant(1), QVariant(u"Zozi"_s) }) {
        bus.post(u"Velmora.simpleShowTab"_s, ignored);
        EXPECT_EQ(view.tab(), SimpleTab::Apps);
    }
    bus.post(u"Velmora.simpleToggleTab"_s, u"Home"_s);
    // The object sent with a toggle is ignored: from Apps the step goes on to the junk tab
    // although "Home" was passed. The next toggle, sent without an object, wraps to Home.
    EXPECT_EQ(view.tab(), SimpleTab::JunkYard);
    bus.post(u"Velmora.simpleToggleTab"_s);
    EXPECT_EQ(view.tab(), SimpleTab::Home);
    // The Home tab's host switches to Apps.
    static_cast<HomeHost &>(view).showAppsTab();
    EXPECT_EQ(view.tab(), SimpleTab::Apps);
}

TEST_F(SimpleRootViewTest, WithZoziZoreHiddenTwoTabsAlternate)
{
    SimpleRootHarness harness;
    // Set before the first showing. The view asks for this through a callback, so it need not be
    // known at construction.
    harness.junkInEffect = false;
    ASSERT_TRUE(harness.show());
    SimpleRootView &view = harness.view();
    SimpleRootContent *content = view.content();
    EXPECT_NE(content->tabButton(SimpleTab::Home), nullptr);
    EXPECT_NE(content->tabButton(SimpleTab::Apps), nullptr);
    // A hidden tab has no button at all, so code that uses tabButton() must expect null here.
    EXPECT_EQ(content->tabButton(SimpleTab::JunkYard), nullptr);

    QTest::keyClick(&view, Qt::Key_3, Qt::ControlModifier);
    // The shortcut of the hidden tab does nothing.
    EXPECT_EQ(view.tab(), SimpleTab::Home);
    // Starting from Home, three toggles give Apps, Home, Apps; the hidden tab is stepped over.
    for (SimpleTab expected : { SimpleTab::Apps, SimpleTab::Home, SimpleTab::Apps }) {
        AppBus::shared().post(u"Velmora.simpleToggleTab"_s);
        EXPECT_EQ(view.tab(), expected);
    }
    QTest::keyClick(&view, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(view.tab(), SimpleTab::Home);

    // Asked for by name: the Home view shows and no tab is highlighted.
    AppBus::shared().post(u"Velmora.simpleShowTab"_s, u"Zozi Zore"_s);
    // The view's tab value and the widget shown differ here: the tab is the junk one, while the
    // content falls back to Home. Code that reads tab() cannot assume that the matching view is on
    // screen.
    EXPECT_EQ(view.tab(), SimpleTab::JunkYard);
    EXPECT_NE(qobject_cast<SimpleHomeView *>(content->tabView()), nullptr);
    for (SimpleTab tab : { SimpleTab::Home, SimpleTab::Apps })
        EXPECT_FALSE(content->tabButton(tab)->look().fill.isValid());
    AppBus::shared().post(u"Velmora.simpleToggleTab"_s);
    // A toggle from the hidden tab leads back to Home, so the user is not stuck there.
    EXPECT_EQ(view.tab(), SimpleTab::Home);
}

// Leaving a tab clears its highlight only while the highlight is still its own.
TEST_F(SimpleRootViewTest, HoverMovesFromTabToTab)
{
    SimpleRootHarness harness;
    ASSERT_TRUE(harness.show());
    SimpleRootContent *content = harness.view().content();
    SimpleHeaderButton *apps = content->tabButton(SimpleTab::Apps);
    SimpleHeaderButton *junk = content->tabButton(SimpleTab::JunkYard);
    QWidget *viewport = harness.view().graphicsView()->viewport();
    const auto moveTo = [&](QWidget *button) {
        // The move is sent to the viewport, which passes the hover on to the widget in the scene.
        QTest::mouseMove(viewport,
            viewport->mapFromGlobal(harness.view().mapContentToGlobal(button, QRectF(button->rect()).center())));
    };
    moveTo(apps);
    // Home is the selected tab throughout, so a valid fill on either of these two buttons can only
    // come from the hover.
    ASSERT_TRUE(QTest::qWaitFor([&] { return apps->look().fill.isValid(); }, 2000));
    moveTo(junk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return junk->look().fill.isValid(); }, 2000));
    // Checked only once the new tab is highlighted, so the leave and enter handling of the move
    // has had its turn.
    EXPECT_FALSE(apps->look().fill.isValid()) << "the tab left stays highlighted";
}

TEST_F(SimpleRootViewTest, LearningCenterOpensUnderItsButtonAndMarksContentSeen)
{
    SimpleRootHarness harness;
    // Applied before the window is shown, so the button must pick up the unseen state from the
    // store when it first appears.
    harness.engagement.apply(feedOfTips({ u"tip-1"_s, u"tip-2"_s }));
    // At a width of 1120 the scale is 1, so the numbers below are window pixels as well as content
    // points.
    ASSERT_TRUE(harness.show(QSize(1120, 800)));
    SimpleRootView &view = harness.view();
    SimpleHeaderButton *button = view.content()->learningButton();
    EXPECT_EQ(button->look().symbol, u"book.fill"_s);
    EXPECT_TRUE(button->look().dot);
    EXPECT_EQ(button->toolTip(), u"Learning Center — something new to see"_s);

    harness.click(button);
    ASSERT_TRUE(view.isLearningCenterOpen());
    // Opening the panel is what marks the content as seen; no card has to be clicked. The symbol,
    // dot and tooltip must follow that change at once.
    EXPECT_FALSE(harness.engagement.hasUnseenContent());
    EXPECT_EQ(button->look().symbol, u"book"_s);
    EXPECT_FALSE(button->look().dot);
    EXPECT_EQ(button->toolTip(), u"Learning Center — tips, guides, and what's new"_s);
    LearningCenterPanel *panel = view.learningPanel();
    ASSERT_NE(panel, nullptr);
    // Its usual place near the right end: the right clamp, with the beak on the button.
    const QRectF anchor = view.content()->learningAnchor();
    // The panel is 420 wide and keeps 12 free at the right, so its left edge is clamped to 1120 -
    // 432 = 688.
    EXPECT_EQ(panel->x(), 1120 - 432);
    EXPECT_EQ(panel->y(), int(anchor.bottom() + 3));
    // The beak offset counts from the panel's left edge, hence the button's centre minus 688.
    EXPECT_DOUBLE_EQ(panel->beakOffset(), anchor.center().x() - 688);
    // Half of the panel's width is 210, so the clamp has pushed the beak right of the middle.
    EXPECT_GT(panel->beakOffset(), 210);
    // The panel may use the space below the button less 60 points.
    EXPECT_DOUBLE_EQ(panel->maximumPanelHeight(), view.content()->height() - anchor.bottom() - 60);
    EXPECT_EQ(panel->width(), 420);
    WidgetChecks::saveScreenshot(view, u"simple-learning-center"_s);

    // A click beside the panel closes it.
    harness.click(view.content()->learningOverlay(), QPointF(100, 400));
    EXPECT_FALSE(view.isLearningCenterOpen());
    // learningPanel() is null while the panel is closed, so the lines below ask for it again after
    // each opening and do not reuse the earlier pointer.
    EXPECT_EQ(view.learningPanel(), nullptr);

    // The Home view's notice opens it on an item; without an object on its default view.
    AppBus::shared().post(u"Velmora.openLearningCenter"_s, u"tip-2"_s);
    ASSERT_TRUE(view.isLearningCenterOpen());
    EXPECT_EQ(view.learningPanel()->focusID(), u"tip-2"_s);
    AppBus::shared().post(u"Velmora.openLearningCenter"_s);
    EXPECT_TRUE(view.isLearningCenterOpen());
    // Posting again while the panel is open does not close it, but it does drop the earlier focus.
    EXPECT_EQ(view.learningPanel()->focusID(), std::nullopt);
    // The panel's own close, then its button again.
    harness.click(view.learningPanel()->closeButton());
    EXPECT_FALSE(view.isLearningCenterOpen());
    harness.click(button);
    EXPECT_TRUE(view.isLearningCenterOpen());
    harness.click(button);
    // The header button toggles: the first click opened the panel, this one closes it.
    EXPECT_FALSE(view.isLearningCenterOpen());
}

// With less than 260 points below the button, the panel may still be 200 high.
TEST_F(SimpleRootViewTest, ShortWindowKeepsTheMinimumPanelHeight)
{
    SimpleRootHarness harness;
    // Shown at an ordinary height first and then shrunk, since the show waits for an exposed and
    // active window.
    ASSERT_TRUE(harness.show(QSize(1120, 460)));
    harness.view().resize(1120, 200);
    // Lets the resize and the layout that follows be processed before the panel is opened.
    QTest::qWait(20);
    harness.view().setLearningCenterOpen(true);
    ASSERT_NE(harness.view().learningPanel(), nullptr);
    const double below = harness.view().content()->height() - harness.view().content()->learningAnchor().bottom();
    // Guards the premise of the test. If the window did not become this short, the floor would not
    // apply and the next check would prove nothing.
    ASSERT_LT(below, 260);
    // The content is 200 high at scale 1, so the space below the button less 60 is at most 140;
    // the floor of 200 wins.
    EXPECT_DOUBLE_EQ(harness.view().learningPanel()->maximumPanelHeight(), 200);
}

// One row of the action table. An empty call or posted string means that nothing may be recorded
// there, which is not the same as cta being null.
struct ActionCase {
    const char *name;
    // Pressed on a card whose call to action is `cta`; handed to the view when there is none.
    const char *cta;
    NotifAction action;
    // Name the harness records for the shell action.
    const char *call;
    bool staysOpen;
    // Name of the bus notification expected.
    const char *posted;
};

TEST_F(SimpleRootViewTest, LearningActionsCloseAndOpenAsTheirTableSays)
{
    // Most rows close the panel and do one thing. Job insights goes out as a notification and not
    // through the shell action of the same name. Resume has no effect here beyond closing the
    // panel. Opening a learning item keeps the panel open only when an id is given.
    const ActionCase cases[] = {
        { "Transfers", "openTransfers", NotifAction(NotifAction::Kind::OpenTransfers), "openTransfers", false, "" },
        { "Accounts", nullptr, NotifAction(NotifAction::Kind::ManageAccounts), "openAccounts", false, "" },
        { "Apps", "openApps", NotifAction(NotifAction::Kind::OpenApps), "openAppsWindow", false, "" },
        { "BigFiles", nullptr, NotifAction(NotifAction::Kind::FindBigFiles), "openStorageInspector", false, "" },
        { "Tier", "openTier", NotifAction(NotifAction::Kind::OpenTier), "openDriveBrowser", false, "" },
        { "Usage", "openCharts", NotifAction(NotifAction::Kind::OpenCharts), "openCharts", false, "" },
        { "Ruzoda", "openRuzoda", NotifAction(NotifAction::Kind::OpenRuzoda), "", false, "Velmora.openRuzodaDevices" },
        { "Details", "openJobInsights", NotifAction(NotifAction::Kind::OpenJobInsights), "", false,
            "velmora.openJobInsights" },
        { "Other", nullptr, NotifAction(NotifAction::Kind::Resume), "", false, "" },
        { "LearningWithoutID", "openLearning:", NotifAction::openLearning(), "", false, "" },
        { "LearningItem", "openLearning: guide-3", NotifAction::openLearning(u"guide-3"_s), "", true, "" },
    };
    SimpleRootHarness harness;
    ASSERT_TRUE(harness.show());
    SimpleRootView &view = harness.view();
    QObject context;
    QStringList posted;
    // No row expects the smart care notification; it is observed so that a stray post shows up as
    // a failure.
    for (const char *name : { "Velmora.openRuzodaDevices", "velmora.openJobInsights", "Velmora.runSmartCare" }) {
        AppBus::shared().observe(
            QString::fromLatin1(name), &context, [&posted](const BusNotification &note) { posted.append(note.name); });
    }
    for (const ActionCase &c : cases) {
        SCOPED_TRACE(c.name);
        harness.calls.clear();
        posted.clear();
        // The feed is applied anew for each row, so the panel holds exactly one card carrying that
        // row's action, or a card without one.
        harness.engagement.apply(feedOfTips({ u"guide-3"_s }, c.cta ? QString::fromLatin1(c.cta) : QString()));
        view.setLearningCenterOpen(true);
        if (c.cta) {
            const QList<LearningItemCard *> cards = view.learningPanel()->cards();
            ASSERT_EQ(cards.size(), 1);
            ASSERT_NE(cards[0]->actionButton(), nullptr);
            // Ties the feed's text form to the typed action: the button must carry the title of
            // the action that the row names.
            EXPECT_EQ(cards[0]->actionButton()->text(), c.action.title());
            harness.click(cards[0]->actionButton());
        } else {
            view.handleLearningAction(c.action);
        }
        EXPECT_EQ(view.isLearningCenterOpen(), c.staysOpen);
        // The whole list is compared, so an extra or repeated call fails as well as a missing one.
        // The pointer is dereferenced to test for an empty string.
        EXPECT_EQ(harness.calls, *c.call ? QStringList { QString::fromLatin1(c.call) } : QStringList());
        EXPECT_EQ(posted, *c.posted ? QStringList { QString::fromLatin1(c.posted) } : QStringList());
        // The last row leaves the panel open; closing it here gives each round the same start.
        view.setLearningCenterOpen(false);
    }
    view.setLearningCenterOpen(true);
    // The feed holds only guide-3, yet the id asked for is kept as the focus by both the view and
    // the open panel.
    view.handleLearningAction(NotifAction::openLearning(u"guide-9"_s));
    EXPECT_EQ(view.learningFocusID(), u"guide-9"_s);
    EXPECT_EQ(view.learningPanel()->focusID(), u"guide-9"_s);
}

// "Learn more" opens only web addresses, and the panel stays open.
TEST_F(SimpleRootViewTest, LearnMoreOpensOnlyWebAddresses)
{
    SimpleRootHarness harness;
    ASSERT_TRUE(harness.show());
    SimpleRootView &view = harness.view();
    view.setLearningCenterOpen(true);
    const char *refused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://example.com/x",
        "x-apple.systempreferences:com.apple.preference.security",
        "/usr/bin/xterm",
        "https://",
        "smb://server/share",
    };
    for (const char *address : refused)
        view.handleLearningAction(NotifAction::openUrl(QUrl(QString::fromLatin1(address))));
    // On failure the message lists the addresses that got through.
    EXPECT_TRUE(harness.openedURLs.isEmpty()) << harness.openedURLs.join(u' ').toStdString();
    view.handleLearningAction(NotifAction::openUrl(QUrl(u"https://example.com/guide?a=1"_s)));
    view.handleLearningAction(NotifAction::openUrl(QUrl(u"HTTP://example.com/"_s)));
    // The query survives unchanged. QUrl stores schemes in lower case, so "HTTP" comes back as
    // "http".
    EXPECT_EQ(harness.openedURLs, (QStringList { u"https://example.com/guide?a=1"_s, u"http://example.com/"_s }));
    EXPECT_TRUE(view.isLearningCenterOpen());
}

// "Open Virir Ezov" goes to Home and asks for the care routine 0.2 s later, not at once.
TEST_F(SimpleRootViewTest, OpenSmartCareSelectsHomeThenPostsRunSmartCareLater)
{
    // Starts on Apps so that the change to Home can be seen.
    SimpleRootHarness harness({ SimpleTab::Apps, true, nullptr });
    ASSERT_TRUE(harness.show());
    SimpleRootView &view = harness.view();
    QObject context;
    int runs = 0;
    AppBus::shared().observe(u"Velmora.runSmartCare"_s, &context, [&runs](const BusNotification &) { ++runs; });
    view.setLearningCenterOpen(true);
    view.handleLearningAction(NotifAction(NotifAction::Kind::OpenSmartCare));
    EXPECT_FALSE(view.isLearningCenterOpen());
    EXPECT_EQ(view.tab(), SimpleTab::Home);
    // Nothing has been posted yet: the view handed the work to its schedule service, and the
    // harness only stores it.
    EXPECT_EQ(runs, 0);
    // An assertion and not an expectation, because front() on an empty vector below would be
    // undefined.
    ASSERT_EQ(harness.delays.size(), 1u);
    EXPECT_EQ(harness.delays.front(), std::chrono::milliseconds(200));
    // Runs the stored work by hand, so the test does not spend the 200 ms.
    harness.scheduled.front()();
    EXPECT_EQ(runs, 1);
}

// Returns the visible welcome sheet under the view, or null. Visibility is tested because a
// dismissed sheet may still exist as a hidden child for a while.
SimpleWelcomeView *shownSheet(const SimpleRootView &view)
{
    for (auto *sheet : view.findChildren<SimpleWelcomeView *>()) {
        if (sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

TEST_F(SimpleRootViewTest, TheWelcomeSheetIsShownOnceAndReturnCompletesIt)
{
    {
        // The inner scope ends the first window before the second one is made, as a relaunch
        // would.
        SimpleRootHarness harness({ SimpleTab::Home, false, nullptr });
        ASSERT_TRUE(harness.show());
        SimpleWelcomeView *sheet = nullptr;
        // The sheet may come up some time after the window, so it is polled for; the predicate
        // also stores the pointer used below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = shownSheet(harness.view())) != nullptr; }, 5000));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->width(), 420);
        // Showing the sheet does not count as having seen it; only its completion does.
        EXPECT_FALSE(harness.view().welcomeSeen());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        WidgetChecks::saveScreenshot(*sheet, u"simple-welcome-sheet"_s);
        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shownSheet(harness.view()); }, 5000));
        EXPECT_TRUE(harness.view().welcomeSeen());
        // The flag must reach the stored defaults and not just the view, since the next window
        // reads it from there.
        EXPECT_EQ(UserDefaults::shared().value(u"SimpleWelcomeSeen"_s), QVariant(true));
    }
    // A new window, as after a relaunch, shows none.
    UserDefaults::shared().relocate();
    // Built directly because a harness would write SimpleWelcomeSeen itself and cover the value
    // under test. The services and actions are empty here, so the view has to manage without them.
    SimpleRootView fresh({}, {}, SimpleTab::Home);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    // An absence cannot be polled for, so a late sheet is given 100 ms to appear.
    QTest::qWait(100);
    EXPECT_EQ(shownSheet(fresh), nullptr);
}

// Escape, or closing the sheet any other way, also ends the welcome.
TEST_F(SimpleRootViewTest, AnyOtherDismissalAlsoEndsTheWelcome)
{
    SimpleRootHarness harness({ SimpleTab::Home, false, nullptr });
    ASSERT_TRUE(harness.show());
    SimpleWelcomeView *sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = shownSheet(harness.view())) != nullptr; }, 5000));
    // The key press is sent only once the sheet is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownSheet(harness.view()); }, 5000));
    EXPECT_TRUE(harness.view().welcomeSeen());
    // A second showing is what could bring the sheet back, so the window is hidden and shown
    // again.
    harness.view().hide();
    harness.view().show();
    QTest::qWait(100);
    EXPECT_EQ(shownSheet(harness.view()), nullptr);
}

// A window closed under its unfinished welcome shows the sheet again when it comes back.
TEST_F(SimpleRootViewTest, ClosingTheWindowUnderTheSheetBringsItBackLater)
{
    SimpleRootHarness harness({ SimpleTab::Home, false, nullptr });
    ASSERT_TRUE(harness.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSheet(harness.view()) != nullptr; }, 5000));
    harness.view().close();
    // Closing the window takes the sheet down at once, without a wait.
    EXPECT_EQ(shownSheet(harness.view()), nullptr);
    // This is where closing the window differs from dismissing the sheet: the welcome stays
    // unfinished, so the next showing offers it again.
    EXPECT_FALSE(harness.view().welcomeSeen());
    ASSERT_TRUE(harness.show());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownSheet(harness.view()) != nullptr; }, 5000));
}

} // namespace

// Follows the drive card's two buttons from the Home tab, through the root view, to the shell's
// actions.
TEST_F(SimpleRootViewTest, TheHomeTabsDriveCardReachesTheWindowsDriveChooserAndSetupWizard)
{
    SimpleRootHarness harness;
    ASSERT_TRUE(harness.show());
    // No status yet: the Home tab asks for a drive.
    QWidget *content = harness.view().content()->tabView();
    ASSERT_NE(content, nullptr);
    // The buttons are looked up by object name. findChild gives null for an unknown name, hence
    // the check of both before use.
    auto *setUp = content->findChild<QPushButton *>(u"SetUpButton"_s);
    auto *reinstall = content->findChild<QPushButton *>(u"ReinstallButton"_s);
    ASSERT_TRUE(setUp && reinstall);
    // Drops whatever was recorded while the window came up, so the list below holds only the two
    // clicks.
    harness.calls.clear();
    // Calls the button's own click(), which needs no position in the scaled scene.
    setUp->click();
    reinstall->click();
    // The order counts as well: choosing a drive first, then the setup wizard.
    EXPECT_EQ(harness.calls, (QStringList { u"chooseDrive"_s, u"showSetupWizard"_s }));
}
