// The active move tracker over the real folder mover, rsync and a loop-mounted drive: only
// user moves in flight from outside the volume roots are adopted, once, with the folder's
// name and size; the entry goes when the move ends, in success as in failure.
#include "Inspector/ActiveMoveTracker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Inspector/MoveProgress.h"
#include "Relocation/LocalFolderMover.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kActiveMoveTrackerWaitMs = 120000;

class ActiveMoveTrackerTest : public ::testing::Test
{
protected:
    ActiveMoveTrackerTest()
    {
        // Before the mover's pool threads start reading the environment.
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        // A volume root of the test's own: the machine's are other tests' to mount and list.
        m_environment.set("VELMORA_TEST_VOLUME_ROOTS", m_home.file(u"media"_s));
    }

    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_drive);
        ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora/state"_s)));
        ASSERT_TRUE(TreeFiles::writeFile(
            m_home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + m_drive.path().toUtf8() + R"("})"));
        ASSERT_TRUE(QDir().mkpath(perMacFolder(m_drive.path())));
        ASSERT_TRUE(TreeFiles::writeFile(perMacFolder(m_drive.path()) + u"/.tandrel-managed"_s,
            "marker_version=1\nhost=Lab\nvolume_uuid=UUID-ONE\n"));
        bool probed = false;
        RsyncSupport::refresh([&probed] { probed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, kActiveMoveTrackerWaitMs));
        m_mover = std::make_unique<LocalFolderMover>();
        m_tracker = std::make_unique<ActiveMoveTracker>(*m_mover);
        m_mover->setPaused(true);
    }

    QString folderWithFiles(const QString &path, int files)
    {
        for (int i = 0; i < files; ++i) {
            if (!QDir().mkpath(path)
                || !TreeFiles::writeFile(path + u"/f"_s + QString::number(i), QByteArray(4096, 'x')))
                return {};
        }
        return path;
    }

    QUuid move(const QString &source, MoveTriggerSource trigger)
    {
        const std::optional<QUuid> id = m_mover->enqueue(
            source, perMacFolder(m_drive.path()) + u"/Home"_s, MoveConflictPolicy::Override, true, trigger);
        EXPECT_TRUE(id);
        return id.value_or(QUuid());
    }

    TempHome m_home;
    ScopedEnvironment m_environment;
    DriveFixture m_drive;
    std::unique_ptr<LocalFolderMover> m_mover;
    std::unique_ptr<ActiveMoveTracker> m_tracker;
};

TEST_F(ActiveMoveTrackerTest, AdoptsOnlyUserMovesFromOutsideTheVolumeRoots)
{
    const QString movies = folderWithFiles(m_home.file(u"Movies"_s), 8);
    const QString pictures = folderWithFiles(m_home.file(u"Pictures"_s), 2);
    const QString music = folderWithFiles(m_home.file(u"Music"_s), 2);
    const QString shared = folderWithFiles(m_home.file(u"Shared"_s), 2);
    const QString gone = folderWithFiles(m_home.file(u"Gone"_s), 2);
    // A folder in a volume root, as a stick mounted under /media/<user> would be.
    const QString onVolume = folderWithFiles(m_home.file(u"media/Stick/Projects"_s), 2);
    for (const QString &folder : { movies, pictures, music, shared, gone, onVolume })
        ASSERT_FALSE(folder.isEmpty());

    const QUuid moviesJob = move(movies, MoveTriggerSource::UserMove);
    const QUuid picturesJob = move(pictures, MoveTriggerSource::UserMove);
    const QUuid others[] = { move(music, MoveTriggerSource::AutoSync),
        move(shared, MoveTriggerSource::CollabSync),
        move(onVolume, MoveTriggerSource::UserMove) };
    const QUuid goneJob = move(gone, MoveTriggerSource::UserMove);
    m_mover->cancel(goneJob);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_mover->job(goneJob)->manifest.phase == MovePhase::Cancelled; }, kActiveMoveTrackerWaitMs));
    // The source size is measured after queuing; the row takes what the manifest holds by then.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_mover->job(moviesJob)->manifest.srcSizeKB > 0; }, kActiveMoveTrackerWaitMs));

    m_tracker->adoptRunningMoves();
    ASSERT_EQ(m_tracker->forwardMoves().size(), 2u);
    const std::shared_ptr<MoveProgress> adopted = m_tracker->forwardMove(movies);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->row().label, u"Movies"_s);
    EXPECT_EQ(adopted->row().path, movies);
    EXPECT_EQ(adopted->row().sizeBytes, m_mover->job(moviesJob)->manifest.srcSizeKB * 1024);
    EXPECT_TRUE(adopted->row().actionable);
    EXPECT_FALSE(adopted->enableAutoSync());
    EXPECT_EQ(adopted->enqueuedJobID(), moviesJob);
    EXPECT_TRUE(m_tracker->forwardMove(pictures));
    for (const QString &skipped : { music, shared, onVolume, gone })
        EXPECT_FALSE(m_tracker->forwardMove(skipped)) << skipped.toStdString();

    // Again: nothing new, the same models.
    m_tracker->adoptRunningMoves();
    EXPECT_EQ(m_tracker->forwardMoves().size(), 2u);
    EXPECT_EQ(m_tracker->forwardMove(movies), adopted);

    // Only the two adopted moves go on.
    for (const QUuid &other : others)
        m_mover->cancel(other);
    // Pictures vanishes before its turn and fails; Movies moves for real. Both entries go.
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    m_mover->setPaused(false);
    m_mover->scheduleWork();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return isTerminal(m_mover->job(moviesJob)->manifest.phase)
                && isTerminal(m_mover->job(picturesJob)->manifest.phase) && m_tracker->forwardMoves().empty();
        },
        kActiveMoveTrackerWaitMs));
    EXPECT_EQ(m_mover->job(moviesJob)->manifest.phase, MovePhase::Done);
    EXPECT_EQ(m_mover->job(picturesJob)->manifest.phase, MovePhase::Failed);
    EXPECT_EQ(adopted->finishedExitCode(), 0);
}

} // namespace
