// Moves between a local pane and a WebDAV account served by rclone on 127.0.0.1: one move job
// per item in the shared sync manager, files sent as files, and the panes following the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/TreeFiles.h"
#include "Cloud/SyncJob.h"
#include "Transfers/SyncManager.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;
using std::chrono::milliseconds;

// A fresh account for each test: a folder served over WebDAV, a remote named dav that points at
// it, and a Pictures folder with two files and one subfolder, on which the left pane already
// stands.
class TwoPaneCloudMoveTest : public TwoPaneTest
{
protected:
    void SetUp() override
    {
        // One fixed path stands in for the usual candidates, so the model runs the real rclone.
        // TearDown puts the usual ones back for later tests.
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        m_served = folder(u"served"_s);
        m_server = std::make_unique<WebDavServer>(m_served);
        // The remote's config takes the server's address, so the server has to run first. A
        // failure here skips the test body, but TearDown still runs, with m_model null.
        ASSERT_TRUE(m_server->isRunning());
        m_cloud.rclone(
            { u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + m_server->url(), u"vendor=other"_s });
        m_pictures = folder(u"Pictures"_s);
        ASSERT_TRUE(CloudHome::writeFile(m_pictures + u"/a.jpg"_s, "jpeg a"));
        ASSERT_TRUE(CloudHome::writeFile(m_pictures + u"/b.jpg"_s, "jpeg b"));
        ASSERT_TRUE(CloudHome::writeFile(m_pictures + u"/album/c.jpg"_s, "jpeg c"));
        m_model = makeModel();
        m_model->jump(Side::Left, m_pictures);
    }
    void TearDown() override
    {
        // The model goes before the shared manager is reset, so that it never outlives the jobs it
        // watches.
        m_model.reset();
        SyncManager::resetSharedForTesting();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // The jobs of the shared manager, oldest first.
    static QList<std::shared_ptr<SyncJob>> jobsOldestFirst()
    {
        // The manager lists its newest job first. The reversal works on a local list and leaves
        // the manager's own order alone.
        QList<std::shared_ptr<SyncJob>> jobs = SyncManager::shared().jobs();
        std::reverse(jobs.begin(), jobs.end());
        return jobs;
    }

    // Runs the event loop until the model has dropped its last job watcher, for two minutes at
    // most. It is also true when nothing was queued, so callers first make sure that jobs exist.
    bool awaitWatchersEnded() const
    {
        return QTest::qWaitFor([this] { return m_model->cloudJobWatchers.isEmpty(); }, 120000);
    }

    QString m_served;
    std::unique_ptr<WebDavServer> m_server;
    QString m_pictures;
    std::unique_ptr<TwoPaneWindowModel> m_model;
};

TEST_F(TwoPaneCloudMoveTest, FilesGoAsFilesToTheRootAndToAFolder)
{
    // prefix is what stands before the file name in the job's destination. The account's root
    // takes no slash, giving dav:a.jpg, while a folder does, giving dav:Backup/a.jpg.
    struct Row {
        QString destination;
        QString prefix;
        MoveConflictPolicy policy;
        QString word;
    };
    const Row rows[] = {
        { u"dav:"_s, u"dav:"_s, MoveConflictPolicy::Merge, u"merge"_s },
        { u"dav:Backup"_s, u"dav:Backup/"_s, MoveConflictPolicy::MergeKeepNewer, u"merge"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.destination.toStdString());
        // The pass before moved both files away, so each pass writes them again and reloads the
        // pane before selecting them.
        ASSERT_TRUE(CloudHome::writeFile(m_pictures + u"/a.jpg"_s, "jpeg a"));
        ASSERT_TRUE(CloudHome::writeFile(m_pictures + u"/b.jpg"_s, "jpeg b"));
        m_model->reloadLeftPane();
        m_model->setSelected(true, u"a.jpg"_s, Side::Left);
        m_model->setSelected(true, u"b.jpg"_s, Side::Left);
        // Jobs of the earlier pass would otherwise be counted in the size check below.
        SyncManager::shared().setJobs({});
        m_model->queueCloudTransfers(m_pictures, row.destination, { u"a.jpg"_s, u"b.jpg"_s }, row.policy);
        // Both merge policies read as "merge" in the toast, and two items take the plural.
        EXPECT_EQ(m_model->statusMessage(),
            u"Queued 2 cloud "_s + row.word + u" transfers to "_s + m_model->displayPath(row.destination)
                + u" — uploading in parallel. Source disappears from the left pane as each file lands."_s);
        EXPECT_EQ(m_model->statusColor(), Color::Accent);
        const QList<std::shared_ptr<SyncJob>> jobs = jobsOldestFirst();
        ASSERT_EQ(jobs.size(), 2);
        // The jobs keep the order of the names handed in, one job per file, each with its full
        // path on both sides.
        for (int i = 0; i < 2; ++i) {
            const QString name = i == 0 ? u"a.jpg"_s : u"b.jpg"_s;
            EXPECT_EQ(jobs[i]->mode, JobMode::Move);
            EXPECT_EQ(jobs[i]->source, m_pictures + u'/' + name);
            EXPECT_EQ(jobs[i]->destination, row.prefix + name);
            EXPECT_TRUE(jobs[i]->isFileItem);
            EXPECT_EQ(jobs[i]->transfers, 8);
        }
        ASSERT_TRUE(awaitWatchersEnded());
        // The jobs are held by shared pointers, so their end state can still be read after the
        // watchers are gone.
        for (const auto &job : jobs)
            EXPECT_EQ(job->state(), JobState::Completed) << job->errorMessage.value_or(QString()).toStdString();
        // Files, not folders holding a file of the same name.
        const QString listed = row.destination;
        EXPECT_EQ(m_cloud.listSorted(listed).filter(u".jpg"_s), (QStringList { u"a.jpg"_s, u"b.jpg"_s }));
        EXPECT_FALSE(QFileInfo::exists(m_pictures + u"/a.jpg"_s));
        EXPECT_TRUE(m_model->leftSelection().isEmpty());
        // The spy starts after the jobs ended and before the clock moves, so it counts just the
        // refresh that waits on the timer. Both panes are listed, hence at least two signals.
        QSignalSpy listedPanes(m_model.get(), &TwoPaneWindowModel::paneListed);
        m_timers.advance(milliseconds(250));
        EXPECT_GE(listedPanes.count(), 2);
        EXPECT_FALSE(TwoPaneTest::names(m_model->leftEntries()).contains(u"a.jpg"_s));
        // Lets the right pane's listing end before the next pass queues anything.
        ASSERT_TRUE(waitForRightPane(*m_model));
    }
}

TEST_F(TwoPaneCloudMoveTest, AFolderGoesWholeAndOneItemReadsSingular)
{
    // A folder is one job however much it holds, and isFileItem is false for it. Override reads as
    // "move" in the toast, where the merge policies read as "merge".
    m_model->queueCloudTransfers(m_pictures, u"dav:Backup"_s, { u"album"_s }, MoveConflictPolicy::Override);
    EXPECT_TRUE(m_model->statusMessage()->startsWith(u"Queued 1 cloud move transfer to "_s));
    ASSERT_EQ(SyncManager::shared().jobs().size(), 1);
    EXPECT_FALSE(SyncManager::shared().jobs().front()->isFileItem);
    ASSERT_TRUE(awaitWatchersEnded());
    EXPECT_EQ(m_cloud.listSorted(u"dav:Backup/album"_s), QStringList { u"c.jpg"_s });
    // The moved folder goes from the pane, not left behind empty.
    EXPECT_FALSE(QFileInfo::exists(m_pictures + u"/album"_s));
    // A neighbour that was not named in the call stays where it is.
    EXPECT_TRUE(QFileInfo::exists(m_pictures + u"/a.jpg"_s));
}

TEST_F(TwoPaneCloudMoveTest, ALocalDestinationIsShownFromTheHome)
{
    const QString home = QDir::homePath();
    // No such file is on the account. The toast is set as the job is queued, so the test reads it
    // at once and does not wait for the transfer's end.
    m_model->queueCloudTransfers(u"dav:"_s, home + u"/Down"_s, { u"ghost.jpg"_s }, MoveConflictPolicy::Merge);
    EXPECT_TRUE(m_model->statusMessage()->contains(u" to ~/Down — uploading"_s)) << m_model->statusMessage()->toStdString();
    // A plain text prefix: a sibling folder that begins with the home's name reads oddly.
    m_model->queueCloudTransfers(u"dav:"_s, home + u"g/x"_s, { u"ghost2.jpg"_s }, MoveConflictPolicy::Merge);
    EXPECT_TRUE(m_model->statusMessage()->contains(u" to ~g/x — uploading"_s)) << m_model->statusMessage()->toStdString();
}

TEST_F(TwoPaneCloudMoveTest, AFailureNamesTheItemWithItsErrorCut)
{
    // This job is never given to the manager. Its state change is reported to the model by hand,
    // so no transfer runs and the error text is fully known.
    SyncJob failed(JobMode::Move, m_pictures + u"/a.jpg"_s, u"dav:a.jpg"_s);
    // Two spaces, 500 letters and a line break come out as 178 letters. That fits a cut to 180
    // characters made before the trimming: two spaces and 178 letters. Trimming first would leave
    // 180.
    failed.errorMessage = u"  "_s + QString(500, u'e') + u"\n"_s;
    m_model->cloudJobStateChanged(JobState::Failed, failed, u"a.jpg"_s);
    EXPECT_EQ(m_model->statusMessage(),
        u"Couldn't transfer a.jpg: "_s + QString(178, u'e')
            + u". It's still in Transfers — fix the connection and click Retry there."_s);
    EXPECT_EQ(m_model->statusColor(), Color::Red);
    // Without an error text a fixed phrase takes its place. The name's angle brackets reach the
    // message unchanged.
    failed.errorMessage.reset();
    m_model->cloudJobStateChanged(JobState::Failed, failed, u"<b>a.jpg</b>"_s);
    EXPECT_EQ(m_model->statusMessage(),
        u"Couldn't transfer <b>a.jpg</b>: rclone exited unexpectedly. It's still in Transfers — fix the connection and click Retry there."_s);
    QSignalSpy listedPanes(m_model.get(), &TwoPaneWindowModel::paneListed);
    // Two failures were reported within the delay, yet each pane is listed once: they share one
    // refresh.
    m_timers.advance(milliseconds(250));
    EXPECT_EQ(listedPanes.count(), 2);
}

TEST_F(TwoPaneCloudMoveTest, WithoutRcloneNothingIsQueued)
{
    // Both ways to an rclone are closed, the candidate list by a path that does not exist and PATH
    // by an empty folder.
    PlatformTools::setRcloneCandidatesForTesting(QStringList { m_cloud.file(u"none"_s) });
    m_env.set("PATH", folder(u"empty-bin"_s));
    m_model->queueCloudTransfers(m_pictures, u"dav:"_s, { u"a.jpg"_s }, MoveConflictPolicy::Merge);
    EXPECT_EQ(m_model->statusMessage(), u"rclone isn't installed — cloud transfers need it. Run: brew install rclone"_s);
    EXPECT_EQ(m_model->statusColor(), Color::Red);
    EXPECT_TRUE(m_model->cloudJobWatchers.isEmpty());
    // An empty list of names queues nothing either.
    m_model->queueCloudTransfers(m_pictures, u"dav:"_s, {}, MoveConflictPolicy::Merge);
    EXPECT_TRUE(m_model->cloudJobWatchers.isEmpty());
}

TEST_F(TwoPaneCloudMoveTest, PairedPanesMoveAFileToTheMirroredCloudFolder)
{
    // The same folder name on both sides, so that the panes can be paired. The remote folder has
    // to exist before the right pane opens it, which is why the command's status is checked.
    ASSERT_TRUE(CloudHome::writeFile(QDir::homePath() + u"/Trip/a.jpg"_s, "trip"));
    int status = -1;
    m_cloud.rclone({ u"mkdir"_s, u"dav:Trip"_s }, &status);
    ASSERT_EQ(status, 0);
    m_model->jump(Side::Left, QDir::homePath() + u"/Trip"_s);
    m_model->jump(Side::Right, u"dav:Trip"_s);
    ASSERT_TRUE(waitForRightPane(*m_model));
    m_model->pairPanes();
    ASSERT_TRUE(m_model->isPaired());
    // The selection is made after the jumps and the pairing, on the pane the move starts from.
    m_model->setSelected(true, u"a.jpg"_s, Side::Left);
    m_model->startMove(Side::Left, Side::Right, true, false);
    // Nothing of the name there: queued once the folder was looked at, without asking.
    ASSERT_TRUE(awaitToast(*m_model, u"Queued 1 cloud move transfer to "_s))
        << m_model->statusMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(m_model->moveConfirmRequest.has_value());
    // Meaningful only after the toast above: before it no job is queued yet, and the empty watcher
    // list would end the wait at once.
    ASSERT_TRUE(awaitWatchersEnded());
    EXPECT_EQ(m_cloud.listSorted(u"dav:Trip"_s), QStringList { u"a.jpg"_s });
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + u"/Trip/a.jpg"_s));
}

} // namespace
