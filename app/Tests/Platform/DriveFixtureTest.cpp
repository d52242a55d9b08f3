/*
 * Takes a fixture drive through mount, unplug and replug, checking the folder's state after each
 * step.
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

// The fixture behaves as a drive does on Linux: pulled, its folder stays but is no mount.
TEST(DriveFixtureTest, UnplugLeavesAnEmptyFolderThatIsNoMountPoint)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(isMountPoint(drive.path()));
    QFile file(drive.path() + u"/on-drive.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    // Closed before the unplug, because an open file keeps a mount busy.
    file.close();

    ASSERT_TRUE(drive.unplug());
    EXPECT_FALSE(isMountPoint(drive.path()));
    EXPECT_TRUE(QDir(drive.path()).exists());
    // Hidden entries are counted too, so a dot file left in the folder would fail this.
    EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    ASSERT_TRUE(drive.replug());
    EXPECT_TRUE(isMountPoint(drive.path()));
    // The file written before the unplug must return, which shows that replug mounts the same
    // storage and not a fresh one.
    EXPECT_TRUE(QFile::exists(drive.path() + u"/on-drive.txt"_s));
}

} // namespace
