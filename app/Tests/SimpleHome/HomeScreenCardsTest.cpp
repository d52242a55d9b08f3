// The Home tab's bell and suggestion cards over a hand-moved clock and a real notification
// centre: the bell's look, texts and wiggle, the cards' content, what the grid holds, the
// hover and pin rules of the cards' bubbles and where a bubble and the columns go.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Cloud/RemoteManager.h"
#include "Notifications/NotificationCenterStore.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/InfoBubblePlacement.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SuggestionGridLayout.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "TestHomeCentre.h"
#include "TestHomeHost.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

using CardAction = SimpleActionID;

// The id serves as the title too. Attention has no default here, since whether an item counts is
// the point of most lists below.
AppNotification cardItem(const QString &id, NotifSeverity severity, bool attention)
{
    AppNotification entry;
    entry.id = id;
    entry.severity = severity;
    entry.title = id;
    entry.needsAttention = attention;
    return entry;
}

// Works on the screen object without any window: the tests call what a view would call, move the
// clock by hand and read the state back. The services are plain pointers to members of the
// fixture, so the order in which those members are declared matters.
class HomeScreenCardsTest : public ::testing::Test
{
protected:
    HomeScreenCardsTest()
    {
        HomeScreen::Services services;
        services.model = &m_model;
        services.clock = &m_clock;
        services.notifications = &m_centre;
        services.remotes = &m_remotes;
        // A fixed answer, so the screen does not depend on what the machine running the tests
        // permits.
        services.probeFullDiskAccess = [] {
            return true;
        };
        m_screen = std::make_unique<HomeScreen>(&m_status, m_host, services);
    }

    // Items the user has seen before: they do not open the centre by themselves.
    void showItems(const QList<AppNotification> &items)
    {
        for (const AppNotification &entry : items)
            m_centre.insertSeen(entry.id);
        // Applying a list replaces the one before it: an item left out is gone from the count and
        // from the worst severity.
        m_centre.apply(items, m_clock.now());
    }

    // Every value the bell took, in order, while `run` ran.
    QList<std::pair<double, double>> bellMoves(const std::function<void()> &run)
    {
        QList<std::pair<double, double>> moves;
        auto scale = QObject::connect(m_screen.get(), &HomeScreen::bellScaleChanged, [&](double s) {
            moves.append({ s, m_screen->bellAngle() });
        });
        auto angle = QObject::connect(m_screen.get(), &HomeScreen::bellAngleChanged, [&](double a) {
            moves.append({ m_screen->bellScale(), a });
        });
        run();
        // Both lambdas hold references to locals of this function, so the connections must end
        // before it returns; a later ring would otherwise write to a list that no longer exists.
        QObject::disconnect(scale);
        QObject::disconnect(angle);
        return moves;
    }

    // Counts rings that start while the clock moves. A ring reports a scale above 1 once, and its
    // return to 1 is left out. One that began before the call is not counted, and neither is one
    // started by applying items, since nothing is applied in here.
    int ringsDuring(std::chrono::milliseconds span)
    {
        int rings = 0;
        auto watch = QObject::connect(m_screen.get(), &HomeScreen::bellScaleChanged, [&](double s) {
            if (s > 1)
                ++rings;
        });
        m_clock.advance(span);
        QObject::disconnect(watch);
        return rings;
    }

    // Declared first, so the temporary home is in place before the other members are built and is
    // removed after they are gone.
    TempHome m_home;
    ManualCareClock m_clock;
    // The centre's options are made from the clock, so the clock has to be declared above it.
    NotificationCenterStore m_centre { testCentreOptions(m_clock), {} };
    SimpleHomeModel m_model { SimpleHomeModel::Services {} };
    RemoteManager m_remotes;
    StatusModel m_status;
    RecordingHost m_host;
    // Declared last and therefore destroyed first, while the clock, the centre and the models it
    // points to are still alive.
    std::unique_ptr<HomeScreen> m_screen;
};

TEST_F(HomeScreenCardsTest, TheBellShowsTheAttentionCountAndSaysItPlurallyEvenForOne)
{
    struct Case {
        const char *name;
        QList<AppNotification> items;
        QString symbol;
        QString help;
        std::optional<NotifSeverity> tint;
    };
    // The last list follows one with a critical item and must not keep its tint. Of its two items
    // Info outranks Success, and neither counts towards the symbol or the help text.
    const std::vector<Case> cases = {
        { "no items", {}, u"bell.fill"_s, u"Notifications"_s, std::nullopt },
        { "one needing attention",
            { cardItem(u"a"_s, NotifSeverity::Warning, true) },
            u"bell.badge.fill"_s,
            u"1 notification need your attention"_s,
            NotifSeverity::Warning },
        { "three needing attention",
            { cardItem(u"a"_s, NotifSeverity::Info, true),
                cardItem(u"b"_s, NotifSeverity::Critical, true),
                cardItem(u"c"_s, NotifSeverity::Success, true) },
            u"bell.badge.fill"_s,
            u"3 notifications need your attention"_s,
            NotifSeverity::Critical },
        { "items without attention",
            { cardItem(u"a"_s, NotifSeverity::Success, false), cardItem(u"b"_s, NotifSeverity::Info, false) },
            u"bell.fill"_s,
            u"Notifications"_s,
            NotifSeverity::Info },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        showItems(c.items);
        const int count = m_centre.attentionCount();
        // Symbol and help text are computed from the count alone, while the tint comes from the
        // centre's worst item. That is how a plain bell can still carry a colour.
        EXPECT_EQ(HomeScreen::bellSymbol(count), c.symbol);
        EXPECT_EQ(HomeScreen::bellHelpText(count), c.help);
        EXPECT_EQ(m_centre.highestSeverity(), c.tint);
    }
    // Large counts are written without a thousands separator.
    EXPECT_EQ(HomeScreen::bellHelpText(1234), u"1234 notifications need your attention"_s);
}

TEST_F(HomeScreenCardsTest, ARingSwingsInItsStepsAndComesBackToRest)
{
    const QList<std::pair<double, double>> moves = bellMoves([&] {
        m_screen->ringBell();
        m_clock.advance(1s);
    });
    // The scale rises first and falls last; in between the angle swings to alternating sides,
    // ending on 0. That makes two scale reports and five angle reports. The reports carry the
    // target of each step and not frames in between, so comparing the numbers exactly is sound.
    const QList<std::pair<double, double>> expected = {
        { 1.28, 0 },
        { 1.28, -16 },
        { 1.28, 16 },
        { 1.28, -11 },
        { 1.28, 7 },
        { 1.28, 0 },
        { 1, 0 },
    };
    EXPECT_EQ(moves, expected);
    // A ring during a ring re-targets the same values and still ends at rest.
    m_screen->ringBell();
    m_clock.advance(200ms);
    m_screen->ringBell();
    m_clock.advance(1s);
    EXPECT_EQ(m_screen->bellScale(), 1);
    EXPECT_EQ(m_screen->bellAngle(), 0);
    // Neither ring may leave a step waiting on the clock. Ticking was not turned on in this test,
    // so no reminder is queued either.
    EXPECT_EQ(m_clock.pending(), 0u);
}

// Goes through the conditions one at a time on a single screen. The 12-second stretches would hold
// three reminders each, so a count of 0 shows that the condition really silences the bell.
TEST_F(HomeScreenCardsTest, TheBellRemindsEveryFourSecondsOnlyWhileShownWithAttentionItemsAndNotOpenOrMuted)
{
    m_screen->setBellTicking(true);
    EXPECT_EQ(ringsDuring(12s), 0) << "nothing needs attention";

    // Critical on purpose: severity alone does not ring, however high it is.
    showItems({ cardItem(u"quiet"_s, NotifSeverity::Critical, false) });
    EXPECT_EQ(ringsDuring(12s), 0) << "items without attention do not ring";

    // The count rising above none rings at once, then every four seconds.
    showItems({ cardItem(u"a"_s, NotifSeverity::Warning, true) });
    // Read before the clock has moved, so the first step of the ring happens within the call that
    // applies the items.
    EXPECT_EQ(m_screen->bellScale(), 1.28) << "rang when the count rose";
    // Lets the first ring end, so that the count below holds reminders alone: 12 seconds at one
    // every 4 give three.
    m_clock.advance(1s);
    EXPECT_EQ(ringsDuring(12s), 3);
    // A second item: another ring for the change.
    int rings = 0;
    // The ring for a changed count starts while the list is being applied, without the clock
    // moving. The counting helper would miss it, so the watch is set around the call itself.
    auto watch = QObject::connect(m_screen.get(), &HomeScreen::bellScaleChanged, [&](double s) { rings += s > 1; });
    showItems({ cardItem(u"a"_s, NotifSeverity::Warning, true), cardItem(u"b"_s, NotifSeverity::Warning, true) });
    QObject::disconnect(watch);
    EXPECT_EQ(rings, 1);
    m_clock.advance(1s);

    m_centre.setPresented(true);
    EXPECT_EQ(ringsDuring(12s), 0) << "the centre is open";
    m_centre.setPresented(false);
    // One full interval must bring a ring. The check asks for more than none, leaving open at
    // which point of the interval it comes.
    EXPECT_GT(ringsDuring(4s), 0);

    m_centre.mute();
    EXPECT_EQ(ringsDuring(60s), 0) << "muted";
    // With the 60 seconds above, this takes the clock past the end of the mute. Whatever rings on
    // the way is not counted; the next 4 seconds are.
    m_clock.advance(std::chrono::hours(8));
    EXPECT_GT(ringsDuring(4s), 0) << "the mute ran out";

    // Hidden, the row's reminder stops; shown again it starts afresh.
    m_screen->setBellTicking(false);
    EXPECT_EQ(ringsDuring(20s), 0);
    m_screen->setBellTicking(true);
    // Turning the ticking on restarts the interval: nothing up to 3.9 s, then one ring as the next
    // 200 ms carry the clock from 3.9 to 4.1 s.
    EXPECT_EQ(ringsDuring(3900ms), 0);
    EXPECT_EQ(ringsDuring(200ms), 1);
    // Ends at 5.1 s, after that ring is over and before the reminder due at 8 s, so the bell must
    // be at rest.
    m_clock.advance(1s);
    EXPECT_EQ(m_screen->bellScale(), 1);
    EXPECT_EQ(m_screen->bellAngle(), 0);
}

TEST_F(HomeScreenCardsTest, FiveActionsHaveCardsWithTheirLiveSubtitles)
{
    struct Case {
        const char *name;
        CardAction action;
        int apps;
        int gb;
        int accounts;
        QString title;
        QString subtitle;
        QString symbol;
        HomeScreen::ChipTint tint;
    };
    using Tint = HomeScreen::ChipTint;
    const std::vector<Case> cases = {
        { "no big apps",
            CardAction::ReviewApps,
            0,
            40,
            0,
            u"Big Apps"_s,
            u"Move large apps to your drive"_s,
            u"app.badge"_s,
            Tint::Indigo },
        { "one big app",
            CardAction::ReviewApps,
            1,
            3,
            0,
            u"Big Apps"_s,
            u"1 apps \u00b7 3 GB to move"_s,
            u"app.badge"_s,
            Tint::Indigo },
        { "three big apps",
            CardAction::ReviewApps,
            3,
            7,
            0,
            u"Big Apps"_s,
            u"3 apps \u00b7 7 GB to move"_s,
            u"app.badge"_s,
            Tint::Indigo },
        { "thousands",
            CardAction::ReviewApps,
            4321,
            98765,
            0,
            u"Big Apps"_s,
            u"4321 apps \u00b7 98765 GB to move"_s,
            u"app.badge"_s,
            Tint::Indigo },
        { "no account",
            CardAction::CloudTransfers,
            0,
            0,
            0,
            u"Transfers"_s,
            u"Connect cloud, S3, FTP or SFTP"_s,
            u"cloud"_s,
            Tint::Cyan },
        { "one account",
            CardAction::CloudTransfers,
            0,
            0,
            1,
            u"Transfers"_s,
            u"1 account connected \u00b7 sync"_s,
            u"cloud"_s,
            Tint::Cyan },
        { "three accounts",
            CardAction::CloudTransfers,
            0,
            0,
            3,
            u"Transfers"_s,
            u"3 accounts connected \u00b7 sync"_s,
            u"cloud"_s,
            Tint::Cyan },
        { "browse",
            CardAction::BrowseTier,
            0,
            0,
            0,
            u"Browse Drives"_s,
            u"See both drives as one"_s,
            u"rectangle.split.2x1"_s,
            Tint::Pink },
        { "space",
            CardAction::WhatsUsingSpace,
            0,
            0,
            0,
            u"What's Using Space"_s,
            u"Find and move your biggest files"_s,
            u"magnifyingglass"_s,
            Tint::Mint },
        { "history",
            CardAction::UsageHistory,
            0,
            0,
            0,
            u"Usage Over Time"_s,
            u"Your storage history"_s,
            u"chart.xyaxis.line"_s,
            Tint::Orange },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<HomeScreen::Chip> chip = HomeScreen::chip(c.action, c.apps, c.gb, c.accounts);
        // Stops here if the action has no card, since the checks below read through the optional.
        ASSERT_TRUE(chip.has_value());
        EXPECT_EQ(chip->title, c.title);
        EXPECT_EQ(chip->subtitle, c.subtitle);
        EXPECT_EQ(chip->symbol, c.symbol);
        EXPECT_EQ(chip->tint, c.tint);
        EXPECT_FALSE(chip->detail.isEmpty());
    }
    EXPECT_TRUE(HomeScreen::chip(CardAction::ReviewApps, 0, 0, 0)
                    ->detail.startsWith(u"Large apps (over 2 GB) that aren't running right now."_s));
    int withCards = 0;
    // Goes over the full list of actions, so one that gains or loses a card changes the count even
    // if no case above names it.
    for (CardAction action : allSimpleActions())
        withCards += HomeScreen::chip(action, 1, 1, 1).has_value();
    EXPECT_EQ(withCards, 5);
    EXPECT_FALSE(HomeScreen::chip(CardAction::FreeUpSpace, 1, 1, 1).has_value());

    // With no account the badge invites adding one and does not show a zero.
    EXPECT_EQ(HomeScreen::transfersBadge(0), u"+"_s);
    EXPECT_EQ(HomeScreen::transfersBadge(1), u"1"_s);
    EXPECT_EQ(HomeScreen::transfersBadge(3), u"3"_s);
}

TEST_F(HomeScreenCardsTest, TheTransfersCardCountsOnlyTheUsersOwnAccounts)
{
    // Read before any refresh, when the manager has no accounts to offer, so that the change of
    // subtitle at the end has a known start.
    EXPECT_EQ(m_screen->chip(CardAction::CloudTransfers)->subtitle, u"Connect cloud, S3, FTP or SFTP"_s);
    // Three of the user's accounts and the application's own mount remote, listed by the real
    // account script over rclone.
    QByteArray config;
    // Each name becomes a section of its own, for example [work] followed by type = local. The
    // local type needs no server or sign-in.
    for (const char *name : { "work", "photos", "backup", "VelmoraCloud" })
        config += QByteArray("[") + name + "]\ntype = local\n\n";
    const QString rcloneConf = m_home.file(u".config/rclone/rclone.conf"_s);
    // Opening a file for writing does not create missing folders, so the path has to be made
    // first.
    QDir().mkpath(QFileInfo(rcloneConf).path());
    QFile conf(rcloneConf);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(config);
    // Closing flushes the text to disk before the script reads it.
    conf.close();
    const QString helper = RemoteManager::helperScriptPath();
    QDir().mkpath(QFileInfo(helper).path());
    // QFile::copy refuses to overwrite, so a script already at that place must go first. Removing
    // one that isn't there fails harmlessly, which is why the result is not checked.
    QFile::remove(helper);
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/Scripts/rclone-helper.sh"_s, helper));
    QObject context;
    bool done = false;
    // The context object brings the continuation onto this thread through its event loop, so the
    // flag needs no lock. The wait below keeps that loop running.
    m_remotes.refresh().then(&context, [&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    // The manager lists all four, the application's own included. The 3 below therefore comes from
    // the screen leaving one out and not from an account that failed to load.
    ASSERT_EQ(m_remotes.remotes().size(), 4);
    EXPECT_EQ(m_screen->userAccountCount(), 3);
    EXPECT_EQ(m_screen->chip(CardAction::CloudTransfers)->subtitle, u"3 accounts connected \u00b7 sync"_s);
    EXPECT_EQ(HomeScreen::transfersBadge(m_screen->userAccountCount()), u"3"_s);
}

TEST_F(HomeScreenCardsTest, TheGridHoldsPlaceholdersUntilAPlanThenOneCellPerActionWithACard)
{
    // Fills in the suggested actions alone; the other fields of the plan keep their defaults.
    const auto plan = [](std::vector<CardAction> actions) {
        SmartPlan p;
        p.suggestedActions = std::move(actions);
        return std::optional<SmartPlan>(p);
    };
    struct Case {
        const char *name;
        std::optional<SmartPlan> plan;
        HomeScreen::SuggestionCells cells;
    };
    // The expected cells are a number of placeholders followed by the actions. No plan gives five
    // placeholders, while a plan with nothing to show gives none, so waiting and having nothing to
    // suggest stay distinct. In the mixed list FreeUpSpace drops out and the other three keep
    // their order.
    const std::vector<Case> cases = {
        { "no plan", std::nullopt, { 5, {} } },
        { "an empty list", plan({}), { 0, {} } },
        { "actions without cards", plan({ CardAction::FreeUpSpace, CardAction::ConnectDevice }), { 0, {} } },
        { "mixed, in the plan's order",
            plan({ CardAction::UsageHistory,
                CardAction::FreeUpSpace,
                CardAction::ReviewApps,
                CardAction::CloudTransfers }),
            { 0, { CardAction::UsageHistory, CardAction::ReviewApps, CardAction::CloudTransfers } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomeScreen::suggestionCells(c.plan), c.cells);
    }
}

// In each step below the shown card is the pinned one if there is a pin, otherwise the hovered
// one. Hover and pin are checked apart, since the hovered card can change behind a pinned bubble.
TEST_F(HomeScreenCardsTest, HoverAndPinRulesAsEventSequences)
{
    using Shown = std::optional<CardAction>;
    const CardAction a = CardAction::ReviewApps;
    const CardAction b = CardAction::UsageHistory;
    // A step sends its event, moves the clock by the wait and then compares, so the expected
    // values describe the state after the wait. An empty event lets time pass without new input.
    struct Step {
        std::function<void(HomeScreen &)> event;
        std::chrono::milliseconds wait;
        Shown shown;
        Shown hovered;
        Shown pinned;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // This and the helpers below return an event for a given card. The card is captured by value,
    // because the event runs long after the helper has returned.
    const auto chipIn = [](CardAction x) {
        return [x](HomeScreen &s) {
            s.chipHoverChanged(x, true);
        };
    };
    const auto chipOut = [](CardAction x) {
        return [x](HomeScreen &s) {
            s.chipHoverChanged(x, false);
        };
    };
    const auto bubbleIn = [](CardAction x) {
        return [x](HomeScreen &s) {
            s.bubbleHoverChanged(x, true);
        };
    };
    const auto bubbleOut = [](CardAction x) {
        return [x](HomeScreen &s) {
            s.bubbleHoverChanged(x, false);
        };
    };
    const auto pin = [](CardAction x) {
        return [x](HomeScreen &s) {
            s.togglePinnedInfo(x);
        };
    };
    const auto clear = [](HomeScreen &s) {
        s.clearInfoBubble();
    };
    // In the second sequence A is left at 0 ms and B entered at 300 ms; the extra second passes
    // A's hide time of 600 ms, which must not take B away. While a card is pinned, leaving another
    // does not clear the hovered one: B is still recorded a second later. Pinning a card, in
    // contrast, clears the hover at once.
    const std::vector<Case> cases = {
        { "hover shows at once, leaving hides 0.6 s later",
            { { chipIn(a), 0ms, a, a, {} },
                { chipOut(a), 599ms, a, a, {} },
                { [](HomeScreen &) {}, 1ms, {}, {}, {} } } },
        { "card A then B within 0.6 s: B at once, A's hide stale",
            { { chipIn(a), 0ms, a, a, {} },
                { chipOut(a), 300ms, a, a, {} },
                { chipIn(b), 0ms, b, b, {} },
                { [](HomeScreen &) {}, 1s, b, b, {} },
                { chipOut(b), 600ms, {}, {}, {} } } },
        { "from the card onto its bubble keeps it",
            { { chipIn(a), 0ms, a, a, {} },
                { chipOut(a), 100ms, a, a, {} },
                { bubbleIn(a), 2s, a, a, {} },
                { bubbleOut(a), 600ms, {}, {}, {} } } },
        { "a pinned bubble stays while another card is hovered",
            { { pin(a), 0ms, a, {}, a },
                { chipIn(b), 0ms, a, b, a },
                { chipOut(b), 1s, a, b, a },
                { bubbleIn(b), 0ms, a, b, a } } },
        { "the pinned bubble's own hover changes nothing",
            { { pin(a), 0ms, a, {}, a }, { bubbleIn(a), 0ms, a, {}, a }, { bubbleOut(a), 1s, a, {}, a } } },
        { "unpinning under the pointer closes at once, the next report shows again",
            { { chipIn(a), 0ms, a, a, {} },
                { pin(a), 0ms, a, {}, a },
                { pin(a), 0ms, {}, {}, {} },
                { chipIn(a), 0ms, a, a, {} } } },
        { "another card's info button moves the pin",
            { { pin(a), 0ms, a, {}, a }, { pin(b), 0ms, b, {}, b }, { clear, 0ms, {}, {}, {} } } },
        { "the close button and the backdrop clear both",
            { { chipIn(b), 0ms, b, b, {} },
                { pin(a), 0ms, a, {}, a },
                { chipIn(b), 0ms, a, b, a },
                { clear, 0ms, {}, {}, {} } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeScreen::Services services;
        services.model = &m_model;
        services.clock = &m_clock;
        services.notifications = &m_centre;
        services.remotes = &m_remotes;
        // A new screen for each case, so no hover or pin carries over. The clock is shared and
        // keeps running on, which is harmless because the waits are relative to the event before
        // them.
        HomeScreen screen(&m_status, m_host, services);
        int index = 0;
        for (const Step &step : c.steps) {
            // Adds the step's position, counted from 0, to a failure message; the case name alone
            // would not tell which step went wrong.
            SCOPED_TRACE(index++);
            step.event(screen);
            // A wait of 0 ms checks what the event did by itself, before any delayed hide.
            m_clock.advance(step.wait);
            EXPECT_EQ(screen.shownInfo(), step.shown);
            EXPECT_EQ(screen.hoveredAction(), step.hovered);
            EXPECT_EQ(screen.pinnedAction(), step.pinned);
        }
    }
}

TEST_F(HomeScreenCardsTest, TheBubbleSitsAboveTheInfoButtonInsideTheScreen)
{
    struct Case {
        const char *name;
        double width;
        QRectF anchor;
        double x;
        double bottom;
        double tailX;
    };
    // The bubble is 250 wide. A button centred at 500 gives x = 500 - 125 = 375 and a tail at 125;
    // its top of 400 less a gap of 8 gives the bottom, 392. On the right x stops at 1000 - 12 -
    // 250 = 738. The tail keeps pointing at the button's centre and is not limited to the bubble:
    // 1110 - 738 = 372. In the 200-wide window both sides cannot have 12 free, and the left one
    // wins.
    const std::vector<Case> cases = {
        { "centred on a button in the middle", 1000, QRectF(490, 400, 20, 20), 375, 392, 125 },
        { "near the left edge: 12 inside", 1000, QRectF(10, 400, 20, 20), 12, 392, 8 },
        { "near the right edge: 12 inside", 1000, QRectF(960, 400, 20, 20), 738, 392, 232 },
        { "past the right edge", 1000, QRectF(1100, 400, 20, 20), 738, 392, 372 },
        { "left of the screen", 1000, QRectF(-100, 400, 20, 20), 12, 392, -102 },
        { "a window narrower than the bubble", 200, QRectF(90, 400, 20, 20), 12, 392, 88 },
        { "a button near the top: the 90-point floor", 1000, QRectF(490, 60, 20, 20), 375, 90, 125 },
        { "exactly at the floor", 1000, QRectF(490, 98, 20, 20), 375, 90, 125 },
        { "one above the floor", 1000, QRectF(490, 99, 20, 20), 375, 91, 125 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The height stays the same throughout, as the cases vary the width and the button's
        // place.
        const InfoBubblePlacement place = InfoBubblePlacement::place(c.anchor, QSizeF(c.width, 800));
        EXPECT_DOUBLE_EQ(place.x, c.x);
        EXPECT_DOUBLE_EQ(place.bottom, c.bottom);
        EXPECT_DOUBLE_EQ(place.tailX, c.tailX);
    }
}

// A number n of columns needs 195n + 12(n - 1) points: 402 for two, 609 for three. The widths sit
// on both sides of those limits, so 401 still gives one column and 608 two. Even a width of 0
// gives one column, never none.
TEST_F(HomeScreenCardsTest, ColumnsOfAtLeast195PointsWith12PointGaps)
{
    struct Case {
        double width;
        int columns;
    };
    for (const Case &c : std::vector<Case> { { 0, 1 },
             { 100, 1 },
             { 194, 1 },
             { 401, 1 },
             { 402, 2 },
             { 608, 2 },
             { 609, 3 },
             { 1044, 5 },
             { 1100, 5 },
             { 1251, 6 } }) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(SuggestionGridLayout::columnCount(c.width), c.columns);
        // Below 195 the single column has to be narrower than the minimum, so those widths are
        // left out.
        if (c.width >= 195)
            EXPECT_GE(SuggestionGridLayout::columnWidth(c.width), 195);
    }
    // Five cells in two columns: three rows, each as tall as its tallest cell.
    const QList<QRectF> cells = SuggestionGridLayout::cells(402, { 112, 130, 112, 112, 150 });
    // Width 402 less one gap of 12 leaves 195 for each column, so the second starts at 207. The
    // rows are 130, 112 and 150 tall, which puts them at 0, 130 + 12 = 142 and 142 + 112 + 12 =
    // 266. The fifth cell stays in the first column at normal width and does not stretch over the
    // empty place.
    const QList<QRectF> expected = { QRectF(0, 0, 195, 130),
        QRectF(207, 0, 195, 130),
        QRectF(0, 142, 195, 112),
        QRectF(207, 142, 195, 112),
        QRectF(0, 266, 195, 150) };
    EXPECT_EQ(cells, expected);
    // The last row starts at 266 and is 150 tall; no gap is added after it.
    EXPECT_EQ(SuggestionGridLayout::height(402, { 112, 130, 112, 112, 150 }), 416);
    // With no cells there are no rows and no gaps, so the height is 0 and not a gap's worth below
    // it.
    EXPECT_EQ(SuggestionGridLayout::height(402, {}), 0);
}

} // namespace
