// The live log popup: the count, the colours by source, Copy all onto the real clipboard,
// Clear, Done, and the toolbar's dot, on the shared log the folder mover writes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "Platform/Pasteboard.h"
#include "Relocation/MoverLog.h"
#include "Support/WidgetChecks.h"
#include "TwoPane/Views/TwoPaneLiveLogsPopover.h"
#include "TwoPane/Views/TwoPaneWindowView.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Source = MoverLogLine::Source;
using Tint = TwoPaneWindowModel::LogTint;

// A table, so that a new source or colour needs just one more row.
TEST(TwoPaneLiveLogTextsTest, TintsBySourceAndTheCount)
{
    // The two Phase rows differ by their text: the upper-case "ERROR" turns a line red, while
    // "error" in lower case keeps the usual accent. For a phase line the source alone therefore
    // does not settle the colour.
    const struct {
        Source source;
        QString text;
        Tint tint;
    } rows[] = {
        { Source::Rsync, u"sent 12 bytes"_s, Tint::Primary },
        { Source::RsyncError, u"rsync: failed"_s, Tint::Red },
        { Source::Hashing, u"hash"_s, Tint::Accent },
        { Source::Cleanup, u"removed"_s, Tint::Secondary },
        { Source::Phase, u"ERROR: copy failed"_s, Tint::Red },
        { Source::Phase, u"error in lower case"_s, Tint::Accent },
        { Source::Enqueue, u"queued"_s, Tint::Green },
        { Source::Command, u"rsync -a"_s, Tint::Purple },
        { Source::Info, u"note"_s, Tint::Secondary },
    };
    for (const auto &row : rows) {
        MoverLogLine line;
        line.source = row.source;
        line.text = row.text;
        EXPECT_EQ(TwoPaneWindowModel::logLineTint(line), row.tint) << row.text.toStdString();
    }
    // One is the singular; zero takes the plural. Large counts carry no thousands separator, so
    // 2000 stays "2000".
    EXPECT_EQ(TwoPaneWindowModel::logLineCount(0), u"(0 lines)"_s);
    EXPECT_EQ(TwoPaneWindowModel::logLineCount(1), u"(1 line)"_s);
    EXPECT_EQ(TwoPaneWindowModel::logLineCount(2000), u"(2000 lines)"_s);
}

class TwoPaneLiveLogsTest : public TwoPaneTest
{
};

// One popup is taken through its whole life, and each step starts from the state the last one
// left, so the order of the blocks matters.
TEST_F(TwoPaneLiveLogsTest, ThePopupFollowsCopiesAndClearsTheSharedLog)
{
    // The test clicks, waits for exposed windows and captures the screen, which needs a real
    // display.
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    MoverLog &log = MoverLog::shared();
    // The log is shared by the process, and lines from an earlier test would spoil the counts and
    // light the dot.
    log.setLines({});
    // The view brings its own model and is not given m_timers, so the waits below run on real
    // time.
    TwoPaneWindowView view({});
    view.resize(1180, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *button = view.findChild<QToolButton *>(u"liveLogsButton"_s);
    EXPECT_FALSE(button->property("hasLogDot").toBool());
    QTest::mouseClick(button, Qt::LeftButton);
    // Fetched after the click that opens it, and checked before use.
    TwoPaneLiveLogsPopover *popover = view.liveLogsPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_TRUE(view.model().showLiveLogs);
    EXPECT_EQ(popover->findChild<QLabel *>(u"liveLogsCount"_s)->text(), u"(0 lines)"_s);
    // Copy all on nothing: an empty string on the clipboard.
    Pasteboard::setString(u"before"_s);
    popover->findChild<QPushButton *>(u"liveLogsCopyAll"_s)->click();
    EXPECT_EQ(Pasteboard::string(), QString());
    EXPECT_EQ(view.model().statusMessage(), u"0 log lines copied to clipboard."_s);

    log.append(Source::Command, u"rsync -a --info=progress2 /src/ /dst/"_s);
    log.append(Source::Phase, u"ERROR: the drive went away"_s);
    // 600 characters are far wider than the 1180-pixel window, which forces the row to be
    // shortened.
    log.append(Source::Rsync, u"a very long line "_s + QString(600, u'x') + u" with its end"_s);
    // Waits on the log, after which the label and the list must already agree with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.lines().size() == 3; }, 10000));
    EXPECT_EQ(popover->findChild<QLabel *>(u"liveLogsCount"_s)->text(), u"(3 lines)"_s);
    auto *list = popover->findChild<QListWidget *>(u"liveLogsList"_s);
    ASSERT_EQ(list->count(), 3);
    // Rows follow the order of appending: the command is row 0, the failed phase row 1 and the
    // long line row 2. The popup's own tint() supplies the expected colour, so the check does not
    // depend on exact shades.
    EXPECT_EQ(list->item(1)->foreground().color(), popover->tint(Tint::Red));
    EXPECT_EQ(list->item(0)->foreground().color(), popover->tint(Tint::Purple));
    EXPECT_TRUE(button->property("hasLogDot").toBool());
    // The long line stays one row, as wide as the list: its middle is left out.
    EXPECT_LE(list->visualItemRect(list->item(2)).width(), list->viewport()->width());
    // The list must really be on the screen before the image is saved.
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*popover, *list, 30000));
    WidgetChecks::saveScreenImage(u"tier-live-logs"_s);

    popover->findChild<QPushButton *>(u"liveLogsCopyAll"_s)->click();
    // The clipboard must match the log's own formatting, joined by line breaks with none after the
    // last line. The long line is copied in full, although its row leaves out the middle.
    QStringList expected;
    for (const MoverLogLine &line : log.lines())
        expected.append(MoverLog::formatLine(line));
    EXPECT_EQ(Pasteboard::string(), expected.join(u'\n'));
    EXPECT_EQ(view.model().statusMessage(), u"3 log lines copied to clipboard."_s);

    // Clear empties the shared log itself and not just the popup's view of it. The label, the
    // stack and the toolbar dot must follow without a wait.
    popover->findChild<QPushButton *>(u"liveLogsClear"_s)->click();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(popover->findChild<QLabel *>(u"liveLogsCount"_s)->text(), u"(0 lines)"_s);
    EXPECT_EQ(popover->findChild<QStackedWidget *>()->currentIndex(), 0);
    EXPECT_FALSE(button->property("hasLogDot").toBool());
    // Return is Done.
    QTest::keyClick(popover, Qt::Key_Return);
    // Closing by key must also reset the model's flag and the button's pressed look, or the next
    // click would start from the wrong state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover->isVisible(); }, 10000));
    EXPECT_FALSE(view.model().showLiveLogs);
    EXPECT_FALSE(button->isChecked());
}

} // namespace
