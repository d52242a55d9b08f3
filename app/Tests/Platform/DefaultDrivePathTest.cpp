/*
 * Mounts a drive fixture at /Volumes/NVMe and checks with the mountpoint tool that it is there
 * and, once unplugged, leaves a plain folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "Support/DriveFixture.h"

using namespace Qt::StringLiterals;

namespace {

bool isMountPoint(const QString &path)
{
    return QProcess::execute(u"mountpoint"_s, {u"-q"_s, path}) == 0;
}

// Runs under the `default_drive` resource lock: the drive sits where a user's does.
TEST(DefaultDrivePathTest, DriveMountsAtTheDefaultPathAndUnplugsThere)
{
    const QString path = u"/Volumes/NVMe"_s;
    // This comes before the fixture is built, so neither the mount nor the unplug touches a drive
    // already there.
    if (isMountPoint(path))
        GTEST_SKIP() << "a drive is already mounted at " << path.toStdString() << "; left alone";
    DriveFixture drive({.mountPath = path});
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_EQ(drive.path(), path);
    EXPECT_TRUE(isMountPoint(path));
    ASSERT_TRUE(drive.unplug());
    EXPECT_FALSE(isMountPoint(path));
    EXPECT_TRUE(QDir(path).exists());
}

} // namespace
