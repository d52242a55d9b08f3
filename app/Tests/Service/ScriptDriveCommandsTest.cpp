// Drive information, assessment, selection, recovery and eject commands of the
// service script on real loop drives.
#include <csignal>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// A detached process is reaped by whoever adopted it, maybe a moment later: a zombie has ended.
bool hasEnded(qint64 pid)
{
    // A missing stat entry means the process has already been reaped, which counts as ended.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain blanks or parentheses, so the search is for the last one. In "42 (sh) Z 1" it is at
    // index 6 and the state at index 8.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// With exceptions switched off, bad output gives a discarded value instead of a throw. Such a
// value is neither an object nor an array, which is why tests check the kind before they index
// into it.
nlohmann::json parsed(const ScriptHarness::Result &r)
{
    return nlohmann::json::parse(r.output.toStdString(), nullptr, false);
}

// Creates the folder if needed and replaces an existing marker. The fixed time and host are read
// back by the nvme-info test, so they must change together with it.
void writeMarker(const QString &folder)
{
    QDir().mkpath(folder);
    QFile marker(folder + u"/.tandrel-managed"_s);
    marker.open(QIODevice::WriteOnly);
    marker.write("marker_version=1\ninitialized=2026-01-02T03:04:05Z\nhost=Lab\n");
}

class DriveCommandsTest : public ScriptTest
{
protected:
    // Computer name and hour are pinned, so that folder names and whatever depends on the time of
    // day come out the same on each run.
    void SetUp() override
    {
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
    }
    // One remount attempt without a pause keeps the tests that run against an absent drive short.
    void useDrive(const QString &path)
    {
        m_script.writeConfig(u"NVMe=\""_s + path + u"\"\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n"_s);
    }
    // The marked drive in use, none of the listed applications installed (parallel tests run
    // their own); the notification queue's path.
    QString readyToEject(const DriveFixture &drive)
    {
        useDrive(drive.path());
        writeMarker(drive.path() + u"/VELM-Lab"_s);
        m_script.fakeTool(u"OSASCRIPT"_s, u"exit 1"_s);
        // The path is handed back because the tests read the notices from this file and may delete
        // it between two runs.
        return m_script.statePath(u"notifications.queue"_s);
    }
};

TEST_F(DriveCommandsTest, AssessesDrivesByFileSystemAndLocation)
{
    DriveFixture ext4;
    VELMORA_REQUIRE_DRIVE(ext4);
    DriveFixture::Options vfatOptions;
    vfatOptions.fileSystem = DriveFixture::FileSystem::Vfat;
    vfatOptions.sizeMiB = 64;
    DriveFixture vfat(vfatOptions);
    useDrive(ext4.path());

    auto j = parsed(m_script.run({ u"assess"_s, ext4.path() }));
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["verdict"], "ok") << j.dump();
    EXPECT_EQ(j["filesystem"], "ext4");
    EXPECT_EQ(j["location"], "External");
    EXPECT_TRUE(j["reasons"].empty());

    // The vfat drive is optional, since not every machine can make one. Without it the FAT verdict
    // is still covered by the faked reports below.
    if (vfat.isAvailable()) {
        j = parsed(m_script.run({ u"assess"_s, vfat.path() }));
        // A kernel vfat mount reports a FAT file system; a FUSE one (no vfat module) a fixed local disk.
        EXPECT_EQ(j["verdict"], "block") << j.dump();
        EXPECT_FALSE(j["reasons"].empty());
    }
    for (const char *fat : { "MS-DOS FAT32", "MS-DOS FAT16" }) {
        m_script.fakeTool(u"DISKUTIL"_s,
            u"echo '   File System Personality:  "_s + QLatin1String(fat)
                + u"'; echo '   Device Location: External'"_s);
        // The path is still the ext4 drive that passed above, so the block can come only from the
        // reported file system name.
        j = parsed(m_script.run({ u"assess"_s, ext4.path() }));
        EXPECT_EQ(j["verdict"], "block") << fat;
        // Exactly one reason, because the reported location is External and adds none of its own.
        ASSERT_EQ(j["reasons"].size(), 1u);
        EXPECT_EQ(j["reasons"][0].get<std::string>(),
            "Filesystem " + std::string(fat) + " is not supported (network or FAT-class filesystems break symlinks).");
    }

    // The same facts as another volume would report them: exFAT warns, SMB blocks twice.
    m_script.fakeTool(
        u"DISKUTIL"_s, u"echo '   File System Personality:  ExFAT'; echo '   Device Location: External'"_s);
    j = parsed(m_script.run({ u"assess"_s, ext4.path() }));
    EXPECT_EQ(j["verdict"], "warn");
    EXPECT_EQ(j["warnings"].size(), 1u);
    // SMB appears both as file system and as protocol, and each gives its own reason, hence the
    // two counted below.
    m_script.fakeTool(u"DISKUTIL"_s, u"echo '   File System Personality:  SMB'; echo '   Protocol: SMB'"_s);
    j = parsed(m_script.run({ u"assess"_s, ext4.path() }));
    EXPECT_EQ(j["verdict"], "block");
    EXPECT_EQ(j["reasons"].size(), 2u);
    m_script.fakeTool(
        u"DISKUTIL"_s, u"echo '   File System Personality:  ext4'; echo '   Device Location:   Internal'"_s);
    j = parsed(m_script.run({ u"assess"_s, m_home.path() }));
    EXPECT_EQ(j["verdict"], "block");
    EXPECT_EQ(j["reasons"][0], "This is an internal drive. The point of Drevalt is to offload to an EXTERNAL drive.");
    // A failing disk tool gives empty facts, never an abort.
    m_script.fakeTool(u"DISKUTIL"_s, u"exit 1"_s);
    const auto failing = m_script.run({ u"assess"_s, ext4.path() });
    EXPECT_EQ(failing.status, 0);
    // Knowing nothing about a drive is worth a warning, not a block, and the command still ends
    // with status 0.
    EXPECT_EQ(parsed(failing)["verdict"], "warn");

    const auto missing = m_script.run({ u"assess"_s, m_home.file(u"nope"_s) });
    EXPECT_EQ(missing.status, 1);
    // Compared as text, so key order and the closing line break are fixed too. The failure still
    // prints the usual three keys, and a reader can parse it like any other verdict.
    EXPECT_EQ(missing.output,
        u"{\"verdict\":\"block\",\"reasons\":[\"Path does not exist or is not a directory\"],\"warnings\":[]}\n"_s);
}

TEST_F(DriveCommandsTest, ListsMountedVolumesWithEscapedNamesAndSkipsSystemOnes)
{
    // Declared before the drives mounted below it, so it is destroyed after them.
    QTemporaryDir root;
    // A double quote and a backslash both need escaping in JSON, so a name written out raw would
    // make the list unreadable.
    const QString odd = root.path() + u"/Odd \"Vol\\ume"_s;
    const QString timeMachine = root.path() + u"/Time Machine Backups"_s;
    DriveFixture::Options a;
    a.mountPath = odd;
    DriveFixture drive(a);
    VELMORA_REQUIRE_DRIVE(drive);
    DriveFixture::Options b;
    b.mountPath = timeMachine;
    DriveFixture hidden(b);
    // An ordinary folder beside the volumes, not a mount point, which the list has to leave out.
    QDir().mkpath(root.path() + u"/plain folder"_s);
    // This marker lies in a folder other than VELM-Lab, and has_marker is still expected to be
    // true.
    writeMarker(odd + u"/Mac"_s);
    m_script.setEnv(u"VL_VOLUME_ROOTS"_s, root.path());
    // Inside single quotes bash takes the double quote and the backslash of the path literally;
    // double quotes would need both escaped.
    m_script.writeConfig(u"NVMe='"_s + odd + u"'\n"_s);

    const auto r = m_script.run({ u"list-drives"_s });
    EXPECT_EQ(r.status, 0);
    // Unlike assess, this command ends without a line break.
    EXPECT_FALSE(r.output.endsWith(u'\n'));
    const nlohmann::json list = parsed(r);
    ASSERT_TRUE(list.is_array()) << r.output.toStdString();
    // A single entry shows that both the Time Machine volume and the plain folder were skipped.
    ASSERT_EQ(list.size(), 1u) << r.output.toStdString();
    const nlohmann::json &e = list[0];
    EXPECT_EQ(e["name"], "Odd \"Vol\\ume");
    EXPECT_EQ(e["path"], odd.toStdString());
    EXPECT_EQ(e["filesystem"], "ext4");
    EXPECT_EQ(e["location"], "External");
    EXPECT_EQ(e["is_current"], true);
    EXPECT_EQ(e["has_marker"], true);
    EXPECT_GT(e["total_mb"].get<int>(), 50);
    EXPECT_GT(e["free_mb"].get<int>(), 0);
    // In bytes too, the figures nvme-info gives for the same drive.
    const nlohmann::json info = parsed(m_script.run({ u"nvme-info"_s }));
    ASSERT_TRUE(info.is_object());
    EXPECT_TRUE(e["free_bytes"].is_number_integer()) << r.output.toStdString();
    // The two commands run one after the other and nothing is written to the drive in between, so
    // even the free space must agree to the byte.
    EXPECT_EQ(e["free_bytes"], info["free_bytes"]);
    EXPECT_EQ(e["total_bytes"], info["total_bytes"]);
    EXPECT_GT(e["total_bytes"].get<qint64>(), 50LL * 1024 * 1024);

    // With no volume under the root the answer is an empty array, not empty output, so it still
    // parses.
    m_script.setEnv(u"VL_VOLUME_ROOTS"_s, root.path() + u"/plain folder"_s);
    useDrive(u"/nonexistent"_s);
    EXPECT_EQ(m_script.run({ u"list-drives"_s }).output, u"[]"_s);
}

TEST_F(DriveCommandsTest, NvmeInfoAndValidateFollowTheDrive)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive.path());
    // Without the marker marker_ok would be false and validate would report the drive as invalid.
    writeMarker(drive.path() + u"/VELM-Lab"_s);
    auto r = m_script.run({ u"nvme-info"_s });
    nlohmann::json j = parsed(r);
    ASSERT_TRUE(j.is_object()) << r.output.toStdString();
    // Checked on the raw text because the parsed object does not keep the layout or the order of
    // the keys.
    EXPECT_TRUE(r.output.startsWith(u"{\n  \"mount_path\": "_s));
    EXPECT_EQ(j["mounted"], true);
    EXPECT_EQ(j["marker_ok"], true);
    EXPECT_EQ(j["filesystem"], "ext4");
    EXPECT_FALSE(j["volume_uuid"].get<std::string>().empty());
    EXPECT_EQ(j["marker_initialized"], "2026-01-02T03:04:05Z");
    EXPECT_EQ(j["marker_host"], "Lab");
    EXPECT_TRUE(j["free_gb"].is_number());
    r = m_script.run({ u"validate"_s });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, u"VALID  — "_s + drive.path() + u" is mounted, marker matches, no duplicates.\n"_s);

    // The configuration still names the same path, so from here on the commands look at a
    // configured drive that is gone.
    ASSERT_TRUE(drive.unplug());
    j = parsed(m_script.run({ u"nvme-info"_s }));
    EXPECT_EQ(j["mounted"], false);
    EXPECT_EQ(j["marker_ok"], false);
    EXPECT_EQ(j["filesystem"], "");
    EXPECT_EQ(j["device"], "");
    // Sizes that cannot be read are null, which a reader can tell from a full drive with 0 free;
    // the text fields above become empty strings instead.
    EXPECT_TRUE(j["free_gb"].is_null());
    EXPECT_TRUE(j["total_gb"].is_null());
    EXPECT_EQ(j["fstab_pin"], false);
    // The internal disk does not depend on the external one, so its size stays a number.
    EXPECT_TRUE(j["internal_total_gb"].is_number());
    r = m_script.run({ u"validate"_s });
    EXPECT_EQ(r.status, 1);
    // Both problems are listed in one run, the mount first, instead of stopping at the first one
    // found.
    EXPECT_EQ(r.output,
        u"INVALID:\n  • NVMe not mounted at "_s + drive.path()
            + u"\n  • Marker file missing — wrong disk or not prepped\n"_s);
}

TEST_F(DriveCommandsTest, BenchmarkMeasuresAndRefusesWithoutLeavingFiles)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    // The names begin with a dot, so without the Hidden flag the list would be empty even if files
    // were left behind.
    const auto leftovers = [&] {
        return QDir(drive.path()).entryList({ u".tandrel-*"_s }, QDir::Files | QDir::Hidden);
    };
    // A test size of 64 asks for about 256 MB, more than the small fixture drive has free, so the
    // command must refuse before it measures.
    m_script.writeConfig(u"NVMe=\""_s + drive.path() + u"\"\nBENCH_SIZE_MB=64\n"_s);
    auto r = m_script.run({ u"benchmark"_s, drive.path() });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, u"{\"error\":\"Not enough free space (need ~256MB)\"}\n"_s);
    EXPECT_TRUE(leftovers().isEmpty());

    // Limits of 0 cannot be missed and a read speed of 999999 cannot be reached, so the outcome is
    // the same on slow and fast machines: a warning with one note, about reading.
    m_script.writeConfig(u"NVMe=\""_s + drive.path()
        + u"\"\nBENCH_SIZE_MB=8\nMIN_READ_MBPS=0\nMIN_WRITE_MBPS=0\n"
          u"WARN_BELOW_READ_MBPS=999999\nWARN_BELOW_WRITE_MBPS=0\n"_s);
    r = m_script.run({ u"benchmark"_s, drive.path() });
    EXPECT_EQ(r.status, 0);
    const nlohmann::json j = parsed(r);
    ASSERT_TRUE(j.is_object()) << r.output.toStdString();
    EXPECT_EQ(j["size_mb"], 8);
    EXPECT_GT(j["write_mbps"].get<int>(), 0);
    EXPECT_GT(j["read_mbps"].get<int>(), 0);
    EXPECT_EQ(j["verdict"], "warn");
    ASSERT_EQ(j["notes"].size(), 1u);
    // rfind with position 0 tests for a prefix; the measured figure that follows differs from run
    // to run.
    EXPECT_TRUE(j["notes"][0].get<std::string>().rfind("Read speed ", 0) == 0);
    EXPECT_TRUE(leftovers().isEmpty());

    EXPECT_EQ(
        m_script.run({ u"benchmark"_s, m_home.file(u"nope"_s) }).output, u"{\"error\":\"Path does not exist\"}\n"_s);
}

TEST_F(DriveCommandsTest, DdRatesFromBothReportForms)
{
    m_script.writeConfig(u"NVMe=/nonexistent\n"_s);
    // The rate is bytes divided by seconds, 134217728 / 0.5 = 268435456. The rounded "268 MB/s" in
    // the report would give a different number.
    EXPECT_EQ(m_script.eval(u"_dd_rate '134217728 bytes (134 MB, 128 MiB) copied, 0.5 s, 268 MB/s'"_s).output,
        u"268435456\n"_s);
    EXPECT_EQ(m_script.eval(u"_dd_rate '134217728 bytes transferred in 0.5 secs (268435456 bytes/sec)'"_s).output,
        u"268435456\n"_s);
    // Text without a report gives 0, so callers still get a number.
    EXPECT_EQ(m_script.eval(u"_dd_rate 'dd: error'"_s).output, u"0\n"_s);
}

TEST_F(DriveCommandsTest, SelectDriveWritesAPathThatReadsBackExactlyAndRunsNothing)
{
    // This file appears only if one of the touch commands hidden in the folder name is run.
    const QString canary = m_home.file(u"ran"_s);
    // Holds what bash treats specially inside double quotes: the quote itself, a variable, both
    // forms of command substitution and a backslash. The canary path brings slashes along, so the
    // target is a chain of nested folders, which mkpath creates in one go.
    const QString label = u"My \"Drive\" $HOME `touch "_s + canary + u"` $(touch "_s + canary + u") \\end"_s;
    const QString target = m_home.file(label);
    QDir().mkpath(target);
    // The comment, the export and the rules around the NVMe line must come through the rewrite
    // unchanged.
    const QString config = u"# keep me\nexport FOO=\"a b\"\nNVMe=\"/Volumes/NVMe\"\nRULES=()\n"_s;
    m_script.writeConfig(config);

    const auto r = m_script.run({ u"select-drive"_s, target });
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.startsWith(u"Updated NVMe path to: "_s + target + u"\nBackup: "_s));
    EXPECT_FALSE(QFileInfo::exists(canary));
    const QStringList backups = QDir(m_script.velmoraDir()).entryList({ u"velmora.conf.bak.*"_s }, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^velmora\\.conf\\.bak\\.\\d{14}$"_s).match(backups[0]).hasMatch());
    EXPECT_EQ(m_script.readFile(m_script.velmoraDir() + u"/"_s + backups[0]), config);
    const QString now = m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s);
    EXPECT_TRUE(now.startsWith(u"# keep me\nexport FOO=\"a b\"\nNVMe=\""_s));
    EXPECT_TRUE(now.endsWith(u"\"\nRULES=()\n"_s));
    // Loading the file is the real test of the quoting: bash has to turn the written line back
    // into the exact path. printf adds no line break, so the comparison is exact.
    EXPECT_EQ(m_script.eval(u"load_cfg; printf '%s' \"$NVMe\""_s).output, target);
    // Checked a second time because a substitution left active in the file would run on loading,
    // not on writing.
    EXPECT_FALSE(QFileInfo::exists(canary));

    // Selecting the drive already in use reports that and stops.
    EXPECT_EQ(m_script.run({ u"select-drive"_s, target }).output, u"Already configured. No change.\n"_s);
    const auto missing = m_script.run({ u"select-drive"_s, m_home.file(u"absent"_s) });
    EXPECT_EQ(missing.status, 1);

    // A path with a line break in it is refused with status 2, although the folder exists, and the
    // configuration stays as the first switch left it.
    const QString withBreak = m_home.file(u"two\nlines"_s);
    QDir().mkpath(withBreak);
    EXPECT_EQ(m_script.run({ u"select-drive"_s, withBreak }).status, 2);
    EXPECT_EQ(m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s), now);
}

TEST_F(DriveCommandsTest, ParkedFoldersRefuseTheSwitchUnlessForced)
{
    const QString target = m_home.file(u"NewDrive"_s);
    QDir().mkpath(target);
    // One parked folder, two levels down in the home, is enough for the refusal and is the 1 in
    // the warning.
    QDir().mkpath(m_home.file(u"Projects/app/build.tandrel-old"_s));
    const QString config = u"NVMe=\"/Volumes/NVMe\"\n"_s;
    m_script.writeConfig(config);
    const auto refused = m_script.run({ u"select-drive"_s, target });
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output,
        u"WARNING: 1 parked '.tandrel-old' folder(s) exist.\nSwitching the drive will cause "
        u"symlinks to dangle.\nRun '6-panic-recovery.sh' to restore originals first.\n"_s);
    // A refusal must come before any writing, so there is neither a changed file nor a backup.
    EXPECT_EQ(m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s), config);
    EXPECT_TRUE(QDir(m_script.velmoraDir()).entryList({ u"velmora.conf.bak.*"_s }, QDir::Files).isEmpty());
    EXPECT_EQ(m_script.run({ u"select-drive"_s, target, u"force"_s }).status, 0);
    EXPECT_EQ(m_script.eval(u"load_cfg; printf '%s' \"$NVMe\""_s).output, target);
}

// Maps each entry below the root, hidden ones included, to its modification time in milliseconds.
// Comparing two such maps shows added, removed and rewritten entries at once; the root itself is
// not in the map.
QMap<QString, qint64> mtimes(const QString &root)
{
    QMap<QString, qint64> times;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        times.insert(path, QFileInfo(path).lastModified().toMSecsSinceEpoch());
    }
    return times;
}

TEST_F(DriveCommandsTest, RecoverLaysOutTheWorkingFolderOnce)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive.path());
    const QString working = drive.path() + u"/VELM-Lab"_s;
    auto r = m_script.run({ u"recover"_s });
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.endsWith(u"Recovery complete. Working folder: "_s + working + u"\n"_s));
    // Counts only folders without subfolders, so parents created on the way do not add to the
    // number. A change to the folder layout has to change the 27 as well.
    int folders = 0;
    QDirIterator it(working, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (QDir(it.filePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
            ++folders;
    }
    EXPECT_EQ(folders, 27);
    const QString marker = m_script.readFile(working + u"/.tandrel-managed"_s);
    // The pattern spans the whole marker: without the multiline option the anchors hold at its two
    // ends, and the dot stops at a line break, so an extra or missing line fails.
    EXPECT_TRUE(QRegularExpression(u"^marker_version=1\ninitialized=\\S+Z\nhost=Lab\nuser=.*\nvolume_uuid=[0-9A-F-]+\n"
                                   u"recovered_at=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n$"_s)
                    .match(marker)
                    .hasMatch())
        << marker.toStdString();
    // Taken after the first recover, so an equal map later proves that the second run touched
    // nothing in the working folder.
    const auto before = mtimes(working);
    r = m_script.run({ u"recover"_s });
    EXPECT_EQ(r.output, u"Working folder already initialised at "_s + working + u" — nothing to recover.\n"_s);
    EXPECT_EQ(mtimes(working), before);

    // Remount of a mounted drive whose working folder was deleted recovers it.
    QDir(working).removeRecursively();
    // The drive is still plugged in here, so the command has nothing to mount and only the lost
    // folder to restore.
    r = m_script.run({ u"remount"_s });
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.output.endsWith(u"Mounted.\n"_s)) << r.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(working + u"/.tandrel-managed"_s));

    ASSERT_TRUE(drive.unplug());
    r = m_script.run({ u"recover"_s });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, u"NVMe is not mounted at "_s + drive.path() + u". Plug the drive in and try again.\n"_s);
    EXPECT_EQ(m_script.run({ u"show-in-finder"_s }).status, 1);
}

// The three writers of the drive marker (the prep script, recover and transfer-start) write
// the same lines, each with its own last line, and leave no temporary file beside it.
TEST_F(DriveCommandsTest, PrepRecoverAndTransferWriteTheSameMarkerLines)
{
    DriveFixture drive;
    DriveFixture destination;
    VELMORA_REQUIRE_DRIVE(drive);
    VELMORA_REQUIRE_DRIVE(destination);
    m_script.setEnv(u"VL_XFER_CANCEL_WAIT"_s, u"0.2"_s);
    useDrive(drive.path());
    const QString working = drive.path() + u"/VELM-Lab"_s;
    // The path is put into the command text in place of $1, since eval gets nothing but that text
    // here.
    const auto uuidOf = [&](const QString &path) {
        const auto r = m_script.eval(u"_diskutil_field \"$1\" \"Volume UUID\""_s.replace(u"$1"_s, path));
        return r.output.trimmed();
    };
    // Splitting at line breaks leaves an empty last element when the text ends with one, so a
    // marker of five lines gives six elements. The check for temporary files runs for each writer,
    // as each marker is read through here.
    const auto linesOf = [&](const QString &folder) {
        EXPECT_EQ(QDir(folder).entryList({ u".tandrel-managed.tmp*"_s }, QDir::Hidden | QDir::Files), QStringList());
        return m_script.readFile(folder + u"/.tandrel-managed"_s).split(u'\n');
    };
    // The prep script is a program of its own and not a command of the service script, so it is
    // started directly, with the environment of the harness and the drive added as NVMe. Merged
    // channels put its error output into the failure message too.
    const auto prep = [&] {
        QProcess process;
        QProcessEnvironment env = m_script.environment();
        env.insert(u"NVMe"_s, drive.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(u"/bin/bash"_s,
            { QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/Scripts/2-prep-nvme.sh"_s, u"--auto"_s });
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    };

    ASSERT_EQ(m_script.run({ u"recover"_s }).status, 0);
    const QStringList recovered = linesOf(working);
    // The folder has to go before prep runs, or prep would meet the marker that recover has just
    // written.
    ASSERT_TRUE(QDir(working).removeRecursively());
    prep();
    const QStringList prepared = linesOf(working);
    const auto start = m_script.run({ u"transfer-start"_s, u"backup"_s, destination.path(), u"1"_s });
    ASSERT_EQ(start.status, 0) << start.output.toStdString();
    // The marker is read right after the start, before the transfer is cancelled, so it is the one
    // that transfer-start itself wrote.
    const QStringList transferred = linesOf(destination.path() + u"/VELM-Lab"_s);
    m_script.run({ u"transfer-cancel"_s });

    const struct {
        const char *name;
        QStringList lines;
        QString uuid;
        QString last;
    } writers[] = {
        { "recover", recovered, uuidOf(drive.path()), u"recovered_at="_s },
        { "prep script", prepared, uuidOf(drive.path()), QString() },
        { "transfer-start", transferred, uuidOf(destination.path()), u"created_by=transfer"_s },
    };
    // Five lines are common to the three writers and make six elements with the empty one at the
    // end. A writer with a line of its own has seven, and that line sits at index 5.
    for (const auto &w : writers) {
        SCOPED_TRACE(w.name);
        // Stops the test here if the marker is too short, since reading the fixed positions below
        // would go past the end of the list.
        ASSERT_GE(w.lines.size(), 6) << w.lines.join(u'\n').toStdString();
        EXPECT_EQ(w.lines.at(0), u"marker_version=1"_s);
        EXPECT_TRUE(QRegularExpression(u"^initialized=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s)
                        .match(w.lines.at(1))
                        .hasMatch())
            << w.lines.at(1).toStdString();
        EXPECT_EQ(w.lines.at(2), u"host=Lab"_s);
        EXPECT_EQ(w.lines.at(3), u"user=tester"_s);
        // Without this, an identifier missing on both sides would pass the next comparison as a
        // bare "volume_uuid=".
        EXPECT_FALSE(w.uuid.isEmpty());
        EXPECT_EQ(w.lines.at(4), u"volume_uuid="_s + w.uuid);
        EXPECT_TRUE(w.lines.constLast().isEmpty()) << "ends with a line break";
        if (w.last.isEmpty()) {
            EXPECT_EQ(w.lines.size(), 6);
        } else {
            ASSERT_EQ(w.lines.size(), 7);
            EXPECT_TRUE(w.lines.at(5).startsWith(w.last)) << w.lines.at(5).toStdString();
        }
    }
    // recover stamps its own time twice.
    EXPECT_EQ(recovered.at(5).mid(QStringLiteral("recovered_at=").size()),
        recovered.at(1).mid(QStringLiteral("initialized=").size()));
}

TEST_F(DriveCommandsTest, ShowInFinderOpensTheWorkingFolder)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive.path());
    const QString record = m_home.file(u"opened"_s);
    m_script.fakeTool(u"OPEN"_s, u"printf '%s' \"$1\" > '"_s + record + u"'"_s);
    auto r = m_script.run({ u"show-in-finder"_s });
    EXPECT_EQ(r.output, u"Opened "_s + drive.path() + u" in Finder.\n"_s);
    EXPECT_EQ(m_script.readFile(record), drive.path());
    // With no marked working folder the command opens the drive itself; once the marker exists it
    // opens the working folder.
    writeMarker(drive.path() + u"/VELM-Lab"_s);
    r = m_script.run({ u"show-in-finder"_s });
    EXPECT_EQ(m_script.readFile(record), drive.path() + u"/VELM-Lab"_s);
    m_script.fakeTool(u"OPEN"_s, u"exit 4"_s);
    // The status of the open tool is passed on as it is, not flattened to 1.
    EXPECT_EQ(m_script.run({ u"show-in-finder"_s }).status, 4);
}

TEST_F(DriveCommandsTest, AnEjectTheSystemRefusesSaysWhyAndEndsOnlyItsOwnPause)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString queue = readyToEject(drive);
    // What umount says to a user who may not unmount the drive.
    m_script.fakeTool(u"DISKUTIL"_s, u"echo \"umount: $2: must be superuser to unmount.\" >&2; exit 32"_s);
    struct Case {
        const char *name;
        bool pausedBefore;
    };
    // Run both ways because a failed eject has to restore the state it found: it lifts the pause
    // it made, but keeps one the user had set.
    const Case cases[] = { { "not paused", false }, { "paused by the user", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // State files outlive a run of the script. An old notice could satisfy the check below,
        // and a leftover pause would spoil the starting point of the next case.
        QFile::remove(queue);
        QFile::remove(m_script.statePath(u"paused"_s));
        if (c.pausedBefore)
            ASSERT_EQ(m_script.run({ u"pause"_s }).status, 0);
        const auto r = m_script.run({ u"eject-nvme"_s });
        EXPECT_EQ(r.status, 1) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(u"must be superuser to unmount."_s)) << r.output.toStdString();
        const QString notices = m_script.readFile(queue);
        EXPECT_TRUE(notices.contains(u"\"title\":\"Eject failed\",\"body\":\"The drive could not be ejected: umount: "_s
            + drive.path() + u": must be superuser to unmount.\""_s))
            << notices.toStdString();
        // No file is open on the drive, so the notice must give the tool's own reason and not the
        // usual one about files in use.
        EXPECT_FALSE(notices.contains(u"Files still in use"_s));
        EXPECT_EQ(QFileInfo::exists(m_script.statePath(u"paused"_s)), c.pausedBefore);
        // The status file is checked too, since it has to be written again after the pause is
        // lifted; otherwise it would still say paused.
        const nlohmann::json status = nlohmann::json::parse(
            m_script.readFile(m_script.statePath(u"status.json"_s)).toStdString(), nullptr, false);
        EXPECT_EQ(status["paused"], c.pausedBefore);
        EXPECT_EQ(status["mounted"], true);
        EXPECT_TRUE(drive.isPlugged());
    }
}

TEST_F(DriveCommandsTest, EjectFailsWhileFilesAreOpenAndSucceedsAfter)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString queue = readyToEject(drive);

    // A process whose working directory is on the drive keeps it busy without opening a file. exec
    // replaces the shell with sleep, so the kill below hits the very process that holds the drive.
    QProcess holder;
    holder.setWorkingDirectory(drive.path() + u"/VELM-Lab"_s);
    holder.start(u"/bin/sh"_s, { u"-c"_s, u"exec sleep 600"_s });
    ASSERT_TRUE(holder.waitForStarted());
    auto r = m_script.run({ u"eject-nvme"_s });
    EXPECT_EQ(r.status, 1) << r.output.toStdString();
    EXPECT_TRUE(r.output.startsWith(u"=== Ejecting NVMe ===\n\nStep 1/3 — Pausing auto-actions\n"_s));
    EXPECT_TRUE(r.output.contains(u"Step 2/3 — Quitting dependent apps\n\nStep 3/3 — Unmounting "_s))
        << "no app was running, so no waiting line";
    EXPECT_TRUE(r.output.contains(u"    ✗ Eject failed:\n      "_s)) << r.output.toStdString();
    // Cuts the output at the heading and drops that line, which leaves the listing: indented rows,
    // at most 15 of them however many files are open.
    const QString listing = r.output.mid(r.output.indexOf(u"Files still in use:\n"_s));
    const QStringList lines = listing.split(u'\n', Qt::SkipEmptyParts).mid(1);
    EXPECT_GE(lines.size(), 2) << r.output.toStdString();
    EXPECT_LE(lines.size(), 15);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(u"      "_s));
    EXPECT_TRUE(m_script.readFile(queue).contains(
        u"\"title\":\"Eject failed\",\"body\":\"Files still in use \u2014 see Inspect or Log window.\""_s))
        << m_script.readFile(queue).toStdString();
    // Nothing was ejected: the pause made for the eject ends with it.
    EXPECT_FALSE(QFileInfo::exists(m_script.statePath(u"paused"_s)));
    EXPECT_TRUE(drive.isPlugged());
    holder.kill();
    // Killing alone is not enough: the drive is free only when the process has ended, so the
    // second eject waits for that.
    holder.waitForFinished();

    r = m_script.run({ u"eject-nvme"_s });
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.endsWith(u"=== Done. Safe to physically disconnect the drive. ===\nService stays running "
                                  u"(paused). It will detect when NVMe returns.\n"_s));
    EXPECT_TRUE(m_script.readFile(queue).contains(u"\"title\":\"NVMe ejected\""_s));
    const nlohmann::json status =
        nlohmann::json::parse(m_script.readFile(m_script.statePath(u"status.json"_s)).toStdString(), nullptr, false);
    // After a successful eject the pause stays, in contrast to the failed one above.
    EXPECT_EQ(status["paused"], true);
    EXPECT_EQ(status["mounted"], false);
    // A third eject finds no drive and stops before the first step, so no step lines appear.
    EXPECT_EQ(m_script.run({ u"eject-nvme"_s }).output,
        u"=== Ejecting NVMe ===\nNVMe is not currently mounted at "_s + drive.path() + u". Nothing to eject.\n"_s);
}

TEST_F(DriveCommandsTest, EjectAsksRunningAppsToQuitAndWaits)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive.path());
    // A process named exactly like one of the listed applications.
    const QString app = m_home.file(u"bin/RustRover"_s);
    QDir().mkpath(m_home.file(u"bin"_s));
    QFile::copy(u"/bin/sleep"_s, app);
    // Its parent shell reaps it the moment it quits, as a desktop session would; left to the
    // machine's init it can linger as a zombie that pgrep still counts as running.
    qint64 pid = 0;
    // The shell gets the path as $0, runs it in the background and waits. The pid is that of the
    // shell, which ends only after its child, so hasEnded at the end of the test covers both.
    ASSERT_TRUE(QProcess::startDetached(u"/bin/sh"_s, { u"-c"_s, u"\"$0\" 600 & wait"_s, app }, QString(), &pid));
    // startDetached returns before the shell has started its child, so the eject must wait until
    // pgrep can see the name, or it would find no application to quit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QProcess::execute(u"pgrep"_s, { u"-x"_s, u"RustRover"_s }) == 0; }, 5000));
    // A short poll that still leaves a loaded machine a few seconds for the quit.
    m_script.setEnv(u"VL_EJECT_POLL_SECS"_s, u"0.3"_s);
    const auto r = m_script.run({ u"eject-nvme"_s });
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    // The three lines must follow each other directly, so no other application may be reported in
    // between.
    EXPECT_TRUE(r.output.contains(u"    ✓ Sent Quit to RustRover\n    Waiting up to 15s for apps to release files…\n"
                                  u"    ✓ All quit cleanly\n"_s))
        << r.output.toStdString();
    EXPECT_TRUE(hasEnded(pid));
}

} // namespace
