#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "MoverTestTrees.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/TreeDigest.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

QString toolPath()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
}

class MoverToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        source = home.file(u"Music"_s);
    }

    void useDrive(DriveFixture &drive)
    {
        ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
        ASSERT_TRUE(TreeFiles::writeFile(
            home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
        ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path())));
        ASSERT_TRUE(TreeFiles::writeFile(
            perMacFolder(drive.path()) + u"/.tandrel-managed"_s, "marker_version=1\nvolume_uuid=UUID-ONE\n"));
        parent = perMacFolder(drive.path()) + u"/Moved"_s;
    }

    TempHome home;
    ScopedEnvironment environment;
    QString source;
    QString parent;
};

TEST_F(MoverToolTest, MovePrintsTheLogAndExitsByHowTheJobEnded)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/a \"quoted\" name.txt"_s, "a\n"));
    QProcess tool;
    tool.start(toolPath(), { u"move"_s, source, parent, u"--until"_s, u"hashing"_s });
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_EQ(tool.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"enqueued: "_s + source + u" → "_s + parent + u"/Music"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"rsync exited with code 0"_s));
    EXPECT_TRUE(out.contains(u"copying → hashing"_s));
    EXPECT_TRUE(QFile::exists(parent + u"/Music/a \"quoted\" name.txt"_s));

    tool.start(toolPath(), { u"move"_s, u"Music"_s, parent });
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 1);
}

TEST_F(MoverToolTest, AKilledMoverLeavesNoRsyncAndTheNextRunCopiesOnce)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    const QString finalDst = parent + u"/Music"_s;

    QProcess move;
    move.start(toolPath(), { u"move"_s, source, parent, u"--policy"_s, u"merge"_s, u"--until"_s, u"hashing"_s });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            move.waitForReadyRead(100);
            return MoverTestTrees::rsyncProcessesNaming(finalDst) > 0 || move.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_EQ(move.state(), QProcess::Running) << "the copy ended before it could be interrupted";
    ::kill(static_cast<pid_t>(move.processId()), SIGKILL);
    ASSERT_TRUE(move.waitForFinished(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return MoverTestTrees::rsyncProcessesNaming(finalDst) == 0; }, 20000))
        << "rsync outlived the killed mover";
    EXPECT_EQ(treeDigest(source), digest);

    QProcess mover;
    mover.start(toolPath(), { u"mover"_s });
    ASSERT_TRUE(mover.waitForFinished(240000));
    const QString out = QString::fromUtf8(mover.readAllStandardOutput());
    EXPECT_EQ(mover.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(out.count(u"rsync started (pid "_s), 1) << out.toStdString();
    EXPECT_EQ(treeDigest(finalDst), digest);
    const std::vector<MoveManifest> manifests = ManifestStore::loadAll();
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].phase, MovePhase::Done);
}

} // namespace
