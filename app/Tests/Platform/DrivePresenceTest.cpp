/*
 * Checks how fields of a mount table are decoded, which paths count as a present drive and which
 * folders hold volumes. Decoding runs from a parameter table, while presence is asked of live
 * mount points and of a fixture drive that is unplugged and replugged in turn. The volume-root
 * answers depend on the USER variable, so those tests set it before they ask.
 */
#include "Platform/DrivePresence.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

struct DecodeCase {
    const char *name;
    const char *field;
    QString expected;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name for a
    // parameter instead of its raw bytes.
    friend void PrintTo(const DecodeCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// An escape is a backslash and three octal digits: 040 is 32, a blank; 011 is 9, a tab; 134 is 92,
// a backslash. With too few digits, a digit such as 9, or nothing after the backslash, the text
// stays as it was.
const DecodeCase kDecodeCases[] = {
    { "plain", "/Volumes/NVMe", u"/Volumes/NVMe"_s },
    { "blank", "/Volumes/My\\040Drive", u"/Volumes/My Drive"_s },
    { "tab_newline_backslash", "/a\\011b\\012c\\134d", u"/a\tb\nc\\d"_s },
    { "short_escape_kept", "/a\\04", u"/a\\04"_s },
    { "not_octal_kept", "/a\\09x", u"/a\\09x"_s },
    { "escape_at_end", "/a\\", u"/a\\"_s },
};

class DecodeMountFieldTest : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeMountFieldTest, DecodesOctalEscapes)
{
    EXPECT_EQ(Platform::decodeMountField(QByteArrayView(GetParam().field)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, DecodeMountFieldTest, testing::ValuesIn(kDecodeCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(DrivePresenceTest, MountPointsArePresentAndPlainFoldersAreNot)
{
    EXPECT_TRUE(Platform::isDrivePresent(u"/"_s));
    EXPECT_TRUE(Platform::isDrivePresent(u"/proc"_s));
    EXPECT_FALSE(Platform::isDrivePresent(QString()));
    // An existing folder is not enough: nothing is mounted on this one.
    QTemporaryDir folder;
    EXPECT_FALSE(Platform::isDrivePresent(folder.path()));
    EXPECT_FALSE(Platform::isDrivePresent(u"/proc/self"_s));
}

TEST(DrivePresenceTest, FollowsTheDriveThroughUnplugAndReplug)
{
    // Blanks in both folder names make the drive's path one that a mount table has to escape.
    QTemporaryDir parent(QDir::tempPath() + u"/velmora drive XXXXXX"_s);
    DriveFixture::Options options;
    options.mountPath = parent.filePath(u"Fast Drive"_s);
    DriveFixture drive(options);
    VELMORA_REQUIRE_DRIVE(drive);

    EXPECT_TRUE(Platform::isDrivePresent(drive.path()));
    // A trailing slash names the same drive, but the parent, a sibling whose name merely starts
    // alike and a path below the mount point do not.
    EXPECT_TRUE(Platform::isDrivePresent(drive.path() + u'/'));
    EXPECT_FALSE(Platform::isDrivePresent(parent.path()));
    EXPECT_FALSE(Platform::isDrivePresent(drive.path() + u"2"_s));
    EXPECT_FALSE(Platform::isDrivePresent(drive.path() + u"/sub"_s));

    ASSERT_TRUE(drive.unplug());
    // Were the folder gone too, the next check would pass for a missing path and prove nothing
    // about the mount.
    ASSERT_TRUE(QDir(drive.path()).exists()) << "the empty mount-point folder stays";
    EXPECT_FALSE(Platform::isDrivePresent(drive.path()));

    ASSERT_TRUE(drive.replug());
    EXPECT_TRUE(Platform::isDrivePresent(drive.path()));
}

TEST(DrivePresenceTest, VolumeRootsHoldTheUsersOwnFoldersWhenItsNameIsSafe)
{
    // A name that is ".." or holds a slash would lead out of /media, so both per-user roots are
    // left out; a quote or a blank is kept. The lists are compared in order.
    const struct {
        const char *user;
        QStringList roots;
    } cases[] = {
        { "me", { u"/Volumes"_s, u"/media/me"_s, u"/run/media/me"_s, u"/media"_s, u"/mnt"_s } },
        { "o'brien x", { u"/Volumes"_s, u"/media/o'brien x"_s, u"/run/media/o'brien x"_s, u"/media"_s, u"/mnt"_s } },
        { "..", { u"/Volumes"_s, u"/media"_s, u"/mnt"_s } },
        { "../../etc", { u"/Volumes"_s, u"/media"_s, u"/mnt"_s } },
        { "a/b", { u"/Volumes"_s, u"/media"_s, u"/mnt"_s } },
    };
    ScopedEnvironment environment;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        environment.set("USER", QString::fromUtf8(c.user));
        EXPECT_EQ(Platform::volumeRoots(), c.roots);
    }
    // Without $USER the account's own name counts, as it does for the service script.
    environment.unset("USER");
    const struct passwd *account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(Platform::volumeRoots().contains(u"/run/media/"_s + QString::fromUtf8(account->pw_name)));
}

TEST(DrivePresenceTest, PathsInsideAVolumeRootAreOnAnotherVolume)
{
    // Inside means strictly below a root. With USER "me", /media/me is itself a root and not a
    // volume of /media, and /VolumesX merely shares a prefix with /Volumes.
    const struct {
        QString path;
        bool inside;
    } cases[] = {
        { u"/Volumes/NVMe/VELM-Lab/Music"_s, true },
        { u"/Volumes/Other"_s, true },
        { u"/media/me/Stick/Photos"_s, true },
        { u"/media/Stick"_s, true },
        { u"/run/media/me/Stick"_s, true },
        { u"/mnt/backup/x"_s, true },
        { u"/Volumes/../home/me/Music"_s, false },
        { u"/Volumes"_s, false },
        { u"/Volumes/"_s, false },
        { u"/media/me"_s, false },
        { u"/run/media/me"_s, false },
        { u"/run/media/someone/Stick"_s, false },
        { u"/run/media"_s, false },
        { u"/VolumesX/a"_s, false },
        { u"/home/me/Volumes/a"_s, false },
        { u"/home/me/Music"_s, false },
        { u""_s, false },
    };
    ScopedEnvironment environment;
    environment.set("USER", u"me"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Platform::isUnderVolumeRoot(c.path), c.inside);
    }
}

} // namespace
