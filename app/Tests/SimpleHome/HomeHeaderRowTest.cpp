// The Home tab's header row on screen: the headline over the home model, the bell's badge,
// tint and help text over a real notification centre, the reminder only while the row shows,
// and the Hot Keys popover as a window of its own that a click outside closes.
#include "SimpleHome/Views/HomeHeaderRow.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTextLayout>

#include "SimpleHome/Views/ShortcutsHelp.h"
#include "Foundation/Views/CardPalette.h"
#include "Support/QtPrinters.h"
#include "TestHomeView.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// An upper bound, not a delay: the waits below return as soon as their condition holds, so the
// full 30 seconds pass only when a test is failing.
constexpr int kHeaderWaitMs = 30000;

// The id doubles as the title, so a list is told apart by its ids alone. Attention is on by
// default because the badge counts just those items; pass false for an item that should affect the
// tint but not the count.
AppNotification headerItem(const QString &id, NotifSeverity severity, bool needsAttention = true)
{
    AppNotification entry;
    entry.id = id;
    entry.severity = severity;
    entry.title = id;
    entry.needsAttention = needsAttention;
    return entry;
}

// What the X server shows of `widget` (with `margin` around it), saved under the build's
// screenshots.
void saveHeaderShot(const QWidget &widget, const QString &name, int margin = 12)
{
    // Runs the event loop for a moment so that pending paints reach the screen before it is
    // grabbed.
    QTest::qWait(100);
    // The margin is added on both sides, so a 600 x 50 widget with a margin of 12 gives a 624 x 74
    // area starting 12 pixels up and to the left.
    const QRect area(widget.mapToGlobal(QPoint(-margin, -margin)), widget.size() + QSize(2 * margin, 2 * margin));
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    // Window 0 grabs the screen itself and not the widget, so a badge or popover lying over the
    // widget is in the picture too. A failed save marks the test as failed but lets it run on.
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(folder + u'/' + name + u".png"_s));
}

class HomeHeaderRowTest : public TestHomeView
{
protected:
    // Items the user has seen before: they do not open the centre by themselves.
    void showItems(const QList<AppNotification> &items)
    {
        // The ids go in before the list is applied, so they already count as seen when the centre
        // meets the items. The time passed along is the hand-moved clock's, the same one that
        // drives the bell.
        for (const AppNotification &entry : items)
            m_centre.insertSeen(entry.id);
        m_centre.apply(items, m_clock.now());
    }

    HomeHeaderRow *row()
    {
        // Looks the row up by object name, so renaming the object breaks the lookup; the tests
        // check for null before using the result.
        return child<HomeHeaderRow>(u"HomeHeaderRow"_s);
    }
};

// Runs in two halves: the row is read once before its window is shown and again after the model
// has loaded. The title and detail must change between the two while the dot keeps its colour.
TEST_F(HomeHeaderRowTest, TheLinesWaitForTheModelAndTheDotFollowsTheStatusAlone)
{
    seedHomeStatus(m_home, m_status, homeStatusRecord(true, true, false, 10));
    HomeHeaderRow *header = row();
    ASSERT_NE(header, nullptr);
    // Before the tab appears the home model has nothing.
    EXPECT_EQ(header->titleText(), u"Checking your Mac\u2026"_s);
    EXPECT_EQ(header->detailText(), u"One moment while I look at your storage."_s);
    // The service is not loaded here: the dot is grey whatever the lines say.
    EXPECT_EQ(header->headline().tone, StatusHeadline::Tone::Secondary);
    // The expected colour is asked of the palette for this very widget, so the comparison holds
    // whatever colours the widget is showing in.
    EXPECT_EQ(header->dotColour(), CardPalette::secondary(*header));

    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    // The recommendation arrives asynchronously and is an optional. Waiting for both conditions,
    // and stopping the test on a timeout, keeps the dereferences below from touching an empty
    // value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.loaded() && m_model.rec().has_value(); }, kHeaderWaitMs));
    EXPECT_EQ(header->titleText(), m_model.rec()->title);
    EXPECT_EQ(header->detailText(), m_model.rec()->detail);
    EXPECT_EQ(header->dotColour(), CardPalette::secondary(*header));
    // The lines never widen the row past the window.
    EXPECT_LE(header->width(), view().width());
}

// One window stays open through the whole test, and the cases run in sequence on it, each starting
// from the state the previous one left.
TEST_F(HomeHeaderRowTest, TheHeadlineFollowsEveryNewStatusWhileTheTabStaysOpen)
{
    showOver(homeStatusRecord(true, true, false, 200));
    HomeHeaderRow *header = row();
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.loaded() && !m_model.isRefreshing(); }, kHeaderWaitMs));
    ASSERT_TRUE(m_model.rec().has_value());
    EXPECT_EQ(header->titleText(), m_model.rec()->title);
    // The starting record must not already give the first case's title, or that case would pass
    // without the row having changed.
    EXPECT_NE(header->titleText(), u"Your startup disk is almost full."_s);
    struct Case {
        const char *name;
        QByteArray record;
        QString title;
    };
    // Neighbouring cases have different titles, so each wait needs a real change. The second
    // record keeps the 10 of the first and differs in the pause alone, which shows that the pause
    // title wins over the full-disk one. The third drops the pause and the drive together.
    const Case cases[] = {
        { "the disk filled", homeStatusRecord(true, true, false, 10), u"Your startup disk is almost full."_s },
        { "a pause", homeStatusRecord(true, true, true, 10), u"Automatic actions are paused."_s },
        { "the drive left", homeStatusRecord(false, false, false, 200), u"Your external drive isn't connected."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seedHomeStatus(m_home, m_status, c.record);
        // The row is not told to refresh; its title has to follow from the new status. On a
        // timeout the message prints the title that was still showing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return header->titleText() == c.title; }, kHeaderWaitMs))
            << header->titleText().toStdString();
    }
}

// The lists are applied one after another to the same open row, so the badge has to disappear
// again as well as appear. The second part then uses the bell as a button.
TEST_F(HomeHeaderRowTest, TheBellShowsTheCountInTheTintOfTheWorstItemAndOpensTheBubble)
{
    showOver(homeStatusRecord(true, true, false, 200));
    HomeHeaderRow *header = row();
    ASSERT_NE(header, nullptr);
    QAbstractButton *bell = header->bell();
    EXPECT_EQ(bell->objectName(), u"Bell"_s);
    struct Case {
        const char *name;
        QList<AppNotification> items;
        QString badge;
        QString symbol;
        QString help;
        std::optional<NotifSeverity> tint;
    };
    // Badge and tint come from different sets. The critical item sits in the middle of three, so
    // neither the first nor the last item decides the tint. In the last case nothing needs
    // attention, so the badge is empty, yet the tint is still that of the Success item.
    const std::vector<Case> cases = {
        { "nothing", {}, QString(), u"bell.fill"_s, u"Notifications"_s, std::nullopt },
        { "one",
            { headerItem(u"a"_s, NotifSeverity::Warning) },
            u"1"_s,
            u"bell.badge.fill"_s,
            u"1 notification need your attention"_s,
            NotifSeverity::Warning },
        { "three, one critical",
            { headerItem(u"a"_s, NotifSeverity::Info),
                headerItem(u"b"_s, NotifSeverity::Critical),
                headerItem(u"c"_s, NotifSeverity::Success) },
            u"3"_s,
            u"bell.badge.fill"_s,
            u"3 notifications need your attention"_s,
            NotifSeverity::Critical },
        { "none needing attention",
            { headerItem(u"a"_s, NotifSeverity::Success, false) },
            QString(),
            u"bell.fill"_s,
            u"Notifications"_s,
            NotifSeverity::Success },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        showItems(c.items);
        EXPECT_EQ(header->bellBadgeText(), c.badge);
        EXPECT_EQ(header->bellSymbol(), c.symbol);
        EXPECT_EQ(bell->toolTip(), c.help);
        // The empty centre goes through the same palette call with no severity, so its resting
        // tint is checked along with the others.
        EXPECT_EQ(header->bellTint(), CardPalette::severityColour(c.tint, *header));
        if (!c.badge.isEmpty()) {
            auto *badge = child<QWidget>(u"BellBadge"_s);
            ASSERT_NE(badge, nullptr);
            EXPECT_TRUE(badge->isVisible());
            // Over the bell's top-trailing corner, standing out of it.
            const QRect bellInRow = header->bellAnchor();
            // Both sides use the same edge convention, so the offsets are exact: a bell whose
            // right edge is 99 and top is 8 has a badge ending at 105 and starting at 2.
            EXPECT_EQ(badge->geometry().right(), bellInRow.right() + 6);
            EXPECT_EQ(badge->geometry().top(), bellInRow.top() - 6);
            // A child widget is clipped to its parent, so the row needs at least 6 pixels free
            // above the bell or the badge would lose its upper edge.
            EXPECT_GE(badge->geometry().top(), 0) << "inside the row";
        }
    }
    showItems({ headerItem(u"a"_s, NotifSeverity::Warning),
        headerItem(u"b"_s, NotifSeverity::Critical),
        headerItem(u"c"_s, NotifSeverity::Info) });
    // A rising count rings the bell. Two seconds are longer than a whole ring, so the picture
    // shows it at rest and not in mid-swing.
    m_clock.advance(2s);
    saveHeaderShot(*header, u"home-header-row"_s);

    // The centre may have revealed itself a moment after the tab appeared: closed first.
    m_centre.setPresented(false);
    // The bell toggles the centre. From an open centre this first click would close it, and both
    // checks would come out reversed.
    QTest::mouseClick(bell, Qt::LeftButton);
    EXPECT_TRUE(m_centre.isPresented());
    auto *bubble = child<QWidget>(u"NotificationBubble"_s);
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(bubble->isVisible());
    QTest::mouseClick(bell, Qt::LeftButton);
    EXPECT_FALSE(m_centre.isPresented());
}

TEST_F(HomeHeaderRowTest, TheBellRemindsOnlyWhileTheRowIsShown)
{
    showOver(homeStatusRecord(true, true, false, 200));
    HomeScreen &screen = view().screen();
    EXPECT_TRUE(screen.isBellTicking());
    showItems({ headerItem(u"a"_s, NotifSeverity::Warning) });
    // The new item rings the bell at once. This second lets that ring finish before the counter
    // below is connected, so it is not counted as a reminder.
    m_clock.advance(1s);
    // Revealed by itself after appearing; open, the bell would keep still.
    m_centre.setPresented(false);
    int rings = 0;
    // One ring raises the scale above 1 once and later drops it to 1, so counting the reports
    // above 1 counts rings.
    QObject::connect(&screen, &HomeScreen::bellScaleChanged, &view(), [&](double scale) { rings += scale > 1; });
    m_clock.advance(8s);
    // At one reminder every 4 seconds, a stretch of 8 seconds holds two.
    EXPECT_EQ(rings, 2);
    view().hide();
    EXPECT_FALSE(screen.isBellTicking());
    // Long enough for five reminders, had the ticking gone on behind the hidden window.
    m_clock.advance(20s);
    EXPECT_EQ(rings, 2);
    view().show();
    EXPECT_TRUE(screen.isBellTicking());
    // Appearing again reveals the centre a moment later; closed, the reminder comes at 4 s.
    m_clock.advance(300ms);
    m_centre.setPresented(false);
    // Together with the 300 ms above this makes 3.9 s since the row was shown again, just short of
    // the reminder. The next 100 ms reach 4.0 s, so the interval is counted afresh from showing
    // and not carried over from before the hide.
    m_clock.advance(3600ms);
    EXPECT_EQ(rings, 2);
    m_clock.advance(100ms);
    EXPECT_EQ(rings, 3);
}

TEST_F(HomeHeaderRowTest, HotKeysOpensAPopoverWindowUnderTheButtonThatAClickOutsideCloses)
{
    showOver(homeStatusRecord(true, true, false, 200));
    HomeHeaderRow *header = row();
    ASSERT_NE(header, nullptr);
    QAbstractButton *button = header->shortcutsButton();
    EXPECT_EQ(button->toolTip(), u"Keyboard shortcuts"_s);
    EXPECT_EQ(button->text(), u"Hot Keys"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view().screen().showShortcuts());
    // The guarded pointer turns null when the popover is deleted. The wait at the end of the test
    // relies on that; a plain pointer would be left dangling.
    QPointer<QWidget> popover = header->shortcutsPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_TRUE(popover->isWindow());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // Its arrow's tip at the middle of the button's bottom edge.
    const QPoint buttonBottom = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
    // The button's height is the first pixel row below it, so the window starts there without a
    // gap or overlap: a 30-pixel button at screen y 100 puts the popover's top at 130. Sideways,
    // the checks ask that the window spans the button's middle, not that it is centred on it.
    EXPECT_EQ(popover->geometry().top(), buttonBottom.y());
    EXPECT_LE(popover->geometry().left(), buttonBottom.x());
    EXPECT_GE(popover->geometry().right(), buttonBottom.x());
    auto *help = popover->findChild<ShortcutsHelp *>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->rows().first().label, u"Open the Apps grid"_s);
    saveHeaderShot(*popover, u"home-hot-keys-popover"_s, 0);

    // A click outside: the popover goes and the screen knows.
    QTest::mouseClick(popover->windowHandle(), Qt::LeftButton, {}, QPoint(-50, popover->height() + 50));
    // The click was sent to the popover's own window at a point 50 pixels left of it and 50 below,
    // because an open Qt popup also receives clicks that land outside it. Deletion may follow
    // later through the event loop, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover.isNull(); }, kHeaderWaitMs));
    EXPECT_FALSE(view().screen().showShortcuts());
    EXPECT_EQ(header->shortcutsPopover(), nullptr);
}

} // namespace

namespace
{

TEST(HomeHeaderRowTitleTest, ALongTitleIsCutToTwoLinesWithAnEllipsis)
{
    // The same font goes to the function and to the metrics, so the widths checked here are the
    // ones the text was cut for.
    const QFont font = CardPalette::font(22, QFont::DemiBold);
    const QFontMetrics metrics(font);
    struct Case {
        const char *name;
        QString text;
        int width;
        bool cut;
    };
    // The unbroken word offers no space to break at, so it must be cut between letters. A width of
    // 0 stands for a row that has not been laid out: the text comes back uncut and is not reduced
    // to an ellipsis.
    const std::vector<Case> cases = {
        { "short", u"Your Mac is in good shape."_s, 600, false },
        { "two lines exactly", u"Your startup disk is getting full and needs some room"_s, 420, false },
        { "very long", QString(u"You could move 1234567 GB of apps to the drive "_s).repeated(30), 400, true },
        { "one unbroken word", QString(400, u'W'), 300, true },
        { "no room yet", u"Anything at all"_s, 0, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = HomeHeaderRow::capToLines(c.text, font, c.width, 2);
        // At most two lines, each within the width.
        const QStringList lines = shown.split(u'\n');
        EXPECT_LE(lines.size(), 2);
        // No text fits a width of 0, so that case is held to the line count alone.
        if (c.width > 0) {
            for (const QString &line : lines)
                EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
        }
        if (!c.cut) {
            // The line break is turned back into a space and runs of spaces are folded, so the
            // check ignores where the break fell but still catches a lost or altered word.
            EXPECT_EQ(QString(shown).replace(u'\n', u' ').simplified(), c.text.simplified());
            continue;
        }
        EXPECT_TRUE(shown.endsWith(u"\u2026"_s)) << shown.toStdString();
        // The ellipsis has to replace text; adding it to the full title would pass the check above
        // but not this one.
        EXPECT_LT(shown.size(), c.text.size());
    }
}

} // namespace
