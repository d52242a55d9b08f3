// The log window's view over a real ~/.velmora/velmora.log in a fresh home, shown on the
// test display: what it shows for each kind of log, how it follows a growing one and when
// its timer runs.
#include "CleanupRules/Views/LogWindowView.h"

#include <ostream>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTest>

#include "Support/HiddenWindowsReleased.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::child;

namespace
{

constexpr int kLogWindowViewWaitMs = 30000;

// `count` lines "line <first>" …, each ended by a line feed.
QByteArray numberedLines(int first, int count)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += "2026-12-17 19:00:00  line " + QByteArray::number(i) + '\n';
    return out;
}

class LogWindowViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora"_s)));
        m_view.resize(720, 480);
    }

    void TearDown() override
    {
        m_view.hide();
        waitIdle();
    }

    QString logPath() const
    {
        return m_home.file(u".velmora/velmora.log"_s);
    }

    void writeLog(const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(logPath());
        ASSERT_TRUE(file.open(mode));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view.isReloading(); }, kLogWindowViewWaitMs));
    }

    // Shows the view and waits for the read its showing starts.
    void showAndRead()
    {
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        waitIdle();
    }

    QString shown()
    {
        return child<QPlainTextEdit>(m_view, u"log-bottom"_s)->toPlainText();
    }

    QScrollBar *scrollBar()
    {
        return child<QPlainTextEdit>(m_view, u"log-bottom"_s)->verticalScrollBar();
    }

    TempHome m_home;
    LogWindowView m_view;
};

struct ShownCase
{
    const char *name;
    QByteArray content;
    bool folder;
    // What the text area shows; "<path>" stands for the log's path.
    QString shown;

    friend void PrintTo(const ShownCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class LogWindowShownTest : public LogWindowViewTest, public ::testing::WithParamInterface<ShownCase>
{
};

TEST_P(LogWindowShownTest, ShowsTheTailOrTheMessage)
{
    const ShownCase &c = GetParam();
    if (c.folder) {
        ASSERT_TRUE(QDir().mkpath(logPath()));
    } else if (!c.content.isNull()) {
        writeLog(c.content);
    }
    showAndRead();
    QString expected = c.shown;
    expected.replace(u"<path>"_s, logPath());
    EXPECT_EQ(shown(), expected);
}

// 600 lines and a final line feed: the last 500 pieces are lines 102 … 600 and the empty one.
QString lastLinesWithEmptyPiece()
{
    return QString::fromLatin1(numberedLines(102, 499));
}

INSTANTIATE_TEST_SUITE_P(Logs, LogWindowShownTest,
    ::testing::Values(
        ShownCase { "Missing", QByteArray(), false, u"(log not found at <path>)"_s },
        ShownCase { "Folder", QByteArray(), true, u"(log not found at <path>)"_s },
        ShownCase { "Empty", QByteArray(""), false, u"(log empty)"_s },
        ShownCase { "OnlyLineFeed", QByteArray("\n"), false, u"\n"_s },
        ShownCase { "InvalidUtf8", QByteArray("ok\n\xff\xfe broken\n"), false, u"(log not found at <path>)"_s },
        ShownCase { "ShortLogWhole", QByteArray("a\nb — ü\nc"), false, u"a\nb — ü\nc"_s },
        ShownCase { "LongLogEndsWithEmptyPiece", numberedLines(1, 600), false, lastLinesWithEmptyPiece() },
        ShownCase { "Markup", QByteArray("<b>bold</b> &amp;\n"), false, u"<b>bold</b> &amp;\n"_s }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LogWindowViewTest, StartsWithAutoScrollAnd500Lines)
{
    auto *lines = child<QComboBox>(m_view, u"maxLines"_s);
    ASSERT_NE(lines, nullptr);
    QStringList items;
    for (int i = 0; i < lines->count(); ++i)
        items << lines->itemText(i);
    EXPECT_EQ(items, (QStringList { u"100"_s, u"500"_s, u"2000"_s }));
    EXPECT_EQ(m_view.maxLines(), 500);
    EXPECT_TRUE(m_view.autoScroll());
    EXPECT_EQ(child<QPlainTextEdit>(m_view, u"log-bottom"_s)->font().pointSizeF(), 11);
    EXPECT_TRUE(child<QPlainTextEdit>(m_view, u"log-bottom"_s)->isReadOnly());
}

// 500 → 100 takes effect at the next tick, without a reload by hand, and follows the end.
TEST_F(LogWindowViewTest, FewerLinesAtTheNextTickScrolledToTheEnd)
{
    writeLog(numberedLines(1, 1000));
    showAndRead();
    EXPECT_EQ(m_view.text().count(u'\n'), 499);
    const int reads = m_view.readsStarted();
    child<QComboBox>(m_view, u"maxLines"_s)->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view.text().count(u'\n') == 99; }, kLogWindowViewWaitMs));
    EXPECT_EQ(m_view.readsStarted(), reads + 1) << "one tick";
    EXPECT_TRUE(m_view.text().startsWith(u"2026-12-17 19:00:00  line 902\n"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollBar()->value() == scrollBar()->maximum(); }, kLogWindowViewWaitMs));
    EXPECT_GT(scrollBar()->maximum(), 0);
}

// With Auto-scroll off, lines arriving leave the view where the user put it; on, it follows.
TEST_F(LogWindowViewTest, AutoScrollOffKeepsThePosition)
{
    writeLog(numberedLines(1, 300));
    child<QCheckBox>(m_view, u"autoScroll"_s)->setChecked(false);
    showAndRead();
    ASSERT_GT(scrollBar()->maximum(), 0);
    const int place = scrollBar()->maximum() / 3;
    scrollBar()->setValue(place);
    const int reads = m_view.readsStarted();
    writeLog(numberedLines(301, 20), QIODevice::Append);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view.text().contains(u"line 320\n"_s); }, kLogWindowViewWaitMs));
    QTest::qWait(50);
    EXPECT_GT(m_view.readsStarted(), reads);
    EXPECT_EQ(scrollBar()->value(), place);

    child<QCheckBox>(m_view, u"autoScroll"_s)->setChecked(true);
    writeLog(numberedLines(321, 20), QIODevice::Append);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view.text().contains(u"line 340\n"_s); }, kLogWindowViewWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollBar()->value() == scrollBar()->maximum(); }, kLogWindowViewWaitMs));
}

TEST_F(LogWindowViewTest, DeletedLogShowsTheMessageAndComesBack)
{
    writeLog("first\n");
    showAndRead();
    EXPECT_EQ(m_view.text(), u"first\n"_s);
    ASSERT_TRUE(QFile::remove(logPath()));
    const QString missing = u"(log not found at "_s + logPath() + u')';
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view.text() == missing; }, kLogWindowViewWaitMs));
    EXPECT_EQ(shown(), missing);
    writeLog("second\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view.text() == u"second\n"_s; }, kLogWindowViewWaitMs));
}

// Hiding stops the timer; showing again reads at once and starts it anew.
TEST_F(LogWindowViewTest, HidingStopsTheTimerAndShowingReadsAtOnce)
{
    writeLog("one\n");
    showAndRead();
    EXPECT_TRUE(m_view.isPolling());
    m_view.hide();
    EXPECT_FALSE(m_view.isPolling());
    waitIdle();
    const int reads = m_view.readsStarted();
    writeLog("two\n");
    QTest::qWait(2500);
    EXPECT_EQ(m_view.readsStarted(), reads) << "read while hidden";
    EXPECT_EQ(m_view.text(), u"one\n"_s) << "the text stays until the next read";
    m_view.show();
    EXPECT_EQ(m_view.readsStarted(), reads + 1) << "no read on showing";
    EXPECT_TRUE(m_view.isPolling());
    waitIdle();
    EXPECT_EQ(m_view.text(), u"two\n"_s);
}

// Released while hidden, the view lets go of its laid-out text; shown again it has the same text
// where the user had scrolled, before its first read is back, drawn on the screen itself.
TEST_F(LogWindowViewTest, AReleasedViewComesBackWithTheTextWhereItWasScrolled)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    // A view made once release is on, as the application makes its windows.
    const HiddenWindowsReleased released;
    LogWindowView view;
    view.resize(720, 480);
    auto *area = child<QPlainTextEdit>(view, u"log-bottom"_s);
    QScrollBar *bar = area->verticalScrollBar();
    const auto idle = [&] { return QTest::qWaitFor([&] { return !view.isReloading(); }, kLogWindowViewWaitMs); };
    writeLog(numberedLines(1, 300));
    child<QCheckBox>(view, u"autoScroll"_s)->setChecked(false);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(idle());
    ASSERT_GT(bar->maximum(), 0);
    const int place = bar->maximum() / 3;
    bar->setValue(place);
    const QString before = area->toPlainText();
    ASSERT_TRUE(before.contains(u"line 300"_s));

    view.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.windowHandle() && area->document()->isEmpty(); }, kLogWindowViewWaitMs))
        << "the hidden view still holds its text";

    const int reads = view.readsStarted();
    view.show();
    EXPECT_EQ(area->toPlainText(), before);
    EXPECT_EQ(bar->value(), place);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.readsStarted(), reads + 1);
    EXPECT_EQ(area->toPlainText(), before);
    EXPECT_EQ(bar->value(), place);
    const auto id = quint32(view.winId());
    QString why;
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, kLogWindowViewWaitMs))
        << why.toStdString();
    view.hide();
    ASSERT_TRUE(idle());
}

// A read still running when asked again is not started a second time.
TEST_F(LogWindowViewTest, ReloadWhileReadingStartsNoSecondRead)
{
    writeLog(numberedLines(1, 10));
    m_view.reload();
    m_view.reload();
    EXPECT_EQ(m_view.readsStarted(), 1);
    waitIdle();
    m_view.reload();
    EXPECT_EQ(m_view.readsStarted(), 2);
    waitIdle();
}

// A log of 256 MB is shown well within one tick: only its end is read.
TEST_F(LogWindowViewTest, HugeLogShownWithinOneTick)
{
    {
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block = numberedLines(1, 20000);
        while (file.size() < 256LL * 1024 * 1024)
            ASSERT_EQ(file.write(block), block.size());
        ASSERT_TRUE(file.write("the last line\n") > 0);
    }
    QElapsedTimer clock;
    clock.start();
    m_view.reload();
    waitIdle();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(m_view.text().endsWith(u"the last line\n"_s));
    EXPECT_EQ(m_view.text().count(u'\n'), 499);
}

// Under the test display: what the user sees of a log that grows while the window is open.
TEST_F(LogWindowViewTest, Screenshot)
{
    writeLog(numberedLines(1, 40));
    showAndRead();
    writeLog("2026-12-17 19:00:05  WOULD MOVE: ~/Downloads/old.iso -> Archive/Downloads\n", QIODevice::Append);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view.text().contains(u"old.iso"_s); }, kLogWindowViewWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollBar()->value() == scrollBar()->maximum(); }, kLogWindowViewWaitMs));
    WidgetChecks::saveScreenshot(m_view, u"log-window"_s);
}

} // namespace
