/*
 * Checks how mountinfo text becomes records and how those records are looked up. Table-driven
 * cases feed fixed text to the parser, a second test queries options and paths on hand-made
 * records, and the last one binds a real folder and asks the running system. That last test needs
 * root and a permitted mount, and skips itself otherwise.
 */
#include "Platform/MountTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "Platform/DrivePresence.h"

using namespace Qt::StringLiterals;

namespace
{

using Platform::MountRecord;

struct ParseCase {
    const char *name;
    QByteArray text;
    // Empty when the line has to be skipped.
    QList<MountRecord> expected;
};

// Each record lists source, mount point, type and options. In APlainLine the mount point is the
// fifth field and the other three follow the lone dash, so the per-mount "rw,noatime" before it is
// dropped in favour of "rw,errors=continue". A doubled backslash here is one backslash in the
// text: \040 must come out as a space, while the bytes c3 a9 are plain UTF-8 for é.
const ParseCase kParseCases[] = {
    { "APlainLine",
        "36 35 98:0 / /mnt/NVMe rw,noatime master:1 - ext4 /dev/sdb1 rw,errors=continue\n",
        { { u"/dev/sdb1"_s, u"/mnt/NVMe"_s, u"ext4"_s, u"rw,errors=continue"_s } } },
    { "NoOptionalFields",
        "46 28 0:41 / /tmp/m rw,nosuid - fuse.rclone VelmoraCloud: rw,user_id=0,group_id=0",
        { { u"VelmoraCloud:"_s, u"/tmp/m"_s, u"fuse.rclone"_s, u"rw,user_id=0,group_id=0"_s } } },
    { "SeveralOptionalFields",
        "1 0 8:1 / / rw shared:1 master:2 propagate_from:3 - ext4 /dev/sda1 rw",
        { { u"/dev/sda1"_s, u"/"_s, u"ext4"_s, u"rw"_s } } },
    { "EscapesAndNonAscii",
        "46 28 0:41 / /tmp/Velmora\\040\xc3\xa9\\040\xc3\xbc\\012x\\011y\\134z rw - fuse.rclone My\\040Files: rw",
        { { u"My Files:"_s, u"/tmp/Velmora é ü\nx\ty\\z"_s, u"fuse.rclone"_s, u"rw"_s } } },
    { "ADashInsideAFieldIsNoSeparator",
        "46 28 0:41 /a-b /mnt/x-y rw - tmpfs tmp-fs rw",
        { { u"tmp-fs"_s, u"/mnt/x-y"_s, u"tmpfs"_s, u"rw"_s } } },
    { "NoSeparatorIsSkipped", "36 35 98:0 / /mnt/a rw master:1 ext4 /dev/sdb1 rw x y", {} },
    { "TooShortIsSkipped", "36 35 98:0 / /mnt/a rw - ext4", {} },
    { "NothingAfterTheSeparatorIsSkipped", "36 35 98:0 / /mnt/a rw a b c - ext4 /dev/x", {} },
    { "ARelativeMountPointIsSkipped", "36 35 98:0 / mnt rw - ext4 /dev/sdb1 rw x", {} },
    { "EmptyLinesBetween",
        "\n1 0 8:1 / / rw - ext4 /dev/sda1 rw\n\n\n2 1 0:5 / /proc rw - proc proc rw\n",
        { { u"/dev/sda1"_s, u"/"_s, u"ext4"_s, u"rw"_s }, { u"proc"_s, u"/proc"_s, u"proc"_s, u"rw"_s } } },
};

TEST(MountTableTest, MountInfoLinesBecomeRecords)
{
    for (const ParseCase &c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Platform::parseMountInfo(c.text), c.expected);
    }
}

TEST(MountTableTest, OptionsAndTheVisibleMount)
{
    EXPECT_EQ(Platform::mountOption(u"rw,user_id=1000,group_id=1000"_s, u"user_id"_s), u"1000"_s);
    // An option without a value yields an empty string, which differs from the no-result that an
    // absent option gives below.
    EXPECT_EQ(Platform::mountOption(u"rw,allow_other"_s, u"allow_other"_s), QString());
    // Names must match whole: "xuser_id" ends in "user_id" but is another option.
    EXPECT_FALSE(Platform::mountOption(u"rw,xuser_id=1"_s, u"user_id"_s));
    EXPECT_FALSE(Platform::mountOption(QString(), u"user_id"_s));
    const QList<MountRecord> table = { { u"a"_s, u"/m"_s, u"ext4"_s, u"rw"_s }, { u"b"_s, u"/m"_s, u"tmpfs"_s, u"rw"_s } };
    // A trailing slash in the question is ignored.
    ASSERT_TRUE(Platform::mountedOn(table, u"/m/"_s));
    EXPECT_EQ(Platform::mountedOn(table, u"/m"_s)->source, u"b"_s) << "the last mount on a path is the visible one";
    // Neither a longer name with the same start nor a parent folder counts as the mount point.
    EXPECT_FALSE(Platform::mountedOn(table, u"/m2"_s));
    EXPECT_FALSE(Platform::mountedOn(table, u"/"_s));
}

TEST(MountTableTest, ARealMountWithALineFeedInItsNameIsFound)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.path() + u"/source"_s;
    const QString target = dir.path() + u"/Fast drive\n2"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(QDir().mkpath(target));
    // The folder exists already, so existence alone must not count as presence.
    EXPECT_FALSE(Platform::isDrivePresent(target));
    if (QProcess::execute(u"mount"_s, { u"--bind"_s, source, target }) != 0)
        GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_TRUE(Platform::isDrivePresent(target));
    const std::optional<MountRecord> record = Platform::mountedOn(Platform::mountTable(), target);
    EXPECT_TRUE(record);
    // The checks since the mount are EXPECT, not ASSERT, so a failure there still reaches this
    // unmount, which has to come before dir removes its tree.
    EXPECT_EQ(QProcess::execute(u"umount"_s, { target }), 0);
    EXPECT_FALSE(Platform::isDrivePresent(target));
}

} // namespace
