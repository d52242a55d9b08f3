/*
 * Checks how the text printed by diskutil and df becomes a Drive, and which drives the setup list
 * then shows. The data takes one path: parseDiskutilInfo fills an Info map, applyDfOutput
 * overwrites the size entries in it, driveFrom turns the map into a Drive, and isVisible,
 * visibleDrives and detailLine work from that Drive. Tests up to the last two use fixed text or
 * hand-built values and start no tool. The last two call runDiskutil with tool paths overridden
 * through PlatformTools, and must reset those overrides themselves.
 */
#include "Setup/DriveScan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Platform/PlatformTools.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using DriveScan::Info;

namespace
{

TEST(DriveScanTest, DiskutilLinesSplitAtTheFirstColonWithTextBeforeIt)
{
    // Worked case: in "::Key: value: more" the first two colons have no text before them, so the
    // split falls after "Key" and the value keeps its own colon. A line with an empty value, such
    // as "Volume Name:", gives no entry at all.
    const struct {
        const char *name;
        QString output;
        Info expected;
    } cases[] = {
        { "typical", u"   Device Identifier:         disk4s1\n   File System Personality:   ExFAT\n"_s,
            { { u"Device Identifier"_s, u"disk4s1"_s }, { u"File System Personality"_s, u"ExFAT"_s } } },
        { "blanks and colons in the value", u"   Mount Point:   /Volumes/My Drive: 2\t\n"_s,
            { { u"Mount Point"_s, u"/Volumes/My Drive: 2"_s } } },
        { "tabs trimmed", u"\tProtocol:\tUSB\t\n"_s, { { u"Protocol"_s, u"USB"_s } } },
        { "a later key replaces", u"Protocol: USB\nProtocol: Thunderbolt\n"_s, { { u"Protocol"_s, u"Thunderbolt"_s } } },
        { "no colon, nothing after it", u"Just a heading\nVolume Name:\n\n\n"_s, {} },
        { "leading colons skipped", u"::Key: value: more\n"_s, { { u"Key"_s, u"value: more"_s } } },
        { "empty output", QString(), {} },
        { "carriage returns are text", u"Removable Media: Removable\r\n"_s,
            { { u"Removable Media"_s, u"Removable\r"_s } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole map is compared, so a surplus entry fails just as a missing one does.
        EXPECT_EQ(DriveScan::parseDiskutilInfo(c.output), c.expected);
    }
}

TEST(DriveScanTest, DfSizesComeFromTheSecondLineAndReplaceDiskutils)
{
    // Kept const and copied below, so that the replacing check starts from sizes which differ from
    // those df gives.
    const Info fromDiskutil { { u"Total Space MB"_s, u"5"_s }, { u"Free Space MB"_s, u"4"_s } };
    // The sizes are the second and fourth columns: "/dev/loop3 2047 12 1900" gives 2047 in total
    // and 1900 free. The mount point comes after them, so a blank in its name shifts nothing.
    // Blank lines do not count when the second line is looked for.
    const struct {
        const char *name;
        QString output;
        qint64 total;
        qint64 free;
    } cases[] = {
        { "GNU df -m", u"Filesystem     1M-blocks  Used Available Use% Mounted on\n/dev/loop3          2047    12      1900   1% /Volumes/My Drive\n"_s, 2047, 1900 },
        { "one line only", u"Filesystem     1M-blocks  Used Available Use% Mounted on\n"_s, 0, 0 },
        { "too few columns", u"header\n/dev/loop3 2047 12\n"_s, 0, 0 },
        { "blank lines skipped", u"\nheader\n\n/dev/sdb1  931000  10  920000  1%  /mnt/x\n"_s, 931000, 920000 },
        { "nothing", QString(), 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Info info;
        DriveScan::applyDfOutput(info, c.output);
        // Reading the result through driveFrom also proves that both functions use the same keys.
        // With no size entries the Drive reports 0.
        const Drive drive = DriveScan::driveFrom(u"x"_s, u"/nowhere/x"_s, info);
        EXPECT_EQ(drive.total_mb, c.total);
        EXPECT_EQ(drive.free_mb, c.free);
    }
    Info both = fromDiskutil;
    DriveScan::applyDfOutput(both, u"h\n/dev/x 10 1 9 1% /m\n"_s);
    EXPECT_EQ(both.value(u"Total Space MB"_s), u"10"_s);
    EXPECT_EQ(both.value(u"Free Space MB"_s), u"9"_s);
}

TEST(DriveScanTest, IntegersAreASignAndDigitsThatFitSixtyFourBits)
{
    // The whole text has to be a number: blanks, a suffix, a second sign or digits other than 0 to
    // 9 make it 0. A caller therefore can't tell a failed read from a real zero. The smallest
    // value is written as a subtraction because C++ has no negative literals and
    // 9223372036854775808 alone does not fit a signed 64-bit type.
    const struct {
        QString text;
        qint64 value;
    } cases[] = {
        { u"2047"_s, 2047 },
        { u"+5"_s, 5 },
        { u"-3"_s, -3 },
        { u"007"_s, 7 },
        { u"9223372036854775807"_s, 9223372036854775807LL },
        { u"-9223372036854775808"_s, qint64(-9223372036854775807LL - 1) },
        { u"9223372036854775808"_s, 0 },
        { QString(), 0 },
        { u"+"_s, 0 },
        { u"-"_s, 0 },
        { u" 12"_s, 0 },
        { u"12 "_s, 0 },
        { u"12a"_s, 0 },
        { u"1.5"_s, 0 },
        { u"0x10"_s, 0 },
        { u"+-1"_s, 0 },
        { u"١٢"_s, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(DriveScan::readInteger(c.text), c.value);
    }
}

TEST(DriveScanTest, MissingKeysGiveUnknownEmptyAndZero)
{
    // With an empty map only the name and the path are known, as they come in as arguments. The
    // descriptive fields fall back to "Unknown", while device and uuid stay empty.
    const Drive drive = DriveScan::driveFrom(u"Stick"_s, u"/Volumes/Stick"_s, {});
    EXPECT_EQ(drive.name, u"Stick"_s);
    EXPECT_EQ(drive.path, u"/Volumes/Stick"_s);
    EXPECT_EQ(drive.filesystem, u"Unknown"_s);
    EXPECT_EQ(drive.protocol, u"Unknown"_s);
    EXPECT_EQ(drive.removable, u"Unknown"_s);
    EXPECT_EQ(drive.location, u"Unknown"_s);
    EXPECT_TRUE(drive.device.isEmpty());
    EXPECT_TRUE(drive.uuid.isEmpty());
    EXPECT_EQ(drive.total_mb, 0);
    EXPECT_FALSE(drive.is_current);
    EXPECT_FALSE(drive.has_marker);
    // An unknown location is not an internal one.
    EXPECT_TRUE(DriveScan::isVisible(drive));
    EXPECT_EQ(DriveScan::detailLine(drive), u"Unknown · Unknown · Zero KB total"_s);
}

// Sizes read as every other size of the application does: a 2 GiB drive is not "1 GB", a
// 1 GiB one not "0 GB".
TEST(DriveScanTest, TheDetailLineGivesTheSizeAsTheByteFormatterWritesIt)
{
    // Totals count units of 1048576 bytes, but the line is written in decimal units: 2047 ×
    // 1048576 is 2146435072 bytes, hence "2.15 GB".
    const struct {
        qint64 totalMb;
        QString line;
    } cases[] = {
        { 2047, u"APFS · USB · 2.15 GB total"_s },
        { 1958, u"APFS · USB · 2.05 GB total"_s },
        { 1023, u"APFS · USB · 1.07 GB total"_s },
        { 953344, u"APFS · USB · 999.65 GB total"_s },
        { 0, u"APFS · USB · Zero KB total"_s },
    };
    for (const auto &c : cases) {
        Drive drive;
        drive.filesystem = u"APFS"_s;
        drive.protocol = u"USB"_s;
        drive.total_mb = c.totalMb;
        EXPECT_EQ(DriveScan::detailLine(drive), c.line);
    }
}

TEST(DriveScanTest, OnlyMountsTheListCanShowConcernIt)
{
    TempHome home;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_VOLUME_ROOTS", root.path());
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora"_s)));
    // This entry is what makes "/srv/My Drive" count although it lies outside the test root;
    // "/srv/Other" has no such entry and does not.
    ASSERT_TRUE(TreeFiles::writeFile(home.file(u".velmora/velmora.conf"_s), "NVMe=\"/srv/My Drive\"\n"));
    // The test creates none of the folders below the root, so the answer has to come from the path
    // alone. Only a direct child of a root counts, with or without a trailing slash, not the root
    // itself or anything deeper.
    const struct {
        QString path;
        bool concerns;
    } cases[] = {
        { root.path() + u"/T7"_s, true },
        { root.path() + u"/Anna's T7/"_s, true },
        { root.path(), false },
        { root.path() + u"/T7/inner"_s, false },
        { u"/srv/My Drive"_s, true },
        { u"/srv/Other"_s, false },
        { u"/run/snapd/ns"_s, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(DriveScan::concerns(c.path), c.concerns);
    }
}

TEST(DriveScanTest, InternalAndTimeMachineVolumesAreNotShown)
{
    // The location is compared exactly, so "internal" in lower case is still shown. The backup
    // prefix needs its blank and "of": "Backups" and "Backupsof x" pass.
    const struct {
        QString name;
        QString location;
        bool shown;
    } cases[] = {
        { u"Samsung T7"_s, u"External"_s, true },
        { u"Macintosh HD"_s, u"Internal"_s, false },
        { u"Odd"_s, u"internal"_s, true },
        { u".timemachine"_s, u"External"_s, false },
        { u"com.apple.TimeMachine.localsnapshots"_s, u"External"_s, false },
        { u"Time Machine Backups"_s, u"External"_s, false },
        { u"Backups of Anna's Mac"_s, u"External"_s, false },
        { u"Backups"_s, u"External"_s, true },
        { u"Backupsof x"_s, u"External"_s, true },
        { u"Photos.sparsebundle"_s, u"External"_s, false },
        { u"Old.BackupBundle"_s, u"External"_s, false },
        { u"-dash"_s, u"External"_s, true },
    };
    QList<Drive> drives;
    // Filled in table order, so the comparison at the end also requires visibleDrives to keep the
    // order of its input.
    QStringList expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Drive drive;
        drive.name = c.name;
        drive.path = u"/Volumes/"_s + c.name;
        drive.location = c.location;
        EXPECT_EQ(DriveScan::isVisible(drive), c.shown);
        drives.append(drive);
        if (c.shown)
            expected.append(c.name);
    }
    QStringList shown;
    for (const Drive &drive : DriveScan::visibleDrives(drives))
        shown.append(drive.name);
    EXPECT_EQ(shown, expected);
}

TEST(DriveScanTest, DiskutilAndDfThatCannotStartLeaveTheDriveListed)
{
    QTemporaryDir folder;
    // Nothing exists at these two paths in the new folder, so neither tool can be started.
    PlatformTools::setToolPathForTesting(Tool::Diskutil, folder.path() + u"/no-diskutil"_s);
    PlatformTools::setToolPathForTesting(Tool::Df, folder.path() + u"/no-df"_s);
    const Info info = DriveScan::runDiskutil(folder.path());
    // The override is not tied to a local object and would stay in force for later tests in the
    // same process.
    PlatformTools::setToolPathForTesting(Tool::Diskutil, std::nullopt);
    PlatformTools::setToolPathForTesting(Tool::Df, std::nullopt);
    EXPECT_TRUE(info.isEmpty()) << info.keys().join(u',').toStdString();
    const Drive drive = DriveScan::driveFrom(u"v"_s, folder.path(), info);
    EXPECT_EQ(drive.filesystem, u"Unknown"_s);
    EXPECT_EQ(drive.total_mb, 0);
    EXPECT_TRUE(DriveScan::isVisible(drive));
}

TEST(DriveScanTest, GnuDfGivesTheSizeOfARealFolder)
{
    QTemporaryDir folder;
    // Only diskutil is put out of reach, so the sizes checked below have to come from the
    // machine's real df.
    PlatformTools::setToolPathForTesting(Tool::Diskutil, folder.path() + u"/no-diskutil"_s);
    const Info info = DriveScan::runDiskutil(folder.path());
    PlatformTools::setToolPathForTesting(Tool::Diskutil, std::nullopt);
    EXPECT_GT(DriveScan::readInteger(info.value(u"Total Space MB"_s)), 0);
    EXPECT_GE(DriveScan::readInteger(info.value(u"Free Space MB"_s)), 0);
    // Needed beside the check above it: a missing key reads as 0 and would pass there, while 0 is
    // also a valid answer on a full file system.
    EXPECT_TRUE(info.contains(u"Free Space MB"_s));
}

} // namespace
