/*
 * Pins down which paths isSafeRemovalTarget() lets a caller delete, in its general mode and in the
 * stricter managed mode. The first two tests are tables of spellings that mostly need not exist on
 * disk, while the last two use a mounted drive because mount points and links can only be
 * recognised there. In managed mode the answer also depends on the computer name and on the drive
 * named in the status file, so tests of that mode set these before asking.
 */
#include "Relocation/RemovalGuard.h"

#include <gtest/gtest.h>

#include <QDir>

#include "Foundation/PerMacFolder.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(RemovalGuardTest, RefusesRootsRelativePathsAndClimbsWhateverTheSpelling)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    // Read after the temporary home is in place, so the rows refer to that home and not to the
    // real one.
    const QString homePath = QDir::homePath();
    // Repeated slashes, single dots and trailing slashes don't change an answer: "//" is refused
    // like "/", and the untidy spelling of Home/Movies is allowed like the tidy one. A ".." is
    // refused even where the resolved path would pass: VELM-Lab/../x resolves to /Volumes/NVMe/x,
    // a sibling of Other, which is allowed. System folders are refused themselves, yet
    // /Library/Caches/x below one is not. Setting managed only narrows the result, as the two rows
    // for Other show.
    const struct {
        QString path;
        bool managed;
        bool allowed;
    } rows[] = {
        { u"/"_s, false, false },
        { u"//"_s, false, false },
        { u"/Users"_s, false, false },
        { u"/Users/"_s, false, false },
        { homePath, false, false },
        { homePath + u"/"_s, false, false },
        { u"~"_s, false, false },
        { u"~/"_s, false, false },
        { u"relative/path"_s, false, false },
        { u"/Volumes/NVMe/VELM-Lab/../x"_s, false, false },
        { u"/Volumes/NVMe/VELM-Lab/Home/.."_s, true, false },
        { u"/Library"_s, false, false },
        { u"/Library/Caches/x"_s, false, true },
        { u"/Volumes/NVMe/Other"_s, true, false },
        { u"/Volumes/NVMe/Other"_s, false, true },
        { u"/Volumes/NVMe/VELM-Lab/Home/Movies"_s, true, true },
        { u"/Volumes/NVMe//VELM-Lab/./Home/Movies/"_s, true, true },
        { u"~/.velmora/state/x"_s, false, true },
        { homePath + u"/Movies"_s, true, false },
        { homePath + u"/Movies"_s, false, true },
        { u"/home"_s, false, false },
        { u"/root/"_s, false, false },
        { u"/proc"_s, false, false },
        { u"/sys"_s, false, false },
        { u"/run"_s, false, false },
        { u"/usr//"_s, false, false },
        { u"/lib64"_s, false, false },
        { u"/tmp"_s, false, false },
    };
    for (const auto &row : rows) {
        // Names the failing row, since the same path can appear with both values of managed.
        SCOPED_TRACE(row.path.toStdString() + (row.managed ? " (managed)" : ""));
        EXPECT_EQ(isSafeRemovalTarget(row.path, row.managed), row.allowed);
    }
}

// Managed means strictly below this computer's folder on the drive the status file names:
// never that folder, the drive, the state root or a same-named folder somewhere else.
TEST(RemovalGuardTest, ManagedMeansStrictlyBelowTheCurrentDrivesOwnFolder)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    // Without a status file, or with an empty nvme_path, the drive is taken to be /Volumes/NVMe.
    // Once the file names another drive, that default no longer counts. The folder name must match
    // as a whole component, so VELM-Labs/x fails although it begins with the same text, and it
    // must sit directly on the drive, so deep/VELM-Lab/x fails too. A trailing slash in nvme_path
    // makes no difference.
    const struct {
        const char *status; // nullptr: no status file
        QString path;
        bool allowed;
    } rows[] = {
        { nullptr, u"/Volumes/NVMe/VELM-Lab/Home/Movies"_s, true },
        { nullptr, u"/Volumes/NVMe/VELM-Lab/x"_s, true },
        { nullptr, u"/Volumes/NVMe/VELM-Lab"_s, false },
        { nullptr, u"/Volumes/NVMe/VELM-Lab/"_s, false },
        { nullptr, u"/Volumes/NVMe/VELM-Lab/."_s, false },
        { nullptr, u"/Volumes/NVMe/VELM-Lab/x/.."_s, false },
        { nullptr, u"/Volumes/NVMe"_s, false },
        { nullptr, u"/Volumes/NVMe/VELM-Labs/x"_s, false },
        { nullptr, u"/Volumes/NVMe/deep/VELM-Lab/x"_s, false },
        { nullptr, u"/tmp/VELM-Lab/x"_s, false },
        { nullptr, u"/srv/data/VELM-Lab"_s, false },
        { nullptr, u"~/.velmora"_s, false },
        { nullptr, u"~/.velmora/"_s, false },
        { nullptr, u"~/.velmora/state"_s, false },
        { nullptr, u"~/.velmora/state/folder-moves"_s, false },
        { nullptr, u"~/VELM-Lab/x"_s, false },
        { R"({"nvme_path":"/media/lab/Fast"})", u"/media/lab/Fast/VELM-Lab/Home/x"_s, true },
        { R"({"nvme_path":"/media/lab/Fast/"})", u"/media/lab/Fast/VELM-Lab/Home/x"_s, true },
        { R"({"nvme_path":"/media/lab/Fast"})", u"/media/lab/Fast/VELM-Lab"_s, false },
        { R"({"nvme_path":"/media/lab/Fast"})", u"/media/lab/Fast"_s, false },
        { R"({"nvme_path":"/media/lab/Fast"})", u"/Volumes/NVMe/VELM-Lab/Home/x"_s, false },
        { R"({"nvme_path":""})", u"/Volumes/NVMe/VELM-Lab/Home/x"_s, true },
    };
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.toStdString() + " with status " + (row.status ? row.status : "(none)"));
        const QString status = home.file(u".velmora/state/status.json"_s);
        // The rows share one status file, so it is rewritten or removed for each. Because they
        // also share one process, the guard has to follow the file's current content; a drive path
        // remembered from the first row would fail the later ones.
        if (row.status)
            ASSERT_TRUE(TreeFiles::writeFile(status, row.status));
        else
            QFile::remove(status);
        EXPECT_EQ(isSafeRemovalTarget(row.path, true), row.allowed);
    }
}

TEST(RemovalGuardTest, MountPointsAreNeverRemoved)
{
    TempHome home;
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(drive.path() + u"/Stuff"_s));
    // Asked with managed off, so the refusal doesn't come from the rule about this computer's
    // folder. The folder directly below the mount point is allowed in the same mode.
    EXPECT_FALSE(isSafeRemovalTarget(drive.path(), false));
    EXPECT_FALSE(isSafeRemovalTarget(drive.path() + u"/"_s, false));
    EXPECT_TRUE(isSafeRemovalTarget(drive.path() + u"/Stuff"_s, false));
}

// A path below this Mac's folder that gets there through a link, or leaves the drive, is not
// the drive's: the link itself may go, never what it leads to.
TEST(RemovalGuardTest, APathReachedThroughALinkIsRefused)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
    // Names the mounted drive, without which no path on it would count as managed.
    ASSERT_TRUE(TreeFiles::writeFile(
        home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + "\"}"));
    const QString perMac = perMacFolder(drive.path());
    ASSERT_TRUE(TreeFiles::makeFolder(perMac + u"/Relocated/Real/inside"_s));
    ASSERT_TRUE(TreeFiles::makeFolder(home.file(u"Docs/inside"_s)));
    // The link sits on the drive and leads out of it, to Docs in the home folder.
    ASSERT_TRUE(TreeFiles::makeLink(home.file(u"Docs"_s), perMac + u"/Relocated/Docs"_s));
    // By their text, all five paths lie below this computer's folder, so comparing strings would
    // allow every one. Real/not-yet shows that a missing last component is no reason to refuse.
    // Docs/inside/deeper doesn't exist either, but is refused because an earlier component is a
    // link.
    const struct {
        QString path;
        bool allowed;
    } rows[] = {
        { perMac + u"/Relocated/Real/inside"_s, true },
        { perMac + u"/Relocated/Real/not-yet"_s, true },
        { perMac + u"/Relocated/Docs/inside"_s, false },
        { perMac + u"/Relocated/Docs/inside/deeper"_s, false },
        { perMac + u"/Relocated/Docs"_s, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(isSafeRemovalTarget(row.path, true), row.allowed);
    }
}

} // namespace
