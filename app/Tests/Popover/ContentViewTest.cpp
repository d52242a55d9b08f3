// The popover's content as a whole: header, service area, tool rows, output pane, height,
// refresh, sheets and the More panel.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Cloud/RemoteManager.h"
#include "PopoverFixture.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PopoverWindow.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/ActivityDot.h"
#include "Popover/Views/BottomBar.h"
#include "Popover/Views/CapacityCardsView.h"
#include "Popover/Views/CountersLine.h"
#include "Popover/Views/HeaderView.h"
#include "Popover/Views/MorePanel.h"
#include "Popover/Views/OutputPane.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/StatusRowsView.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper bound for waits on processes and windows; a wait returns as soon as its condition holds.
constexpr int kContentViewWaitMs = 20000;

using ContentViewTest = PopoverFixture;

TEST_F(ContentViewTest, BeforeTheFirstStatusTheHeaderWaitsAndTheWaitingViewShows)
{
    // The status has to be gone before the refresh, or the model would load it and skip the
    // waiting state.
    removeStatus();
    refreshModel();
    showContent();
    EXPECT_EQ(m_view->serviceArea(), ContentView::ServiceArea::Waiting);
    EXPECT_TRUE(m_view->waitingView()->isVisible());
    EXPECT_EQ(m_view->header()->symbol(), u"hourglass"_s);
    EXPECT_EQ(m_view->header()->colour(), PopoverColour::Blue);
    EXPECT_EQ(m_view->header()->statusText(), u"Service starting\u2026"_s);
    WidgetChecks::saveScreenshot(*m_view, u"popover-waiting"_s);

    // The first status brings the running view.
    writeStatus(healthyStatus());
    // The view is already on screen here, so it has to swap its service area in place when the
    // model changes.
    refreshModel();
    EXPECT_EQ(m_view->serviceArea(), ContentView::ServiceArea::Running);
    EXPECT_FALSE(m_view->waitingView()->isVisible());
}

TEST_F(ContentViewTest, TheRunningViewShowsRowsCardsAndCounters)
{
    nlohmann::json status = healthyStatus();
    // Zero rules must show as "0 rules" and not as a missing counter.
    status["rule_count"] = 0;
    status["last_run"] = "2026-03-01 03:00 (manual)";
    writeStatus(status);
    refreshModel();
    showContent();
    // The drive path is no mount point here: disconnected, whatever the service said.
    EXPECT_EQ(m_view->header()->statusText(), u"External drive disconnected"_s);
    EXPECT_EQ(m_view->header()->symbol(), u"checkmark.circle.fill"_s);
    EXPECT_EQ(m_view->statusRows()->rows().size(), 5);
    EXPECT_EQ(m_view->capacityCards()->internalCard().free->text(), u"200 GB free"_s);
    EXPECT_EQ(m_view->capacityCards()->driveCard().usage->text(), u"250 GB used of 1 TB"_s);
    EXPECT_EQ(m_view->countersLine()->rulesText(), u"0 rules"_s);
    EXPECT_EQ(m_view->countersLine()->appsText(), u"2 apps"_s);
    EXPECT_EQ(m_view->countersLine()->dailyRunText(), u"Daily run at 3:00"_s);
    EXPECT_TRUE(m_view->countersLine()->versionText().startsWith(u'v'));
    // No output, no pane.
    EXPECT_FALSE(m_view->actionsSection()->outputPane()->isVisible());
    WidgetChecks::saveScreenshot(*m_view, u"popover-running"_s);
}

TEST_F(ContentViewTest, TheToolTilesOpenTheirWindowsAndTheJunkGateHidesZoziZore)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    for (const auto &[title, opened] : { std::pair { u"Tier"_s, u"tier"_s }, std::pair { u"Apps"_s, u"apps"_s },
             std::pair { u"Transfers"_s, u"transfers"_s }, std::pair { u"Storage Inspector"_s, u"storage inspector"_s },
             std::pair { u"Zozi Zore"_s, u"junk"_s } }) {
        // Cleared for each tile, so the comparison proves that one click opened one window and
        // nothing else.
        m_opened.clear();
        click(button(title));
        EXPECT_EQ(m_opened, QStringList { opened }) << title.toStdString();
    }
    click(button(u"Local Snapshots"_s));
    EXPECT_EQ(m_localSnapshotsCalls, 1);

    // One combination of the two switches for the junk tile, the manifest's flag and the local
    // setting. An empty optional means that the switch is not set at all.
    struct GateCase {
        std::optional<bool> manifest;
        std::optional<bool> local;
        bool shown;
    };
    // The tile hides when either switch is false; unset counts as allowed. So true with false
    // hides it, while two unset switches show it.
    for (const GateCase &g : { GateCase { std::nullopt, std::nullopt, true }, GateCase { true, true, true },
             GateCase { false, std::nullopt, false }, GateCase { std::nullopt, false, false },
             GateCase { true, false, false } }) {
        // A new manifest for each case, so a flag from the case before does not linger.
        m_manifest = ManifestV2();
        if (g.manifest)
            m_manifest->behaviour.featureFlags[u"junk"_s] = *g.manifest;
        if (g.local)
            ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkEnabledLocally"_s, *g.local));
        else
            ASSERT_TRUE(UserDefaults::shared().remove(u"JunkEnabledLocally"_s));
        refreshModel();
        EXPECT_EQ(button(u"Zozi Zore"_s)->isVisible(), g.shown);
        // With its neighbour hidden, Local Snapshots should widen to more than half of the view.
        // The new layout may take a turn of the event loop, hence the wait.
        if (!g.shown)
            EXPECT_TRUE(QTest::qWaitFor([&] { return button(u"Local Snapshots"_s)->width() > m_view->width() / 2; }, 2000))
                << "Local Snapshots not alone";
    }
}

TEST_F(ContentViewTest, ActivityDotsFollowTheirJobs)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    ActionsSection *actions = m_view->actionsSection();
    EXPECT_FALSE(actions->appsDot()->active());
    m_appRelocator.setUnfinishedPendingJobs(true);
    EXPECT_TRUE(actions->appsDot()->active());
    m_appRelocator.setUnfinishedPendingJobs(false);
    EXPECT_FALSE(actions->appsDot()->active());

    // A job that waits or is paused still counts as activity; the dot goes out for the three
    // states in which a job has ended.
    for (const auto &[state, active] : { std::pair { u"queued"_s, true }, std::pair { u"preparing"_s, true },
             std::pair { u"running"_s, true }, std::pair { u"paused"_s, true },
             std::pair { u"waiting_for_drive"_s, true }, std::pair { u"completed"_s, false },
             std::pair { u"failed"_s, false }, std::pair { u"canceled"_s, false } }) {
        // A completed job comes first in each list, so the dot has to look past the first job to
        // find an active one.
        m_sync.setJobs(jobsInStates({ u"completed"_s, state }));
        EXPECT_EQ(actions->transfersDot()->active(), active) << state.toStdString();
    }
}

TEST_F(ContentViewTest, AnActivityDotBreathesWhileActiveAndFadesOutWhenItStops)
{
    ActivityDot dot(true);
    dot.show();
    EXPECT_TRUE(dot.pulse());
    // Keeps the lowest opacity sampled about every 20 ms for 900 ms. Starting from 1, a dot that
    // does not move stays at its first value and fails the check below 0.7.
    double lowest = 1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 900) {
        QTest::qWait(20);
        lowest = std::min(lowest, dot.currentOpacity());
    }
    EXPECT_LT(lowest, 0.7) << "no breath";
    // The breath must dim the dot without making it vanish, so the minimum has a floor as well.
    EXPECT_GE(lowest, 0.39);
    dot.setActive(false);
    EXPECT_FALSE(dot.pulse());
    // The pulse flag drops at once but the opacity fades over time, so only the second is waited
    // for. A stopped dot must also be back at its normal size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dot.currentOpacity() == 0; }, 2000));
    EXPECT_DOUBLE_EQ(dot.currentScale(), 1.0);
}

TEST_F(ContentViewTest, CopyPutsTheWholeOutputOnThePasteboardAndClearRemovesThePane)
{
    writeStatus(healthyStatus());
    // Long output with markup, tabs and quotes: all of it is copied, shown as text.
    QString body;
    for (int i = 0; i < 60; ++i)
        body += u"line %1 <i>\t\"$(id)\"\n"_s.arg(i);
    {
        // The stub prints a prepared file, which spares the body from being quoted for the shell.
        // The inner blocks close both files, so their contents are on disk before the button
        // starts the script.
        QFile script(m_home.file(u".velmora/velmora.sh"_s));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/bash\ncat \"$HOME/output.txt\"\n");
    }
    {
        QFile out(m_home.file(u"output.txt"_s));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(body.toUtf8());
    }
    refreshModel();
    showContent();
    // Taken before any output exists, as the base for the growth checked further down.
    const double before = m_view->reportedHeight();
    click(button(u"Dry Run"_s));
    OutputPane *pane = m_view->actionsSection()->outputPane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->isVisible(); }, kContentViewWaitMs));
    // With automatic format detection a label could read the <i> in the output as markup and hide
    // it.
    EXPECT_EQ(pane->text()->textFormat(), Qt::PlainText);
    // The cap is measured on the widget two levels above the label, not on the label itself.
    EXPECT_LE(pane->text()->parentWidget()->parentWidget()->height(), OutputPane::kMostTextHeight);
    // A growing pane reports a new height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->reportedHeight() > before + 40; }, kContentViewWaitMs));
    // The height must also have been announced to the host, not just changed inside the view.
    EXPECT_EQ(m_heights.last(), m_view->reportedHeight());
    WidgetChecks::saveScreenshot(*m_view, u"popover-output"_s);

    click(pane->copyButton());
    // The copy is trimmed at its ends, so the last newline is missing, while tabs and quotes
    // inside remain.
    EXPECT_EQ(Pasteboard::string(), body.trimmed());
    EXPECT_TRUE(pane->outputCopied());
    EXPECT_EQ(pane->copyButton()->toolTip(), u"Copied!"_s);
    // The second press comes 0.7 s after the first and the check at about 1.7 s. That is past the
    // first timer's 1.5 s but before 2.2 s, when a timer restarted by the second press would end.
    QTest::qWait(700);
    click(pane->copyButton());
    // The first press's timer ends the feedback, 1.5 s after it.
    QTest::qWait(1000);
    EXPECT_FALSE(pane->outputCopied());
    EXPECT_EQ(pane->copyButton()->toolTip(), u"Copy full output to clipboard"_s);

    click(pane->clearButton());
    // Clearing empties the model's output, and the pane follows without a wait.
    EXPECT_TRUE(m_model->actionOutput().isEmpty());
    EXPECT_FALSE(pane->isVisible());
}

TEST_F(ContentViewTest, RefreshRunsOnceAndSpinsUntilTheSecondTaskEnds)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    NeighbourCallLog::clear();
    // Each refresh of the accounts shows as the shared model starting to load.
    int accountRefreshes = 0;
    // Ties the connection to this test. RemoteManager is shared and outlives it, and the context,
    // declared after the counter, is destroyed first, so the lambda cannot run on a dead variable.
    QObject context;
    QObject::connect(&RemoteManager::shared(), &RemoteManager::loadingChanged, &context, [&] {
        // The signal also fires when loading ends; counting just the starts gives one per refresh.
        if (RemoteManager::shared().loading())
            ++accountRefreshes;
    });
    // A summary that arrived after the popover opened, which the refresh reads.
    QFile summary(m_home.file(u".velmora/state/last-free-space.txt"_s));
    ASSERT_TRUE(summary.open(QIODevice::WriteOnly));
    summary.write("files_moved=5\n");
    // Closing flushes the text, so the refresh finds the whole summary.
    summary.close();
    PopoverButton *refresh = m_view->header()->refreshButton();
    EXPECT_EQ(refresh->accessibleName(), u"Refresh status"_s);
    // Three requests in a row. The direct call to refresh does not pass through the button, so
    // disabling the button is not enough: the view itself has to ignore a request while one is
    // running.
    click(refresh);
    click(refresh);
    m_view->refresh();
    EXPECT_TRUE(m_view->viewState().isRefreshing);
    EXPECT_TRUE(refresh->isBusy());
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_EQ(refresh->accessibleName(), u"Refreshing status"_s);
    // The flag is the last thing to change, so the results of the refresh can be checked right
    // after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->viewState().isRefreshing; }, kContentViewWaitMs));
    EXPECT_EQ(accountRefreshes, 1);
    // The accounts had finished loading before the spinner stopped.
    EXPECT_FALSE(RemoteManager::shared().loading());
    ASSERT_TRUE(m_freeSpace.latest());
    EXPECT_EQ(m_freeSpace.latest()->filesMoved, 5);
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_FALSE(refresh->isBusy());
}

TEST_F(ContentViewTest, HeaderButtonsAndShortcutsLabelTheirKeysAsThePlatformWritesThem)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    EXPECT_EQ(m_view->header()->minimizeButton()->toolTip(), u"Minimize popover (Ctrl+W)"_s);
    EXPECT_EQ(m_view->header()->refreshButton()->toolTip(), u"Refresh (Ctrl+R)"_s);
    EXPECT_EQ(m_view->bottomBar()->button(u"Log"_s)->toolTip(), u"Open log window (Ctrl+L)"_s);
    EXPECT_EQ(m_view->bottomBar()->button(u"Quit Velmora"_s)->toolTip(), u"Quit Velmora (Ctrl+Q)"_s);
    click(m_view->header()->minimizeButton());
    EXPECT_EQ(m_closeCalls, 1);
    // Shortcuts are delivered to the active window, so the key presses have to wait for
    // activation.
    m_view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    QTest::keyClick(m_view.get(), Qt::Key_W, Qt::ControlModifier);
    // Ctrl+W reaches the same callback as the minimize button, which brings the count from 1 to 2.
    EXPECT_EQ(m_closeCalls, 2);
    QTest::keyClick(m_view.get(), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(m_view.get(), Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(m_view.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(m_opened, (QStringList { u"log"_s, u"inspect"_s, u"quit"_s }));
    click(m_view->bottomBar()->button(u"Rules"_s));
    click(m_view->bottomBar()->button(u"Help"_s));
    // Skips the three entries left by the shortcuts.
    EXPECT_EQ(m_opened.mid(3), (QStringList { u"rules"_s, u"help"_s }));
}

TEST_F(ContentViewTest, ThePopoverStaysOpenUnderItsSheetAndConfirmationAndClosesForAnotherWindow)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    // Into a real popover window, as the application hosts it.
    ContentView *view = m_view.release();
    PopoverWindow popover(view);
    popover.open(QRect(), 720);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));

    click(view->actionsSection()->button(u"Free Up Space Now"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->freeSpaceSheet() && view->freeSpaceSheet()->isVisible(); }, kContentViewWaitMs));
    // A popover that closes when it loses focus may do so a little after the sheet appears. The
    // pause gives that time to happen before the check.
    QTest::qWait(300);
    EXPECT_TRUE(popover.isShown()) << "the sheet closed the popover";
    // Being a child of the popover window is what marks the sheet as part of it and not as some
    // other window.
    EXPECT_EQ(view->freeSpaceSheet()->parentWidget(), &popover);
    WidgetChecks::saveScreenshot(*view->freeSpaceSheet(), u"popover-free-space-sheet"_s);
    view->setShowFreeSpaceProgress(false);
    // Lowering the flag starts the closing, but the pointer clears later. The next step must not
    // begin with the sheet still up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->freeSpaceSheet(); }, kContentViewWaitMs));

    click(view->actionsSection()->button(u"Rollback Last Batch"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->rollbackConfirm() && view->rollbackConfirm()->isVisible(); }, kContentViewWaitMs));
    QTest::qWait(300);
    EXPECT_TRUE(popover.isShown()) << "the confirmation closed the popover";
    WidgetChecks::saveScreenshot(*view->rollbackConfirm(), u"popover-rollback-confirm"_s);
    view->setShowRollbackConfirm(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->rollbackConfirm(); }, kContentViewWaitMs));

    // The More panel opens above its button and leaves the popover open.
    click(view->bottomBar()->moreButton());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->morePanel() && view->morePanel()->isVisible(); }, kContentViewWaitMs));
    EXPECT_TRUE(view->viewState().showMoreMenu);
    EXPECT_TRUE(view->morePanel()->windowFlags().testFlag(Qt::Popup));
    // Both values are in screen coordinates: the panel is a window of its own, and the button's
    // top left corner is mapped to match. The panel's lower edge may touch the button's top but
    // not cover it.
    EXPECT_LE(view->morePanel()->geometry().bottom(),
        view->bottomBar()->moreButton()->mapToGlobal(QPoint(0, 0)).y());
    view->morePanel()->close();
    // Closing the panel directly must also lower the flag, or the view would still believe the
    // menu is open.
    EXPECT_FALSE(view->viewState().showMoreMenu);
    EXPECT_TRUE(popover.isShown());

    // Focus back on the popover, as after any dialog of its own, then another window takes it.
    popover.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));
    QMainWindow other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isShown(); }, kContentViewWaitMs)) << "another window took focus";
}

TEST_F(ContentViewTest, ClosingTheFreeSpaceSheetReloadsTheResultOnlyAfterTheRun)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    // Writes a summary and sets its age. The ages fall from 300 to 200 to 100 seconds through the
    // test, so each summary is newer than the one before it.
    const auto writeSummary = [this](const QByteArray &text, qint64 secondsAgo) {
        const QString path = m_home.file(u".velmora/state/last-free-space.txt"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    // Gives -1 while no result has been read, which differs from any count written here.
    const auto filesMoved = [this] { return m_freeSpace.latest() ? m_freeSpace.latest()->filesMoved : -1; };
    // Looked up again at each use because a reopened sheet need not be the same object. The button
    // keeps its object name while its label changes between Hide and Close.
    const auto closeButton = [this] {
        return m_view->freeSpaceSheet()->findChild<QPushButton *>(u"consoleClose"_s);
    };

    // Hide during the run: the flag drops, the result is not read.
    hold(u"free-space"_s);
    click(button(u"Free Up Space Now"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->freeSpaceSheet() && m_view->freeSpaceSheet()->isVisible(); }, kContentViewWaitMs));
    writeSummary("files_moved=1\n", 300);
    ASSERT_EQ(closeButton()->text(), u"Hide"_s);
    closeButton()->click();
    EXPECT_FALSE(m_view->viewState().showFreeSpaceProgress);
    EXPECT_EQ(filesMoved(), -1) << "closing during the run read the result";
    release(u"free-space"_s);
    // The run has to be over before the next part, which depends on the sheet offering Close
    // instead of Hide.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_freeSpaceRunner.isRunning(); }, kContentViewWaitMs));

    // Close after it: the newest result is read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->freeSpaceSheet(); }, kContentViewWaitMs));
    writeSummary("files_moved=2\n", 200);
    // Raising the flag shows the sheet without pressing the button that starts a run, so it opens
    // in its finished state.
    m_view->setShowFreeSpaceProgress(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->freeSpaceSheet() && m_view->freeSpaceSheet()->isVisible(); }, kContentViewWaitMs));
    ASSERT_EQ(closeButton()->text(), u"Close"_s);
    closeButton()->click();
    EXPECT_FALSE(m_view->viewState().showFreeSpaceProgress);
    EXPECT_EQ(filesMoved(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->freeSpaceSheet(); }, kContentViewWaitMs));

    // Dismissed any other way, the sheet only drops its flag.
    writeSummary("files_moved=3\n", 100);
    m_view->setShowFreeSpaceProgress(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->freeSpaceSheet() && m_view->freeSpaceSheet()->isVisible(); }, kContentViewWaitMs));
    // reject is also what Escape calls on a dialog. It bypasses the Close button and so the
    // reading tied to it.
    m_view->freeSpaceSheet()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->viewState().showFreeSpaceProgress; }, kContentViewWaitMs));
    // Still 2 although the file now says 3, which shows that the result was not read again.
    EXPECT_EQ(filesMoved(), 2);
}

} // namespace
