#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Foundation/PerMacFolder.h"
#include "MoverFixture.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/RelocatedCopyGuard.h"
#include "Relocation/TreeDigest.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

class RelocatedCopyGuardTest : public MoverFixture
{
protected:
    // A real move of a folder of the home into `dstParent` with links left behind, ended done.
    void relocate(LocalFolderMover &mover, const QString &folder, const QString &dstParent)
    {
        ASSERT_TRUE(writeText(folder + u"/a.txt"_s, folder.toUtf8()));
        ASSERT_TRUE(writeNoise(folder + u"/Sub/b.bin"_s, 40000));
        const std::optional<QUuid> id =
            mover.enqueue(folder, dstParent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
        ASSERT_TRUE(id);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Done)) << mover.job(*id)->manifest.lastError->toStdString();
        ASSERT_TRUE(LocalFolderMover::isSymlink(folder + u"/a.txt"_s));
    }
};

// An overwriting move (the inspector's and auto-sync's kind) whose destination is, or holds,
// the only copy of relocated files is refused with the copy named, and nothing is wiped:
// whether a record names the copy (around the destination too), only the drive layout and
// the links home show it, or an application move's mark is on it; and whether the destination
// names the drive as the records do, through a link or through another mount of it.
TEST_F(RelocatedCopyGuardTest, AnOverrideNeverWipesARelocatedCopy)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString perMac = perMacFolder(drive.path());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(TreeFiles::makeLink(drive.path(), elsewhere.filePath(u"DriveLink"_s)));
    const QString perMacBelowDrive = perMac.mid(drive.path().size());
    const QString linkedPerMac = elsewhere.filePath(u"DriveLink"_s) + perMacBelowDrive;
    // The drive fixture's backing mount is a second mount of the same file system.
    const QString mountedPerMac = drive.backingPath() + perMacBelowDrive;
    LocalFolderMover mover;

    // Recorded moves: ~/Music into the layout, ~/Notes into perMac/Moved.
    ASSERT_NO_FATAL_FAILURE(relocate(mover, home.file(u"Music"_s), perMac + u"/Home"_s));
    ASSERT_NO_FATAL_FAILURE(relocate(mover, home.file(u"Notes"_s), parent));
    // Found by the drive walk alone: ~/Docs is a link to its copy, and no record names it.
    ASSERT_TRUE(writeText(perMac + u"/Home/Docs/d.txt"_s, "docs\n"));
    ASSERT_TRUE(TreeFiles::makeLink(perMac + u"/Home/Docs"_s, home.file(u"Docs"_s)));
    // An application's copy carries the mark.
    const QString app = perMac + u"/Apps/Tools/Editor.app"_s;
    ASSERT_TRUE(writeText(app + u"/Contents/Info.plist"_s, "plist\n"));
    ASSERT_EQ(::lsetxattr(QFile::encodeName(app).constData(), RelocatedCopyGuard::kRelocatedAttribute, "ID", 2, 0), 0);

    const struct {
        const char *name;
        QString source;
        QString dstParent;
        QString copy;
    } cases[] = {
        { "another_folder_of_the_same_name", home.file(u"Projects/Music"_s), perMac + u"/Home"_s,
            perMac + u"/Home/Music"_s },
        { "a_folder_around_a_recorded_copy", elsewhere.path() + u"/Moved"_s, perMac, parent + u"/Notes"_s },
        { "a_copy_only_the_drive_walk_finds", home.file(u"Work/Docs"_s), perMac + u"/Home"_s,
            perMac + u"/Home/Docs"_s },
        { "a_folder_around_a_marked_copy", home.file(u"Stuff/Tools"_s), perMac + u"/Apps"_s, app },
        // The copy of ~/Notes lies outside the drive's layouts; its Sub is still only there.
        { "a_folder_inside_a_recorded_copy", home.file(u"Old/Notes/Sub"_s), parent + u"/Notes"_s,
            parent + u"/Notes"_s },
        { "a_namesake_through_a_linked_drive", home.file(u"Linked/Music"_s), linkedPerMac + u"/Home"_s,
            perMac + u"/Home/Music"_s },
        { "a_namesake_through_another_mount", home.file(u"Mounted/Music"_s), mountedPerMac + u"/Home"_s,
            perMac + u"/Home/Music"_s },
        { "a_folder_around_a_recorded_copy_through_a_linked_drive", elsewhere.path() + u"/Again/Moved"_s,
            linkedPerMac, parent + u"/Notes"_s },
        { "a_copy_only_the_drive_walk_finds_through_another_mount", home.file(u"Work2/Docs"_s),
            mountedPerMac + u"/Home"_s, perMac + u"/Home/Docs"_s },
    };
    QStringList copies;
    for (const auto &c : cases)
        copies.append(c.copy);
    std::map<QString, std::optional<QString>> digests;
    for (const QString &copy : copies)
        digests[copy] = treeDigest(copy);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeText(c.source + u"/other.txt"_s, "another folder\n"));
        const std::optional<QUuid> id =
            mover.enqueue(c.source, c.dstParent, MoveConflictPolicy::Override, true, MoveTriggerSource::AutoSync);
        ASSERT_TRUE(id);
        ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Failed));
        const QString finalDst = c.dstParent + u'/' + QFileInfo(c.source).fileName();
        EXPECT_EQ(mover.job(*id)->manifest.lastError, MoverTexts::relocatedDestinationMessage(finalDst, c.copy));
        for (const QString &text : logTexts(*id))
            EXPECT_FALSE(text.startsWith(u"/bin/rm"_s)) << text.toStdString();
        for (const QString &copy : copies)
            EXPECT_EQ(treeDigest(copy), digests[copy]) << copy.toStdString();
        EXPECT_EQ(FileChecks::contentOf(c.source + u"/other.txt"_s), "another folder\n");
    }
    EXPECT_EQ(FileChecks::contentOf(home.file(u"Music/a.txt"_s)), home.file(u"Music"_s).toUtf8());
    EXPECT_EQ(FileChecks::contentOf(home.file(u"Docs/d.txt"_s)), "docs\n");
    EXPECT_EQ(FileChecks::contentOf(home.file(u"Notes/Sub/b.bin"_s)).size(), 40000) << "a link home dangles";
}

// The guard itself, as the removal of a failed move's partial copy asks it: only copies still
// in use count, so a stale copy or a finished move back is no reason to keep a tree.
TEST_F(RelocatedCopyGuardTest, OnlyCopiesInUseKeepATree)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString perMac = perMacFolder(drive.path());
    const QString tree = parent + u"/Partial"_s;
    const auto record = [&](const QString &src, const QString &copy, MovePhase phase) {
        MoveManifest m = manifestOf(src, QFileInfo(copy).path(), phase);
        m.finalDst = copy;
        EXPECT_TRUE(writeText(copy + u"/f.txt"_s, "f\n"));
        return m;
    };
    ASSERT_TRUE(writeText(home.file(u"Linked/x.txt"_s), "x\n"));
    ASSERT_TRUE(writeText(home.file(u"Stale/f.txt"_s), "mine\n"));
    MoveManifest linked = record(home.file(u"Linked"_s), tree + u"/Linked"_s, MovePhase::Done);
    ASSERT_TRUE(QFile::remove(home.file(u"Linked/x.txt"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(tree + u"/Linked/f.txt"_s, home.file(u"Linked/f.txt"_s)));
    const MoveManifest removed = record(home.file(u"Removed"_s), tree + u"/Removed"_s, MovePhase::Done);
    const MoveManifest stale = record(home.file(u"Stale"_s), tree + u"/Stale"_s, MovePhase::Failed);
    MoveManifest back = record(tree + u"/Back"_s, home.file(u"Back"_s), MovePhase::Copying);
    back.src = tree + u"/Back"_s;
    ASSERT_TRUE(writeText(back.src + u"/f.txt"_s, "f\n"));
    MoveManifest backDone = back;
    backDone.id = QUuid::createUuid();
    backDone.phase = MovePhase::Done;

    const struct {
        const char *name;
        std::vector<MoveManifest> records;
        QUuid asking;
        std::optional<QString> expected;
    } cases[] = {
        { "a_copy_its_original_links_into", { stale, linked }, {}, tree + u"/Linked"_s },
        { "a_copy_whose_original_is_gone", { removed }, {}, tree + u"/Removed"_s },
        { "a_stale_copy_of_a_folder_still_at_home", { stale }, {}, std::nullopt },
        { "the_asking_jobs_own_copy", { removed }, removed.id, std::nullopt },
        { "the_source_of_a_move_back_under_way", { back }, {}, tree + u"/Back"_s },
        { "the_source_of_a_finished_move_back", { backDone }, {}, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RelocatedCopyGuard::relocatedCopyWithin(tree, c.records, c.asking), c.expected);
    }
    // Inside the drive layout the walk alone finds a copy whose original location is gone.
    ASSERT_TRUE(writeText(perMac + u"/Home/Gone/g.txt"_s, "g\n"));
    EXPECT_EQ(RelocatedCopyGuard::relocatedCopyWithin(perMac + u"/Home"_s, {}, {}), perMac + u"/Home/Gone"_s);
    ASSERT_TRUE(writeText(home.file(u"Gone/g.txt"_s), "g\n"));
    EXPECT_EQ(RelocatedCopyGuard::relocatedCopyWithin(perMac + u"/Home"_s, {}, {}), std::nullopt);
}

} // namespace
