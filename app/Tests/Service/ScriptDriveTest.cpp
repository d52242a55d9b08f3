// The script against a real loop-mounted drive: presence, marker, unplugging,
// remounting through the diskutil stand-in and its figures.
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Platform/PlatformPaths.h"
#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Runs the service script against a real ext4 loop drive and compares its answers with figures
// read independently through statvfs, findmnt and blkid. The fixture fixes the script's
// surroundings, then a test writes the configuration, often a marker, perhaps unplugs the drive,
// and reads the json, status, doctor or remount output. A marker has to be written and a UUID read
// while the drive is still mounted, because both go through its mount point. The last test builds
// its own mounts and races the mount check against others going away.
QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    // A failed start or a timeout is not reported; the caller then gets an empty or partial
    // string, so a test that depends on the result checks it for emptiness.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Started by its full path, so PATH has no say in which diskutil answers.
QString diskutil()
{
    return PlatformPaths::toolsPath() + u"/diskutil"_s;
}

// Space open to ordinary users: f_bavail leaves out the blocks reserved for root, and it counts in
// units of f_frsize. 1000 blocks of 4096 bytes give 4096000. A failed call gives -1, which no real
// byte count equals.
qint64 availableBytes(const QString &path)
{
    struct statvfs vfs {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
        return -1;
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

QString volumeUuid(const QString &path)
{
    const QString device = run(u"findmnt"_s, { u"-no"_s, u"SOURCE"_s, u"-T"_s, path });
    return run(u"blkid"_s, { u"-p"_s, u"-o"_s, u"value"_s, u"-s"_s, u"UUID"_s, device }).toUpper();
}

class ScriptDriveTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // These fixed answers feed later expectations: the computer name Lab yields the folder
        // VELM-Lab, and a launchctl that exits 113 makes doctor report the LaunchAgent as not
        // loaded.
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.fakeTool(u"LAUNCHCTL"_s, u"exit 113"_s);
        m_fstab = m_home.file(u"fstab"_s);
        // The temporary QFile closes at the end of the statement and leaves an empty fstab, so
        // doctor finds no pin until a test writes an entry.
        QFile(m_fstab).open(QIODevice::WriteOnly);
        m_script.setEnv(u"VL_FSTAB"_s, m_fstab);
    }
    // Needed after the successful remount test, where the script, not the fixture, mounted the
    // drive again. mountpoint -q exits 0 only for a mount point, and umount -l detaches it even
    // while something still uses it.
    void TearDown() override
    {
        // A remount of our own is not the fixture's to undo.
        if (!m_drive.isPlugged() && QProcess::execute(u"mountpoint"_s, { u"-q"_s, m_drive.path() }) == 0)
            QProcess::execute(u"umount"_s, { u"-l"_s, m_drive.path() });
    }
    // The extra text is appended as it stands, so it must consist of whole lines, each with its
    // own newline.
    void configure(const QString &extra = {})
    {
        m_script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\n"_s + extra);
    }
    // The last part follows from the computer name faked in SetUp; the two must change together.
    QString workingFolder() const
    {
        return m_drive.path() + u"/VELM-Lab"_s;
    }
    // Call before unplugging, or the folder is created on the disk below the mount point. An empty
    // uuid leaves out the volume_uuid line. The ASSERT returns from this helper only, so the
    // calling test carries on after a failure.
    void writeMarker(const QString &uuid)
    {
        QDir().mkpath(workingFolder());
        QFile marker(workingFolder() + u"/.tandrel-managed"_s);
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("marker_version=1\ninitialized=2026-01-01T00:00:00Z\nhost=Lab\nuser=tester\n");
        if (!uuid.isEmpty())
            marker.write((u"volume_uuid="_s + uuid + u"\n"_s).toUtf8());
    }
    // Parsing runs with exceptions off, so malformed output comes back as a discarded value
    // instead of throwing. A non-zero status is recorded as a failure, but the output is still
    // parsed.
    nlohmann::json statusJson()
    {
        const auto result = m_script.run({ u"json"_s });
        EXPECT_EQ(result.status, 0) << result.output.toStdString();
        return nlohmann::json::parse(result.output.toStdString(), nullptr, false);
    }
    // Gives the first line that starts with the label, or a null string. Comparing that whole line
    // also catches text added at its end, which a contains check would let through.
    QString line(const QString &text, const QString &label)
    {
        for (const QString &l : text.split(u'\n')) {
            if (l.startsWith(label))
                return l;
        }
        return {};
    }

    DriveFixture m_drive;
    QString m_fstab;
};

TEST_F(ScriptDriveTest, PresentDriveIsReportedWithTheStandInsFigures)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure();
    writeMarker(volumeUuid(m_drive.path()));
    const auto json = statusJson();
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["mounted"], true);
    EXPECT_EQ(json["marker_ok"], true);
    // Exact equality relies on nothing being written to the drive between the script's reading and
    // this one.
    EXPECT_EQ(json["nvme_free_bytes"].get<qint64>(), availableBytes(m_drive.path()));
    // Decimal gigabytes, rounded down by integer division: 1999999999 bytes give 1.
    EXPECT_EQ(json["nvme_free_gb"].get<qint64>(), availableBytes(m_drive.path()) / 1000000000);
    EXPECT_GT(json["nvme_total_bytes"].get<qint64>(), json["nvme_free_bytes"].get<qint64>());
    EXPECT_TRUE(json["nvme_total_gb"].is_number_integer());

    const auto status = m_script.run({ u"status"_s });
    // arg() applies to the last literal alone, so a percent sign in the drive's path cannot be
    // taken for a placeholder.
    EXPECT_EQ(line(status.output, u"NVMe:"_s),
        u"NVMe:     mounted at "_s + m_drive.path()
            + u"  (free %1 GB)"_s.arg(availableBytes(m_drive.path()) / 1000000000));

    const auto doctor = m_script.run({ u"doctor"_s });
    EXPECT_TRUE(doctor.output.contains(u"NVMe mounted at "_s + m_drive.path() + u"?  yes\n"_s))
        << doctor.output.toStdString();
    EXPECT_TRUE(doctor.output.contains(u"Marker file present?    yes\n"_s));
    EXPECT_TRUE(doctor.output.contains(u"Filesystem:             ext4\n"_s));
    EXPECT_TRUE(doctor.output.contains(u"fstab pin present?      no\n"_s));
    EXPECT_TRUE(doctor.output.contains(u"LaunchAgent loaded?     NO\n"_s));

    QFile fstab(m_fstab);
    ASSERT_TRUE(fstab.open(QIODevice::WriteOnly));
    // The entry's mount point is /x, not the drive's path, so the UUID alone must make doctor
    // report a pin.
    fstab.write(("UUID=" + volumeUuid(m_drive.path()).toUtf8() + " /x ext4 defaults 0 0\n"));
    // Closing flushes QFile's buffer; the script would otherwise read an fstab without the entry.
    fstab.close();
    // The fake's exit status is that of the bracket test, so it succeeds for exactly "list
    // com.velmora.service" and fails for other arguments.
    m_script.fakeTool(u"LAUNCHCTL"_s, u"[ \"$1 $2\" = \"list com.velmora.service\" ]"_s);
    const auto pinned = m_script.run({ u"doctor"_s });
    EXPECT_TRUE(pinned.output.contains(u"fstab pin present?      yes\n"_s)) << pinned.output.toStdString();
    EXPECT_TRUE(pinned.output.contains(u"LaunchAgent loaded?     yes\n"_s));
}

TEST_F(ScriptDriveTest, MountedWithoutMarkerIsNotPresent)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure();
    const auto json = statusJson();
    EXPECT_EQ(json["mounted"], true);
    EXPECT_EQ(json["marker_ok"], false);
    // Without a marker the free figures are withheld, in two ways: null for gigabytes and 0 for
    // bytes. A reader of the JSON has to look at marker_ok before taking 0 for a full drive.
    EXPECT_TRUE(json["nvme_free_gb"].is_null());
    EXPECT_EQ(json["nvme_free_bytes"], 0);
    EXPECT_EQ(line(m_script.run({ u"status"_s }).output, u"NVMe:"_s),
        u"NVMe:     mounted at "_s + m_drive.path() + u" but MARKER MISSING"_s);
    const auto doctor = m_script.run({ u"doctor"_s });
    // The expected text runs across the line break, so the two answers must also stand directly
    // below each other.
    EXPECT_TRUE(doctor.output.contains(u"?  yes\nMarker file present?    NO\n"_s)) << doctor.output.toStdString();
}

TEST_F(ScriptDriveTest, UnpluggedDriveIsNotMountedThoughItsFolderStays)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure();
    // Written while the drive is mounted, so the marker disappears with it.
    writeMarker({});
    ASSERT_TRUE(m_drive.unplug());
    // A precondition for the rest: the mount-point folder outlives the unplugging, so its
    // existence cannot count as a mounted drive.
    ASSERT_TRUE(QDir(m_drive.path()).exists());
    const auto json = statusJson();
    EXPECT_EQ(json["mounted"], false);
    EXPECT_EQ(json["marker_ok"], false);
    EXPECT_TRUE(json["nvme_total_gb"].is_null());
    EXPECT_EQ(line(m_script.run({ u"status"_s }).output, u"NVMe:"_s), u"NVMe:     NOT MOUNTED"_s);
    const auto doctor = m_script.run({ u"doctor"_s });
    EXPECT_TRUE(doctor.output.contains(u"?  NO\nMarker file present?    NO\nFilesystem:             \n"_s))
        << doctor.output.toStdString();
    // A marker left in the empty mount-point folder proves nothing either.
    QDir().mkpath(workingFolder());
    QFile stray(workingFolder() + u"/.tandrel-managed"_s);
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    EXPECT_EQ(statusJson()["mounted"], false);
    // This folder lies on the disk below the mount point, so unplugging or unmounting the drive
    // would not take it away.
    QDir(workingFolder()).removeRecursively();
}

// Only the exact path counts: another drive at "<path> 1" is not this one.
TEST(ScriptDrivePathTest, DriveAtASimilarPathDoesNotCount)
{
    QTemporaryDir work(QDir::tempPath() + u"/velmora-similar-XXXXXX"_s);
    const QString parent = work.path();
    QDir().mkpath(parent + u"/NVMe"_s);
    // The drive is mounted at "NVMe 1" while "NVMe" is a plain folder, so a check by prefix would
    // wrongly accept the shorter path.
    DriveFixture other(DriveFixture::Options { parent + u"/NVMe 1"_s });
    VELMORA_REQUIRE_DRIVE(other);
    // Declared before the harness built on it, and therefore destroyed after it.
    TempHome home;
    ScriptHarness script(home);
    script.writeConfig(u"NVMe=\""_s + parent + u"/NVMe\"\n"_s);
    // The check is called directly, so load_cfg has to read the newly written configuration first.
    EXPECT_EQ(script.eval(u"load_cfg; nvme_mounted_at_path && echo yes || echo no"_s).output, u"no\n"_s);
    // The configured path ends in a slash and the mount point does not; both must count as the
    // same path.
    script.writeConfig(u"NVMe=\""_s + parent + u"/NVMe 1/\"\n"_s);
    EXPECT_EQ(script.eval(u"load_cfg; nvme_mounted_at_path && echo yes || echo no"_s).output, u"yes\n"_s);
    // The stand-in decodes the blank of the mount point.

    QProcess process;
    process.start(diskutil(), { u"info"_s, parent + u"/NVMe 1"_s });
    process.waitForFinished();
    // The kernel's mount table writes a blank as \040, which must not show up in the output.
    EXPECT_TRUE(
        QString::fromUtf8(process.readAll()).contains(u"Mount Point:                 "_s + parent + u"/NVMe 1\n"_s));
}

TEST_F(ScriptDriveTest, StandInDescribesTheLoopDriveAndTheStartUpVolume)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    QProcess process;
    process.start(diskutil(), { u"info"_s, m_drive.path() });
    process.waitForFinished();
    const QString info = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(info.contains(u"   File System Personality:     ext4\n"_s)) << info.toStdString();
    EXPECT_TRUE(info.contains(u"   Volume UUID:                 "_s + volumeUuid(m_drive.path()) + u'\n'));
    EXPECT_TRUE(info.contains(u"   Protocol:                    Disk Image\n"_s));
    EXPECT_TRUE(info.contains(u"   Removable Media:             Removable\n"_s));
    EXPECT_TRUE(info.contains(u"   Device Location:             External\n"_s));
    EXPECT_TRUE(info.contains(u"   Volume Name:                 NVMe\n"_s));
    const QRegularExpression important(u"\\(Important: ([0-9,]+) Bytes"_s);
    const auto match = important.match(info);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(1).remove(u','), QString::number(availableBytes(m_drive.path())));

    // The same QProcess can be started again because the previous run has finished and its output
    // has been read.
    process.start(diskutil(), { u"info"_s, u"/"_s });
    process.waitForFinished();
    EXPECT_TRUE(QString::fromUtf8(process.readAll()).contains(u"   Device Location:             Internal\n"_s));
    process.start(diskutil(), { u"info"_s, m_home.file(u"missing"_s) });
    process.waitForFinished();
    EXPECT_EQ(process.exitCode(), 1);
}

TEST_F(ScriptDriveTest, RemountMountsTheUnpluggedDriveFromItsFstabEntry)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure(u"REMOUNT_RETRIES=2\nREMOUNT_BACKOFF_SECS=0\n"_s);
    // Read before unplug(), since afterwards the path would lead to another file system's UUID.
    const QString uuid = volumeUuid(m_drive.path());
    ASSERT_FALSE(uuid.isEmpty());
    writeMarker(uuid);
    ASSERT_TRUE(m_drive.unplug());
    QFile fstab(m_fstab);
    ASSERT_TRUE(fstab.open(QIODevice::WriteOnly));
    // The leading comment line checks that the lookup passes over lines that are not entries.
    fstab.write(("# the drive\nUUID=" + uuid.toUtf8() + " " + m_drive.path().toUtf8() + " ext4 defaults 0 2\n"));
    fstab.close();
    const auto result = m_script.run({ u"remount"_s });
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.endsWith(u"Remount succeeded on attempt 1.\nMounted.\n"_s))
        << result.output.toStdString();
    // The marker is unreadable while unplugged, so the volume name is tried.
    EXPECT_TRUE(result.output.contains(u"Attempting remount (volume name: NVMe, uuid: unknown)..."_s));
    // The marker lives on the drive, so seeing it again shows that the drive itself is back, not
    // just its folder.
    EXPECT_TRUE(QFile::exists(workingFolder() + u"/.tandrel-managed"_s));
}

TEST_F(ScriptDriveTest, RemountFailsAfterItsTriesWhenTheDriveStaysAway)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // The fstab is still empty from SetUp, so there is no entry to mount from, and a backoff of 0
    // keeps the two tries from waiting.
    configure(u"REMOUNT_RETRIES=2\nREMOUNT_BACKOFF_SECS=0\n"_s);
    writeMarker({});
    ASSERT_TRUE(m_drive.unplug());
    const auto result = m_script.run({ u"remount"_s });
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.contains(u"] Remount failed after 2 attempts.\nFailed.\n"_s))
        << result.output.toStdString();
    EXPECT_FALSE(result.output.contains(u"succeeded"_s));
}

TEST_F(ScriptDriveTest, RemountRecoversADeletedWorkingFolder)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure(u"REMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n"_s);
    // The drive stays mounted and has no marker, so this call goes into recovery rather than
    // mounting anything.
    const auto result = m_script.run({ u"remount"_s });
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    EXPECT_TRUE(
        result.output.contains(u"Remount: marker missing at "_s + workingFolder() + u", attempting auto-recovery…"_s));
    EXPECT_TRUE(result.output.contains(u"Recovery: created working folder at "_s + workingFolder()));
    EXPECT_TRUE(result.output.endsWith(u"Recovery complete. Working folder: "_s + workingFolder() + u"\nMounted.\n"_s));
    const QString marker = m_script.readFile(workingFolder() + u"/.tandrel-managed"_s);
    EXPECT_TRUE(marker.startsWith(u"marker_version=1\ninitialized="_s)) << marker.toStdString();
    EXPECT_TRUE(marker.contains(
        u"\nhost=Lab\nuser=tester\nvolume_uuid="_s + volumeUuid(m_drive.path()) + u"\nrecovered_at="_s));
    EXPECT_TRUE(QDir(workingFolder() + u"/Caches/Xcode/DerivedData"_s).exists());
    EXPECT_TRUE(QDir(workingFolder() + u"/_pending-delete"_s).exists());
    // A second run finds nothing to do and leaves the marker as it is.
    const auto again = m_script.run({ u"remount"_s });
    EXPECT_EQ(again.status, 0);
    EXPECT_FALSE(again.output.contains(u"Recovery"_s));
    // Comparing the full text also shows that recovered_at was not written anew.
    EXPECT_EQ(m_script.readFile(workingFolder() + u"/.tandrel-managed"_s), marker);
}

// The mount check while the machine's other mounts go away, in a mount namespace of the test's
// own: read line by line, each line restarted the kernel's walk of the table, and a mount
// removed before the drive's line meanwhile made the walk skip it, so a mounted drive read as
// unplugged now and then.
TEST_F(ScriptTest, TheMountCheckKeepsSeeingTheDriveWhileMountsBeforeItGo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    // Root alone is not enough, as a container may still forbid namespaces; running true in one
    // finds out beforehand.
    if (QProcess::execute(u"unshare"_s, { u"-m"_s, u"--propagation"_s, u"private"_s, u"true"_s }) != 0)
        GTEST_SKIP() << "no mount namespace here";
    // Passed through the environment because the inner body stands in single quotes, where the
    // outer shell expands nothing.
    m_script.setEnv(u"SCRIPT_UNDER_TEST"_s, ScriptHarness::scriptPath());
    // Each round mounts 300 tmpfs folders ahead of the drive, then unmounts them in the background
    // while the check repeats until the file "gone" appears. Exit 98 means that the setup failed,
    // 99 that the script could not be sourced.
    const ScriptHarness::Result run = m_script.eval(uR"(
unshare -m --propagation private /bin/bash -c '
source "$SCRIPT_UNDER_TEST" || exit 99
base=$(mktemp -d) || exit 98
for round in 1 2 3; do
    for i in $(seq 1 300); do
        mkdir -p "$base/o$i" && mount -t tmpfs none "$base/o$i" || exit 98
    done
    mkdir -p "$base/drive" && mount -t tmpfs none "$base/drive" || exit 98
    ( for i in $(seq 1 300); do umount "$base/o$i"; done; : >"$base/gone" ) &
    checks=0 misses=0
    while [ ! -e "$base/gone" ]; do
        _is_mount_point "$base/drive" || misses=$((misses + 1))
        checks=$((checks + 1))
    done
    wait
    rm -f "$base/gone"
    umount "$base/drive"
    echo "round $round: $checks checks, $misses misses"
done
rm -rf "$base"
')"_s,
        180000);
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    const QRegularExpression round(uR"(round \d: (\d+) checks, (\d+) misses)"_s);
    int rounds = 0;
    for (QRegularExpressionMatchIterator it = round.globalMatch(run.output); it.hasNext(); ++rounds) {
        const QRegularExpressionMatch match = it.next();
        // Without a single check, zero misses would prove nothing.
        EXPECT_GT(match.captured(1).toInt(), 0) << run.output.toStdString();
        EXPECT_EQ(match.captured(2).toInt(), 0) << run.output.toStdString();
    }
    // Guards against a run whose output lacks some rounds, for which the loop above would simply
    // check less.
    EXPECT_EQ(rounds, 3) << run.output.toStdString();
}

} // namespace
