// Moves from a local pane into a paired cloud folder onto names the folder already holds: a
// local-disk rclone remote and an SFTP account served by rclone on 127.0.0.1. Move asks first,
// as it does between local folders, and no move deletes a source file it did not send.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "Cloud/SyncJob.h"
#include "Platform/PlatformTools.h"
#include "Remotes/SftpServer.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"
#include "Transfers/SyncManager.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;

class TwoPaneCloudConflictTest : public TwoPaneTest
{
protected:
    void SetUp() override
    {
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        m_served = folder(u"served"_s);
        m_model = makeModel();
    }
    void TearDown() override
    {
        m_model.reset();
        SyncManager::resetSharedForTesting();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // Pairs the home's Trip with the cloud folder `right` (which must be named Trip).
    void pairWith(const QString &right)
    {
        m_model->jump(Side::Left, QDir::homePath() + u"/Trip"_s);
        m_model->jump(Side::Right, right);
        ASSERT_TRUE(waitForRightPane(*m_model));
        m_model->pairPanes();
        ASSERT_TRUE(m_model->isPaired());
    }

    void select(const QStringList &names)
    {
        m_model->clearSelection(Side::Left);
        m_model->reloadPane(Side::Left);
        for (const QString &name : names)
            m_model->setSelected(true, name, Side::Left);
    }

    bool awaitWatchersEnded() const
    {
        return QTest::qWaitFor([this] { return m_model->cloudJobWatchers.isEmpty(); }, 120000);
    }

    QString home(const QString &relative) const
    {
        return QDir::homePath() + u'/' + relative;
    }

    QString m_served;
    std::unique_ptr<TwoPaneWindowModel> m_model;
};

// Move into a cloud folder that holds some of the names asks, with the paths and their files,
// before anything is queued; cancelling leaves everything, confirming moves. Names the folder
// does not hold, and any Merge, go without asking.
TEST_F(TwoPaneCloudConflictTest, MoveOntoExistingCloudNamesAsksFirst)
{
    m_cloud.rclone({ u"config"_s, u"create"_s, u"disk"_s, u"local"_s });
    const QString right = u"disk:"_s + m_served + u"/Trip"_s;
    for (const QString &file : { u"a.jpg"_s, u"album/c.jpg"_s, u"album/d.jpg"_s, u"free.jpg"_s })
        ASSERT_TRUE(CloudHome::writeFile(home(u"Trip/"_s + file), "new " + file.toUtf8()));
    for (const QString &file : { u"a.jpg"_s, u"album/c.jpg"_s, u"album/old/e.jpg"_s, u"other.jpg"_s })
    {
        ASSERT_TRUE(CloudHome::writeFile(m_served + u"/Trip/"_s + file, "old " + file.toUtf8()));
        ASSERT_TRUE(TreeFiles::setAge(m_served + u"/Trip/"_s + file, 86400));
    }
    pairWith(right);

    select({ u"a.jpg"_s, u"album"_s, u"free.jpg"_s });
    m_model->startMove(Side::Left, Side::Right, true, false);
    EXPECT_EQ(m_model->statusColor(), Color::Blue);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->moveConfirmRequest.has_value(); }, 60000))
        << m_model->statusMessage().value_or(QString()).toStdString();
    const TwoPaneWindowModel::MoveConfirmRequest request = *m_model->moveConfirmRequest;
    EXPECT_EQ(request.names, (QStringList { u"album"_s, u"a.jpg"_s, u"free.jpg"_s }));
    EXPECT_EQ(request.conflicts, (QStringList { right + u"/album"_s, right + u"/a.jpg"_s }));
    EXPECT_EQ(request.conflictFileCount, 3);
    EXPECT_EQ(request.policy, MoveConflictPolicy::Override);
    EXPECT_EQ(TwoPaneWindowModel::replaceAlertTitle(request), u"Move: replace existing files at destination?"_s);
    EXPECT_EQ(TwoPaneWindowModel::replaceAlertMessage(request),
        u"2 destinations already exist. Files there with the same names as the source's are replaced, except newer "
        u"ones, which stay there, as do their source files (3 files total).\n\n"_s
            + right + u"/album\n"_s + right + u"/a.jpg"_s);
    EXPECT_TRUE(SyncManager::shared().jobs().isEmpty());
    m_model->cancelReplace();
    EXPECT_TRUE(SyncManager::shared().jobs().isEmpty());
    EXPECT_EQ(FileChecks::contentOf(m_served + u"/Trip/a.jpg"_s), "old a.jpg");

    // Nothing of the names there: queued at once.
    select({ u"free.jpg"_s });
    m_model->startMove(Side::Left, Side::Right, true, false);
    ASSERT_TRUE(awaitToast(*m_model, u"Queued 1 cloud move transfer to "_s))
        << m_model->statusMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(m_model->moveConfirmRequest.has_value());
    ASSERT_TRUE(awaitWatchersEnded());
    EXPECT_EQ(FileChecks::contentOf(m_served + u"/Trip/free.jpg"_s), "new free.jpg");

    // Merge never asks.
    select({ u"a.jpg"_s });
    m_model->startMove(Side::Left, Side::Right, false, false);
    EXPECT_FALSE(m_model->moveConfirmRequest.has_value());
    EXPECT_TRUE(m_model->statusMessage()->startsWith(u"Queued 1 cloud merge transfer to "_s));
    ASSERT_TRUE(awaitWatchersEnded());

    // Confirmed, the move goes ahead.
    select({ u"album"_s });
    m_model->startMove(Side::Left, Side::Right, true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->moveConfirmRequest.has_value(); }, 60000));
    EXPECT_EQ(m_model->moveConfirmRequest->conflictFileCount, 2);
    m_model->confirmReplace(*m_model->moveConfirmRequest);
    EXPECT_FALSE(m_model->moveConfirmRequest.has_value());
    ASSERT_TRUE(awaitWatchersEnded());
    EXPECT_EQ(FileChecks::contentOf(m_served + u"/Trip/album/c.jpg"_s), "new album/c.jpg");
    EXPECT_EQ(FileChecks::contentOf(m_served + u"/Trip/album/d.jpg"_s), "new album/d.jpg");
    EXPECT_EQ(FileChecks::contentOf(m_served + u"/Trip/album/old/e.jpg"_s), "old album/old/e.jpg");
    EXPECT_FALSE(QFileInfo::exists(home(u"Trip/album/c.jpg"_s)));
    EXPECT_FALSE(QFileInfo::exists(home(u"Trip/album/d.jpg"_s)));
}

// Merge and Move into an SFTP account onto a folder whose same-named file is newer: the newer
// file stays at the destination, the source's edited one stays at the source, everything else
// moves, and the job ends with a failure that names the kept file rather than completed.
TEST_F(TwoPaneCloudConflictTest, ANewerFileOnAnSftpAccountKeepsTheSourceFile)
{
    const SftpServer server(m_cloud, u"box"_s);
    ASSERT_FALSE(server.port().isEmpty());
    ASSERT_TRUE(QDir().mkpath(m_served + u"/Trip"_s));
    pairWith(u"box:Trip"_s);

    for (const bool replace : { false, true }) {
        SCOPED_TRACE(replace ? "Move" : "Merge");
        const QString item = replace ? u"moved"_s : u"merged"_s;
        const QString source = home(u"Trip/"_s + item);
        const QString served = m_served + u"/Trip/"_s + item;
        ASSERT_TRUE(CloudHome::writeFile(source + u"/notes.txt"_s, "edited at the source"));
        ASSERT_TRUE(CloudHome::writeFile(source + u"/fresh.txt"_s, "only at the source"));
        ASSERT_TRUE(TreeFiles::setAge(source + u"/notes.txt"_s, 2 * 86400));
        // Written through the account, as another computer would: the server's listing knows it.
        const QString newer = home(u"upload/notes.txt"_s);
        ASSERT_TRUE(CloudHome::writeFile(newer, "newer at the destination"));
        int status = -1;
        m_cloud.rclone({ u"copyto"_s, newer, u"box:Trip/"_s + item + u"/notes.txt"_s }, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(FileChecks::contentOf(served + u"/notes.txt"_s), "newer at the destination");
        select({ item });
        m_model->startMove(Side::Left, Side::Right, replace, false);
        if (replace) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->moveConfirmRequest.has_value(); }, 60000))
                << m_model->statusMessage().value_or(QString()).toStdString();
            EXPECT_EQ(m_model->moveConfirmRequest->conflicts, QStringList { u"box:Trip/"_s + item });
            EXPECT_EQ(m_model->moveConfirmRequest->conflictFileCount, 1);
            m_model->confirmReplace(*m_model->moveConfirmRequest);
        }
        EXPECT_FALSE(m_model->cloudJobWatchers.isEmpty());
        ASSERT_TRUE(awaitWatchersEnded());
        const std::shared_ptr<SyncJob> job = SyncManager::shared().jobs().front();
        EXPECT_EQ(job->state(), JobState::Failed) << job->log().join(u"\n"_s).toStdString();
        EXPECT_TRUE(job->errorMessage.value_or(QString()).contains(u"notes.txt"_s))
            << job->errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(FileChecks::contentOf(served + u"/notes.txt"_s), "newer at the destination");
        EXPECT_EQ(FileChecks::contentOf(source + u"/notes.txt"_s), "edited at the source");
        EXPECT_EQ(FileChecks::contentOf(served + u"/fresh.txt"_s), "only at the source");
        EXPECT_FALSE(QFileInfo::exists(source + u"/fresh.txt"_s));
        EXPECT_TRUE(m_model->statusMessage()->startsWith(u"Couldn't transfer "_s + item + u": "_s));
        EXPECT_EQ(m_model->statusColor(), Color::Red);
    }
}

} // namespace
