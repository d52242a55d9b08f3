// The bell's bubble over the real notification centre and its defaults file in the test's
// home: the groups, the header, the buttons' effects on the centre and what survives a
// relaunch, long and many items, and the breathing outline.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "Notifications/NotificationCenterStore.h"
#include "Platform/Symbols.h"
#include "Platform/UserDefaults.h"
#include "Foundation/Views/CardPalette.h"
#include "SimpleHome/Views/CardText.h"
#include "SimpleHome/Views/FrameTicker.h"
#include "SimpleHome/Views/NotificationBubble.h"
#include "SimpleHome/Views/NotificationRow.h"
#include "Support/ManualCareClock.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Drives a real NotificationCenterStore through item lists, system facts and button clicks, then
// reads the outcome back from the bubble's widgets, the centre's state and the JSON file on disk.
// Time has two independent sources: m_now feeds the centre through a captured lambda, while
// m_clock feeds the bubble's glow and moves by advance(). Changing m_now announces nothing by
// itself, so tests call rebuild() or apply() afterwards. Checks of rows and buttons look at
// visibility, so they belong after show(). The constant below caps the waits in milliseconds; a
// wait ends as soon as its condition holds.
constexpr int kNotificationBubbleWaitMs = 20000;

AppNotification entry(const QString &id, NotifSeverity severity, bool attention = false,
    std::optional<NotifAction> action = std::nullopt, const QString &title = {})
{
    AppNotification n;
    n.id = id;
    n.severity = severity;
    n.source = NotifSource::System;
    n.icon = u"bell.fill"_s;
    // An empty title counts as none given, so id "a" yields "Title of a". A test that wants an
    // untitled item has to clear the title on the returned value.
    n.title = title.isEmpty() ? u"Title of "_s + id : title;
    n.body = u"Body of "_s + id;
    n.needsAttention = attention;
    n.action = std::move(action);
    return n;
}

// The centre is left for the test to create, so that a test can put values in the defaults file
// first or launch a second centre over the same file.
class NotificationBubbleTest : public ::testing::Test
{
protected:
    // The centre as the application makes it, over this home's defaults file and this clock.
    std::unique_ptr<NotificationCenterStore> launchCentre()
    {
        NotificationCenterStore::Options options;
        options.clock = [this] { return m_now; };
        options.defaults = m_defaults.get();
        // One hour in milliseconds. That is far beyond the 20 s waits, so updates come from the
        // tests' own apply() and rebuild() calls and not from a periodic tick.
        options.tickMs = 3600 * 1000;
        return std::make_unique<NotificationCenterStore>(options, NotificationCenterStore::Inputs {});
    }

    // The bubble on screen over `centre`.
    NotificationBubble &show(NotificationCenterStore &centre, double maxListHeight = 420)
    {
        m_bubble = std::make_unique<NotificationBubble>(
            centre, [this](const NotifAction &action) { m_actions << action; }, maxListHeight, &m_clock);
        m_bubble->show();
        // EXPECT and not ASSERT, since GoogleTest's fatal assertions return without a value and so
        // do not compile in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_bubble.get()));
        return *m_bubble;
    }

    // The defaults file as written on disk.
    QJsonObject storedDefaults() const
    {
        // Reads the file afresh on each call and bypasses m_defaults, so a value that was set in
        // memory but not yet written shows up as missing. A file that can't be opened or parsed
        // gives an empty object; its numbers then read as 0 and the comparisons fail without a
        // crash.
        QFile file(m_defaults->filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QAbstractButton *button(const QString &name) const
    {
        return m_bubble->findChild<QAbstractButton *>(name);
    }

    NotificationRow *row(const QString &id) const
    {
        // Rows that left the list may still be children of the bubble for a while, hence the
        // visibility check beside the id. isVisible() is also false while the bubble itself is
        // hidden, which makes the result null before show().
        for (NotificationRow *row : m_bubble->findChildren<NotificationRow *>()) {
            if (row->item().id == id && row->isVisible())
                return row;
        }
        return nullptr;
    }

    // The ids come in the order of Qt's child tree, not by position on screen. Comparisons with an
    // expected list therefore also rely on the bubble keeping its row widgets in reading order.
    QStringList shownRowIDs() const
    {
        QStringList ids;
        for (NotificationRow *row : m_bubble->findChildren<NotificationRow *>()) {
            if (row->isVisible())
                ids << row->item().id;
        }
        return ids;
    }

    TempHome m_home;
    std::unique_ptr<UserDefaults> m_defaults = std::make_unique<UserDefaults>(m_home.file(u".config/velmora/defaults.json"_s));
    QDateTime m_now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    ManualCareClock m_clock { QDateTime(QDate(2026, 3, 2), QTime(10, 5), Qt::UTC) };
    QList<NotifAction> m_actions;
    // Declared last so that it is destroyed first in the fixture, while the clock and the action
    // list it refers to still exist.
    std::unique_ptr<NotificationBubble> m_bubble;
};

TEST_F(NotificationBubbleTest, GroupsGoFromTheMostSeriousDownAndEmptyOnesAreLeftOut)
{
    using S = NotifSeverity;
    struct Case {
        const char *name;
        QList<AppNotification> items;
        QStringList groups;
        QStringList rows;
    };
    // The first and third cases list their items out of severity order, so a bubble that just kept
    // the given order would fail. In "only severity 0" both items get the same date, and the tie
    // keeps the given order, a before b.
    const std::vector<Case> cases = {
        { "every severity, given in reverse", { entry(u"ok"_s, S::Success), entry(u"info"_s, S::Info), entry(u"warn"_s, S::Warning), entry(u"bad"_s, S::Critical) },
            { u"NEEDS YOUR ATTENTION"_s, u"WORTH A LOOK"_s, u"UPDATES"_s, u"RECENT"_s }, { u"bad"_s, u"warn"_s, u"info"_s, u"ok"_s } },
        { "only severity 0", { entry(u"a"_s, S::Success), entry(u"b"_s, S::Success) }, { u"RECENT"_s }, { u"a"_s, u"b"_s } },
        { "a gap in the middle", { entry(u"i"_s, S::Info), entry(u"c"_s, S::Critical) }, { u"NEEDS YOUR ATTENTION"_s, u"UPDATES"_s },
            { u"c"_s, u"i"_s } },
        { "nothing", {}, {}, {} },
    };
    std::unique_ptr<NotificationCenterStore> centre = launchCentre();
    show(*centre);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below follow apply() without running the event loop, so the bubble has to
        // have updated its groups and rows by the time apply() returns.
        centre->apply(c.items, m_now);
        EXPECT_EQ(m_bubble->groupTitles(), c.groups);
        EXPECT_EQ(shownRowIDs(), c.rows);
        EXPECT_EQ(m_bubble->findChild<QWidget *>(u"EmptyState"_s) != nullptr && m_bubble->findChild<QWidget *>(u"EmptyState"_s)->isVisible(),
            c.items.isEmpty());
    }

    // Within a group the newest first: the centre dates each item when it first lists it.
    centre->apply({ entry(u"old"_s, S::Warning) }, m_now);
    // old was first listed at 10:00 and new at 10:01, so new leads although it comes second in the
    // list. Had the second apply() dated old again, both would carry 10:01 and the tie would keep
    // old in front.
    m_now = m_now.addSecs(60);
    centre->apply({ entry(u"old"_s, S::Warning), entry(u"new"_s, S::Warning) }, m_now);
    EXPECT_EQ(shownRowIDs(), (QStringList { u"new"_s, u"old"_s }));
    EXPECT_EQ(m_bubble->groupTitles(), QStringList { u"WORTH A LOOK"_s });
}

TEST_F(NotificationBubbleTest, TheHeaderSaysWhetherAnythingNeedsTheUser)
{
    using S = NotifSeverity;
    struct Case {
        const char *name;
        QList<AppNotification> items;
        QString symbol;
        std::optional<S> colour;
        QString summary;
        bool summaryTinted;
        QStringList buttons;
        bool redOutline;
    };
    const QStringList all { u"SnoozeButton"_s, u"MarkAllReadButton"_s, u"CloseButton"_s };
    // The colour is that of the most severe item: critical beats warning in the last case, info
    // beats success in the calm one. The summary counts the items with needsAttention set,
    // whatever their severity, and has separate wording for an empty list, for none, for one and
    // for more.
    const std::vector<Case> cases = {
        { "empty", {}, u"bell.fill"_s, std::nullopt, u"You're all caught up"_s, false, { u"CloseButton"_s }, false },
        { "calm", { entry(u"a"_s, S::Info), entry(u"b"_s, S::Success) }, u"bell.fill"_s, S::Info, u"Nothing needs your attention"_s,
            false, all, false },
        { "one seeking attention", { entry(u"a"_s, S::Warning, true), entry(u"b"_s, S::Info) }, u"bell.badge.fill"_s, S::Warning,
            u"1 notification seeking your attention"_s, true, all, false },
        { "two seeking attention, one critical", { entry(u"a"_s, S::Critical, true), entry(u"b"_s, S::Warning, true) },
            u"bell.badge.fill"_s, S::Critical, u"2 notifications seeking your attention"_s, true, all, true },
    };
    std::unique_ptr<NotificationCenterStore> centre = launchCentre();
    show(*centre);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        centre->apply(c.items, m_now);
        EXPECT_EQ(m_bubble->headerSymbol(), c.symbol);
        EXPECT_TRUE(Symbols::has(c.symbol)) << "drawn, not the fallback";
        EXPECT_EQ(m_bubble->headerColour(), CardPalette::severityColour(c.colour, *m_bubble));
        EXPECT_EQ(m_bubble->summaryText(), c.summary);
        auto *summary = m_bubble->findChild<CardText *>(u"BubbleSummary"_s);
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->text(), c.summary);
        EXPECT_EQ(m_bubble->summaryColour(),
            c.summaryTinted ? CardPalette::severityColour(c.colour, *m_bubble) : CardPalette::secondary(*m_bubble));
        QStringList shown;
        for (const QString &name : all) {
            if (QAbstractButton *b = button(name); b && b->isVisible())
                shown << name;
        }
        EXPECT_EQ(shown, c.buttons);
        EXPECT_EQ(m_bubble->outlineColour() == CardPalette::severityColour(S::Critical, *m_bubble), c.redOutline);
        for (const AppNotification &item : c.items)
            EXPECT_EQ(row(item.id)->item().needsAttention, item.needsAttention);
    }
    // The flash tints only the row it names.
    centre->apply({ entry(u"a"_s, S::Warning), entry(u"b"_s, S::Warning) }, m_now);
    centre->setFlashID(u"b"_s);
    EXPECT_TRUE(row(u"b"_s)->isFlashed());
    EXPECT_FALSE(row(u"a"_s)->isFlashed());
    // An id that matches no row leaves none flashed, so the highlight on b is dropped as well.
    centre->setFlashID(u"gone"_s);
    EXPECT_FALSE(row(u"a"_s)->isFlashed() || row(u"b"_s)->isFlashed());
}

// Opens the bubble over two items that the centre itself derives from system facts,
// drive-disconnected and automation-paused. The tests look up the same ids in the defaults file.
class NotificationButtonsTest : public NotificationBubbleTest
{
protected:
    // A drive that is not there and paused automatic actions: two items that need the user.
    void SetUp() override
    {
        m_centre = launchCentre();
        m_centre->setSystem({ .driveConnected = false, .automationPaused = true });
        m_centre->rebuild();
        ASSERT_EQ(m_centre->items().size(), 2);
        // Listing them opened it, as the bell does.
        ASSERT_TRUE(m_centre->isPresented());
        m_centre->reveal();
        show(*m_centre);
    }

    std::unique_ptr<NotificationCenterStore> m_centre;
};

TEST_F(NotificationButtonsTest, SnoozeMutesTheCentreForEightHoursAndCloses)
{
    ASSERT_NE(button(u"SnoozeButton"_s), nullptr);
    EXPECT_TRUE(Symbols::has(u"moon.zzz.fill"_s));
    EXPECT_EQ(button(u"SnoozeButton"_s)->toolTip(), u"Snooze for 8 hours"_s);
    QTest::mouseClick(button(u"SnoozeButton"_s), Qt::LeftButton);
    EXPECT_FALSE(m_centre->isPresented());
    // 28800 is 8 x 3600 seconds, counted from the centre's own clock: with m_now at 10:00 the mute
    // ends at 18:00. The value is stored as seconds since the epoch.
    EXPECT_DOUBLE_EQ(storedDefaults().value(u"NotificationCenterMutedUntil"_s).toDouble(), double(m_now.toSecsSinceEpoch() + 28800));
    EXPECT_EQ(m_centre->items().size(), 2) << "the list stays as it was";
}

TEST_F(NotificationButtonsTest, MarkAllReadHidesEverythingForTwelveHoursAndStaysOpenOnTheEmptyState)
{
    QTest::mouseClick(button(u"MarkAllReadButton"_s), Qt::LeftButton);
    EXPECT_TRUE(m_centre->isPresented());
    EXPECT_TRUE(m_centre->items().isEmpty());
    const QJsonObject hidden = storedDefaults().value(u"NotificationCenterDismissedUntil"_s).toObject();
    // 43200 is 12 x 3600 seconds, so both items are hidden until 22:00 on the centre's clock.
    const double until = double(m_now.toSecsSinceEpoch() + 43200);
    EXPECT_DOUBLE_EQ(hidden.value(u"drive-disconnected"_s).toDouble(), until);
    EXPECT_DOUBLE_EQ(hidden.value(u"automation-paused"_s).toDouble(), until);
    // The centre's list is already empty here, but the row widgets may take a few turns of the
    // event loop to go, so this waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownRowIDs().isEmpty(); }, kNotificationBubbleWaitMs));
    QWidget *empty = m_bubble->findChild<QWidget *>(u"EmptyState"_s);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(button(u"CloseButton"_s)->isVisible());
    EXPECT_TRUE(!button(u"SnoozeButton"_s) || !button(u"SnoozeButton"_s)->isVisible());
    EXPECT_TRUE(!button(u"MarkAllReadButton"_s) || !button(u"MarkAllReadButton"_s)->isVisible());

    // Twelve hours on, the sources still report both and they come back.
    m_now = m_now.addSecs(43201);
    m_centre->rebuild();
    EXPECT_EQ(shownRowIDs(), (QStringList { u"drive-disconnected"_s, u"automation-paused"_s }));
}

TEST_F(NotificationButtonsTest, RemoveHidesOneItemForTwelveHoursAcrossARelaunch)
{
    NotificationRow *paused = row(u"automation-paused"_s);
    ASSERT_NE(paused, nullptr);
    auto *remove = paused->findChild<QAbstractButton *>(u"RemoveButton"_s);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), u"Remove \u2014 reappears in 12 hours"_s);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(m_centre->isPresented()) << "removing a row leaves the bubble open";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownRowIDs() == QStringList { u"drive-disconnected"_s }; }, kNotificationBubbleWaitMs));
    EXPECT_DOUBLE_EQ(storedDefaults().value(u"NotificationCenterDismissedUntil"_s).toObject().value(u"automation-paused"_s).toDouble(),
        double(m_now.toSecsSinceEpoch() + 43200));

    // A relaunch: a new centre over the same defaults file and the same facts.
    m_bubble.reset();
    // The bubble refers to the centre and the centre points at the UserDefaults, so they are taken
    // down in that order before m_defaults is replaced. The new UserDefaults has to learn of the
    // hiding from the file.
    m_centre.reset();
    m_defaults = std::make_unique<UserDefaults>(m_home.file(u".config/velmora/defaults.json"_s));
    // An hour later, at 11:00, the hiding has 11 hours left. The later step of 11 h and 1 s brings
    // the total to 43201 s, just past its end at 22:00.
    m_now = m_now.addSecs(3600);
    std::unique_ptr<NotificationCenterStore> relaunched = launchCentre();
    relaunched->setSystem({ .driveConnected = false, .automationPaused = true });
    relaunched->rebuild();
    show(*relaunched);
    EXPECT_EQ(shownRowIDs(), QStringList { u"drive-disconnected"_s });
    m_now = m_now.addSecs(11 * 3600 + 1);
    relaunched->rebuild();
    EXPECT_EQ(shownRowIDs(), (QStringList { u"drive-disconnected"_s, u"automation-paused"_s }));
}

TEST_F(NotificationButtonsTest, AnActionMarksItsItemSeenClosesTheBubbleThenHandsOverTheActionOnce)
{
    NotificationRow *drive = row(u"drive-disconnected"_s);
    ASSERT_NE(drive, nullptr);
    ASSERT_NE(drive->findChild<QAbstractButton *>(u"ActionButton"_s), nullptr);
    EXPECT_EQ(drive->findChild<QAbstractButton *>(u"ActionButton"_s)->text(), NotifAction(NotifAction::Kind::OpenTier).title());

    // An item that arrives while the bubble is open is not seen yet.
    m_centre->apply(QList<AppNotification>(m_centre->items()) << entry(u"fresh"_s, NotifSeverity::Info, true, NotifAction(NotifAction::Kind::OpenCharts)), m_now);
    // apply() replaces the whole list, which is why the call above passes a copy of the current
    // items with fresh added to it.
    ASSERT_FALSE(m_centre->seenIDs().contains(u"fresh"_s));
    // The two flags are taken inside the callback, since the state after the click could not tell
    // whether closing and marking as seen came before or after the action.
    bool closedFirst = false;
    bool seenFirst = false;
    m_bubble.reset();
    m_bubble = std::make_unique<NotificationBubble>(
        *m_centre,
        [&](const NotifAction &a) {
            closedFirst = !m_centre->isPresented();
            seenFirst = m_centre->seenIDs().contains(u"fresh"_s);
            m_actions << a;
        },
        420, &m_clock);
    m_bubble->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_bubble.get()));
    ASSERT_NE(row(u"fresh"_s), nullptr);
    QTest::mouseClick(row(u"fresh"_s)->findChild<QAbstractButton *>(u"ActionButton"_s), Qt::LeftButton);
    ASSERT_EQ(m_actions.size(), 1);
    EXPECT_EQ(m_actions.first(), NotifAction(NotifAction::Kind::OpenCharts));
    EXPECT_TRUE(closedFirst);
    EXPECT_TRUE(seenFirst);
    EXPECT_FALSE(m_centre->isPresented());
    // Two separate records: the id goes into the list of seen items, and a 12 hour end time goes
    // under a key different from the one the Snooze button writes, NotificationCenterMutedUntil.
    // Neither removes the item from the list.
    EXPECT_TRUE(storedDefaults().value(u"NotificationCenterSeenIDs"_s).toArray().contains(u"fresh"_s));
    EXPECT_DOUBLE_EQ(storedDefaults().value(u"NotificationCenterSnoozeUntil"_s).toDouble(), double(m_now.toSecsSinceEpoch() + 43200));
    EXPECT_EQ(m_centre->items().size(), 3) << "acting hides nothing";

    // An item without an action has no action button, only its remove button.
    m_centre->apply({ entry(u"plain"_s, NotifSeverity::Info) }, m_now);
    ASSERT_NE(row(u"plain"_s), nullptr);
    EXPECT_EQ(row(u"plain"_s)->findChild<QAbstractButton *>(u"ActionButton"_s), nullptr);
    EXPECT_NE(row(u"plain"_s)->findChild<QAbstractButton *>(u"RemoveButton"_s), nullptr);
}

TEST_F(NotificationBubbleTest, StoredHidingAndMutingOfTheWrongTypeCountAsAbsent)
{
    // A defaults file edited by hand: a mute that is text, hidings that are not numbers.
    m_defaults->setValue(u"NotificationCenterMutedUntil"_s, u"tomorrow"_s);
    // A list that holds a number is still not a number, so [1] must not be read as an end time of
    // 1.
    m_defaults->setValue(u"NotificationCenterDismissedUntil"_s,
        QVariantMap { { u"automation-paused"_s, u"later"_s }, { u"drive-disconnected"_s, QVariantList { 1 } } });
    std::unique_ptr<NotificationCenterStore> centre = launchCentre();
    centre->setSystem({ .driveConnected = false, .automationPaused = true });
    centre->rebuild();
    EXPECT_TRUE(centre->isPresented()) << "not muted: the new items open the bubble";
    show(*centre);
    EXPECT_EQ(shownRowIDs(), (QStringList { u"drive-disconnected"_s, u"automation-paused"_s }));
    // Removing one now stores a proper hiding over the bad ones.
    QTest::mouseClick(row(u"drive-disconnected"_s)->findChild<QAbstractButton *>(u"RemoveButton"_s), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(storedDefaults().value(u"NotificationCenterDismissedUntil"_s).toObject().value(u"drive-disconnected"_s).toDouble(),
        double(m_now.toSecsSinceEpoch() + 43200));
    EXPECT_EQ(shownRowIDs(), QStringList { u"automation-paused"_s });
}

TEST_F(NotificationBubbleTest, LongAndManyItemsStayInsideTheCardAndScroll)
{
    std::unique_ptr<NotificationCenterStore> centre = launchCentre();
    QList<AppNotification> many;
    const QString longWord = QString(400, u'W');
    const QString longText = QString(u"A very long sentence that keeps going "_s).repeated(30);
    // The remainders spread the variants: 75 items for each of the four severities and 100 that
    // need attention. Item 0 has a title with no space to wrap at, item 1 passes an empty one,
    // which entry() turns into "Title of n1", and item 2 has an empty body.
    for (int i = 0; i < 300; ++i) {
        AppNotification n = entry(u"n"_s + QString::number(i), NotifSeverity(i % 4), i % 3 == 0,
            NotifAction(NotifAction::Kind::OpenCharts), i == 0 ? longWord : (i == 1 ? QString() : u"<b>bold?</b>"_s));
        n.body = i == 2 ? QString() : longText;
        many << n;
    }
    centre->apply(many, m_now);
    NotificationBubble &bubble = show(*centre, 300);
    ASSERT_NE(bubble.list(), nullptr);
    EXPECT_LE(bubble.list()->height(), 300);
    EXPECT_GT(bubble.list()->height(), 200);
    EXPECT_EQ(bubble.cardGeometry().width(), 360);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bubble.list()->verticalScrollBar()->maximum() > 0; }, kNotificationBubbleWaitMs));
    // Nothing is wider than the card: a word too long for a line breaks inside itself.
    for (NotificationRow *r : bubble.findChildren<NotificationRow *>()) {
        EXPECT_LE(r->width(), 360);
        for (CardText *text : r->findChildren<CardText *>())
            EXPECT_LE(text->width(), 360);
    }
    // Markup stays text.
    auto *title = row(u"n5"_s)->findChild<CardText *>(u"RowTitle"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), u"<b>bold?</b>"_s);
    // The limit moves with the host's.
    bubble.setMaxListHeight(500);
    // Exactly 500 is expected because 300 rows need far more than that; a short list would not
    // reach the limit.
    EXPECT_EQ(bubble.list()->height(), 500);
}

TEST_F(NotificationBubbleTest, TheOutlineBreathesFromTheClockOnlyWhileShown)
{
    std::unique_ptr<NotificationCenterStore> centre = launchCentre();
    centre->apply({ entry(u"a"_s, NotifSeverity::Warning, true, NotifAction(NotifAction::Kind::Resume)) }, m_now);
    NotificationBubble &bubble = show(*centre);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubble.ticker().isTicking(); }, kNotificationBubbleWaitMs));
    struct Step {
        std::chrono::milliseconds advance;
        // Values of (1 - cos(pi t / 1.8)) / 2 with t in seconds. At 0.9 s that is 0.5 and at 1.8 s
        // it is 1; the four equal steps end at 3.6 s, one full cycle, and the last stands 0.45 s
        // into the next, where (1 - 0.7071068) / 2 = 0.1464466.
        double glow;
    };
    // Ease in and out over 1.8 s to full, and back over the next 1.8 s.
    for (const Step step : { Step { 900ms, 0.5 }, Step { 900ms, 1.0 }, Step { 900ms, 0.5 }, Step { 900ms, 0.0 }, Step { 450ms, 0.1464466 } }) {
        m_clock.advance(step.advance);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return std::abs(bubble.glow() - step.glow) < 1e-4; }, kNotificationBubbleWaitMs))
            << bubble.glow();
    }
    bubble.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bubble.ticker().isTicking(); }, kNotificationBubbleWaitMs));
    bubble.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bubble.ticker().isTicking(); }, kNotificationBubbleWaitMs));
    // m_clock still stands 0.45 s into the second cycle, where the old phase would give 0.146. A
    // glow of 0 therefore shows that the cycle is counted from the new showing.
    EXPECT_NEAR(bubble.glow(), 0, 1e-9) << "a new showing starts from the beginning";
}

TEST_F(NotificationBubbleTest, OnScreenItShowsTheCentresItems)
{
    std::unique_ptr<NotificationCenterStore> centre = launchCentre();
    centre->setSystem({ .driveConnected = false, .automationPaused = true });
    centre->rebuild();
    centre->apply(QList<AppNotification>(centre->items()) << entry(u"calm"_s, NotifSeverity::Success), m_now);
    centre->setFlashID(u"drive-disconnected"_s);
    NotificationBubble &bubble = show(*centre);
    bubble.move(60, 60);
    EXPECT_EQ(shownRowIDs(), (QStringList { u"drive-disconnected"_s, u"automation-paused"_s, u"calm"_s }));
    EXPECT_EQ(bubble.groupTitles(), (QStringList { u"NEEDS YOUR ATTENTION"_s, u"WORTH A LOOK"_s, u"RECENT"_s }));
    // Three rows fit in the list's limit: nothing to scroll.
    ASSERT_NE(bubble.list(), nullptr);
    EXPECT_EQ(bubble.list()->verticalScrollBar()->maximum(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubble.ticker().isTicking(); }, kNotificationBubbleWaitMs));
    // Half of the 1.8 s swell, so the image is taken with the glow at 0.5.
    m_clock.advance(900ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(bubble.glow() - 0.5) < 1e-4; }, kNotificationBubbleWaitMs));
    WidgetChecks::saveScreenImage(u"notification-bubble"_s, bubble.frameGeometry().adjusted(-20, -20, 20, 20));
}

} // namespace
