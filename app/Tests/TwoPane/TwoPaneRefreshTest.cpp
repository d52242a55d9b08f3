// What lists the panes again by itself: the sync manager's jobs ending, the mover's finished
// moves and a remote's new bucket; and the one pending reload they share.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "Cloud/RemoteManager.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTools.h"
#include "Cloud/SyncJob.h"
#include "Transfers/SyncManager.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;
using std::chrono::milliseconds;

// A trailing slash is dropped before the last component is cut, so `work:photos/` gives `work:`
// and not `work:photos`. The root of either form has no parent, nor has a bare name. A colon after
// a slash is part of a local name, as in `/Volumes/NVMe/a:b`.
TEST(TwoPaneParentPath, FollowsBothForms)
{
    const std::pair<QString, std::optional<QString>> rows[] = {
        { u"work:a/b/c"_s, u"work:a/b"_s },
        { u"work:photos/"_s, u"work:"_s },
        { u"work:"_s, std::nullopt },
        { u"/Users/me/Desktop/"_s, u"/Users/me"_s },
        { u"/Users"_s, u"/"_s },
        { u"/"_s, std::nullopt },
        { u"notes"_s, std::nullopt },
        { u"/Volumes/NVMe/a:b"_s, u"/Volumes/NVMe"_s },
        { u"gdrive:Photos/Trips"_s, u"gdrive:Photos"_s },
    };
    for (const auto &[path, parent] : rows)
        EXPECT_EQ(TwoPaneWindowModel::parentPath(path), parent) << path.toStdString();
}

// Sync jobs in the shared manager, made and ended by the test; the manager never starts them.
class TwoPaneRefreshTest : public TwoPaneTest
{
protected:
    // The spy is made last, so that signals sent while the panes are being set up are not counted.
    // Tests still call listedSides() before they act, to drop anything that came later.
    void SetUp() override
    {
        m_model = makeModel();
        m_left = folder(u"Projects"_s);
        m_right = folder(u"Drive/VELM-host"_s);
        m_model->jump(Side::Left, m_left);
        m_model->jump(Side::Right, m_right);
        m_model->appear();
        m_listed = std::make_unique<QSignalSpy>(m_model.get(), &TwoPaneWindowModel::paneListed);
    }

    std::shared_ptr<SyncJob> addJob(const QString &source, const QString &destination)
    {
        auto job = std::make_shared<SyncJob>(JobMode::Copy, source, destination);
        // The watch first delivers the current state, so the job must be Running before it enters
        // the list, or it would look ended at once.
        job->setState(JobState::Running);
        SyncManager::JobList jobs = SyncManager::shared().jobs();
        // Works on a copy of the list and sets it whole. Jobs added earlier have to stay in it,
        // because a job that leaves the list loses its watch.
        jobs.prepend(job);
        SyncManager::shared().setJobs(jobs);
        // The watch's first delivery (the current state) arrives through the event loop.
        const QUuid id = job->id;
        // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_model->syncJobWatchers.contains(id); }, 5000));
        // Lets the first delivery through now, so that it can't mix with the state change a test
        // makes next.
        QCoreApplication::processEvents();
        return job;
    }

    // Ends the job and lets its state reach the window.
    void end(SyncJob &job, JobState state, qint64 files = 0)
    {
        // The file count is set before the state: a cancelled job reloads a pane only if it moved
        // files, and that count has to be there when the state arrives. The other progress fields
        // are kept.
        JobProgress progress = job.progress();
        progress.filesTransferred = files;
        job.setProgress(progress);
        job.setState(state);
        const QUuid id = job.id;
        // The model drops the watch when it has handled the end of the job. Only then does the
        // reload's delay run, so a test can advance its timers from here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_model->syncJobWatchers.contains(id); }, 5000));
    }

    // Returns the sides in the order they were listed and empties the spy, so each call covers the
    // time since the one before. Some tests call it only to throw the result away.
    QList<Side> listedSides()
    {
        QList<Side> sides;
        // as_const keeps the loop from detaching, and so copying, the spy's list. The signal's
        // first argument is the side.
        for (const QList<QVariant> &call : std::as_const(*m_listed))
            sides.append(call.front().value<Side>());
        m_listed->clear();
        return sides;
    }

    // The spy is declared after the model it watches, so it is destroyed first.
    std::unique_ptr<TwoPaneWindowModel> m_model;
    QString m_left;
    QString m_right;
    std::unique_ptr<QSignalSpy> m_listed;
};

struct EndCase {
    const char *name;
    // The right pane's folder, relative to the home ("" keeps the local one).
    QString rightPane;
    QString source;
    QString destination;
    JobState state;
    // Decides the outcome for a cancelled job: 0 files reload nothing, 3 reload the pane. A
    // completed job reloads even with 0.
    qint64 files;
    // The sides expected to list again, in order; empty when no pane may reload.
    QList<Side> reloaded;
};

class TwoPaneJobEndTest : public TwoPaneRefreshTest, public ::testing::WithParamInterface<EndCase>
{
};

// The rows are built before any test runs, so they carry this mark, and the test puts in the home
// folder that holds while it runs.
const QString kHome = u"<home>"_s;

// A pane reloads when it shows the job's destination, or the direct parent of its source or
// destination. In the first row the right pane shows `work:backup`, the parent of the source
// `work:backup/2024`; the local destination's parent is then in neither pane, so only the right
// one reloads. A folder two levels up doesn't count, and a failed job reloads nothing, whatever it
// moved.
const EndCase kEndCases[] = {
    { "a job from the cloud folder the right pane shows reloads it alone", u"work:backup"_s, u"work:backup/2024"_s,
        u"<home>/Drive/VELM-host/2024"_s, JobState::Completed, 0, { Side::Right } },
    { "a job into the left folder reloads the left pane", {}, u"work:x"_s, u"<home>/Projects"_s,
        JobState::Completed, 5, { Side::Left } },
    { "a job whose destination's parent the right pane shows", {}, u"/elsewhere"_s,
        u"<home>/Drive/VELM-host/a"_s, JobState::Completed, 1, { Side::Right } },
    { "a grandparent is not shown", u"<home>/Drive"_s, u"/elsewhere"_s, u"<home>/Drive/VELM-host/a"_s,
        JobState::Completed, 1, {} },
    { "a cloud destination's parent folder", u"gdrive:Photos"_s, u"/elsewhere"_s, u"gdrive:Photos/Trips"_s,
        JobState::Completed, 1, { Side::Right } },
    { "cancelled before any file", {}, u"/elsewhere"_s, u"<home>/Projects"_s, JobState::Canceled, 0, {} },
    { "cancelled after three files", {}, u"/elsewhere"_s, u"<home>/Projects"_s, JobState::Canceled, 3,
        { Side::Left } },
    { "failed", {}, u"/elsewhere"_s, u"<home>/Projects"_s, JobState::Failed, 3, {} },
    { "a job neither pane shows", {}, u"/elsewhere"_s, u"/other/place"_s, JobState::Completed, 9, {} },
};

TEST_P(TwoPaneJobEndTest, ReloadsThePanesThatShowItsFolders)
{
    const EndCase &c = GetParam();
    const auto resolve = [](QString text) { return text.replace(kHome, QDir::homePath()); };
    if (!c.rightPane.isEmpty())
        m_model->showInRightPane(resolve(c.rightPane));
    // Drops the listings caused by the setup and by the move of the right pane, so that only the
    // job's own reload is counted.
    listedSides();
    const std::shared_ptr<SyncJob> job = addJob(resolve(c.source), resolve(c.destination));
    end(*job, c.state, c.files);
    // The two steps pin the delay to 400 ms: nothing at 399, the reload at 400. The timers move
    // only when the test advances them, so the limit is exact.
    m_timers.advance(milliseconds(399));
    EXPECT_TRUE(listedSides().isEmpty());
    m_timers.advance(milliseconds(1));
    EXPECT_EQ(listedSides(), c.reloaded);
    EXPECT_FALSE(m_model->syncJobWatchers.contains(job->id));
}

INSTANTIATE_TEST_SUITE_P(JobEnds, TwoPaneJobEndTest, ::testing::ValuesIn(kEndCases), caseName<EndCase>);

// The pending reload is one, widened by each request: the later job's pane does not drop the
// earlier one's.
TEST_F(TwoPaneRefreshTest, TwoJobsEndingApartReloadWhatEitherConcernsOnce)
{
    // The first job ends at 0 and would reload at 400. The second ends at 200 and moves the one
    // reload to 600, so nothing is listed at 200 + 399 = 599 and both panes at 600.
    const std::shared_ptr<SyncJob> first = addJob(u"/elsewhere"_s, m_left);
    const std::shared_ptr<SyncJob> second = addJob(u"/elsewhere"_s, m_right);
    listedSides();
    end(*first, JobState::Completed);
    m_timers.advance(milliseconds(200));
    end(*second, JobState::Completed);
    m_timers.advance(milliseconds(399));
    EXPECT_TRUE(listedSides().isEmpty());
    m_timers.advance(milliseconds(1));
    EXPECT_EQ(listedSides(), (QList<Side> { Side::Left, Side::Right }));
    // No second reload may follow: the first job's request was merged into the later one and not
    // kept beside it.
    m_timers.advance(milliseconds(2000));
    EXPECT_TRUE(listedSides().isEmpty());
}

// Send here into a cloud pane: the window's own finished transfer asks for both panes; an older
// job that ends meanwhile and concerns only the left pane must not take the right one's reload.
TEST_F(TwoPaneRefreshTest, AnOlderJobEndingAfterTheWindowsOwnTransferKeepsBothPanesReload)
{
    const std::shared_ptr<SyncJob> older = addJob(u"/elsewhere"_s, m_left);
    listedSides();
    // This job never enters the manager's list. Its end is handed to the model directly, as the
    // window's own watch would do.
    SyncJob own(JobMode::Move, m_left + u"/n"_s, u"work:n"_s);
    m_model->cloudJobStateChanged(JobState::Completed, own, u"n"_s);
    m_timers.advance(milliseconds(100));
    end(*older, JobState::Completed);
    // Long enough for both the 250 ms delay of the window's own transfer and the 400 ms delay of a
    // job. The sides are counted because what matters here is that each pane is listed exactly
    // once, not when.
    m_timers.advance(milliseconds(2000));
    const QList<Side> sides = listedSides();
    EXPECT_EQ(sides.count(Side::Right), 1) << "the right pane lists the files it was sent";
    EXPECT_EQ(sides.count(Side::Left), 1);
}

// The job's reload would come after 400 ms and for the left pane only. The window's own transfer
// puts one for both panes in its place after 250 ms, and clears both selections at once.
TEST_F(TwoPaneRefreshTest, TheWindowsOwnTransferReplacesAPendingJobReload)
{
    const std::shared_ptr<SyncJob> other = addJob(u"/elsewhere"_s, m_left);
    end(*other, JobState::Completed);
    listedSides();
    m_model->setSelected(true, u"n"_s, Side::Left);
    m_model->setSelected(true, u"n"_s, Side::Right);
    SyncJob own(JobMode::Move, m_left + u"/n"_s, u"work:n"_s);
    m_model->cloudJobStateChanged(JobState::Completed, own, u"n"_s);
    EXPECT_TRUE(m_model->leftSelection().isEmpty());
    EXPECT_TRUE(m_model->rightSelection().isEmpty());
    m_timers.advance(milliseconds(249));
    EXPECT_TRUE(listedSides().isEmpty());
    m_timers.advance(milliseconds(1));
    EXPECT_EQ(listedSides(), (QList<Side> { Side::Left, Side::Right }));
    // Runs past the 400 ms at which the replaced reload would have come, and nothing more may be
    // listed.
    m_timers.advance(milliseconds(1000));
    EXPECT_TRUE(listedSides().isEmpty());
}

TEST_F(TwoPaneRefreshTest, AJobTheWindowQueuedIsWatchedThereOnly)
{
    auto job = std::make_shared<SyncJob>(JobMode::Move, m_left + u"/a"_s, u"work:a"_s);
    job->setState(JobState::Running);
    // The window's watch has to start before the job enters the list: the list change then finds
    // the job already watched and adds no second watch, which would reload for the same end twice.
    m_model->watchCloudJob(job, u"a"_s);
    SyncManager::shared().setJobs({ job });
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_model->syncJobWatchers.contains(job->id));
    EXPECT_TRUE(m_model->cloudJobWatchers.contains(job->id));
    job->setState(JobState::Canceled);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model->cloudJobWatchers.contains(job->id); }, 5000));
    // Once its own watch has gone, the next change of the list watches it like any job.
    SyncManager::shared().setJobs({ job });
    // Checked at once, with no events run in between. The job is already cancelled, so this shows
    // that a change of the list starts the watch whatever the job's state.
    EXPECT_TRUE(m_model->syncJobWatchers.contains(job->id));
    // A job that leaves the list ends its watch.
    SyncManager::shared().setJobs({});
    EXPECT_TRUE(m_model->syncJobWatchers.isEmpty());
}

// A name leaves a selection only if the move is Done and the pane shows the parent of the moved
// folder. The same name is selected on both sides to show that the other pane keeps its own.
TEST_F(TwoPaneRefreshTest, AFinishedMoveLeavesTheSelectionOfThePaneShowingItsParent)
{
    m_model->setSelected(true, u"site"_s, Side::Left);
    m_model->setSelected(true, u"site"_s, Side::Right);
    MoveJob done;
    done.manifest.src = m_left + u"/site"_s;
    done.manifest.phase = MovePhase::Done;
    // Copied from the finished job, so only the source and the phase differ. The right pane shows
    // its parent, and it is the phase alone that keeps `other` selected.
    MoveJob copying = done;
    copying.manifest.src = m_right + u"/other"_s;
    copying.manifest.phase = MovePhase::Copying;
    m_model->setSelected(true, u"other"_s, Side::Right);
    m_model->pruneFinishedMoves({ done, copying });
    EXPECT_FALSE(m_model->leftSelection().contains(u"site"_s));
    EXPECT_TRUE(m_model->rightSelection().contains(u"site"_s));
    EXPECT_TRUE(m_model->rightSelection().contains(u"other"_s));
    // The right pane showing the parent while the left does not.
    m_model->jump(Side::Left, QDir::homePath());
    // Keeps the Done phase of the copied job. `site` is still selected on the right from the start
    // of the test, and now its parent is shown there.
    MoveJob onRight = done;
    onRight.manifest.src = m_right + u"/site"_s;
    m_model->pruneFinishedMoves({ onRight });
    EXPECT_FALSE(m_model->rightSelection().contains(u"site"_s));
}

TEST_F(TwoPaneRefreshTest, MoverChangesReloadBothPanesEachTime)
{
    listedSides();
    // The phase is left at its default, and a job in that phase must not cause a reload, however
    // long the test waits.
    MoveJob queued;
    queued.manifest.src = m_left + u"/q"_s;
    m_model->moverJobsChanged({ queued });
    m_timers.advance(milliseconds(2000));
    EXPECT_TRUE(listedSides().isEmpty());
    MoveJob copying = queued;
    copying.manifest.phase = MovePhase::Copying;
    m_model->moverJobsChanged({ copying });
    m_model->moverJobsChanged({ copying });
    // Both calls came without any time between them, so both reloads fall due at 800 ms: none at
    // 799, then two full rounds.
    m_timers.advance(milliseconds(799));
    EXPECT_TRUE(listedSides().isEmpty());
    m_timers.advance(milliseconds(1));
    // Not debounced: two changes, two reloads of both panes.
    EXPECT_EQ(listedSides(), (QList<Side> { Side::Left, Side::Right, Side::Left, Side::Right }));
}

TEST_F(TwoPaneRefreshTest, ABucketNoticeMovesTheRightPaneOfThatRemoteOnly)
{
    PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
    const QString root = folder(u"archive-root"_s);
    // An alias remote stands for a local folder, so the pane has a real cloud path without a
    // server, and the test can look at the result on disk.
    m_cloud.rclone({ u"config"_s, u"create"_s, u"archive"_s, u"alias"_s, u"remote="_s + root });
    // Not for the right pane's remote, or no text under "remoteName": nothing.
    m_model->showInRightPane(u"archive:old-bucket/VELM-host"_s);
    ASSERT_TRUE(waitForRightPane(*m_model));
    // A marker: while this toast stands, no notice has been acted on.
    m_model->showToast(u"before"_s, Color::Secondary);
    RemoteManager::postRemoteBucketChanged(u"other"_s, u"b"_s);
    // The name has to be text. A number under the key, or no data at all as in the next post, must
    // be ignored like the notice for another remote.
    AppBus::shared().post(QString::fromUtf16(RemoteManager::kRemoteBucketChanged), {}, { { u"remoteName"_s, 42 } });
    AppBus::shared().post(QString::fromUtf16(RemoteManager::kRemoteBucketChanged), {}, {});
    // Runs the event loop once, so that notices delivered through it have had their chance before
    // the checks.
    QTest::qWait(0);
    EXPECT_EQ(m_model->rightPath(), u"archive:old-bucket/VELM-host"_s);
    EXPECT_EQ(m_model->statusMessage(), u"before"_s);

    m_model->setSelected(true, u"x"_s, Side::Right);
    RemoteManager::postRemoteBucketChanged(u"archive"_s, u"new-bucket"_s);
    // The change of the toast is the sign that the notice was handled. The path, the selection and
    // the new folder are checked right after it, so they must be finished by then. The long limit
    // leaves room for the real rclone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->statusMessage() != u"before"_s; }, 60000));
    // The pane goes to a folder directly under the remote: `old-bucket` is dropped from the path,
    // and the `new-bucket` of the notice does not appear in it.
    EXPECT_EQ(m_model->rightPath(), u"archive:VELM-Offices-MacBook-Pro"_s);
    EXPECT_TRUE(m_model->rightSelection().isEmpty());
    EXPECT_EQ(m_model->statusMessage(), u"Right pane refreshed for archive — bucket prefix applied."_s);
    EXPECT_EQ(m_model->statusColor(), Color::Accent);
    // The test never makes this folder, so it was created through the remote while the notice was
    // handled.
    EXPECT_TRUE(QFileInfo(root + u"/VELM-Offices-MacBook-Pro"_s).isDir());

    // A local right pane ignores the notice.
    m_model->showInRightPane(m_right);
    RemoteManager::postRemoteBucketChanged(u"archive"_s, u"again"_s);
    QTest::qWait(0);
    // The notice names the remote that the pane showed before. What counts is the path shown now,
    // and a local one belongs to no remote.
    EXPECT_EQ(m_model->rightPath(), m_right);
    PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
}

} // namespace
