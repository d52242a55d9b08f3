// The Home tab's layout over a real status model reading a seeded status file: which sections
// show, the conversation in their place, the cards row that only grows, the bubbles' overlay,
// and the notification centre's system facts in step.
#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QTest>
#include <QThreadPool>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/KnowledgeIndex.h"
#include "Foundation/AppNotification.h"
#include "Foundation/FullDiskAccess.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleHome/Views/SimpleSmartCareSheet.h"
#include "SimpleHome/Views/NotificationBubble.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "TestCareRunner.h"
#include "TestHomeHost.h"
#include "TestHomeStatus.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr int kSimpleHomeViewWaitMs = 30000;

// Counts the presses that reach the widget it watches.
class PressCounter final : public QObject
{
public:
    // Keeps a reference, so the caller's counter has to outlive this object.
    explicit PressCounter(int &count)
        : m_count(count)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++m_count;
        // The base class does not consume the event, so the watched widget still handles the press
        // as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    int &m_count;
};

// A status record with the three facts the layout reads; the rest as the service writes it.
QByteArray statusRecord(const char *mounted, const char *markerOk, const char *paused)
{
    // The values are inserted as raw JSON, so a caller can also pass something that isn't a
    // Boolean, such as R"("yes")", to get a record that must not decode.
    return QByteArray(R"({"timestamp":"2026-03-02T10:00:00Z","version":2,"nvme_path":"/Volumes/NVMe","mounted":)") + mounted
        + R"(,"marker_ok":)" + markerOk
        + R"(,"nvme_free_gb":null,"nvme_total_gb":null,"internal_free_gb":33,"internal_total_gb":494,
            "idle_secs":0,"quiet_hours":false,"paused":)"
        + paused
        + R"(,"auto_enabled":true,"last_run":null,"last_event":null,
            "low_space_warn_gb":50,"low_space_critical_gb":20,"auto_relocate_hour":3,"quiet_hours_blocked":"",
            "rule_count":0,"app_cache_path_count":0})";
}

// Holds everything the Home tab is built on and creates the tab itself on the first call of
// view(). Until then a test can still seed the status or change m_granted so that the tab meets it
// on appearing. The clocks of the screen and of the notification centre are separate, and each is
// moved by hand.
class SimpleHomeViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NeighbourCallLog::clear();
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        m_care.measurements({ 1, 1, 1, 1, 1, 1 });
        HomeScreen::Services services;
        services.runner = &m_care.runner();
        services.model = &m_model;
        services.clock = &m_clock;
        services.notifications = &m_centre;
        // An index without an embedder: its build is instant, and only whether it starts is
        // watched.
        services.knowledge = &m_knowledge;
        services.chatStore = &m_chat;
        // m_granted is read at each probe, so a test can change the answer while the tab is open;
        // m_probes counts how often it was asked.
        services.probeFullDiskAccess = [this] {
            ++m_probes;
            return m_granted;
        };
        // Kept as a member because the view is built later, from view().
        m_services = services;
    }

    // Writes the status file (empty: none) and waits for the model to read it.
    void seedStatus(const QByteArray &record) { seedHomeStatus(m_home, m_status, record); }

    // The tab on screen over that status record.
    void showOver(const QByteArray &record)
    {
        seedStatus(record);
        view().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    }

    SimpleHomeView &view()
    {
        if (!m_view) {
            // Built once at a fixed size; later calls return the same tab, whatever has been
            // seeded since.
            m_view = std::make_unique<SimpleHomeView>(&m_status, m_host, m_services);
            m_view->resize(1100, 900);
        }
        return *m_view;
    }

    bool shows(const QString &section)
    {
        // A section that does not exist reads the same as a hidden one. isVisibleTo() also takes
        // hidden parents below the tab into account, but does not need the tab itself to be on
        // screen.
        QWidget *found = WidgetChecks::child<QWidget>(view(), section);
        return found && found->isVisibleTo(&view());
    }

    void TearDown() override
    {
        // The build runs on the shared pool and must not outlive the index.
        QThreadPool::globalInstance()->waitForDone();
    }

    TempHome m_home;
    KnowledgeIndex m_knowledge { nullptr, {} };
    AssistantChatStore m_chat { m_home.file(u".velmora/state/assistant-chat.json"_s) };
    ManualCareClock m_clock;
    StatusModel m_status;
    RecordingHost m_host;
    TestCareRunner m_care { m_clock };
    SimpleHomeModel m_model { SimpleHomeModel::Services {} };
    // The centre's own time, moved by hand; nothing it decides is kept for the next test.
    QDateTime m_centreNow = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    // The options are made by a lambda called on the spot so that the clock and the storage can be
    // replaced. The clock reads m_centreNow, which is declared above and so is already set.
    NotificationCenterStore m_centre { [this] {
                                          NotificationCenterStore::Options options = NotificationCenterStore::Options::standard();
                                          options.clock = [this] { return m_centreNow; };
                                          options.defaults = nullptr;
                                          return options;
                                      }(),
        {} };
    bool m_granted = true;
    int m_probes = 0;
    HomeScreen::Services m_services;
    // Declared last so that it is destroyed first, while the models and stores it was given by
    // address still exist.
    std::unique_ptr<SimpleHomeView> m_view;
};

TEST_F(SimpleHomeViewTest, TheStatusDecidesTheDriveAndPausedCardsAndTheCentresFacts)
{
    struct Case {
        const char *name;
        QByteArray record;
        bool driveCard;
        bool pausedCard;
        bool driveReady;
        bool paused;
    };
    // The drive card follows the marker alone: "paused but not mounted" has the marker and shows
    // no card. The centre's driveConnected needs the mount as well. The paused card needs pausing
    // together with a ready drive, while the centre's automationPaused follows pausing alone. A
    // marker_ok of the wrong type makes the whole record unreadable, so its paused value is lost
    // too and the row matches "no status file".
    const std::vector<Case> cases = {
        { "no status file", {}, true, false, false, false },
        { "marker_ok not a Boolean", statusRecord("true", R"("yes")", "true"), true, false, false, false },
        { "mounted, marker missing", statusRecord("true", "false", "false"), true, false, false, false },
        { "paused but not mounted", statusRecord("false", "true", "true"), false, false, false, true },
        { "paused, mounted, marked", statusRecord("true", "true", "true"), false, true, true, true },
        { "paused without a marker", statusRecord("true", "false", "true"), true, false, false, true },
        { "ready and running", statusRecord("true", "true", "false"), false, false, true, false },
    };
    // Shown once, before any record is seeded: each case has to change a tab that is already open.
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seedStatus(c.record);
        EXPECT_EQ(shows(u"DriveSetupSection"_s), c.driveCard);
        EXPECT_EQ(shows(u"PausedCard"_s), c.pausedCard);
        for (const QString &always : { u"HomeHeaderRow"_s, u"AskBar"_s, u"CardsRow"_s, u"Suggestions"_s })
            EXPECT_TRUE(shows(always)) << always.toStdString();
        EXPECT_FALSE(shows(u"ConversationSection"_s));
        EXPECT_EQ(m_centre.system().driveConnected, c.driveReady);
        EXPECT_EQ(m_centre.system().automationPaused, c.paused);
    }
}

TEST_F(SimpleHomeViewTest, TheConversationTakesThePlaceOfTheFourSectionsOnlyWithSomethingToShow)
{
    showOver(statusRecord("true", "false", "true"));
    HomeScreen &screen = view().screen();
    const QStringList four = { u"DriveSetupSection"_s, u"CardsRow"_s, u"Suggestions"_s };
    // The first visit ever was greeted on appearing; opening again within hours greets no more.
    ASSERT_TRUE(screen.greeting().has_value());
    // Cleared so that the conversation starts out with nothing to show; a greeting counts as
    // content, as the third fill below proves.
    screen.setGreeting(std::nullopt);

    screen.setConversationOpen(true);
    EXPECT_FALSE(shows(u"ConversationSection"_s)) << "open with nothing in it";
    for (const QString &section : four)
        EXPECT_TRUE(shows(section)) << section.toStdString();

    struct Fill {
        const char *name;
        std::function<void()> set;
        std::function<void()> clear;
    };
    // Each entry puts in one kind of content and takes it out again, so every kind is shown to be
    // enough on its own.
    const std::vector<Fill> fills = {
        { "an answer in preparation", [&] { screen.setThinking(true); }, [&] { screen.setThinking(false); } },
        { "a turn", [&] { screen.setTurns({ HomeScreen::ChatTurn { u"1"_s, u"user"_s, u"Why is my disk full?"_s } }); },
            [&] { screen.setTurns({}); } },
        { "a greeting", [&] { screen.setGreeting(u"Good morning"_s); }, [&] { screen.setGreeting(std::nullopt); } },
    };
    for (const Fill &fill : fills) {
        SCOPED_TRACE(fill.name);
        fill.set();
        EXPECT_TRUE(shows(u"ConversationSection"_s));
        for (const QString &section : four)
            EXPECT_FALSE(shows(section)) << section.toStdString();
        EXPECT_FALSE(shows(u"PausedCard"_s));
        EXPECT_TRUE(shows(u"HomeHeaderRow"_s));
        EXPECT_TRUE(shows(u"AskBar"_s));
        // Closed while the content is still there: being open and having something to show are
        // both required. It is then reopened and emptied to test the other half.
        screen.setConversationOpen(false);
        EXPECT_FALSE(shows(u"ConversationSection"_s)) << "closed";
        EXPECT_TRUE(shows(u"CardsRow"_s));
        screen.setConversationOpen(true);
        fill.clear();
        EXPECT_FALSE(shows(u"ConversationSection"_s)) << "emptied";
    }
    WidgetChecks::saveScreenshot(view(), u"home-layout"_s);
}

TEST_F(SimpleHomeViewTest, ThePointerOverTheConversationKeepsItOpenAndLeavingFoldsItAwayLater)
{
    showOver(statusRecord("true", "true", "false"));
    HomeScreen &screen = view().screen();
    // Lets the delayed focus of the ask field happen now. Otherwise it would arrive while the
    // clock is advanced below and the pointer would not be the sole thing deciding.
    m_clock.advance(HomeScreen::kFocusDelay);
    // The field lets go of the focus: from here only the pointer counts.
    screen.setAskFocused(false);
    screen.setConversationOpen(true);
    ASSERT_TRUE(shows(u"ConversationSection"_s)) << "greeted on the first visit";
    QWidget *panel = WidgetChecks::child<QWidget>(view(), u"ConversationSection"_s);
    ASSERT_NE(panel, nullptr);

    // Enter and leave are sent to the panel directly, so the real pointer's position plays no
    // part.
    QEvent leave(QEvent::Leave);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(panel, &leave);
    // One second short of the limit. The minute after the pointer's return goes well past the
    // original deadline, so the panel stays open just if returning cancelled it.
    m_clock.advance(HomeScreen::kChatAutoCollapse - 1s);
    QCoreApplication::sendEvent(panel, &enter);
    m_clock.advance(1min);
    EXPECT_TRUE(shows(u"ConversationSection"_s)) << "the pointer came back in time";
    QCoreApplication::sendEvent(panel, &leave);
    // Leaving again starts the full delay anew, and reaching it exactly is enough to fold the
    // panel away.
    m_clock.advance(HomeScreen::kChatAutoCollapse);
    EXPECT_FALSE(screen.isConversationOpen());
    EXPECT_TRUE(shows(u"CardsRow"_s));
}

TEST_F(SimpleHomeViewTest, TheCardsRowGrowsToItsTallerCardAndNeverShrinks)
{
    showOver(statusRecord("true", "true", "false"));
    QWidget *care = WidgetChecks::child<QWidget>(view(), u"CareCard"_s);
    QWidget *content = WidgetChecks::child<QWidget>(view(), u"CareCardContent"_s);
    QWidget *storage = WidgetChecks::child<QWidget>(view(), u"SimpleStorageCard"_s);
    ASSERT_TRUE(care && content && storage);
    EXPECT_EQ(storage->width(), 430);
    const int first = view().screen().cardRowHeight();
    EXPECT_GT(first, 0);

    // Makes the care card's content 200 taller than the whole row was, so the row has to grow; the
    // storage card must follow although its own content did not change.
    content->setMinimumHeight(first + 200);
    // Layout changes are applied through the event loop, so the new height is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view().screen().cardRowHeight() >= first + 200; }, kSimpleHomeViewWaitMs));
    const int grown = view().screen().cardRowHeight();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return care->height() >= grown && storage->height() >= grown; }, kSimpleHomeViewWaitMs));
    EXPECT_EQ(care->height(), storage->height());

    content->setMinimumHeight(0);
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // shrink time to show itself.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    // The row keeps exactly the height it had grown to, while the cards below are merely required
    // not to be smaller than that.
    EXPECT_EQ(view().screen().cardRowHeight(), grown);
    EXPECT_GE(care->height(), grown);
    EXPECT_GE(storage->height(), grown);
    EXPECT_EQ(care->height(), storage->height());
}

TEST_F(SimpleHomeViewTest, AppearingAndBecomingActiveProbeAndKeepTheCentreInStep)
{
    // Set before the tab exists, so that the probe made on appearing already gets the refusal.
    m_granted = false;
    showOver(statusRecord("true", "true", "false"));
    EXPECT_EQ(m_probes, 1);
    EXPECT_FALSE(FullDiskAccess::shared().isGranted());
    EXPECT_FALSE(m_centre.system().fullDiskAccessGranted);
    // The assistant's knowledge waits for the first question: nothing on the pool builds it.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(m_knowledge.buildStarted());
    // The ask field takes the focus a moment after appearing, not at once.
    QWidget *field = WidgetChecks::child<QWidget>(view(), u"AskField"_s);
    ASSERT_NE(field, nullptr);
    // A widget has no focus while its window is inactive. With the window active first, the
    // missing focus on the next check is due to the delay alone.
    view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    EXPECT_FALSE(field->hasFocus());
    m_clock.advance(HomeScreen::kFocusDelay);
    EXPECT_TRUE(field->hasFocus());

    // Granted meanwhile: the next activation sees it.
    m_granted = true;
    // Counted afresh because the activation above may have probed as well; the test is about the
    // one call that follows.
    const int probes = m_probes;
    view().screen().becameActive();
    EXPECT_EQ(m_probes, probes + 1);
    EXPECT_TRUE(FullDiskAccess::shared().isGranted());
    EXPECT_TRUE(m_centre.system().fullDiskAccessGranted);

    // A problem text the centre holds is cleared even when the three facts stand.
    NotificationCenterStore::SystemState facts = m_centre.system();
    // The three facts are left as the centre has them and the problem text alone is set, so a
    // comparison limited to those facts would see no change and leave it there.
    facts.ruzodaProblem = u"stale"_s;
    m_centre.setSystem(facts);
    view().screen().becameActive();
    EXPECT_FALSE(m_centre.system().ruzodaProblem.has_value());

    // A status change reaches the centre without an activation.
    seedStatus(statusRecord("true", "true", "true"));
    // No activation happens between the seeding and this check, so the change has to come through
    // the status model.
    EXPECT_TRUE(m_centre.system().automationPaused);
    EXPECT_TRUE(shows(u"PausedCard"_s));
}

// A dismissed item whose dismissal has run out comes back only with a recomputation: it shows
// whether becoming active recomputed the centre's items.
TEST_F(SimpleHomeViewTest, BecomingActiveWithUnchangedFactsRecomputesNothing)
{
    // Without a drive the centre holds an item that offers to open the tier; that is the item
    // followed here.
    showOver(statusRecord("false", "false", "false"));
    ASSERT_FALSE(m_centre.system().driveConnected);
    // Looks the item up by what its action does, not by its text, and returns a copy, so the
    // result stays usable after the centre's list changes.
    const auto driveItem = [&]() -> std::optional<AppNotification> {
        for (const AppNotification &item : m_centre.items()) {
            if (item.action && item.action->kind() == NotifAction::Kind::OpenTier)
                return item;
        }
        return std::nullopt;
    };
    const std::optional<AppNotification> item = driveItem();
    ASSERT_TRUE(item.has_value());
    m_centre.dismiss(*item);
    ASSERT_FALSE(driveItem().has_value());
    // The dismissal has run out by now, but moving the clock does not by itself make the centre
    // look at its items again.
    m_centreNow = m_centreNow.addSecs(13 * 3600);

    for (int i = 0; i < 3; ++i)
        view().screen().becameActive();
    EXPECT_FALSE(driveItem().has_value()) << "recomputed with nothing changed";

    m_granted = false;
    view().screen().becameActive();
    // This also confirms the check before it: the item can return, so its absence there came from
    // not recomputing and not from a dismissal still in force.
    EXPECT_TRUE(driveItem().has_value()) << "a changed fact recomputes";
}

TEST_F(SimpleHomeViewTest, TheBubbleHangsUnderTheBellAndAPressOutsideItClosesItAndReachesNothing)
{
    showOver(statusRecord("true", "true", "false"));
    auto *bubble = WidgetChecks::child<NotificationBubble>(view(), u"NotificationBubble"_s);
    QWidget *bell = WidgetChecks::child<QWidget>(view(), u"Bell"_s);
    QWidget *cards = WidgetChecks::child<QWidget>(view(), u"CardsRow"_s);
    ASSERT_TRUE(bubble && bell && cards);
    EXPECT_FALSE(bubble->isVisible());
    const QPoint onCards = cards->mapTo(&view(), QPoint(20, 20));
    // childAt() gives the topmost visible widget at the point, so it is asked while the bubble is
    // hidden and finds the one the bubble's overlay will later cover.
    QWidget *beneath = view().childAt(onCards);
    ASSERT_NE(beneath, nullptr);
    ASSERT_TRUE(cards->isAncestorOf(beneath));
    int pressesBeneath = 0;
    PressCounter counter(pressesBeneath);
    beneath->installEventFilter(&counter);
    // The click goes to the window and not to a widget, so Qt itself picks the receiver. Sent to
    // the widget directly, it would pass by whatever lies on top and prove nothing.
    QTest::mouseClick(view().windowHandle(), Qt::LeftButton, {}, onCards);
    ASSERT_EQ(pressesBeneath, 1) << "with the bubble hidden the sections take clicks";

    // The second size checks that the bubble is placed again after a resize, and that it can be
    // opened again after having been closed.
    for (const QSize size : { QSize(1100, 900), QSize(1400, 1000) }) {
        SCOPED_TRACE(size.width());
        view().resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view().size() == size; }, kSimpleHomeViewWaitMs));
        m_centre.setPresented(true);
        ASSERT_TRUE(bubble->isVisible());
        // The card's top 1 point under the bell, its beak's tip over the bell's centre (or the
        // trailing edge when the bell is closer to it than the beak's inset).
        const QRectF bellRect(QRect(bell->mapTo(&view(), QPoint(0, 0)), bell->size()));
        const QRect card = bubble->cardGeometry();
        EXPECT_EQ(card.top(), int(bellRect.bottom() + 1));
        EXPECT_EQ(card.width(), 360);
        // The beak's inset is 74. With the bell's centre 100 from the right edge, the card ends 26
        // before that edge; with the centre nearer than 74 the difference would be negative, so
        // the card ends at the edge itself.
        const double trailing = std::max(0.0, view().width() - bellRect.center().x() - 74);
        EXPECT_NEAR(card.x() + card.width(), view().width() - trailing, 1);
        // The list may take the height below the bell less 130, but no less than 220. In a tab 900
        // high with the bell ending at 60 that is 710.
        EXPECT_DOUBLE_EQ(bubble->maxListHeight(), std::max(220.0, view().height() - bellRect.bottom() - 130));
        QWidget *hit = view().childAt(card.center());
        // Either the bubble itself or something inside it may be hit at the card's centre; a
        // section showing through would be neither.
        EXPECT_TRUE(hit == bubble || bubble->isAncestorOf(hit));
        if (size.width() == 1100)
            WidgetChecks::saveScreenshot(view(), u"home-notification-bubble"_s);

        // A press beside the bubble closes it; the section under it never hears of it.
        QTest::mouseClick(view().windowHandle(), Qt::LeftButton, {}, cards->mapTo(&view(), QPoint(20, 20)));
        EXPECT_FALSE(m_centre.isPresented());
        EXPECT_FALSE(bubble->isVisible());
        // Still the one press from before the bubble opened, in both rounds of the loop.
        EXPECT_EQ(pressesBeneath, 1);
        // 43,200 seconds are twelve hours, counted on the centre's own clock, which does not move
        // during this test.
        EXPECT_EQ(m_centre.snoozeUntil(), m_centreNow.addSecs(43200)) << "closed as the close button closes";
    }
    // Closed, the sections take clicks again.
    QTest::mouseClick(view().windowHandle(), Qt::LeftButton, {}, cards->mapTo(&view(), QPoint(20, 20)));
    // One more press than before shows that the overlay is really gone and not just invisible.
    EXPECT_EQ(pressesBeneath, 2);
}

TEST_F(SimpleHomeViewTest, NoBellOnScreenPlacesNoBubble)
{
    showOver(statusRecord("true", "true", "false"));
    auto *bubble = WidgetChecks::child<NotificationBubble>(view(), u"NotificationBubble"_s);
    QWidget *header = WidgetChecks::child<QWidget>(view(), u"HomeHeaderRow"_s);
    ASSERT_TRUE(bubble && header);
    // The bell sits in the header, so hiding the row leaves the bubble nothing to hang under.
    header->hide();
    m_centre.setPresented(true);
    EXPECT_FALSE(bubble->isVisible());
    QWidget *cards = WidgetChecks::child<QWidget>(view(), u"CardsRow"_s);
    // The point still belongs to the cards row, so no empty overlay was left over the sections to
    // swallow clicks.
    EXPECT_TRUE(cards->isAncestorOf(view().childAt(cards->mapTo(&view(), QPoint(20, 20)))));
    header->show();
    // Closed and presented again because the bubble takes its place when the presentation starts.
    m_centre.setPresented(false);
    m_centre.setPresented(true);
    EXPECT_TRUE(bubble->isVisible());
}

TEST_F(SimpleHomeViewTest, RunSmartCareShowsTheSheetOnceAndRunsNothing)
{
    seedStatus(statusRecord("true", "true", "false"));
    // No plan before the tab first appears: nothing opens.
    AppBus::shared().post(u"Velmora.runSmartCare"_s);
    EXPECT_EQ(view().careSheet(), nullptr);
    EXPECT_FALSE(m_model.plan().has_value());

    // Appearing refreshes the home model, which makes the plan.
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    // The sheet needs a plan to open, and the refresh that makes it may finish after the window
    // appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.plan().has_value(); }, kSimpleHomeViewWaitMs));
    AppBus::shared().post(u"Velmora.runSmartCare"_s);
    // A QPointer, because the sheet is deleted once closed; it then reads null, which is what the
    // wait further down looks for.
    QPointer<SimpleSmartCareSheet> sheet = view().careSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(sheet->isConfirming());
    EXPECT_TRUE(view().screen().isCareSheetShown());
    EXPECT_EQ(sheet->size(), QSize(SimpleSmartCareSheet::kWidth, SimpleSmartCareSheet::kHeight));
    // Opening the sheet stops at its confirmation, so the runner must still be idle.
    EXPECT_EQ(m_care.runner().stage(), SmartCareRunner::Stage::Idle);

    AppBus::shared().post(u"Velmora.runSmartCare"_s);
    // The same object as before: a second request while the sheet is open does not stack another
    // one on it.
    EXPECT_EQ(view().careSheet(), sheet.data());
    EXPECT_EQ(m_care.runner().stage(), SmartCareRunner::Stage::Idle);

    sheet->close();
    // The deletion takes place through the event loop after close() has returned, so it has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, kSimpleHomeViewWaitMs));
    EXPECT_FALSE(view().screen().isCareSheetShown());
    EXPECT_EQ(m_care.runner().stage(), SmartCareRunner::Stage::Idle);
}

} // namespace
