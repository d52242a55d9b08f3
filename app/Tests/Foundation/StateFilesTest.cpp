#include "Foundation/StateFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "Platform/AtomicFile.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using FileChecks::contentOf;
using FileChecks::modeOf;

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(TreeFiles::writeFile(path, data)) << path.toStdString();
}

QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next().mid(folder.size()));
    found.sort();
    return found;
}

void reportDrive(const QString &path)
{
    writeFile(stateURL(u"status.json"_s), R"({"mounted": true, "nvme_path": ")" + path.toUtf8() + R"("})");
}

TEST(StateFilesTest, StateUrlNamesAFileUnderTheStateFolder)
{
    TempHome home;
    EXPECT_EQ(stateURL(u"legal-acceptance.json"_s), home.path() + u"/.velmora/state/legal-acceptance.json"_s);
    EXPECT_EQ(stateURL(u"folder-moves/a.json"_s), home.path() + u"/.velmora/state/folder-moves/a.json"_s);
    EXPECT_FALSE(QFileInfo::exists(home.file(u".velmora"_s)));
}

TEST(StateFilesTest, WithoutStatusFileSavesLocallyOnly0600With0700Folders)
{
    TempHome home;
    SystemLog::Capture log;
    EXPECT_TRUE(saveState("{\"a\":1}", u"sub/record.json"_s));
    EXPECT_EQ(contentOf(stateURL(u"sub/record.json"_s)), "{\"a\":1}");
    EXPECT_EQ(modeOf(stateURL(u"sub/record.json"_s)), 0600);
    EXPECT_EQ(modeOf(home.file(u".velmora"_s)), 0700);
    EXPECT_EQ(modeOf(home.file(u".velmora/state"_s)), 0700);
    EXPECT_EQ(modeOf(home.file(u".velmora/state/sub"_s)), 0700);
    EXPECT_EQ(filesBelow(home.file(u".velmora/state"_s)), QStringList({ u"/sub"_s, u"/sub/record.json"_s }))
        << "no temporary file is left";
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_TRUE(saveState("second", u"sub/record.json"_s));
    EXPECT_EQ(contentOf(stateURL(u"sub/record.json"_s)), "second");
}

struct StatusCase {
    const char *name;
    QByteArray status; // empty: no status file
    friend void PrintTo(const StatusCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const StatusCase kNoDriveCases[] = {
    { "no_file", QByteArray() },
    { "not_json", "nvme_path=/" },
    { "not_object", R"(["/"])" },
    { "no_field", R"({"mounted": true})" },
    { "empty_field", R"({"nvme_path": ""})" },
    { "number_field", R"({"nvme_path": 7})" },
    { "null_field", R"({"nvme_path": null})" },
    { "nested_field_only", R"({"drive": {"nvme_path": "/"}})" },
    { "path_missing", R"({"nvme_path": "/nonexistent/velmora-drive"})" },
};

class NoDriveTest : public testing::TestWithParam<StatusCase>
{
};

TEST_P(NoDriveTest, MeansNoDriveSilently)
{
    TempHome home;
    if (!GetParam().status.isEmpty())
        writeFile(stateURL(u"status.json"_s), GetParam().status);
    SystemLog::Capture log;
    EXPECT_EQ(nvmeStateDirectory(), std::nullopt);
    EXPECT_TRUE(saveState("x", u"r.json"_s));
    removeState(u"r.json"_s);
    EXPECT_FALSE(QFileInfo::exists(stateURL(u"r.json"_s)));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(u"/nonexistent/velmora-drive"_s));
}

INSTANTIATE_TEST_SUITE_P(Status, NoDriveTest, testing::ValuesIn(kNoDriveCases), [](const auto &info) {
    return std::string(info.param.name);
});

// Only an absolute path names the drive: a relative one would name a folder wherever the
// application happens to run.
TEST(StateFilesTest, ReportedDrivePathIsAnAbsolutePathOrNothing)
{
    TempHome home;
    EXPECT_EQ(reportedDrivePath(), std::nullopt);
    EXPECT_EQ(drivePath(), u"/Volumes/NVMe"_s);
    const struct {
        const char *status;
        std::optional<QString> expected;
    } rows[] = {
        { R"({"nvme_path":""})", std::nullopt },
        { R"({"nvme_path":5})", std::nullopt },
        { R"({"other":"/x"})", std::nullopt },
        { "\x01\x02 not json", std::nullopt },
        { R"({"nvme_path":"Volumes/NVMe"})", std::nullopt },
        { R"({"nvme_path":"."})", std::nullopt },
        { R"({"nvme_path":"../x"})", std::nullopt },
        { R"({"nvme_path":"~/drive"})", std::nullopt },
        { R"({"nvme_path":" /Volumes/NVMe"})", std::nullopt },
        { R"({"nvme_path":"/Volumes/NVMe"})", u"/Volumes/NVMe"_s },
        { R"({"nvme_path":"/media/me/Fast Drive"})", u"/media/me/Fast Drive"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        writeFile(stateURL(u"status.json"_s), row.status);
        EXPECT_EQ(reportedDrivePath(), row.expected);
        EXPECT_EQ(drivePath(), row.expected.value_or(u"/Volumes/NVMe"_s));
    }
}

TEST(StateFilesTest, AFolderThatIsNotAMountPointIsNoDrive)
{
    TempHome home;
    const QString folder = home.file(u"not-a-drive"_s);
    QDir().mkpath(folder);
    reportDrive(folder);
    SystemLog::Capture log;
    EXPECT_EQ(nvmeStateDirectory(), std::nullopt);
    EXPECT_TRUE(saveState("x", u"r.json"_s));
    EXPECT_TRUE(filesBelow(folder).isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(StateFilesTest, RefusesNamesThatLeaveTheStateFolder)
{
    TempHome home;
    for (const QString &name : { u"/etc/evil"_s, u"../escape.json"_s, u"a/../../escape.json"_s, u""_s, u"a/.."_s }) {
        SCOPED_TRACE(name.toStdString());
        SystemLog::Capture log;
        EXPECT_FALSE(saveState("x", name));
        EXPECT_TRUE(log.contains(u"Velmora: failed to persist "_s + name + u": "_s));
    }
    EXPECT_FALSE(QFileInfo::exists(home.file(u".velmora/escape.json"_s)));
    EXPECT_FALSE(QFileInfo::exists(home.file(u"escape.json"_s)));
}

class DriveStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestHooks::kCompiledIn)
            GTEST_SKIP() << "the computer-name hook exists only in test builds";
        environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab's Mac"_s);
        if (!drive.isAvailable())
            GTEST_SKIP() << drive.skipReason().toStdString();
        reportDrive(drive.path());
    }
    void TearDown() override
    {
#ifdef VELMORA_TEST_BUILD
        AtomicFile::setBeforeRenameHook({});
#endif
    }
    QString onDrive(const QString &name) const
    {
        return drive.path() + u"/VELM-Labs-Mac/.Velmora-State/"_s + name;
    }

    ScopedEnvironment environment;
    TempHome home;
    DriveFixture drive;
};

TEST_F(DriveStateTest, SaveMirrorsToTheHiddenFolderAndRemoveRemovesBoth)
{
    SystemLog::Capture log;
    EXPECT_EQ(nvmeStateDirectory(), drive.path() + u"/VELM-Labs-Mac/.Velmora-State"_s);
    EXPECT_TRUE(saveState("record", u"remote-metadata.json"_s));
    EXPECT_TRUE(saveState("nested", u"folder-moves/m1.json"_s));

    for (const QString &name : { u"remote-metadata.json"_s, u"folder-moves/m1.json"_s }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(modeOf(stateURL(name)), 0600);
        EXPECT_EQ(modeOf(onDrive(name)), 0600);
        EXPECT_EQ(contentOf(onDrive(name)), contentOf(stateURL(name)));
    }
    EXPECT_EQ(modeOf(onDrive(u"folder-moves"_s)), 0700);
    EXPECT_EQ(modeOf(drive.path() + u"/VELM-Labs-Mac/.Velmora-State"_s), 0700);
    EXPECT_TRUE(log.lines().isEmpty());

    removeState(u"remote-metadata.json"_s);
    EXPECT_FALSE(QFileInfo::exists(stateURL(u"remote-metadata.json"_s)));
    EXPECT_FALSE(QFileInfo::exists(onDrive(u"remote-metadata.json"_s)));
    EXPECT_TRUE(QFileInfo::exists(onDrive(u"folder-moves/m1.json"_s)));

    removeState(u"never-written.json"_s);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DriveStateTest, LocalOnlyWritesNothingOnTheDrive)
{
    EXPECT_TRUE(saveState("accepted", u"legal-acceptance.json"_s, true));
    EXPECT_TRUE(QFileInfo::exists(stateURL(u"legal-acceptance.json"_s)));
    EXPECT_FALSE(QFileInfo::exists(onDrive(u"legal-acceptance.json"_s)));
}

TEST_F(DriveStateTest, RecordIsReadBackFromTheDriveWhenTheLocalCopyIsGone)
{
    ASSERT_TRUE(saveState(R"({"accepted":"2026-01-01"})", u"legal-acceptance.json"_s));
    ASSERT_TRUE(QFile::remove(stateURL(u"legal-acceptance.json"_s)));

    // The owners' fallback order: the local file, then the same name in the drive-side folder.
    QFile local(stateURL(u"legal-acceptance.json"_s));
    ASSERT_FALSE(local.open(QIODevice::ReadOnly));
    const std::optional<QString> folder = nvmeStateDirectory();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(contentOf(*folder + u"/legal-acceptance.json"_s), R"({"accepted":"2026-01-01"})");
    EXPECT_FALSE(QFileInfo::exists(stateURL(u"legal-acceptance.json"_s))) << "nothing is written back locally";
}

TEST_F(DriveStateTest, UnpluggedDriveGetsNothingAndMirroringResumesAfterReplug)
{
    ASSERT_TRUE(drive.unplug());
    SystemLog::Capture log;
    EXPECT_EQ(nvmeStateDirectory(), std::nullopt);
    EXPECT_TRUE(saveState("while away", u"r.json"_s));
    EXPECT_EQ(contentOf(stateURL(u"r.json"_s)), "while away");
    EXPECT_TRUE(filesBelow(drive.path()).isEmpty()) << "nothing lands in the leftover mount-point folder";
    removeState(u"r.json"_s);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();

    ASSERT_TRUE(drive.replug());
    EXPECT_TRUE(saveState("back", u"r.json"_s));
    EXPECT_EQ(contentOf(onDrive(u"r.json"_s)), "back");
}

TEST_F(DriveStateTest, UnplugDuringTheMirrorWriteLeavesNoPartialFile)
{
#ifdef VELMORA_TEST_BUILD
    const QByteArray data(512 * 1024, 'v');
    bool unplugged = false;
    AtomicFile::setBeforeRenameHook([&](const QString &name) {
        // The local write renames first; pull the drive only in the mirror's write.
        if (name == u"big.bin"_s && QFileInfo::exists(stateURL(u"big.bin"_s)) && !unplugged)
            unplugged = drive.unplug();
    });
    EXPECT_TRUE(saveState(data, u"big.bin"_s));
    AtomicFile::setBeforeRenameHook({});
    ASSERT_TRUE(unplugged);

    EXPECT_EQ(contentOf(stateURL(u"big.bin"_s)), data);
    EXPECT_TRUE(filesBelow(drive.path()).isEmpty()) << "nothing lands on the internal disk";
    // On the drive itself there is the whole file or none, and no temporary file.
    const QStringList onBacking = filesBelow(drive.backingPath() + u"/VELM-Labs-Mac/.Velmora-State"_s);
    for (const QString &entry : onBacking)
        EXPECT_EQ(entry, u"/big.bin"_s);
    if (!onBacking.isEmpty()) {
        EXPECT_EQ(contentOf(drive.backingPath() + u"/VELM-Labs-Mac/.Velmora-State/big.bin"_s), data);
    }
#else
    GTEST_SKIP() << "the write hook exists only in test builds";
#endif
}

TEST_F(DriveStateTest, FailedLocalWriteReturnsFalseAndLeavesTheDriveCopy)
{
    ASSERT_TRUE(saveState("old", u"r.json"_s));
    // The state folder's place is taken by a file, so no parent folder can be made.
    QDir(home.file(u".velmora/state"_s)).removeRecursively();
    writeFile(home.file(u".velmora/state"_s), "blocker");
    SystemLog::Capture log;
    EXPECT_FALSE(saveState("new", u"r.json"_s));
    EXPECT_TRUE(log.contains(u"Velmora: failed to persist r.json: "_s));
    EXPECT_EQ(contentOf(onDrive(u"r.json"_s)), "old");
}

TEST_F(DriveStateTest, LegacyFolderIsHiddenWhenAlone)
{
    const QString macFolder = drive.path() + u"/VELM-Labs-Mac"_s;
    writeFile(macFolder + u"/Velmora-State/remote-metadata.json"_s, "legacy");
    EXPECT_EQ(nvmeStateDirectory(), macFolder + u"/.Velmora-State"_s);
    EXPECT_FALSE(QFileInfo::exists(macFolder + u"/Velmora-State"_s));
    EXPECT_EQ(contentOf(macFolder + u"/.Velmora-State/remote-metadata.json"_s), "legacy");
}

TEST_F(DriveStateTest, LegacyFolderIsMergedAndTheHiddenCopyWins)
{
    const QString macFolder = drive.path() + u"/VELM-Labs-Mac"_s;
    writeFile(macFolder + u"/Velmora-State/both.json"_s, "legacy");
    writeFile(macFolder + u"/Velmora-State/only-legacy.json"_s, "legacy only");
    writeFile(macFolder + u"/Velmora-State/sub/deep.json"_s, "deep");
    writeFile(macFolder + u"/.Velmora-State/both.json"_s, "hidden");

    ASSERT_TRUE(nvmeStateDirectory().has_value());
    EXPECT_FALSE(QFileInfo::exists(macFolder + u"/Velmora-State"_s));
    EXPECT_EQ(contentOf(macFolder + u"/.Velmora-State/both.json"_s), "hidden");
    EXPECT_EQ(contentOf(macFolder + u"/.Velmora-State/only-legacy.json"_s), "legacy only");
    EXPECT_EQ(contentOf(macFolder + u"/.Velmora-State/sub/deep.json"_s), "deep");
}

TEST_F(DriveStateTest, FailedMirrorIsLoggedAndTheLocalSaveStillCounts)
{
    // A file where the per-computer folder belongs: no folder can be made below it.
    writeFile(drive.path() + u"/VELM-Labs-Mac"_s, "not a folder");
    SystemLog::Capture log;
    EXPECT_TRUE(saveState("kept", u"r.json"_s));
    EXPECT_EQ(contentOf(stateURL(u"r.json"_s)), "kept");
    EXPECT_TRUE(log.contains(u"Velmora: shadow mirror to "_s + onDrive(u"r.json"_s) + u" failed: "_s))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(DriveStateTest, FailedHideRenameIsLoggedAndStops)
{
    const QString macFolder = drive.path() + u"/VELM-Labs-Mac"_s;
    writeFile(macFolder + u"/Velmora-State/r.json"_s, "legacy");
    // An immutable per-computer folder refuses the rename even to root.
    if (!TreeFiles::run(u"chattr"_s, { u"+i"_s, macFolder }))
        GTEST_SKIP() << "chattr +i is not available on this file system";
    SystemLog::Capture log;
    const std::optional<QString> folder = nvmeStateDirectory();
    TreeFiles::run(u"chattr"_s, { u"-i"_s, macFolder });
    EXPECT_EQ(folder, macFolder + u"/.Velmora-State"_s);
    EXPECT_TRUE(log.contains(u"Velmora: shadow dir hide-rename failed: "_s)) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(contentOf(macFolder + u"/Velmora-State/r.json"_s), "legacy");
    EXPECT_FALSE(QFileInfo::exists(macFolder + u"/.Velmora-State"_s));
}

} // namespace
