/*
 * Runs the built command line tool as a child process on a temporary home and a small test drive,
 * and judges it by its exit code, its output and what it leaves on disk. The test process and the
 * tool meet through that home and drive: useDrive prepares the status file and the drive's marker,
 * the tool writes its manifests, and the tests read those back through ManifestStore. Some tests
 * run the tool twice, because a second start has to take up what the first left. Two parameterised
 * suites reuse the fixture, one with a FIFO in a store's place and one with a change made between
 * two starts.
 */
#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "MoverTestTrees.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/RestorePoint.h"
#include "Relocation/TreeDigest.h"
#include "RestorePoints/RestorePointStore.h"
#include "Support/DriveFixture.h"
#include "Support/HomeProcesses.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The build folder is read from the environment at each call. With the variable unset the path
// becomes /bin/velmora-tool.
QString toolPath()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
}

class MoverToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A child process inherits this variable, so the test and the tool it starts see the same
        // computer name.
        environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        source = home.file(u"Music"_s);
    }

    // Has to be called once the drive is there and before parent is used. The ASSERT_ macros leave
    // only this helper, so after a failure here the calling test goes on with parent still empty.
    void useDrive(DriveFixture &drive)
    {
        ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
        // The JSON is put together by hand, so the drive's path must hold no character that JSON
        // would need escaped.
        ASSERT_TRUE(TreeFiles::writeFile(
            home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
        ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path())));
        // The UUID in this marker is what tells one drive from another; the OtherDrive case later
        // rewrites this same file with UUID-TWO.
        ASSERT_TRUE(TreeFiles::writeFile(
            perMacFolder(drive.path()) + u"/.tandrel-managed"_s, "marker_version=1\nvolume_uuid=UUID-ONE\n"));
        // Named but not created, so the first move of a test finds its destination parent missing.
        parent = perMacFolder(drive.path()) + u"/Moved"_s;
    }

    TempHome home;
    ScopedEnvironment environment;
    // SetUp fills in the path only; a test that needs the folder makes it.
    QString source;
    QString parent;
};

TEST_F(MoverToolTest, MovePrintsTheLogAndExitsByHowTheJobEnded)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    // Quotes and spaces in a file name show up any step that passes names through a shell or
    // splits them; the file has to arrive under exactly this name.
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/a \"quoted\" name.txt"_s, "a\n"));
    QProcess tool;
    // With --until the run ends once the job reaches the named phase, and that counts as success,
    // so the exit code is 0 although the move is not done.
    tool.start(toolPath(), { u"move"_s, source, parent, u"--until"_s, u"hashing"_s });
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_EQ(tool.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"enqueued: "_s + source + u" → "_s + parent + u"/Music"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"rsync exited with code 0"_s));
    EXPECT_TRUE(out.contains(u"copying → hashing"_s));
    EXPECT_TRUE(QFile::exists(parent + u"/Music/a \"quoted\" name.txt"_s));

    // The source is now a relative name instead of an absolute path, and the run must end with 1.
    // The same QProcess can be started again because its first run has finished.
    tool.start(toolPath(), { u"move"_s, u"Music"_s, parent });
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 1);
}

TEST_F(MoverToolTest, AMoveHeldByADriveTransferSaysWhy)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/a.txt"_s, "a\n"));
    // A transfer that is merely paused still counts as in progress, so this file alone is enough
    // to hold the move.
    ASSERT_TRUE(TreeFiles::writeFile(home.file(u".velmora/state/transfer-job.json"_s), R"({"phase":"paused"})"));
    QProcess tool;
    tool.start(toolPath(), { u"move"_s, source, parent });
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QByteArray err = tool.readAllStandardError();
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(err.contains("move: A drive transfer is in progress. This move was held — try again once it finishes."))
        << err.toStdString();
    // Held means that nothing was begun: the file is still in its original place.
    EXPECT_TRUE(QFile::exists(source + u"/a.txt"_s));
}

TEST_F(MoverToolTest, AKilledMoverLeavesNoRsyncAndTheNextRunCopiesOnce)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    // The tree is large so that the copy lasts long enough to be interrupted.
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 200));
    const std::optional<QString> digest = treeDigest(source);
    const QString finalDst = parent + u"/Music"_s;

    QProcess move;
    move.start(toolPath(), { u"move"_s, source, parent, u"--policy"_s, u"merge"_s, u"--until"_s, u"hashing"_s });
    // The wait ends either when an rsync process names the destination or when the tool exits, and
    // the state check after it tells the two apart. waitForReadyRead also takes in the tool's
    // output and paces the polling at up to 100 ms a round.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            move.waitForReadyRead(100);
            return MoverTestTrees::rsyncProcessesNaming(finalDst) > 0 || move.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_EQ(move.state(), QProcess::Running) << "the copy ended before it could be interrupted";
    // SIGKILL cannot be caught, so the tool gets no chance to stop rsync itself; the copy has to
    // end without its help.
    HomeProcesses::signalChild(move, SIGKILL);
    ASSERT_TRUE(move.waitForFinished(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return MoverTestTrees::rsyncProcessesNaming(finalDst) == 0; }, 20000))
        << "rsync outlived the killed mover";
    EXPECT_EQ(treeDigest(source), digest);

    QProcess mover;
    // No paths are given: the job has to be found through the manifest the killed run left. The
    // --until of that run does not carry over, as the job is expected to end Done.
    mover.start(toolPath(), { u"mover"_s });
    ASSERT_TRUE(mover.waitForFinished(240000));
    const QString out = QString::fromUtf8(mover.readAllStandardOutput());
    EXPECT_EQ(mover.exitCode(), 0) << out.toStdString();
    // Counted in the second run's output alone, so one start means the job was taken up once and
    // copied in a single pass.
    EXPECT_EQ(out.count(u"rsync started (pid "_s), 1) << out.toStdString();
    EXPECT_EQ(treeDigest(finalDst), digest);
    const std::vector<MoveManifest> manifests = ManifestStore::loadAll();
    // A single manifest shows that the interrupted job was resumed and no second job was made for
    // the same folder.
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].phase, MovePhase::Done);
}

// A move of a folder that another process is moving, or onto its copy, is refused before it
// touches anything; the first move ends with its whole copy. The first process is stopped
// while the second runs, so its job is surely under way then.
TEST_F(MoverToolTest, ASecondProcessMovingTheSameFolderIsRefused)
{
    DriveFixture drive({ .sizeMiB = 512 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(MoverTestTrees::writeLargeTree(source, 120));
    // This folder shares the last path component with the source, so its copy would land on the
    // same parent/Music. It stands for the clash over the destination, while the source itself
    // stands for the clash over the folder being moved.
    const QString namesake = home.file(u"Old/Music"_s);
    ASSERT_TRUE(QDir().mkpath(namesake));
    ASSERT_TRUE(TreeFiles::writeFile(namesake + u"/x.txt"_s, "namesake\n"));
    const std::optional<QString> digest = treeDigest(source);
    const QString finalDst = parent + u"/Music"_s;

    QProcess first;
    first.start(toolPath(), { u"move"_s, source, parent, u"--policy"_s, u"override"_s, u"--remove-source"_s });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first.waitForReadyRead(100);
            return MoverTestTrees::rsyncProcessesNaming(finalDst) > 0 || first.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_EQ(first.state(), QProcess::Running) << "the first move ended before a second could be started";
    const pid_t firstPid = static_cast<pid_t>(first.processId());
    // The signal goes to the tool's process alone. Its rsync may run on, but the job cannot enter
    // its next phase while the tool is stopped, however soon the copy ends.
    ASSERT_EQ(::kill(firstPid, SIGSTOP), 0);
    for (const QString &folder : { source, namesake }) {
        SCOPED_TRACE(folder.toStdString());
        QProcess second;
        // Even the override policy, which may replace what is at the destination, does not lift
        // the refusal.
        second.start(toolPath(), { u"move"_s, folder, parent, u"--policy"_s, u"override"_s });
        ASSERT_TRUE(second.waitForFinished(120000));
        const QString err = QString::fromUtf8(second.readAllStandardError());
        EXPECT_EQ(second.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(u"is still under way"_s)) << err.toStdString();
    }
    // The first tool has to be continued before it is waited for, or it could not finish.
    ASSERT_EQ(::kill(firstPid, SIGCONT), 0);
    ASSERT_TRUE(first.waitForFinished(240000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(treeDigest(finalDst), digest);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo::exists(namesake + u"/x.txt"_s));
}

// A FIFO in place of a store's file is skipped: a reader that opened it would block forever.
struct FifoCase {
    const char *name;
    const char *file; // in the home folder
    // Split at spaces to give the tool's arguments, so no single argument can contain a space.
    const char *command;
    int exitCode;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const FifoCase &c, std::ostream *os)
{
    *os << c.name;
}

class FifoStoreTest : public MoverToolTest, public ::testing::WithParamInterface<FifoCase>
{
};

TEST_P(FifoStoreTest, TheCommandEndsAndTheFifoStays)
{
    const FifoCase &c = GetParam();
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state/folder-moves"_s)));
    ASSERT_TRUE(QDir().mkpath(home.file(u".config/velmora"_s)));
    // A valid, finished record next to the FIFO, so that the listing case can show that skipping
    // one entry does not lose the others.
    MoveManifest listed;
    listed.id = QUuid::createUuid();
    listed.src = source;
    listed.dstParent = home.file(u"Elsewhere"_s);
    listed.finalDst = listed.dstParent + u"/Music"_s;
    listed.startedAt = QDateTime::currentDateTimeUtc();
    listed.updatedAt = listed.startedAt;
    listed.phase = MovePhase::Done;
    ASSERT_TRUE(ManifestStore::shared().save(listed));
    const QString fifo = home.file(QString::fromUtf8(c.file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QProcess tool;
    tool.start(toolPath(), QString::fromUtf8(c.command).split(u' '));
    // The result is kept and asserted later, so that a blocked tool is first killed and reaped and
    // does not outlive the test.
    const bool ended = tool.waitForFinished(30000);
    if (!ended) {
        tool.kill();
        tool.waitForFinished();
    }
    ASSERT_TRUE(ended) << "blocked on the FIFO";
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_EQ(tool.exitCode(), c.exitCode) << out.toStdString();
    // Of the commands used here, this is the one whose output must list the stored moves.
    if (QString::fromUtf8(c.command) == u"manifests"_s) {
        EXPECT_TRUE(out.contains(uuidText(listed.id))) << out.toStdString();
    }
    struct stat facts {
    };
    // lstat looks at the entry without opening it, so the check itself cannot block. A store that
    // replaced its file by renaming a new one over it would leave a regular file here.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &facts), 0);
    EXPECT_TRUE(S_ISFIFO(facts.st_mode));
}

// drive-uuid has no answer without a readable status file and ends with 1, while the mover starts
// and ends normally in spite of the same FIFO.
constexpr FifoCase kFifoCases[] = {
    { "ManifestListing", ".velmora/state/folder-moves/0B5E2C4A-1111-4222-8333-944445555666.json", "manifests", 0 },
    { "ManifestReload", ".velmora/state/folder-moves/0B5E2C4A-1111-4222-8333-944445555666.json", "mover", 0 },
    { "StatusFile", ".velmora/state/status.json", "drive-uuid", 1 },
    { "StatusFileAtTheMoversStart", ".velmora/state/status.json", "mover", 0 },
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique
// within the suite, so a new case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(MoverTool, FifoStoreTest, ::testing::ValuesIn(kFifoCases), [](const auto &info) {
    return std::string(info.param.name);
});

// A job stopped at verifying, then the folder or the drive changes before the next start.
struct ResumeCheckCase {
    const char *name;
    // What happens to the source folder or the drive's marker between the two runs; None is the
    // control case.
    enum class Change { None, EditedSameSize, ReplacedByLink, ReplacedByCopy, OtherDrive } change;
    // Adds --remove-source to the first run, so that finishing the job would remove the source and
    // a missed check would cost the folder.
    bool removeSource;
};

void PrintTo(const ResumeCheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResumeCheckTest : public MoverToolTest, public ::testing::WithParamInterface<ResumeCheckCase>
{
protected:
    // The mover's output; the job's manifest as the next start left it.
    QString runTool(const QStringList &arguments, int expectedExit)
    {
        QProcess tool;
        tool.start(toolPath(), arguments);
        // ASSERT_ cannot be used in a function that returns a value. After a timeout the failure
        // is recorded and the caller goes on with the output there is.
        EXPECT_TRUE(tool.waitForFinished(120000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        EXPECT_EQ(tool.exitCode(), expectedExit) << out.toStdString();
        return out;
    }
};

TEST_P(ResumeCheckTest, ANextStartChecksAgainBeforeTouchingTheOriginal)
{
    using Change = ResumeCheckCase::Change;
    const ResumeCheckCase &c = GetParam();
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/notes.txt"_s, "first words\n"));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/song.mp3"_s, QByteArray(64 * 1024, 's')));
    // Backdated so that the rewrite in EditedSameSize gets a clearly later modification time.
    ASSERT_TRUE(TreeFiles::setAge(source + u"/notes.txt"_s, 3600));
    const std::optional<QString> digest = treeDigest(source);
    const QString finalDst = parent + u"/Music"_s;
    // At verifying the copy is complete and the original has not been touched yet, which is the
    // moment when a change to either side matters most.
    QStringList move { u"move"_s, source, parent, u"--until"_s, u"verifying"_s };
    if (c.removeSource)
        move.append(u"--remove-source"_s);
    runTool(move, 0);
    ASSERT_EQ(ManifestStore::loadAll().at(0).phase, MovePhase::Verifying);

    QTemporaryDir outside;
    const QString elsewhere = outside.path() + u"/Music"_s;
    switch (c.change) {
    case Change::None:
        break;
    case Change::EditedSameSize:
        // Both texts are 12 bytes long, so a comparison of sizes would not notice the edit.
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/notes.txt"_s, "other words\n"));
        break;
    case Change::ReplacedByLink:
        // QDir::rename does not copy between file systems, so the temporary folder has to be on
        // the same one as the home. The link then put in place leads to identical contents, and
        // only the folder itself differs.
        ASSERT_TRUE(QDir().rename(source, elsewhere));
        ASSERT_TRUE(TreeFiles::makeLink(elsewhere, source));
        break;
    case Change::ReplacedByCopy:
        // The original stays (elsewhere), so its inode cannot be given to the copy put in its place.
        ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, source, source + u".new"_s }));
        // The original leaves first to free its name. As cp -a keeps times and modes, the
        // replacement is alike in everything that a comparison of the contents would see.
        ASSERT_TRUE(QDir().rename(source, elsewhere));
        ASSERT_TRUE(QDir().rename(source + u".new"_s, source));
        break;
    case Change::OtherDrive:
        // Same mount point and same copy on it; the UUID alone says that another drive is there.
        ASSERT_TRUE(TreeFiles::writeFile(
            perMacFolder(drive.path()) + u"/.tandrel-managed"_s, "marker_version=1\nvolume_uuid=UUID-TWO\n"));
        break;
    }

    // The mover exits with 0 in every case, also when the job fails, so the verdict has to come
    // from the manifest.
    const QString out = runTool({ u"mover"_s }, 0);
    const MoveManifest after = ManifestStore::loadAll().at(0);
    switch (c.change) {
    case Change::None:
        EXPECT_EQ(after.phase, MovePhase::Done) << out.toStdString();
        EXPECT_EQ(out.count(u"rsync started (pid "_s), 0) << "an unchanged folder was copied again";
        EXPECT_EQ(treeDigest(finalDst), digest);
        break;
    case Change::EditedSameSize: {
        EXPECT_EQ(after.phase, MovePhase::Done) << out.toStdString();
        EXPECT_EQ(out.count(u"rsync started (pid "_s), 1) << out.toStdString();
        QFile copy(finalDst + u"/notes.txt"_s);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), "other words\n") << "the edit was replaced by the older copy";
        // QFile follows links, so this holds whether the source entry is still the file itself or
        // a link to the new copy.
        QFile original(source + u"/notes.txt"_s);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(original.readAll(), "other words\n");
        break;
    }
    case Change::ReplacedByLink:
    case Change::ReplacedByCopy:
        EXPECT_EQ(after.phase, MovePhase::Failed) << out.toStdString();
        EXPECT_TRUE(after.lastError.value_or(u""_s).contains(u"no longer the folder this move started with"_s))
            << after.lastError.value_or(u""_s).toStdString();
        EXPECT_EQ(treeDigest(elsewhere), digest);
        // Replacing the original with links file by file would show here, in the folder moved away
        // as well as in what stands in its place.
        EXPECT_FALSE(QFileInfo(elsewhere + u"/notes.txt"_s).isSymLink());
        EXPECT_FALSE(QFileInfo(source + u"/notes.txt"_s).isSymLink());
        EXPECT_EQ(treeDigest(finalDst), digest) << "the copy was not kept";
        break;
    case Change::OtherDrive:
        EXPECT_EQ(after.phase, MovePhase::Failed) << out.toStdString();
        EXPECT_TRUE(after.lastError.value_or(u""_s).contains(u"UUID"_s)) << after.lastError.value_or(u""_s).toStdString();
        EXPECT_EQ(treeDigest(source), digest) << "the source was touched on another drive";
        break;
    }
}

constexpr ResumeCheckCase kResumeCheckCases[] = {
    { "UnchangedFinishesWithoutACopy", ResumeCheckCase::Change::None, false },
    { "AnEditOfTheSameSizeIsCopiedAgain", ResumeCheckCase::Change::EditedSameSize, false },
    { "ALinkInTheFoldersPlaceIsLeftAlone", ResumeCheckCase::Change::ReplacedByLink, false },
    { "AnotherFolderInItsPlaceIsLeftAlone", ResumeCheckCase::Change::ReplacedByCopy, true },
    { "AnotherDriveKeepsTheSource", ResumeCheckCase::Change::OtherDrive, true },
};

INSTANTIATE_TEST_SUITE_P(MoverTool, ResumeCheckTest, ::testing::ValuesIn(kResumeCheckCases), [](const auto &info) {
    return std::string(info.param.name);
});

} // namespace

// The tool leaves no restore point half made when it ends: a finished move's point is active,
// and one whose move was still under way (stopped at --until) is given up with the reason.
TEST_F(MoverToolTest, TheMovesRestorePointIsFinishedOrGivenUpBeforeTheToolEnds)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    // A case without a reason is expected to give a reversible restore point; a reason goes with a
    // quarantined one.
    const struct {
        const char *name;
        QStringList extra;
        RestorePointStatus status;
        std::optional<QString> reason;
    } cases[] = {
        { "Done", {}, RestorePointStatus::Active, std::nullopt },
        { "Stopped", { u"--until"_s, u"hashing"_s }, RestorePointStatus::Quarantined,
            u"The move was still under way when velmora-tool ended."_s },
    };
    const QString points = perMacFolder(drive.path()) + u"/.timemachine/restore-points"_s;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = home.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(TreeFiles::makeFolder(folder));
        ASSERT_TRUE(TreeFiles::writeFile(folder + u"/a.txt"_s, "a\n"));
        QProcess tool;
        tool.start(toolPath(), QStringList { u"move"_s, folder, parent } + c.extra);
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        std::optional<RestorePoint> found;
        // Both cases use the same restore point folder, so the second pass finds the first one's
        // point too; the original path picks out the right one.
        for (const RestorePoint &point : RestorePointStore::loadAll(points)) {
            if (point.items.size() == 1 && point.items[0].originalPath == folder)
                found = point;
        }
        ASSERT_TRUE(found) << "no restore point of the move";
        EXPECT_EQ(rawValue(found->status), rawValue(c.status));
        // A point that was given up is closed as well, so it carries a completion time like the
        // finished one.
        EXPECT_TRUE(found->completedAt.has_value());
        EXPECT_EQ(found->items[0].reversible, !c.reason.has_value());
        EXPECT_EQ(found->items[0].reason, c.reason);
    }
}
