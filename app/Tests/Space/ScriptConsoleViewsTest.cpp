// The two console sheets over real runs of stub scripts: their states, the stream that follows
// the end, Return, Cancel and copying.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Platform/Pasteboard.h"
#include "Platform/PlatformTools.h"
#include "Space/FreeSpaceResult.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Space/SpaceRunnerChecks.h"
#include "Space/SpaceStubs.h"
#include "Space/Views/FreeSpaceProgressView.h"
#include "Space/Views/ICloudOptimiserView.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Puts the two console sheets on top of real runner objects and checks what they show through
// look(), consoleText() and their buttons. A stub script prints its lines and then blocks on a
// FIFO, so the running state holds still until release() lets the script end; the view is then
// read again in its finished state. The runners belong to the fixture and the views to the test
// bodies, so a view goes away before what it watches. Closing only calls back into the test.
constexpr int kViewWaitMs = 30000;

class ConsoleViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fifo = m_home.file(u"go"_s);
        // A failed assertion here keeps the test body from running; with no FIFO the script's read
        // would fail and the run would end early.
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
    }
    void TearDown() override
    {
        PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
    }
    // A script that prints `lines` lines, then waits for the test before it ends with `status`.
    void installWaiting(int lines, int status)
    {
        SpaceStubs::installScript(m_home,
            u"for i in $(seq 1 %1); do echo \"line $i\"; done\nread -r _ < '%2'\nexit %3"_s.arg(lines).arg(m_fifo).arg(status));
    }
    void release()
    {
        // One call lets one waiting run finish. It has to come while a script is there to read,
        // since opening a FIFO for writing normally waits for a reader.
        SpaceStubs::writeBytes(m_fifo, "go\n");
    }
    // What the X server shows of the view once its last change is painted.
    static void shoot(QWidget &view, const QString &name)
    {
        // repaint() paints at once; processEvents() then lets the result get to the screen before
        // it is captured.
        view.repaint();
        QCoreApplication::processEvents();
        WidgetChecks::saveScreenImage(name, view.frameGeometry());
    }
    static void show(QWidget &view)
    {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    TempHome m_home;
    QString m_fifo;
    FreeSpaceResult m_result;
    SpaceRunnerChecks::RecordingImporter m_importer;
    // Is handed pointers to m_result and m_importer, which therefore have to be declared above it:
    // members are built in order and destroyed in reverse.
    FreeSpaceRunner m_runner { &m_result, &m_importer };
    ICloudOptimiser m_optimiser;
};

TEST_F(ConsoleViewsTest, TheFreeSpaceConsoleFollowsTheRunThroughItsStates)
{
    int closes = 0;
    FreeSpaceProgressView view(m_runner, [&] { ++closes; }, u"bottom"_s);
    view.resize(700, 500);
    show(view);
    // Never run.
    EXPECT_EQ(view.look().icon, u"sparkles"_s);
    EXPECT_EQ(view.look().title, u"Free Up Space"_s);
    EXPECT_TRUE(view.look().subtitle.isEmpty());
    EXPECT_TRUE(view.look().status.isEmpty());
    EXPECT_EQ(view.look().placeholder, u"(waiting for daemon output\u2026)"_s);
    EXPECT_EQ(view.consoleText(), QString());
    EXPECT_EQ(view.closeButton()->text(), u"Close"_s);
    EXPECT_FALSE(view.cancelButton()->isVisible());
    EXPECT_EQ(view.bottomAnchorID(), u"bottom"_s);
    shoot(view, u"free-space-console-idle"_s);

    // 400 lines are far more than a 500-pixel sheet can show, so the later scroll check means
    // something.
    installWaiting(400, 0);
    m_runner.run();
    // Waits on the view rather than the runner, so the last line has reached the console before
    // its state is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.consoleText().endsWith(u"line 400\n"_s); }, kViewWaitMs));
    EXPECT_TRUE(view.look().running);
    EXPECT_EQ(view.look().title, u"Freeing up space\u2026"_s);
    EXPECT_TRUE(view.look().subtitle.startsWith(u"Started "_s));
    EXPECT_TRUE(view.look().subtitle.endsWith(u"s elapsed"_s)) << view.look().subtitle.toStdString();
    EXPECT_EQ(view.look().note,
        u"This run continues in the background if you close \u2014 open the popover and click the running pill to come back here."_s);
    EXPECT_TRUE(view.cancelButton()->isVisible());
    EXPECT_EQ(view.closeButton()->text(), u"Hide"_s);
    EXPECT_TRUE(view.isScrolledToEnd()) << "the newest line is out of view";
    shoot(view, u"free-space-console-running"_s);

    // Return hides; the run goes on.
    view.activateWindow();
    // Qt gives window shortcuts to the active window, so the key press has to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(m_runner.isRunning());
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(closes, 1) << "Return with a modifier closed the sheet";

    release();
    // The checks below don't wait again: the view must have caught up by the time the runner
    // stops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_runner.isRunning(); }, kViewWaitMs));
    EXPECT_EQ(view.look().title, u"Free Up Space complete"_s);
    EXPECT_EQ(view.look().icon, u"checkmark.seal.fill"_s);
    EXPECT_EQ(view.look().status, u"Done \u00b7 check the result banner in the popover for the summary"_s);
    EXPECT_EQ(view.look().statusIcon, u"checkmark.circle.fill"_s);
    EXPECT_TRUE(view.look().subtitle.contains(u" \u00b7 ran for "_s));
    EXPECT_FALSE(view.cancelButton()->isVisible());
    EXPECT_EQ(view.closeButton()->text(), u"Close"_s);
    shoot(view, u"free-space-console-complete"_s);

    view.copyButton()->click();
    // The full output is copied, including the lines scrolled out of sight.
    EXPECT_EQ(Pasteboard::string(), m_runner.output());
}

TEST_F(ConsoleViewsTest, FailureCancelAndALaunchFailureShowTheFailedState)
{
    FreeSpaceProgressView view(m_runner, [] {}, u"bottom"_s);
    view.resize(700, 500);
    show(view);
    struct FailCase {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<FailCase> cases {
        { "NonZero",
            [&] {
                SpaceStubs::installScript(m_home, u"echo nope; exit 1"_s);
                m_runner.run();
            } },
        { "Cancelled",
            [&] {
                installWaiting(1, 0);
                m_runner.run();
                // Makes sure the script is up before Cancel is clicked. If the wait fails, only
                // this lambda returns.
                ASSERT_TRUE(QTest::qWaitFor([&] { return m_runner.output() == u"line 1\n"_s; }, kViewWaitMs));
                view.cancelButton()->click();
                EXPECT_TRUE(view.look().running) << "pending termination still shows the run";
            } },
        { "LaunchFailure",
            [&] {
                // The override stays until TearDown. This is the last case, so no later one is
                // left without a shell.
                PlatformTools::setToolPathForTesting(Tool::Bash, m_home.file(u"no-shell"_s));
                m_runner.run();
                EXPECT_TRUE(view.consoleText().startsWith(u"Couldn't launch free-space: "_s));
            } },
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_runner.isRunning(); }, kViewWaitMs));
        EXPECT_EQ(view.look().title, u"Free Up Space failed"_s);
        EXPECT_EQ(view.look().icon, u"exclamationmark.triangle.fill"_s);
        EXPECT_EQ(view.look().status, u"Couldn't finish \u2014 see the output above for details"_s);
        EXPECT_EQ(view.consoleText(), m_runner.output());
    }
    shoot(view, u"free-space-console-failed"_s);
}

TEST_F(ConsoleViewsTest, TheSubtitleCountsWholeSeconds)
{
    const QDateTime start = QDateTime(QDate(2026, 12, 20), QTime(10, 0, 0));
    // With an end given, the third argument doesn't matter: the result is 65 s although that
    // argument equals the start. Minutes aren't split off.
    EXPECT_EQ(FreeSpaceProgressView::subtitleFor(start, start.addSecs(65), start),
        u"Started 2026-12-20 10:00:00 \u00b7 ran for 65s"_s);
    // Without an end the time runs to the third argument, and 12,999 ms is cut to 12 s, not
    // rounded to 13.
    EXPECT_EQ(FreeSpaceProgressView::subtitleFor(start, std::nullopt, start.addMSecs(12999)),
        u"Started 2026-12-20 10:00:00 \u00b7 12s elapsed"_s);
}

TEST_F(ConsoleViewsTest, CopyingAnEmptyConsolePutsAnEmptyText)
{
    FreeSpaceProgressView view(m_runner, [] {}, u"bottom"_s);
    // Put there first so that a click that copies nothing can't pass.
    Pasteboard::setString(u"something else"_s);
    view.copyButton()->click();
    EXPECT_EQ(Pasteboard::string(), QString());
}

TEST_F(ConsoleViewsTest, TheOptimiserConsoleShowsItsFourStates)
{
    int closes = 0;
    ICloudOptimiserView view(m_optimiser, [&] { ++closes; }, u"bottom"_s);
    view.resize(700, 500);
    show(view);
    EXPECT_EQ(view.look().title, u"Optimise iCloud locally"_s);
    EXPECT_EQ(view.look().icon, u"icloud.and.arrow.up"_s);
    EXPECT_EQ(view.look().placeholder, u"(waiting for the daemon to start walking the tree\u2026)"_s);
    EXPECT_TRUE(view.look().status.isEmpty());

    const QString folder = m_home.file(u"Library/CloudStorage/Box-me"_s);
    installWaiting(300, 0);
    m_optimiser.run(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.consoleText().endsWith(u"line 300\n"_s); }, kViewWaitMs));
    EXPECT_EQ(view.look().title, u"Optimising iCloud locally\u2026"_s);
    EXPECT_EQ(view.look().subtitle, u"Path: "_s + folder);
    // shownSubtitle() is the text after any shortening to fit the sheet, look().subtitle the full
    // one.
    EXPECT_EQ(view.shownSubtitle(), view.look().subtitle) << "a path that fits was shortened";
    EXPECT_EQ(view.look().note, u"Walking the tree and evicting downloaded files. Closing this window doesn't stop the run."_s);
    EXPECT_EQ(view.closeButton()->text(), u"Hide"_s);
    EXPECT_TRUE(view.isScrolledToEnd());
    // The callback only counts, so the view stays for the checks that follow while the run goes on
    // behind it.
    view.closeButton()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(m_optimiser.isRunning());
    shoot(view, u"optimiser-console-running"_s);
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_optimiser.isRunning(); }, kViewWaitMs));
    EXPECT_EQ(view.look().title, u"iCloud optimisation complete"_s);
    EXPECT_EQ(view.look().status, u"Done \u00b7 evicted files re-download on demand when you open them"_s);

    SpaceStubs::installScript(m_home, u"echo 'no eviction tool'; exit 3"_s);
    m_optimiser.run(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_optimiser.isRunning(); }, kViewWaitMs));
    EXPECT_EQ(view.look().title, u"iCloud optimisation failed"_s);
    EXPECT_EQ(view.look().icon, u"exclamationmark.triangle.fill"_s);
    EXPECT_EQ(view.look().status, u"Couldn't finish \u2014 see the output above for details"_s);
    // An exact match, so nothing of the first run's 300 lines may remain.
    EXPECT_EQ(view.consoleText(), u"no eviction tool\n"_s);

    // A path wider than the sheet keeps its start and its end, on one line.
    const QString deep = m_home.file(u"Library/CloudStorage/"_s + QString(60, u'a') + u'/' + QString(60, u'b') + u"/end"_s);
    // The stub that exits with 3 is still installed, so this run fails too, and the last picture
    // shows the failed state with a shortened path.
    m_optimiser.run(deep);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_optimiser.isRunning(); }, kViewWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.shownSubtitle().startsWith(u"Path: /"_s)) << view.shownSubtitle().toStdString();
    EXPECT_TRUE(view.shownSubtitle().endsWith(u"/end"_s)) << view.shownSubtitle().toStdString();
    EXPECT_TRUE(view.shownSubtitle().contains(u'\u2026'));
    shoot(view, u"optimiser-console-failed"_s);
}

} // namespace
