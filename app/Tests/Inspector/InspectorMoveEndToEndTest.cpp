// The main road under the house's Xvfb: the real scan finds ~/Downloads, "Move to NVMe" opens
// the sheet (with a real process holding a file open in the folder), the real mover and rsync
// move it to a real drive, and the dialog, the row and the relocated items follow.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "Inspector/ActiveMoveTracker.h"
#include "Inspector/MoveDestination.h"
#include "Inspector/MoveProgress.h"
#include "Inspector/ScanRowsModel.h"
#include "Inspector/StorageScan.h"
#include "Inspector/Views/AppsInUseSectionView.h"
#include "Inspector/Views/MoveForwardConfirmView.h"
#include "Inspector/Views/MoveProgressView.h"
#include "Inspector/Views/MoveStatsBar.h"
#include "Inspector/Views/ScanResultsView.h"
#include "Inspector/Views/StorageInspectorView.h"
#include "InspectorMoveFixture.h"
#include "InspectorTestSupport.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/LocalFolderMover.h"
#include "Foundation/SnapshotManager.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Service/StatusModel.h"
#include "Support/QtPrinters.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;
using ScanRowRules::Control;

namespace
{

// Builds the inspector window over the move fixture's home and drive, and offers helpers that find
// a row by its path and click it with real mouse events. The tests share process-wide singletons
// such as the mover and the move tracker, so what one leaves in them could reach the next.
class InspectorMoveEndToEndTest : public InspectorMoveFixture
{
protected:
    InspectorMoveEndToEndTest()
        : InspectorMoveFixture(512)
    {
    }
    void SetUp() override
    {
        InspectorMoveFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // rest would run with no drive.
        if (IsSkipped())
            return;
        // The manager is shared by the whole process, so state from an earlier test is dropped
        // before the window is built.
        SnapshotManager::shared().resetForTesting();
        ASSERT_FALSE(InspectorTestSupport::installRealScript(home).isEmpty());
        view = std::make_unique<StorageInspectorView>(status, [] {});
        view->resize(900, 620);
    }
    void TearDown() override
    {
        // Tests that start no process leave this null. One that has already ended is unaffected by
        // kill().
        if (holder) {
            holder->kill();
            holder->waitForFinished(5000);
        }
    }
    // Gives -1 when the scan has not listed the path. A new scan may move rows, so look the index
    // up again after one.
    int rowOf(const QString &path) const
    {
        for (int i = 0; i < view->rowsModel()->rowCount(); ++i) {
            if (view->rowsModel()->row(i).path == path)
                return i;
        }
        return -1;
    }
    Control controlOf(int row) const
    {
        return Control(view->rowsModel()->index(row).data(ScanRowsModel::ControlRole).toInt());
    }
    void clickControl(int row)
    {
        // The click position is in viewport coordinates, so the row has to be scrolled into view
        // before its control's centre is asked for.
        view->results()->rowsList()->scrollTo(view->rowsModel()->index(row));
        QTest::mouseClick(
            view->results()->rowsList()->viewport(), Qt::LeftButton, {}, view->results()->controlCentre(row));
    }
    bool scanned()
    {
        // Showing the window is what sets off the scan here, so the wait for it to become idle
        // comes after the window is exposed. If exposure fails, the scan is not waited for.
        view->show();
        return QTest::qWaitForWindowExposed(view.get()) && InspectorTestSupport::waitUntilIdle(view->scan(), kWaitMs);
    }

    // Declared before the view that is built on it: members are destroyed in reverse order, so the
    // view goes first.
    StatusModel status;
    std::unique_ptr<StorageInspectorView> view;
    std::unique_ptr<QProcess> holder;
};

TEST_F(InspectorMoveEndToEndTest, AScannedDownloadsFolderMovesToTheDriveAndStopsBeingMovable)
{
    const QString downloads = h(u"Downloads"_s);
    // 160 parts of 1 MiB make 167,772,160 bytes, enough for the scan to offer the folder for
    // moving.
    ASSERT_TRUE(writeNoise(downloads, 160, 1 << 20));
    // Quotes and a line feed are legal in a file name but upset code that splits lists on lines or
    // quotes, so one such file goes along with the move.
    ASSERT_TRUE(writeText(downloads + u"/a \"quoted\" name\nwith a line feed.txt"_s, "odd\n"));
    // The service's configuration names the drive, as set-up writes it.
    ASSERT_TRUE(writeText(h(u".velmora/velmora.conf"_s), "NVMe=\"" + drive.path().toUtf8() + "\"\n"));
    // So the statistics bar and a file line show while it copies.
    useRateLimitedRsync();
    // A fatal assertion inside a helper ends only the helper. This stops the test as well.
    ASSERT_FALSE(HasFatalFailure());
    // Something of the folder held open by a real process.
    holder = std::make_unique<QProcess>();
    // The shell opens the file and then becomes sleep under the same pid, which is the name and
    // pid expected in the sheet below.
    holder->start(
        u"/bin/bash"_s, { u"-c"_s, u"exec 3<\"$1\"; exec sleep 600"_s, u"holder"_s, downloads + u"/part-0.bin"_s });
    ASSERT_TRUE(holder->waitForStarted(5000));

    ASSERT_TRUE(scanned());
    const int row = rowOf(downloads);
    ASSERT_GE(row, 0) << "the scan did not report ~/Downloads";
    ASSERT_EQ(controlOf(row), Control::MoveToDrive);
    InspectorTestSupport::saveScreenshot(*view, u"inspector-scan-list"_s);

    // The sheet: lsof may need a moment before it sees the shell's descriptor.
    MoveForwardConfirmView *sheet = nullptr;
    // Each turn opens the sheet if there is none. If it lists no app yet, the sheet is closed and
    // the pointer cleared, so the next turn clicks again and gets a fresh list. The wait ends with
    // a sheet that lists the holder, and the pointer stays usable after it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!view->confirmSheet()) {
                clickControl(row);
                (void)QTest::qWaitFor([&] { return view->confirmSheet() != nullptr; }, 10000);
            }
            sheet = view->confirmSheet();
            if (sheet && sheet->section().appsInUse().isEmpty()) {
                view->setMoveForwardConfirm(std::nullopt);
                sheet = nullptr;
            }
            return sheet != nullptr;
        },
        30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The user confirms what the screen shows, so it must show the sheet, not a black box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return XServerFacts::shownPainted(sheet); }, 10000));
    EXPECT_EQ(sheet->fromText(), downloads);
    EXPECT_EQ(sheet->toText(), perMac() + u"/Home/Downloads"_s);
    // Both sides go through the same formatter, so this checks that the sheet uses the scanned
    // size and does not depend on how much the files take up on disk.
    EXPECT_EQ(sheet->sizeText(), MoveDestination::sizeText(view->rowsModel()->row(row).sizeBytes));
    // The auto-sync rules refuse the home's own top folders: the switch is not offered ticked
    // only for the enrolment to be refused after the move.
    EXPECT_FALSE(sheet->keepAutoSync());
    EXPECT_FALSE(sheet->autoSyncOffered());
    // Even a direct call must not tick a switch that is not offered; otherwise the move would go
    // on to ask for an enrolment bound to be refused.
    sheet->setKeepAutoSync(true);
    EXPECT_FALSE(sheet->keepAutoSync());
    EXPECT_EQ(sheet->autoSyncRefusal(),
        u"Auto-sync isn't available for this folder: Velmora doesn't watch system folders or your home's own top "
        "folders, such as Downloads."_s);
    AppsInUseSectionView *apps = sheet->sectionView();
    EXPECT_TRUE(apps->showsSection());
    EXPECT_EQ(apps->headerText(), u"1 app currently using files in this folder"_s);
    EXPECT_EQ(apps->rowTexts(), QStringList { u"sleep|PID "_s + QString::number(holder->processId()) });
    InspectorTestSupport::saveScreenshot(*sheet, u"move-forward-sheet-apps-in-use"_s);

    // The button goes off in the same click, so a second press cannot send the signals again while
    // the first round is still waiting.
    QTest::mouseClick(apps->quitAllButton(), Qt::LeftButton);
    EXPECT_FALSE(apps->quitAllButton()->isEnabled());
    ASSERT_TRUE(holder->waitForFinished(5000)) << "Quit all did not end the process";
    // The process may be gone before the section has checked again, so the notice is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return apps->showsReleasedNotice(); }, 20000));
    EXPECT_FALSE(apps->showsSection());
    InspectorTestSupport::saveScreenshot(*sheet, u"move-forward-sheet-released"_s);

    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->progressDialog() != nullptr; }, 10000));
    EXPECT_EQ(view->confirmSheet(), nullptr);
    // Holding the shared pointer keeps the move's model reachable after its dialog closes, and
    // lets later checks compare identity: the same object must come back, not a new one for the
    // same folder.
    const std::shared_ptr<MoveProgress> progress = view->moveProgress();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(progress->enqueuedJobID()) << progress->output().toStdString();
    EXPECT_EQ(view->progressDialog()->title(), u"Moving to NVMe…"_s);
    const QStringList header = progress->output().split(u'\n').mid(0, 13);
    // The path is escaped because characters such as a dot have a meaning of their own in a
    // pattern.
    EXPECT_TRUE(QRegularExpression(
        u"^\\[\\d\\d:\\d\\d:\\d\\d\\] Queuing move of "_s + QRegularExpression::escape(downloads) + u"$"_s)
                    .match(header.at(0))
                    .hasMatch());
    // The expected header is built with "x" in place of the time. Only its first line would differ
    // for that, and mid(1, 10) leaves that line out on both sides.
    EXPECT_EQ(header.mid(1, 10),
        MoveDestination::logHeader(u"x"_s, downloads, perMac() + u"/Home"_s, view->rowsModel()->row(row).sizeBytes)
            .split(u'\n')
            .mid(1, 10));
    EXPECT_EQ(header.at(11), u"Job ID: "_s + uuidText(*progress->enqueuedJobID()));

    // Hidden, the move goes on; the row re-opens the same dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controlOf(row) == Control::Moving; }, 5000));
    // Dismissing detaches the window from the move but does not stop it: the view forgets the
    // model while the tracker still returns it for the source path.
    QTest::mouseClick(view->progressDialog()->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(view->moveProgress(), nullptr);
    EXPECT_EQ(ActiveMoveTracker::shared().forwardMove(downloads), progress);
    // The copy may have ended by now, and then the row no longer stands for a running move. The
    // dialog is put back directly in that case, because the checks below need one open.
    if (progress->isRunning()) {
        clickControl(row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->progressDialog() != nullptr; }, 5000));
        EXPECT_EQ(view->moveProgress(), progress);
    } else {
        view->setMoveProgress(progress);
    }

    // The bar is hidden again once the move ends, so it has to be caught during the wait. The flag
    // also limits the screenshot to the first sighting.
    bool sawStats = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (view->progressDialog() && !view->progressDialog()->statsBar()->isHidden()) {
                if (!sawStats)
                    InspectorTestSupport::saveScreenshot(*view->progressDialog(), u"move-progress-copying"_s);
                sawStats = true;
            }
            return progress->finishedExitCode().has_value();
        },
        kWaitMs));
    EXPECT_TRUE(sawStats) << "the statistics bar never showed while copying";
    // An assertion, because the texts and links checked below mean nothing after a failed move;
    // the log is printed to show where it stopped.
    ASSERT_EQ(progress->finishedExitCode(), 0) << progress->output().toStdString();
    MoveProgressView *dialog = view->progressDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), u"Move complete"_s);
    EXPECT_EQ(dialog->resultLine(),
        u"✓ Folder is now a symlink pointing to NVMe — your apps will continue to work normally."_s);
    EXPECT_TRUE(dialog->statsBar()->isHidden());
    const QString finalDst = perMac() + u"/Home/Downloads"_s;
    // Not asked for, auto-sync is not tried.
    EXPECT_TRUE(progress->output().endsWith(u"\n✓ Move complete. Source is now a symlink to:\n  "_s + finalDst + u'\n'))
        << progress->output().toStdString();
    EXPECT_TRUE(progress->output().contains(QRegularExpression(u"\\] copying\\n"_s)));
    // [^\n]* keeps the match within one log line, so a time stamp on one line cannot pair up with
    // a file name on another.
    EXPECT_TRUE(progress->output().contains(QRegularExpression(u"\\] [^\\n]*part-\\d+\\.bin\\n"_s))) << "no file line";
    EXPECT_TRUE(progress->output().contains(QRegularExpression(u"\\] done\\n"_s)));
    // The folder stays; each of its files links into the copy.
    EXPECT_EQ(QFileInfo(downloads + u"/part-7.bin"_s).symLinkTarget(), finalDst + u"/part-7.bin"_s);
    // QFileInfo follows a link for its size, so getting 1 MiB shows that the copy can be reached
    // through the link, not just that the link has the right text.
    EXPECT_EQ(QFileInfo(downloads + u"/part-7.bin"_s).size(), 1 << 20);
    EXPECT_FALSE(AutoSyncManager::shared().policy(downloads));
    InspectorTestSupport::saveScreenshot(*dialog, u"move-progress-complete"_s);

    // Closing re-scans; the folder is relocated and offers no move.
    QTest::mouseClick(dialog->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(view->progressDialog(), nullptr);
    // Three things have to settle after closing: the scan, the refresh of the relocated items, and
    // the appearance of this source among them. An idle scan alone could be seen before the store
    // has caught up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto &items = RelocatedItemsStore::shared().items();
            return !view->scan().isRunning() && !RelocatedItemsStore::shared().isRefreshing()
                && std::any_of(
                    items.begin(), items.end(), [&](const RelocatedItem &i) { return i.manifest.src == downloads; });
        },
        kWaitMs));
    // The folder of links is measured again, and is nothing to move again.
    int after = -1;
    // The row is looked up afresh on each turn, since the list is rebuilt by the scan and may lack
    // the folder for a while; then the index is -1 and the model is not asked.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            after = rowOf(downloads);
            return !view->scan().isRunning() && after >= 0
                && !view->rowsModel()->index(after).data(ScanRowsModel::ActionableRole).toBool();
        },
        kWaitMs))
        << "the scan still marks the moved ~/Downloads ACTIONABLE";
    // The wait above does not stop the test when it fails, so this guards the use of the index
    // below.
    ASSERT_GE(after, 0);
    EXPECT_EQ(controlOf(after), Control::None);
    // Asks the rule directly about a folder inside the moved one. The row is marked actionable and
    // is 500 MB, yet gets no control because its parent is in the relocated list.
    EXPECT_EQ(ScanRowRules::trailing(
                  StorageScan::Row { QUuid::createUuid(), downloads + u"/Sub"_s, u"Sub"_s, 500'000'000, true },
                  { downloads },
                  false)
                  .control,
        Control::None);
}

TEST_F(InspectorMoveEndToEndTest, WithTheDriveUnpluggedMoveShowsTheAlertAndCreatesNothing)
{
    const QString downloads = h(u"Downloads"_s);
    ASSERT_TRUE(writeNoise(downloads, 101, 1 << 20));
    ASSERT_TRUE(scanned());
    const int row = rowOf(downloads);
    ASSERT_GE(row, 0);
    // Unplugged after the scan and before the click, so the row was listed with the drive present
    // and the destination has to be worked out without it.
    ASSERT_TRUE(drive.unplug());
    clickControl(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->presentedAlert() != nullptr; }, 5000));
    EXPECT_EQ(view->presentedAlert()->windowTitle(), u"Move can't proceed"_s);
    EXPECT_EQ(view->presentedAlert()->text(),
        u"Couldn't compute the NVMe destination for this folder. Make sure the NVMe drive is mounted and paired via "
        "the Setup Wizard."_s);
    // Leaves time for a sheet that might still open behind the alert; checked at once, its absence
    // would prove little.
    QTest::qWait(100);
    EXPECT_EQ(view->confirmSheet(), nullptr);
    // Hidden entries count too, so a partial copy under a dot name would also fail this check.
    EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo(downloads + u"/part-0.bin"_s).isSymLink());
}

TEST_F(InspectorMoveEndToEndTest, AReshownWindowAdoptsAUserMoveNoModelFollows)
{
    const QString big = h(u"Documents"_s);
    ASSERT_TRUE(writeNoise(big, 120, 1 << 20));
    LocalFolderMover &mover = LocalFolderMover::shared();
    // Held queued, so it is still in flight when the window shows, however loaded the machine.
    mover.setPaused(true);
    // The job goes straight to the mover, past the sheet and the dialog, so no MoveProgress exists
    // for it until the window is shown.
    const std::optional<QUuid> id =
        mover.enqueue(big, perMac() + u"/Home"_s, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(scanned());
    // Showing the window has made a model for the waiting job. The equal ids show that it follows
    // that job and did not queue a second move of the same folder.
    const std::shared_ptr<MoveProgress> adopted = ActiveMoveTracker::shared().forwardMove(big);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->enqueuedJobID(), id);
    EXPECT_TRUE(adopted->isRunning());
    EXPECT_TRUE(adopted->output().contains(u"] Re-attached to in-flight move\nJob ID: "_s + uuidText(*id)));
    const int row = rowOf(big);
    ASSERT_GE(row, 0) << "the scan did not report ~/Documents";
    EXPECT_EQ(controlOf(row), Control::Moving);
    clickControl(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->progressDialog() != nullptr; }, 5000));
    EXPECT_EQ(view->moveProgress(), adopted);
    // Both calls are needed in this order: lifting the pause allows work, and scheduleWork then
    // has the mover look at its queue.
    mover.setPaused(false);
    mover.scheduleWork();
    ASSERT_TRUE(QTest::qWaitFor([&] { return adopted->finishedExitCode().has_value(); }, kWaitMs));
    EXPECT_EQ(adopted->finishedExitCode(), 0) << adopted->output().toStdString();
    EXPECT_FALSE(AutoSyncManager::shared().policy(big)) << "an adopted move has auto-sync off";
    EXPECT_FALSE(adopted->output().contains(u"Auto-sync"_s));
}

} // namespace

namespace
{

// Drives the dialog with a move built by hand, without the row or the sheet, and cancels it in the
// middle of the copy. It checks the form shown at once, the final texts and log, and that closing
// leaves the scan alone.
TEST_F(InspectorMoveEndToEndTest, CancelInTheDialogWhileCopyingShowsTheNotCompletedForm)
{
    const QString source = h(u"Projects/Footage"_s);
    ASSERT_TRUE(writeNoise(source, 200, 1 << 20));
    // So the cancel lands in the copy: at full speed it may already be relinking.
    useRateLimitedRsync();
    ASSERT_FALSE(HasFatalFailure());
    // The row's size matches the files written: 200 << 20 is 209,715,200 bytes.
    auto progress = std::make_shared<MoveProgress>(
        StorageScan::Row { QUuid::createUuid(), source, u"Footage"_s, 200 << 20, true }, true);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The dialog is attached before the move starts, so it sees the run from its first change of
    // state.
    view->setMoveProgress(progress);
    progress->start();
    MoveProgressView *dialog = view->progressDialog();
    ASSERT_TRUE(dialog);
    // Waits for whichever comes first, the bar or the end of the move, so an early end is reported
    // by the next check and not as a long timeout.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !dialog->statsBar()->isHidden() || progress->finishedExitCode(); }, kWaitMs));
    ASSERT_FALSE(progress->finishedExitCode()) << "the copy ended before it could be cancelled";
    // Lets the layout place the newly shown bar. The log's top is measured with the bar in place
    // and compared once the bar is gone.
    QTest::qWait(50);
    const int logTopWithBar = dialog->log()->geometry().top();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Checked before the event loop runs again: the click itself must change the form, while the
    // exit code arrives later.
    EXPECT_EQ(dialog->state(), MoveDialogView::State::NotCompleted) << "the dialog leaves its running form at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->finishedExitCode().has_value(); }, kWaitMs));
    // A cancelled move ends with 2, which tells it apart from the 0 of a completed one.
    EXPECT_EQ(progress->finishedExitCode(), 2);
    EXPECT_EQ(dialog->title(), u"Move failed"_s);
    EXPECT_EQ(dialog->resultLine(), u"Move did not complete — your source folder was not modified."_s);
    EXPECT_EQ(dialog->dismissButton()->text(), u"Close"_s);
    EXPECT_TRUE(dialog->statsBar()->isHidden());
    EXPECT_TRUE(progress->output().endsWith(u"\nMove cancelled. Source is unchanged.\n"_s));
    QTest::qWait(50); // the layout takes the bar's room back on its next pass
    // The log must rise by more than 20 pixels, so a change of a pixel or two in the layout does
    // not pass for the bar's room.
    EXPECT_LT(dialog->log()->geometry().top(), logTopWithBar - 20) << "the bar still takes room";
    InspectorTestSupport::saveScreenshot(*dialog, u"move-progress-cancelled"_s);
    // Closing a cancelled move does not scan again.
    ASSERT_TRUE(InspectorTestSupport::waitUntilIdle(view->scan(), kWaitMs));
    QTest::mouseClick(dialog->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(view->progressDialog(), nullptr);
    EXPECT_FALSE(view->scan().isRunning());
}

// Takes the icon's action through its cases: no relocation record gives a message, a record
// without a policy enrols the folder, an enabled policy is paused and a paused one resumed. The
// record is made up here, so no move is run.
TEST_F(InspectorMoveEndToEndTest, TheAutoSyncIconPausesResumesAndEnrols)
{
    const QString source = h(u"Projects/Site"_s);
    ASSERT_TRUE(QDir().mkpath(source));
    RelocatedItem item;
    item.manifest.id = QUuid::createUuid();
    item.manifest.src = source;
    item.manifest.finalDst = perMac() + u"/Home/Projects/Site"_s;
    AutoSyncManager &autoSync = AutoSyncManager::shared();

    view->toggleRowAutoSync(source, std::nullopt, std::nullopt);
    EXPECT_EQ(view->blockedMessage(),
        std::optional(u"Internal: couldn't find the relocation record for "_s + source + u"."_s));
    EXPECT_FALSE(autoSync.policy(source));
    // Clears the message, so the blocked state of the first case is not carried into the next.
    view->setBlockedMessage(std::nullopt);

    view->toggleRowAutoSync(source, std::nullopt, item);
    std::optional<AutoSyncPolicy> policy = autoSync.policy(source);
    ASSERT_TRUE(policy);
    EXPECT_TRUE(policy->enabled);
    // Despite the field's name, the value stored is the item's full destination, not the folder
    // above it.
    EXPECT_EQ(policy->nvmeDestParent, item.manifest.finalDst);
    view->toggleRowAutoSync(source, policy, item);
    EXPECT_FALSE(autoSync.policy(source)->enabled);
    // The policy is read again because the copy held in the local variable still says enabled.
    view->toggleRowAutoSync(source, autoSync.policy(source), item);
    EXPECT_TRUE(autoSync.policy(source)->enabled);
}

TEST(ScanResultsViewTest, TheFolderButtonAsksToRevealTheRowsPath)
{
    TempHome home;
    // The doubled backslash reaches the script as \n inside the JSON text. printf does not expand
    // it in an argument to %s, so JSON parsing turns it into a real line feed: the row's path
    // becomes "/x/a b", a line feed, then "c".
    ASSERT_FALSE(InspectorTestSupport::writeStandInScript(
        home, u"printf '%s\\n' '{\"path\":\"/x/a b\\nc\",\"label\":\"L\",\"size_bytes\":1,\"actionable\":false}'"_s)
                     .isEmpty());
    StorageScan scan;
    ScanRowsModel model(scan, [](const QString &) { return false; });
    ScanResultsView results(scan, model);
    results.resize(700, 300);
    results.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&results));
    // With no inspector window around the results view, the test starts the scan itself.
    scan.start();
    ASSERT_TRUE(InspectorTestSupport::waitUntilIdle(scan));
    ASSERT_EQ(model.rowCount(), 1);
    QStringList revealed;
    QObject::connect(&results, &ScanResultsView::revealClicked, [&](const QString &path) { revealed << path; });
    int moves = 0;
    QObject::connect(&results, &ScanResultsView::moveClicked, [&](int) { ++moves; });
    QTest::mouseClick(results.rowsList()->viewport(), Qt::LeftButton, {}, results.revealCentre(0));
    EXPECT_EQ(revealed, QStringList { u"/x/a b\nc"_s }) << "the path as it is, line feed and all";
    // A row without a control: a click where a control would be does nothing.
    QTest::mouseClick(results.rowsList()->viewport(), Qt::LeftButton, {}, results.revealCentre(0) - QPoint(60, 0));
    // The count covers both clicks, so the folder button must not have asked for a move either.
    EXPECT_EQ(moves, 0);
}

} // namespace
