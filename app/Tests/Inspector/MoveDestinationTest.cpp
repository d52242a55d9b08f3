// Where a scanned folder goes on a real drive reported by the status file, and the opening
// block of its move's log.
#include "Inspector/MoveDestination.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUuid>

#include "Inspector/ActiveMoveTracker.h"
#include "Foundation/RsyncSupport.h"
#include "InspectorMoveFixture.h"
#include "Relocation/LocalFolderMover.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// The constructor argument is the drive's size in MiB, as the default in MoveProgressTest's
// fixture shows. The cases on this fixture compute paths and texts without queuing a move, so 64
// is plenty.
class MoveDestinationTest : public InspectorMoveFixture
{
protected:
    MoveDestinationTest()
        : InspectorMoveFixture(64)
    {
    }
};

TEST_F(MoveDestinationTest, FollowsTheDriveLayoutWithExactPrefixes)
{
    QString upperHome = homePath;
    // Index 1 is the first letter after the leading slash, so the case relies on an absolute home
    // path whose first folder starts with a small letter.
    upperHome[1] = upperHome[1].toUpper(); // "/Tmp/…": another letter case, not the home
    struct Case {
        const char *name;
        QString source;
        std::optional<QString> expected; // under the per-Mac folder
    };
    // The result is the parent for the copy, without the folder's own name: /opt/tool/cache gives
    // /System/opt/tool. A prefix has to match whole path parts, which is why /Library2 and
    // "/Library Extras" land under /Other although they begin with the same letters as /Library.
    const Case cases[] = {
        { "directly in the home", h(u"Downloads"_s), u"/Home"_s },
        { "deeper in the home", h(u"Movies/Projects"_s), u"/Home/Movies"_s },
        { "blanks, quotes and a line feed", h(u"a b/\"q\" '$(x)'\nz"_s), u"/Home/a b"_s },
        { "system folder itself", u"/Library/X"_s, u"/System/Library"_s },
        { "inside a system folder", u"/Library/Caches/X"_s, u"/System/Library/Caches"_s },
        { "/opt", u"/opt/tool/cache"_s, u"/System/opt/tool"_s },
        { "/Library2 is not /Library", u"/Library2/X"_s, u"/Other/Library2"_s },
        { "/usrlocal is not /usr", u"/usrlocal/X"_s, u"/Other/usrlocal"_s },
        { "a blank after the prefix", u"/Library Extras/X"_s, u"/Other/Library Extras"_s },
        { "shared folder", u"/Users/Shared/Data"_s, u"/Other/Users/Shared"_s },
        { "the root folder", u"/X"_s, u"/Other"_s },
        { "home in another letter case", upperHome + u"/Downloads"_s, u"/Other/"_s + upperHome.mid(1) },
        { "a relative path", u"Downloads"_s, std::nullopt },
        { "a relative path with a slash", u"home/Downloads"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> got = MoveDestination::destinationParent(c.source);
        // The relative paths expect no value at all, which differs from an empty path. The per-Mac
        // folder is therefore put in front only where the row names a destination.
        const std::optional<QString> expected =
            c.expected ? std::optional<QString>(perMac() + *c.expected) : std::nullopt;
        EXPECT_EQ(got, expected);
    }
}

TEST_F(MoveDestinationTest, AnUnmountedDriveGivesNoDestinationAndNothingIsMade)
{
    // A fatal check, since with the drive still mounted a destination would rightly be found and
    // the lines below would mislead.
    ASSERT_TRUE(drive.unplug());
    EXPECT_EQ(MoveDestination::destinationParent(h(u"Downloads"_s)), std::nullopt);
    // The mount point folder is all that is left, and stays empty.
    EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(MoveDestinationTest, TheHeaderHasElevenLinesWithValuesInTheFourteenthColumn)
{
    // The size is 100 MiB, that is 104,857,600 bytes. Divided by 1,000,000 it is 104.8576, so the
    // decimal text reads 104.9 MB and not 100.
    const QString header =
        MoveDestination::logHeader(u"14:03:27"_s, h(u"Downloads"_s), perMac() + u"/Home"_s, 104'857'600);
    const QStringList lines = header.split(u'\n');
    ASSERT_EQ(lines.size(), 12); // eleven lines, each ended by a line feed
    EXPECT_EQ(lines.last(), QString());
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    ASSERT_TRUE(rsync);
    // The labels are padded to thirteen characters. The header is given the parent folder, and its
    // Destination line adds the source's own name: .../Home becomes .../Home/Downloads.
    const QStringList expected = {
        u"[14:03:27] Queuing move of "_s + h(u"Downloads"_s),
        QString(),
        u"Source:      "_s + h(u"Downloads"_s),
        u"Destination: "_s + perMac() + u"/Home/Downloads"_s,
        u"Size hint:   104.9 MB"_s,
        QString(),
        u"Mover:       LocalFolderMover (same engine as Tier window)"_s,
        u"Rsync:       "_s + rsync->path,
        u"Strategy:    Override + symlink-back"_s,
        QString(),
        u"Watching progress…"_s,
    };
    EXPECT_EQ(lines.mid(0, 11), expected);
}

// No fixture is needed here, because the size text depends on the number alone.
TEST(MoveDestinationSizeTest, SizesAreDecimalUpToGigabytes)
{
    EXPECT_EQ(MoveDestination::sizeText(1'000'000), u"1 MB"_s);
    EXPECT_EQ(MoveDestination::sizeText(999), u"999 bytes"_s);
    // Never terabytes.
    EXPECT_TRUE(MoveDestination::sizeText(5'000'000'000'000).endsWith(u" GB"_s));
}

} // namespace

namespace
{

// A drive mounted where the desktop mounts removable drives.
class MediaDriveDestinationTest : public InspectorMoveFixture
{
protected:
    // Part of a random UUID makes the mount point's name differ between runs, so a folder left by
    // one run does not collide with the next. Id128 has no braces or dashes, so the twelve
    // characters are plain hex digits.
    MediaDriveDestinationTest()
        : InspectorMoveFixture(64, u"/media/velmora-inspector-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
    }
};

TEST_F(MediaDriveDestinationTest, ADriveUnderMediaTakesTheMoveAndAMoveBackFromItIsNotAdopted)
{
    // Without this check the case could pass on a drive mounted elsewhere and say nothing about
    // /media.
    ASSERT_TRUE(drive.path().startsWith(u"/media/"_s));
    EXPECT_EQ(MoveDestination::destinationParent(h(u"Downloads"_s)), std::optional(perMac() + u"/Home"_s));
    ASSERT_TRUE(writeText(perMac() + u"/Home/Back/kept.txt"_s, "kept\n"));
    LocalFolderMover &mover = LocalFolderMover::shared();
    // Pausing has to come before the enqueue. A job that ran to its end first would not be adopted
    // for that reason alone, and the empty list below would prove nothing about its direction.
    mover.setPaused(true);
    const std::optional<QUuid> back = mover.enqueue(
        perMac() + u"/Home/Back"_s, homePath, MoveConflictPolicy::Merge, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(back);
    ActiveMoveTracker::shared().adoptRunningMoves();
    EXPECT_TRUE(ActiveMoveTracker::shared().forwardMoves().empty()) << "a move back from the drive is no move to it";
    // The mover is shared by the whole process, so the waiting job is taken back before the case
    // ends.
    mover.cancel(*back);
}

} // namespace
