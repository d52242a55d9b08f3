// Moving relocated folders back and deleting broken ones under the house's Xvfb: folders moved
// to a real drive by the real mover and rsync, the panel's rows and actions, the move-back
// sheet, the progress model and its dialog, and what ends up on disk.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "Inspector/ActiveMoveTracker.h"
#include "Inspector/AutoSyncTexts.h"
#include "Platform/RelativeDateFormatter.h"
#include "Foundation/SnapshotManager.h"
#include "Inspector/MoveBackProgress.h"
#include "Inspector/MoveDestination.h"
#include "Inspector/SizeTexts.h"
#include "Inspector/Views/InspectorHeaderView.h"
#include "Inspector/Views/MoveBackConfirmView.h"
#include "Inspector/Views/MoveBackProgressView.h"
#include "Inspector/Views/RelocatedPanelView.h"
#include "Inspector/Views/RowSyncIconButton.h"
#include "Inspector/Views/StorageInspectorView.h"
#include "InspectorMoveFixture.h"
#include "InspectorTestSupport.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Service/StatusModel.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;
using Integrity = RelocatedItem::Integrity;
using SyncIconState = RelocatedItemRules::SyncIconState;

namespace
{

// Uses lstat, so a symbolic link is judged as the link and not as the file it points to. A
// relocated file at home is a link whose bytes read correctly, so only this check tells "back on
// the internal disk" from "still on the drive". A missing path makes lstat fail and gives false.
bool isRegularFile(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Opening follows links, so the result is the same whether the file lies at home or is a link to
// the drive. A file that can't be opened gives the same empty array as an empty file, so compare
// with contents that aren't empty.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mover, the relocated-items store and the auto-sync manager are shared instances that outlive
// a single test. The usual order in a test is to write files at home, call moveToDrive, then
// rescanned, then look the item up, because the lookups read what the store's last scan published.
class MoveBackEndToEndTest : public InspectorMoveFixture
{
protected:
    MoveBackEndToEndTest()
        : InspectorMoveFixture(400)
    {
    }
    void SetUp() override
    {
        InspectorMoveFixture::SetUp();
        // A skip in the base SetUp only returns from the base method, so it has to be asked for
        // here before the shared instances are touched.
        if (IsSkipped())
            return;
        SnapshotManager::shared().resetForTesting();
        AutoSyncManager::shared().setPolicies({});
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so a policy from a test that stopped half way
        // doesn't stay registered for the next one.
        AutoSyncManager::shared().setPolicies({});
    }

    // Moves `source` to the drive with the real mover; the drive copy.
    QString moveToDrive(const QString &source)
    {
        // The drive path mirrors the path below home. For Documents/Projects the source's parent
        // is "Documents" relative to home, so the parent on the drive is perMac()/Home/Documents
        // and the result is perMac()/Home/Documents/Projects. For a folder directly in home the
        // relative part would be ".", which cleanPath removes.
        LocalFolderMover &mover = LocalFolderMover::shared();
        const QString parent = perMac() + u"/Home/"_s + QDir(homePath).relativeFilePath(QFileInfo(source).path());
        const std::optional<QUuid> id =
            mover.enqueue(source, QDir::cleanPath(parent), MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. An
        // empty result means the mover gave no job; a job that misses Done is recorded as a test
        // failure, and the path is still returned.
        EXPECT_TRUE(id);
        if (!id)
            return {};
        EXPECT_TRUE(awaitPhase(mover, *id, MovePhase::Done)) << mover.job(*id)->manifest.lastError->toStdString();
        return QDir::cleanPath(parent) + u'/' + QFileInfo(source).fileName();
    }
    // Refreshes the shared store and waits for its scan.
    static bool rescanned()
    {
        RelocatedItemsStore &store = RelocatedItemsStore::shared();
        // A scan already under way may have passed the folder before the test changed it. It is
        // waited out first, so that the refresh below starts a scan that sees the present state of
        // the disk.
        if (!QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs))
            return false;
        store.refresh();
        return QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs);
    }
    // `files` noise files of `size` bytes at `source`, moved to the drive and listed; with
    // `enrol`, a policy for it that is the manager's only one (so no watcher runs meanwhile).
    std::optional<RelocatedItem> relocated(const QString &source, int files, qsizetype size, bool enrol)
    {
        if (!writeNoise(source, files, size))
            return std::nullopt;
        const QString finalDst = moveToDrive(source);
        if (finalDst.isEmpty() || !rescanned())
            return std::nullopt;
        // Enrolling comes after the move because the policy needs the path of the drive copy. The
        // policy is read back from the manager, so a registration that left no entry ends in
        // nullopt and the caller's ASSERT stops the test.
        if (enrol) {
            AutoSyncManager::shared().registerPolicy(source, finalDst);
            const std::optional<AutoSyncPolicy> policy = AutoSyncManager::shared().policy(source);
            if (!policy)
                return std::nullopt;
            AutoSyncManager::shared().setPolicies({ *policy });
        }
        return itemAt(source);
    }
    static std::optional<RelocatedItem> itemAt(const QString &source)
    {
        // Matches the manifest's source path exactly, so `source` must be spelled as it was handed
        // to the mover. The item is returned as a copy and stays usable after the store scans
        // again.
        for (const RelocatedItem &item : RelocatedItemsStore::shared().items()) {
            if (item.manifest.src == source)
                return item;
        }
        return std::nullopt;
    }
    // Ends on an exit code or as soon as the progress no longer runs, whichever is first. After
    // cancel() isRunning() is false at once while the exit code may still be to come, so the tests
    // that cancel wait for the exit code itself.
    static bool awaitEnd(const MoveBackProgress &progress)
    {
        return QTest::qWaitFor([&] { return progress.finishedExitCode().has_value() || !progress.isRunning(); }, kWaitMs);
    }
    std::unique_ptr<StorageInspectorView> shownView()
    {
        ([&] { ASSERT_FALSE(InspectorTestSupport::installRealScript(home).isEmpty()); })();
        // The script check above sits in a lambda because ASSERT needs a function returning void.
        // Its failure marks the test as failed but doesn't leave this method, so the view is built
        // either way.
        auto view = std::make_unique<StorageInspectorView>(status, [] {});
        view->resize(1000, 640);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Two separate pieces of work have to settle: the view's own scan and the shared store's
        // refresh. Rows come from the store, so a caller still waits for the row it needs.
        EXPECT_TRUE(InspectorTestSupport::waitUntilIdle(view->scan(), kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([] { return !RelocatedItemsStore::shared().isRefreshing(); }, kWaitMs));
        return view;
    }
    // Look the row up again after each wait or click instead of keeping the pointer, since rows
    // are replaced when the stores publish. A null result is also an awaited outcome: it shows
    // that a folder has left the panel.
    RelocatedRowView *rowOf(StorageInspectorView &view, const QString &source)
    {
        for (RelocatedRowView *row : view.relocatedPanel()->rows()) {
            if (row->item().manifest.src == source)
                return row;
        }
        return nullptr;
    }

    // Held by the fixture because the views are locals of the test bodies, so it outlives each
    // view that was given it.
    StatusModel status;
};

TEST_F(MoveBackEndToEndTest, AMovedFolderIsListedEnrolledAndMovedBackWithItsNewFiles)
{
    const QString source = h(u"Documents/Projects"_s);
    // 60 files of 1 << 20 bytes, 60 MiB in all, named part-0.bin to part-59.bin. One of them,
    // part-7.bin, is compared byte for byte after the round trip.
    ASSERT_TRUE(writeNoise(source, 60, 1 << 20));
    // A quoted name with a line feed breaks code that passes file lists as lines or as quoted
    // text. The file is looked for again as a regular file after the move back.
    ASSERT_TRUE(writeText(source + u"/a \"quoted\" name\nwith a line feed.txt"_s, "odd\n"));
    // Read before the move, while the path is still the original file. Read later it would go
    // through the link and compare the drive copy with itself.
    const QByteArray original = bytesOf(source + u"/part-7.bin"_s);
    const QString finalDst = moveToDrive(source);
    ASSERT_EQ(finalDst, perMac() + u"/Home/Documents/Projects"_s);

    auto view = shownView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(*view, source) != nullptr; }, kWaitMs));
    EXPECT_EQ(view->header()->panelToggleText(), u"Relocated (1)"_s);
    QTest::mouseClick(view->header()->panelToggle(), Qt::LeftButton);
    ASSERT_TRUE(view->showRelocatedPanel());
    RelocatedPanelView *panel = view->relocatedPanel();
    EXPECT_EQ(panel->countText(), u"1 item"_s);
    // Rows are rebuilt with every change the stores publish: read this one now.
    RelocatedRowView *row = rowOf(*view, source);
    // A copy, not a reference: its manifest and id are needed after the move back, when the row it
    // came from no longer exists.
    const RelocatedItem movedItem = row->item();
    EXPECT_EQ(row->titleText(), u"Projects"_s);
    EXPECT_EQ(row->pathText(), source);
    EXPECT_EQ(row->warningText(), QString());
    EXPECT_TRUE(row->movedText().startsWith(u"Moved "_s));
    // The manifest holds the size in units of 1024 bytes and formatBytes is given bytes: a
    // srcSizeKB of 2048 is shown as 2097152 bytes would be.
    EXPECT_EQ(row->sizeText(), formatBytes(row->item().manifest.srcSizeKB * 1024));
    // A whole relocation offers Move back and has no Delete button at all. The test for deleting
    // finds the button on an orphaned row.
    ASSERT_NE(row->moveBackButton(), nullptr);
    EXPECT_EQ(row->deleteButton(), nullptr);
    EXPECT_EQ(panel->diagnosticText(), RelocatedItemsStore::shared().lastScanDiagnostic().summary());

    // Re-scan: "Scanning…" while the store walks, then its summary.
    QTest::mouseClick(panel->rescanButton(), Qt::LeftButton);
    // The scanning state must be seen to begin before its end is awaited. Waiting for the end
    // alone could succeed at once, before the click took effect, and the checks below would then
    // read the summary of the earlier scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->showsScanning(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->showsScanning(); }, kWaitMs));
    EXPECT_EQ(panel->diagnosticText(), RelocatedItemsStore::shared().lastScanDiagnostic().summary());
    EXPECT_FALSE(panel->diagnosticText().isEmpty());

    // The icon: not enrolled → on (registered with the drive copy) → paused → on.
    const auto iconState = [&] { return rowOf(*view, source)->syncIcon()->state(); };
    // The lambda asks for the row each time, because a change of policy can rebuild the rows and
    // leave an earlier icon pointer dangling.
    ASSERT_EQ(iconState(), SyncIconState::NotEnrolled);
    QTest::mouseClick(rowOf(*view, source)->syncIcon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return iconState() == SyncIconState::On; }, 5000));
    const std::optional<AutoSyncPolicy> policy = AutoSyncManager::shared().policy(source);
    ASSERT_TRUE(policy);
    // Despite its name, the field holds the path of the copy itself, ending in
    // Home/Documents/Projects, and not the folder above it.
    EXPECT_EQ(policy->nvmeDestParent, finalDst);
    EXPECT_TRUE(rowOf(*view, source)->syncIcon()->toolTip().startsWith(u"Auto-sync is ON. Click to pause.\n\n"_s));
    QTest::mouseClick(rowOf(*view, source)->syncIcon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return iconState() == SyncIconState::Paused; }, 5000));
    EXPECT_TRUE(
        rowOf(*view, source)->syncIcon()->toolTip().startsWith(u"Auto-sync is paused. Click to resume.\n\n"_s));
    QTest::mouseClick(rowOf(*view, source)->syncIcon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return iconState() == SyncIconState::On; }, 5000));
    // After the panel's fade-in.
    QTest::qWait(StorageInspectorView::kPanelAnimationMs + 300);
    InspectorTestSupport::saveScreenshot(*view, u"inspector-relocated-panel"_s);
    // The watcher stays off while the files below are written.
    AutoSyncManager::shared().setPolicies({ *AutoSyncManager::shared().policy(source) });

    // Written on the internal side after the move.
    ASSERT_TRUE(writeText(source + u"/written later.txt"_s, "new since the move\n"));
    // Lies in a folder that didn't exist when the move was made, so the count on the sheet has to
    // include files in new subfolders as well as those at the top.
    ASSERT_TRUE(writeText(source + u"/sub/also new.txt"_s, "0123456789"));
    QTest::mouseClick(rowOf(*view, source)->moveBackButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->moveBackSheet() != nullptr; }, 20000));
    MoveBackConfirmView *sheet = view->moveBackSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->fromText(), finalDst);
    EXPECT_EQ(sheet->toText(), source);
    // The size is the sum of the two files written above: "new since the move" with its line feed
    // is 19 bytes and the ten digits are 10, which makes 29.
    EXPECT_EQ(sheet->newFilesText(),
        u"2 new files ("_s + MoveDestination::sizeText(29) + u") added since the original move"_s);
    EXPECT_TRUE(sheet->showsAutoSyncNotice());
    InspectorTestSupport::saveScreenshot(*sheet, u"move-back-sheet-real"_s);

    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->moveBackDialog() != nullptr; }, 10000));
    EXPECT_EQ(view->moveBackSheet(), nullptr);
    // Holding a share keeps the progress readable to the end of the test, although the tracker
    // lets go of it once the job has finished.
    const std::shared_ptr<MoveBackProgress> progress = view->moveBackProgress();
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->hadAutoSync());
    EXPECT_EQ(view->moveBackDialog()->title(), u"Moving back to internal disk…"_s);
    const QStringList header = progress->output().split(u'\n');
    // The first line plus the ten compared below make eleven. A shorter log would make at(0) or
    // the comparison meaningless, so the test stops here.
    ASSERT_GE(header.size(), 11);
    EXPECT_TRUE(QRegularExpression(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] Queuing move back of Projects$"_s)
                    .match(header.at(0))
                    .hasMatch());
    EXPECT_EQ(header.mid(1, 10), MoveBackProgress::logHeader(u"x"_s, movedItem.manifest, true).split(u'\n').mid(1, 10));
    // The policy is paused for the move back.
    EXPECT_FALSE(AutoSyncManager::shared().policy(source)->enabled);
    // Also ends when the progress stops running, so a refused move back fails at the next line
    // with its log instead of using up the whole wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->enqueuedJobID().has_value() || !progress->isRunning(); }, kWaitMs));
    ASSERT_TRUE(progress->enqueuedJobID()) << progress->output().toStdString();
    const QUuid job = *progress->enqueuedJobID();
    EXPECT_TRUE(progress->output().contains(u"\nJob ID: "_s + uuidText(job) + u"\n\n"_s));
    // The tracker finds the running move back by its job ID, and it is the same object the view
    // holds. Once the exit code is in, the same lookup gives null.
    EXPECT_EQ(ActiveMoveTracker::shared().backMove(job), progress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->finishedExitCode().has_value(); }, kWaitMs))
        << progress->output().toStdString();
    ASSERT_EQ(progress->finishedExitCode(), 0) << progress->output().toStdString();
    EXPECT_TRUE(progress->output().contains(QRegularExpression(u"\\] done\\n"_s)));
    EXPECT_TRUE(progress->output().endsWith(
        u"] done\n\n✓ Move back complete. Your folder is now fully on internal disk again.\nAuto-sync disabled for "
        "this folder.\n"_s))
        << progress->output().toStdString();
    EXPECT_EQ(view->moveBackDialog()->title(), u"Move back complete"_s);
    EXPECT_EQ(ActiveMoveTracker::shared().backMove(job), nullptr);
    InspectorTestSupport::saveScreenshot(*view->moveBackDialog(), u"move-back-progress-complete"_s);

    // On disk: regular files with the original bytes plus the new ones; the copy, both manifests
    // and the policy file are gone.
    EXPECT_TRUE(isRegularFile(source + u"/part-7.bin"_s));
    EXPECT_EQ(bytesOf(source + u"/part-7.bin"_s), original);
    EXPECT_TRUE(isRegularFile(source + u"/a \"quoted\" name\nwith a line feed.txt"_s));
    EXPECT_EQ(bytesOf(source + u"/written later.txt"_s), "new since the move\n");
    EXPECT_EQ(bytesOf(source + u"/sub/also new.txt"_s), "0123456789");
    EXPECT_FALSE(QFileInfo::exists(finalDst));
    // Two manifests are involved: the one of the first move, known by the item's id, and the one
    // of the move back, known by its job ID. The first may disappear a little after the exit code
    // is set, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ManifestStore::load(movedItem.id()); }, 10000));
    EXPECT_FALSE(ManifestStore::load(job));
    EXPECT_FALSE(AutoSyncManager::shared().policy(source));
    // `policy` is the copy taken when the folder was enrolled, so its id still names the file
    // after the manager has dropped the entry.
    EXPECT_FALSE(QFileInfo::exists(AutoSyncStore::shared().fileOf(policy->id)));

    QTest::mouseClick(view->moveBackDialog()->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(view->moveBackDialog(), nullptr);
    // Both conditions are checked together, since a row can be missing for a moment while a
    // refresh is still replacing the list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !RelocatedItemsStore::shared().isRefreshing() && rowOf(*view, source) == nullptr; }, kWaitMs));
    EXPECT_EQ(panel->countText(), u"0 items"_s);
    EXPECT_EQ(view->header()->panelToggleText(), u"Relocated"_s);
    // The screen shows the emptied panel, not the row that was moved back, without a resize.
    if (QGuiApplication::platformName() == u"xcb"_s) {
        // Compares what the X server has on screen with what the panel paints now, which catches a
        // region that was never repainted. The limit of 0.95 leaves room for small differences.
        // Other platforms have no X server to ask, hence the test on the platform name.
        EXPECT_TRUE(QTest::qWaitFor([&] { return XServerFacts::sameAsPainted(panel) > 0.95; }, 5000))
            << "the screen shows " << XServerFacts::sameAsPainted(panel) << " of the panel as it is now";
        const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(folder);
        // Window 0 in the grab below is the whole desktop on X11, so the window's own geometry
        // cuts it out. The picture is what stands on the screen, where grabbing the widget would
        // paint it afresh and hide a stale region.
        const QRect area = view->window()->geometry();
        EXPECT_TRUE(QGuiApplication::primaryScreen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .save(folder + u"/inspector-relocated-panel-after-move-back-x.png"_s));
    }
}

TEST_F(MoveBackEndToEndTest, ForceLetsTheDriveCopyWinOverANewerInternalFile)
{
    // Each round uses its own folder, so the second doesn't meet what the first left at home or on
    // the drive.
    for (const bool force : { false, true }) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        const QString source = h(force ? u"Documents/Forced"_s : u"Documents/Kept"_s);
        ASSERT_TRUE(writeText(source + u"/notes.txt"_s, "drive copy\n"));
        const QString finalDst = moveToDrive(source);
        ASSERT_FALSE(finalDst.isEmpty());
        // A newer internal file where the move left a link.
        ASSERT_TRUE(QFile::remove(source + u"/notes.txt"_s));
        // The link had to be removed first. Writing through it would have changed the drive copy,
        // and both sides would then hold the same text.
        ASSERT_TRUE(writeText(source + u"/notes.txt"_s, "newer internal\n"));
        // An hour ahead puts the internal file clearly after the drive copy, whatever the
        // resolution of the file times on the two disks.
        const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
        QFile touched(source + u"/notes.txt"_s);
        // ReadWrite keeps the contents, where WriteOnly alone would empty the file. setFileTime
        // needs the file to be open.
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(later, QFileDevice::FileModificationTime));
        touched.close();
        ASSERT_TRUE(rescanned());
        const std::optional<RelocatedItem> item = itemAt(source);
        ASSERT_TRUE(item);
        auto progress = std::make_shared<MoveBackProgress>(*item, force);
        progress->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress->finishedExitCode().has_value(); }, kWaitMs));
        ASSERT_EQ(progress->finishedExitCode(), 0) << progress->output().toStdString();
        // The same setup gives opposite winners: without force the later internal file stays, with
        // force the older drive copy replaces it.
        EXPECT_EQ(bytesOf(source + u"/notes.txt"_s), force ? "drive copy\n" : "newer internal\n");
        // The folder was never enrolled, so the log has no line on auto-sync. The strategy line
        // below reads the same for both values of force and doesn't tell which side wins.
        EXPECT_FALSE(progress->output().contains(u"Auto-sync disabled"_s));
        EXPECT_TRUE(progress->output().contains(u"Strategy:    Override + restore to internal\n"_s));
    }
}

TEST_F(MoveBackEndToEndTest, ARefusedMoveBackLogsTheStoresSentenceAndSwitchesAutoSyncBackOn)
{
    // One level deeper than in the other tests, so that its parent Deep can be removed while
    // Documents stays. The drive copy lies elsewhere and is not affected: removing the folder
    // deletes the links, not their targets.
    const QString source = h(u"Documents/Deep/Inner"_s);
    const std::optional<RelocatedItem> item = relocated(source, 2, 1 << 16, true);
    ASSERT_TRUE(item);
    const QString finalDst = item->manifest.finalDst;
    // The original parent goes (it held only the links).
    ASSERT_TRUE(QDir(h(u"Documents/Deep"_s)).removeRecursively());

    auto progress = std::make_shared<MoveBackProgress>(*item, false);
    // Built before start(), so the dialog is attached to the progress from its first change on.
    MoveBackProgressView dialog(*progress);
    progress->start();
    EXPECT_FALSE(AutoSyncManager::shared().policy(source)->enabled) << "the start pauses the policy";
    ASSERT_TRUE(awaitEnd(*progress));
    // These tests meet three exit codes: 0 for a finished move back, 2 for a cancelled one and -1
    // here, where it was refused before a job existed. That is why there is no job ID either.
    EXPECT_EQ(progress->finishedExitCode(), -1);
    EXPECT_FALSE(progress->enqueuedJobID());
    EXPECT_TRUE(progress->output().endsWith(u"\nERR: The original parent folder doesn't exist anymore: "_s
        + h(u"Documents/Deep"_s)
        + u". The Move Files window can place the data anywhere you'd like — open it instead.\n"_s))
        << progress->output().toStdString();
    EXPECT_TRUE(ActiveMoveTracker::shared().backMoves().empty());
    EXPECT_EQ(dialog.state(), MoveDialogView::State::NotCompleted);
    EXPECT_EQ(dialog.resultLine(), MoveBackProgressView::texts().failedLine);
    // The policy was enabled before the start and is enabled again after the refusal, so a failed
    // attempt doesn't leave the folder silently paused.
    EXPECT_TRUE(AutoSyncManager::shared().policy(source)->enabled);
    EXPECT_TRUE(QFileInfo::exists(finalDst + u"/part-1.bin"_s)) << "a refused move back touches nothing";
    // Started once only.
    const QString log = progress->output();
    // A second start on a finished progress must do nothing. If it ran again, it would at least
    // add a line to the log.
    progress->start();
    EXPECT_EQ(progress->output(), log);
}

TEST_F(MoveBackEndToEndTest, CancellingWhileCopyingKeepsTheDriveCopyAndResumesAutoSync)
{
    const QString source = h(u"Documents/Large"_s);
    // 150 files of 1 MiB keep the copy going long enough for the polling below to catch it in its
    // Copying phase.
    const std::optional<RelocatedItem> item = relocated(source, 150, 1 << 20, true);
    ASSERT_TRUE(item);
    const QString finalDst = item->manifest.finalDst;

    auto progress = std::make_shared<MoveBackProgress>(*item, true);
    MoveBackProgressView dialog(*progress);
    progress->start();
    LocalFolderMover &mover = LocalFolderMover::shared();
    // Empty until the job ID is known and the mover has the job. An empty optional equals no
    // phase, so the waits can compare directly without checking for a value.
    const auto phase = [&]() -> std::optional<MovePhase> {
        if (!progress->enqueuedJobID() || !mover.job(*progress->enqueuedJobID()))
            return std::nullopt;
        return mover.job(*progress->enqueuedJobID())->manifest.phase;
    };
    // The exit code ends the wait too, so a copy that was too quick fails at the next line with
    // its reason and not by a timeout.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return phase() == MovePhase::Copying || progress->finishedExitCode().has_value(); }, kWaitMs));
    ASSERT_EQ(phase(), MovePhase::Copying) << "the copy ended before it could be cancelled";
    progress->cancel();
    // Cancelling has two stages: the progress stops running at once, and the exit code follows
    // when the mover has dealt with the job.
    EXPECT_FALSE(progress->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->finishedExitCode().has_value(); }, kWaitMs));
    EXPECT_EQ(progress->finishedExitCode(), 2);
    EXPECT_TRUE(progress->output().endsWith(u"] cancelled\n\nMove back cancelled.\n"_s))
        << progress->output().toStdString();
    // Whether the cleanup was reached decides the dialog's sentence. Here it wasn't, so the data
    // can be said to be still on the drive; the next test cancels later and gets the other
    // sentence.
    EXPECT_FALSE(progress->cleanupReached());
    EXPECT_EQ(dialog.resultLine(), u"Move back did not complete — your data is still on NVMe."_s);
    EXPECT_TRUE(QFileInfo::exists(finalDst + u"/part-149.bin"_s));
    EXPECT_TRUE(AutoSyncManager::shared().policy(source)->enabled);
    EXPECT_TRUE(ActiveMoveTracker::shared().backMoves().empty());
}

TEST_F(MoveBackEndToEndTest, CancellingDuringTheCleanupSaysTheFolderIsBackAndTheCopyPartlyGone)
{
    const QString source = h(u"Documents/Many"_s);
    // Many small whole-block files, so removing the drive copy takes a while.
    const QByteArray block(4096, 'x');
    // 40 folders of 200 files make 8000 files of 4096 bytes, about 31 MiB. The number of files,
    // more than their size, stretches the removal so that a cancel can fall inside it.
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 200; ++file)
            ASSERT_TRUE(writeText(source + u"/d"_s + QString::number(folder) + u"/f"_s + QString::number(file), block));
    }
    ASSERT_FALSE(moveToDrive(source).isEmpty());
    ASSERT_TRUE(rescanned());
    const std::optional<RelocatedItem> item = itemAt(source);
    ASSERT_TRUE(item);
    auto progress = std::make_shared<MoveBackProgress>(*item, false);
    MoveBackProgressView dialog(*progress);
    progress->start();
    LocalFolderMover &mover = LocalFolderMover::shared();
    const auto phase = [&]() -> std::optional<MovePhase> {
        if (!progress->enqueuedJobID() || !mover.job(*progress->enqueuedJobID()))
            return std::nullopt;
        return mover.job(*progress->enqueuedJobID())->manifest.phase;
    };
    // A terminal phase or an exit code also ends the wait, so a cleanup that went by between two
    // polls is reported by the message below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<MovePhase> now = phase();
            return now == MovePhase::CleaningUp || (now && isTerminal(*now)) || progress->finishedExitCode().has_value();
        },
        kWaitMs));
    ASSERT_EQ(phase(), MovePhase::CleaningUp) << "the cleanup ended before it could be cancelled";
    progress->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->finishedExitCode().has_value(); }, kWaitMs));
    ASSERT_EQ(progress->finishedExitCode(), 2) << progress->output().toStdString();
    EXPECT_TRUE(progress->cleanupReached());
    EXPECT_EQ(dialog.resultLine(),
        u"Move back did not complete — your folder is back on internal disk; part of the NVMe copy may already be "
        "removed."_s);
    // A cleanup under way goes on to its end: the copy takes the folder's place and the drive's copy
    // goes. (A cancel that came before the cleanup's task began leaves the folder on the drive and its
    // links at home.) Either way every file reads whole at home and nothing is left beside the folder.
    const QString copy = item->manifest.finalDst;
    const QDir parent = QFileInfo(source).dir();
    const auto leftBeside = [&] {
        // The names begin with a dot, so Hidden is needed to list them. System adds links whose
        // target is gone, which would otherwise be left out of the listing.
        return parent.entryList({ u".velmora-back-*"_s, u".vl-rsync-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    // Accepts just the two complete outcomes, a regular file at home with no copy or a link at
    // home with the copy in place. A state in between, such as regular files while the copy still
    // exists, keeps the wait going. d39/f199 is the last file the loops wrote.
    const auto settled = [&] {
        const bool home = isRegularFile(source + u"/d39/f199"_s) && !QFileInfo::exists(copy);
        const bool onDrive = QFileInfo(source + u"/d39/f199"_s).isSymLink() && QFileInfo::exists(copy);
        return (home || onDrive) && leftBeside().isEmpty();
    };
    // What the mover did with the job, for a failure's message.
    const auto jobLog = [&, id = *progress->enqueuedJobID()] {
        // The mover's log is shared by its jobs, so the lines are picked by ID. The ID is captured
        // when the lambda is made, after the cleanup phase has shown that a job exists.
        QStringList texts;
        for (const MoverLogLine &line : MoverLog::shared().lines()) {
            if (line.jobID == id)
                texts << line.text;
        }
        return texts.join(u'\n').toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, kWaitMs)) << leftBeside().join(u' ').toStdString() << '\n' << jobLog();
    // bytesOf follows links, so this check holds for both outcomes. ASSERT stops at the first bad
    // file instead of reporting up to 8000 of them.
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 200; ++file) {
            const QString path = source + u"/d"_s + QString::number(folder) + u"/f"_s + QString::number(file);
            ASSERT_EQ(bytesOf(path), block) << path.toStdString();
        }
    }
}

TEST_F(MoveBackEndToEndTest, ACancelWhileQueuingStopsBeforeAnythingIsHandedOver)
{
    const QString source = h(u"Documents/Queued"_s);
    const std::optional<RelocatedItem> item = relocated(source, 2, 1 << 16, false);
    ASSERT_TRUE(item);
    const QString finalDst = item->manifest.finalDst;
    auto progress = std::make_shared<MoveBackProgress>(*item, false);
    progress->start();
    // No event loop runs between the two calls, so the cancel arrives before a callback queued to
    // this thread can go on with the start.
    progress->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->finishedExitCode().has_value(); }, kWaitMs));
    EXPECT_EQ(progress->finishedExitCode(), 2);
    EXPECT_FALSE(progress->enqueuedJobID());
    EXPECT_TRUE(progress->output().endsWith(u"\nMove back cancelled.\n"_s));
    // The store must not go on listing the folder as being moved back. Together with the link and
    // the drive file checked below, this shows the folder is as it was before the start.
    EXPECT_TRUE(RelocatedItemsStore::shared().moveBackInProgress().empty());
    EXPECT_TRUE(QFileInfo::exists(finalDst + u"/part-0.bin"_s));
    EXPECT_TRUE(QFileInfo(source + u"/part-0.bin"_s).isSymLink());
}

TEST_F(MoveBackEndToEndTest, DeleteFollowsTheVerdictAndRemovesOnlyInsideThisComputersFolder)
{
    const QString source = h(u"Documents/Whole"_s);
    ASSERT_TRUE(writeNoise(source, 1, 1 << 12));
    const QString finalDst = moveToDrive(source);
    // An orphaned copy inside this computer's folder, found by the walk.
    const QString orphanSource = h(u"Old Tapes"_s);
    // Written straight to the drive without the mover, so it has neither a manifest nor links at
    // home. Its place below perMac()/Home is what ties it to the path Old Tapes in home, under
    // which the row is looked up.
    ASSERT_TRUE(writeText(perMac() + u"/Home/Old Tapes/song.flac"_s, "la la\n"));
    auto view = shownView();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rowOf(*view, source) != nullptr && rowOf(*view, orphanSource) != nullptr; }, kWaitMs));
    view->setShowRelocatedPanel(true);

    // Intact: the alert says so, and Delete is refused with the store's sentence.
    view->setPendingDelete(rowOf(*view, source)->item());
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = view->presentedAlert()) != nullptr; }, 5000));
    EXPECT_EQ(alert->windowTitle(), u"Delete broken relocation?"_s);
    EXPECT_EQ(alert->text(), u"Delete isn't available for this item."_s);
    QAbstractButton *remove = nullptr;
    // Keeps the button already found when a later one has another text, and leaves null if none is
    // called Delete.
    for (QAbstractButton *button : alert->buttons())
        remove = button->text() == u"Delete"_s ? button : remove;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_FALSE(view->pendingDelete());
    // Waits for the title and not just for an alert, since the one that was just clicked could
    // still be the one presented.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->presentedAlert() && view->presentedAlert()->windowTitle() == u"Move can't proceed"_s; },
        5000));
    EXPECT_EQ(view->presentedAlert()->text(),
        u"Delete is only available for broken relocations (orphaned, missing, or empty)."_s);
    // The refusal is withdrawn before the next deletion, whose wait accepts whichever alert is up.
    view->setBlockedMessage(std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(finalDst + u"/part-0.bin"_s));

    // Orphaned inside this computer's folder: the row offers Delete and the copy goes.
    RelocatedRowView *orphan = rowOf(*view, orphanSource);
    ASSERT_EQ(orphan->item().integrity, Integrity::Orphaned);
    ASSERT_NE(orphan->deleteButton(), nullptr);
    QTest::mouseClick(orphan->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = view->presentedAlert()) != nullptr; }, 5000));
    EXPECT_TRUE(alert->text().startsWith(u"(Old Tapes) — the data on NVMe at "_s + perMac() + u"/Home/Old Tapes"_s));
    // Deletes without going through the alert's button. The folder is checked directly afterwards
    // with no wait, so the removal has to be finished when the call returns; the alert and the row
    // may follow later.
    view->deletePendingRelocation();
    EXPECT_FALSE(QFileInfo::exists(perMac() + u"/Home/Old Tapes"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->presentedAlert() == nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !RelocatedItemsStore::shared().isRefreshing() && rowOf(*view, orphanSource) == nullptr; },
        kWaitMs));

    // Orphaned outside it: the copy stays and the failed step is reported.
    const QString outside = drive.path() + u"/Elsewhere/Keep"_s;
    ASSERT_TRUE(writeText(outside + u"/keep.txt"_s, "keep\n"));
    // Built by hand with the Orphaned verdict, so the check on the verdict lets it pass. What
    // remains to stop the deletion is the path, which lies on the same drive but outside perMac().
    RelocatedItem stray;
    stray.manifest.id = QUuid::createUuid();
    stray.manifest.src = h(u"Stray"_s);
    stray.manifest.finalDst = outside;
    stray.integrity = Integrity::Orphaned;
    view->setPendingDelete(stray);
    view->deletePendingRelocation();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->presentedAlert() && view->presentedAlert()->windowTitle() == u"Move can't proceed"_s; },
        5000));
    EXPECT_TRUE(view->presentedAlert()->text().startsWith(u"Some cleanup steps failed: "_s))
        << view->presentedAlert()->text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside + u"/keep.txt"_s));
}

// Files of a relinked folder whose copy is on the drive but whose path at home is gone (a relink
// stopped between its steps) leave the folder looking whole: the row's verdict counts them, and
// says nothing once each has its link again.
TEST_F(MoveBackEndToEndTest, TheRowOfARelinkedFolderCountsItsMissingLinks)
{
    const QString source = h(u"Documents/Half linked"_s);
    const QString whole = h(u"Documents/Whole"_s);
    ASSERT_TRUE(writeNoise(source, 3, 1 << 12));
    ASSERT_TRUE(writeNoise(whole, 1, 1 << 12));
    const QString copy = moveToDrive(source);
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_FALSE(moveToDrive(whole).isEmpty());
    // Removes two of the three links; the files on the drive stay. part-1.bin keeps its link, and
    // the second folder keeps its only one, which shows that a complete folder gets no warning.
    for (const QString &name : { u"part-0.bin"_s, u"part-2.bin"_s })
        ASSERT_TRUE(QFile::remove(source + u'/' + name));
    ASSERT_TRUE(rescanned());
    auto view = shownView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(*view, source) && rowOf(*view, whole); }, kWaitMs));
    EXPECT_EQ(rowOf(*view, source)->warningText(),
        u"2 files have no link at the original location — their data lives only on NVMe. Move back will "
        "restore them to the original path."_s);
    EXPECT_NE(rowOf(*view, source)->moveBackButton(), nullptr);
    EXPECT_EQ(rowOf(*view, whole)->warningText(), QString());

    const struct {
        const char *relinked;
        const char16_t *warning; // how the verdict then begins, empty for none
    } steps[] = { { "part-0.bin", u"1 file has no link at the original location" }, { "part-2.bin", u"" } };
    // The count goes from 2 to 1 to 0: with part-0.bin linked again the text is in the singular
    // for part-2.bin, and with that linked too the warning is empty.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.relinked);
        const QString name = QString::fromLatin1(step.relinked);
        // QFile::link takes the target first and the link's name second: the link is made at home
        // and points to the copy.
        ASSERT_TRUE(QFile::link(copy + u'/' + name, source + u'/' + name));
        ASSERT_TRUE(rescanned());
        const QString expected = QString::fromUtf16(step.warning);
        // A missing row gives a text of its own. An empty string would look like a row without a
        // warning and let the last step pass while the list is being rebuilt.
        const auto shown = [&] {
            const RelocatedRowView *row = rowOf(*view, source);
            return row ? row->warningText() : u"(no row)"_s;
        };
        // Every text starts with the empty string, so "no warning" needs its own branch.
        // startsWith alone would accept the old warning.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return expected.isEmpty() ? shown().isEmpty() : shown().startsWith(expected); }, kWaitMs))
            << shown().toStdString();
    }
}

TEST_F(MoveBackEndToEndTest, WithoutAPolicyOrAnItemTheIconReportsTheMissingRecord)
{
    auto view = shownView();
    // Called directly, since a path that was never relocated has no row with an icon. Without a
    // policy there is nothing to toggle, and without an item there is no drive path to register.
    view->toggleRowAutoSync(h(u"Nowhere"_s), std::nullopt, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->presentedAlert() != nullptr; }, 5000));
    EXPECT_EQ(view->presentedAlert()->windowTitle(), u"Move can't proceed"_s);
    EXPECT_EQ(view->presentedAlert()->text(),
        u"Internal: couldn't find the relocation record for "_s + h(u"Nowhere"_s) + u"."_s);
}

// The Moved line follows the clock while the panel shows: seconds after the move it says
// how long ago that is now, not when the row was first drawn.
TEST_F(MoveBackEndToEndTest, TheMovedLineFollowsTheClockWhileShown)
{
    const QString source = h(u"Documents/Letters"_s);
    ASSERT_TRUE(writeText(source + u"/one.txt"_s, "one\n"));
    moveToDrive(source);
    auto view = shownView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(*view, source) != nullptr; }, kWaitMs));
    QTest::mouseClick(view->header()->panelToggle(), Qt::LeftButton);
    ASSERT_TRUE(view->showRelocatedPanel());
    const std::optional<QDateTime> completedAt = rowOf(*view, source)->item().manifest.completedAt;
    ASSERT_TRUE(completedAt.has_value());
    // The later of the two times is used, so a clock that reads slightly before the completion
    // gives an age of zero and not a time in the future.
    const auto movedNow = [&] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return u"Moved "_s + AutoSyncTexts::relativeDateFormatter().localizedString(*completedAt, std::max(now, *completedAt));
    };
    QString seen;
    // The four seconds make sure the text has had to change since the row was first drawn. If the
    // clock ticks between reading the row and computing the expected text, the two differ once and
    // the next poll compares them again.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        RelocatedRowView *row = rowOf(*view, source);
        seen = row ? row->movedText() : QString();
        return completedAt->secsTo(QDateTime::currentDateTimeUtc()) >= 4 && seen == movedNow();
    }, 12000)) << seen.toStdString() << " for " << movedNow().toStdString();
}

// The move back's log names the files it copies as the user's files are named: rsync's
// escapes of the bytes it cannot print ("\#342\#200\#223" for "–") never reach it.
TEST_F(MoveBackEndToEndTest, TheLogNamesFilesAsTheyAreNamed)
{
    const QString source = h(u"Pictures/Shoot"_s);
    // 4 << 20 bytes is 4 MiB, and the frames 170 to 177 are eight files, which gives the 32 MB
    // named below. The dash and the é take several bytes each in UTF-8, so they are what rsync
    // would escape.
    const QByteArray picture(4 << 20, 'p');
    for (int frame = 170; frame < 178; ++frame)
        ASSERT_TRUE(writeText(source + u"/2026 – final/frame é "_s + QString::number(frame) + u".jpg"_s, picture));
    // This first move runs at full speed. The limit is set after it, so only the way back is
    // slowed.
    ASSERT_FALSE(moveToDrive(source).isEmpty());
    ASSERT_TRUE(rescanned());
    const std::optional<RelocatedItem> item = itemAt(source);
    ASSERT_TRUE(item);
    // Slow enough that the log sees the files go by: 32 MB in about 8 s, since on a loaded machine
    // the mover's news may reach the log a second or more apart.
    useRateLimitedRsync(4000);
    auto progress = std::make_shared<MoveBackProgress>(*item, false);
    progress->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->finishedExitCode().has_value(); }, kWaitMs));
    ASSERT_EQ(progress->finishedExitCode(), 0) << progress->output().toStdString();
    const QString log = progress->output();
    // One of the eight names is enough, as the log may not catch each file going by. The pattern
    // wants the whole relative path with its spaces, dash and accent, and the check below rejects
    // the escaped form anywhere in the log.
    EXPECT_TRUE(log.contains(QRegularExpression(u"\\] 2026 – final/frame é 17\\d\\.jpg\\n"_s))) << log.toStdString();
    EXPECT_FALSE(log.contains(u"\\#"_s)) << log.toStdString();
}

} // namespace
