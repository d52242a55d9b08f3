/*
 * Sets up folders on a mounted test drive and links in a temporary home, then checks how the walk
 * pairs a drive folder with its source location and what it reports. Some tests ask classify or
 * sourceLocation about single folders; others run walkPerMacFolder and compare the returned items
 * with the counters in the diagnostic. Sizes come from du, which some tests swap for a bash script
 * to fix the number or to disturb the walk. The last test stands apart from the fixture: it runs
 * itself again as another user, and the two runs meet through the drive and a status file.
 */
#include "Relocation/RelocatedDriveWalk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Foundation/PerMacFolder.h"
#include "MoverFixture.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace RelocatedDriveWalk;
using Kind = FolderVerdict::Kind;
using Integrity = RelocatedItem::Integrity;

namespace
{

using namespace MoverTests;

// Hand-made folders in this computer's folder on a real drive, walked for real.
class DriveWalkTest : public MoverFixture
{
protected:
    // The drive member is constructed with the fixture, so the requirement check comes before any
    // use of its path.
    void SetUp() override
    {
        MoverFixture::SetUp();
        VELMORA_REQUIRE_DRIVE(drive);
        useDrive(drive);
        folder = perMacFolder(drive.path());
        // Expected paths are compared as exact strings, so the home is standardized before h()
        // builds on it.
        homePath = standardizedPath(home.path());
    }
    void TearDown() override
    {
        // Runs even after a fatal assertion, so a later test in the same process does not measure
        // with an earlier test's script.
        PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
    }
    QString f(const QString &relative) const
    {
        return folder + u'/' + relative;
    }
    QString h(const QString &relative) const
    {
        return homePath + u'/' + relative;
    }
    // A failed assertion returns from this helper only; the calling test records the failure and
    // goes on.
    static void folderWithFile(const QString &path)
    {
        ASSERT_TRUE(writeText(path + u"/file.txt"_s, "data\n"));
    }
    // A du stand-in with this bash body.
    QString fakeDu(const QString &body)
    {
        const QString path = home.file(u"fake-du"_s);
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. The
        // script needs its execute bits to be started in place of du.
        EXPECT_TRUE(writeText(path, "#!/bin/bash\n" + body.toUtf8() + "\n", 0755));
        PlatformTools::setToolPathForTesting(Tool::Du, path);
        return path;
    }
    // `known` holds drive paths, not source locations; the walk counts such a folder but does not
    // go below it.
    std::vector<RelocatedItem> walk(ScanDiagnostic &diagnostic, const std::set<QString> &known = {})
    {
        return walkPerMacFolder(drive.path(), known, diagnostic);
    }

    DriveFixture drive { { .sizeMiB = 32 } };
    QString folder;
    QString homePath;
};

TEST_F(DriveWalkTest, VerdictsFollowWhatIsAtTheSourceLocation)
{
    // Linked by a folder link, by per-file links, not at all, orphaned, protected, relative.
    folderWithFile(f(u"Home/Documents"_s));
    // makeLink takes the target first and the link second: the home gets a link that points at the
    // drive.
    ASSERT_TRUE(TreeFiles::makeLink(f(u"Home/Documents"_s), h(u"Documents"_s)));
    folderWithFile(f(u"Home/Music"_s));
    ASSERT_TRUE(QDir().mkpath(h(u"Music"_s)));
    // Here the home keeps a real folder and only the file inside it is a link, which still has to
    // count as linked.
    ASSERT_TRUE(TreeFiles::makeLink(f(u"Home/Music/file.txt"_s), h(u"Music/file.txt"_s)));
    folderWithFile(f(u"Home/Plain"_s));
    ASSERT_TRUE(QDir().mkpath(h(u"Plain"_s)));
    folderWithFile(f(u"Home/Old"_s));
    // Neither Pictures nor Old exists at home, yet only Old becomes an orphan: a missing protected
    // place yields no source, and Pictures/Old has no parent folder at home to belong to.
    folderWithFile(f(u"Home/Pictures"_s));
    folderWithFile(f(u"Home/Pictures/Old"_s));
    folderWithFile(f(u"Home/Rel"_s));
    // This link does resolve to the drive folder, but its text is relative, so it is expected to
    // be judged foreign.
    ASSERT_TRUE(TreeFiles::makeLink(QDir(homePath).relativeFilePath(f(u"Home/Rel"_s)), h(u"Rel"_s)));
    folderWithFile(f(u"Home/Elsewhere"_s));
    ASSERT_TRUE(TreeFiles::makeLink(u"/tmp"_s, h(u"Elsewhere"_s)));
    folderWithFile(f(u"Home/Filed"_s));
    ASSERT_TRUE(writeText(h(u"Filed"_s), "a plain file\n"));
    QTemporaryDir outside;
    // The Other layout keeps the whole absolute path below its root, so a source /tmp/x/gone lies
    // at Other/tmp/x/gone. The temporary folder exists and `gone` does not, which makes it an
    // orphan rather than a folder without a source.
    folderWithFile(f(u"Other"_s + outside.path() + u"/gone"_s));

    struct Case {
        const char *name;
        QString driveFolder;
        Layout layout;
        // In these cases the verdict carries a source path only for Linked and Orphan; the other
        // kinds leave it empty.
        FolderVerdict expected;
    };
    const Case cases[] = {
        { "HomeRootHasNoSource", f(u"Home"_s), Layout::Home, { Kind::NoSource, {} } },
        { "FolderLink", f(u"Home/Documents"_s), Layout::Home, { Kind::Linked, h(u"Documents"_s) } },
        { "PerFileLinks", f(u"Home/Music"_s), Layout::Home, { Kind::Linked, h(u"Music"_s) } },
        { "OrdinaryFolder", f(u"Home/Plain"_s), Layout::Home, { Kind::OrdinaryFolder, {} } },
        { "NothingThere", f(u"Home/Old"_s), Layout::Home, { Kind::Orphan, h(u"Old"_s) } },
        { "PlainFileThere", f(u"Home/Filed"_s), Layout::Home, { Kind::Orphan, h(u"Filed"_s) } },
        { "ProtectedPlace", f(u"Home/Pictures"_s), Layout::Home, { Kind::NoSource, {} } },
        { "ParentMissing", f(u"Home/Pictures/Old"_s), Layout::Home, { Kind::NoSource, {} } },
        { "RelativeLinkNeverMatches", f(u"Home/Rel"_s), Layout::Home, { Kind::ForeignLink, {} } },
        { "LinkElsewhere", f(u"Home/Elsewhere"_s), Layout::Home, { Kind::ForeignLink, {} } },
        { "OtherLayoutOrphan",
            f(u"Other"_s + outside.path() + u"/gone"_s),
            Layout::Other,
            { Kind::Orphan, outside.path() + u"/gone"_s } },
        { "WrongLayoutPrefix", f(u"Home/Old"_s), Layout::System, { Kind::NoSource, {} } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify(c.driveFolder, c.layout), c.expected);
    }
}

TEST_F(DriveWalkTest, RelocatedFoldersMapToTheFirstCandidateThatLinksToThem)
{
    folderWithFile(f(u"Relocated/Foo"_s));
    folderWithFile(f(u"Relocated/Foo/Bar"_s));
    ASSERT_TRUE(QDir().mkpath(h(u"Library/Caches"_s)));
    ASSERT_TRUE(QDir().mkpath(h(u"Library/Application Support"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(f(u"Relocated/Foo"_s), h(u"Library/Caches/Foo"_s)));
    EXPECT_EQ(sourceLocation(f(u"Relocated/Foo"_s), Layout::Relocated), h(u"Library/Caches/Foo"_s));
    // Made after the Caches link but expected to win, so the order of the candidates decides and
    // not the age of the links. The trailing slash in the target must not prevent the match.
    ASSERT_TRUE(TreeFiles::makeLink(f(u"Relocated/Foo/"_s), h(u"Library/Application Support/Foo"_s)));
    EXPECT_EQ(sourceLocation(f(u"Relocated/Foo"_s), Layout::Relocated), h(u"Library/Application Support/Foo"_s));
    EXPECT_EQ(classify(f(u"Relocated/Foo"_s), Layout::Relocated),
        (FolderVerdict { Kind::Linked, h(u"Library/Application Support/Foo"_s) }));
    // Foo is linked, but a folder inside it does not inherit a location: only a link to the folder
    // itself counts in this layout.
    EXPECT_EQ(sourceLocation(f(u"Relocated/Foo/Bar"_s), Layout::Relocated), std::nullopt);
    EXPECT_EQ(sourceLocation(f(u"Relocated/Nope"_s), Layout::Relocated), std::nullopt);

    // The system's candidates lie under the system root the platform names, not under this machine's "/".
    const QString root = home.file(u"sys"_s);
    // Lets the test create an Applications folder and a link in it without touching the machine's
    // own.
    PlatformPaths::setSystemRootForTesting(root);
    folderWithFile(f(u"Relocated/Tool.app"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/Applications"_s));
    ASSERT_TRUE(TreeFiles::makeLink(f(u"Relocated/Tool.app"_s), root + u"/Applications/Tool.app"_s));
    EXPECT_EQ(sourceLocation(f(u"Relocated/Tool.app"_s), Layout::Relocated), root + u"/Applications/Tool.app"_s);
    PlatformPaths::setSystemRootForTesting(std::nullopt);

    // Text mapping of the other layouts.
    EXPECT_EQ(sourceLocation(f(u"Home"_s), Layout::Home), std::nullopt);
    // Neither a/b on the drive nor its counterpart at home was created; the answer comes from the
    // path alone.
    EXPECT_EQ(sourceLocation(f(u"Home/a/b"_s), Layout::Home), h(u"a/b"_s));
    EXPECT_EQ(sourceLocation(f(u"System/Library/Audio"_s), Layout::System), u"/Library/Audio"_s);
    EXPECT_EQ(sourceLocation(f(u"Other/x"_s), Layout::Other), u"/x"_s);
    // Unplugged, nothing maps.
    ASSERT_TRUE(drive.unplug());
    // The same call gave a path while the drive was mounted, so presence is checked even where the
    // mapping is pure text.
    EXPECT_EQ(sourceLocation(f(u"Home/a/b"_s), Layout::Home), std::nullopt);
}

TEST_F(DriveWalkTest, TheWalkCountsAndItemsAndNeverEntersLinksFilesOrHiddenFolders)
{
    folderWithFile(f(u"Home/Documents"_s));
    ASSERT_TRUE(TreeFiles::makeLink(f(u"Home/Documents"_s), h(u"Documents"_s)));
    folderWithFile(f(u"Home/Plain"_s));
    folderWithFile(f(u"Home/Plain/Inner"_s));
    // Makes both Plain and Plain/Inner ordinary folders at home. The walk goes on below an
    // ordinary folder, so both are counted as unlinked.
    ASSERT_TRUE(QDir().mkpath(h(u"Plain/Inner"_s)));
    folderWithFile(f(u"Home/Old"_s));
    folderWithFile(f(u"Home/.hidden"_s));
    ASSERT_TRUE(TreeFiles::makeLink(u"/usr"_s, f(u"Home/usr-link"_s)));
    ASSERT_TRUE(writeText(f(u"Home/plain-file"_s), "x\n"));
    folderWithFile(f(u"Home/Known"_s));
    folderWithFile(f(u"Home/Known/Sub"_s));
    fakeDu(u"printf '12345\\t%s\\n' \"$2\""_s);

    ScanDiagnostic diagnostic;
    const std::vector<RelocatedItem> items = walk(diagnostic, { f(u"Home/Known"_s) });
    // Home, Documents, Plain, Plain/Inner, Old, Known (counted, not entered).
    EXPECT_EQ(diagnostic.dirsWalked, 6);
    // The six folders add up as one linked, one orphaned, two unlinked, the Home root without a
    // source, and the known one, which gets no verdict count.
    EXPECT_EQ(diagnostic.walkActive, 1);
    EXPECT_EQ(diagnostic.walkOrphaned, 1);
    EXPECT_EQ(diagnostic.walkUnlinked, 2);
    EXPECT_FALSE(diagnostic.timedOut);
    // Only the linked and the orphaned folder become items; ordinary folders show up in the
    // counters alone.
    ASSERT_EQ(items.size(), 2u);
    std::map<QString, RelocatedItem> bySource;
    for (const RelocatedItem &item : items)
        bySource[item.manifest.src] = item;
    ASSERT_TRUE(bySource.count(h(u"Documents"_s)));
    const RelocatedItem &linked = bySource[h(u"Documents"_s)];
    EXPECT_EQ(linked.integrity, Integrity::Intact);
    EXPECT_EQ(linked.manifest.finalDst, f(u"Home/Documents"_s));
    EXPECT_EQ(linked.manifest.dstParent, f(u"Home"_s));
    EXPECT_EQ(linked.manifest.srcSizeKB, 12345);
    EXPECT_EQ(linked.manifest.phase, MovePhase::Done);
    EXPECT_EQ(linked.manifest.conflictPolicy, MoveConflictPolicy::Override);
    EXPECT_TRUE(linked.manifest.replaceSourceWithSymlink);
    // No record stands behind a walk item, so its completion time and drive UUID stay empty.
    EXPECT_EQ(linked.manifest.completedAt, std::nullopt);
    EXPECT_EQ(linked.manifest.driveUUID, std::nullopt);
    ASSERT_TRUE(bySource.count(h(u"Old"_s)));
    EXPECT_EQ(bySource[h(u"Old"_s)].integrity, Integrity::Orphaned);

    // Walk items get a fresh identity on every walk.
    ScanDiagnostic again;
    const std::vector<RelocatedItem> second = walk(again, { f(u"Home/Known"_s) });
    ASSERT_EQ(second.size(), 2u);
    // Compared with both earlier items, so the check does not rest on the order in which a walk
    // returns them.
    EXPECT_NE(second[0].id(), items[0].id());
    EXPECT_NE(second[0].id(), items[1].id());
}

TEST_F(DriveWalkTest, DepthStopsTwelveLevelsBelowARootAndTheDeadlineStopsEverything)
{
    // A protected place that is not there, so nothing below it has a source location.
    QString path = f(u"Home/Documents"_s);
    // Documents is level 1 below the Home root, so the loop adds levels 2 to 13, one more than the
    // walk may reach.
    for (int level = 2; level <= 13; ++level)
        path += u"/d"_s + QString::number(level);
    ASSERT_TRUE(QDir().mkpath(path));
    ScanDiagnostic diagnostic;
    EXPECT_TRUE(walk(diagnostic).empty());
    // The root and twelve levels below it; the thirteenth is never examined.
    EXPECT_EQ(diagnostic.dirsWalked, 13);

    ScanDiagnostic late;
    // A time limit of 0 has run out before the first folder, so not even the root is counted.
    EXPECT_TRUE(walkPerMacFolder(drive.path(), {}, late, 0).empty());
    EXPECT_TRUE(late.timedOut);
    EXPECT_EQ(late.dirsWalked, 0);
}

TEST_F(DriveWalkTest, OddNamesKeepTheirExactPaths)
{
    const QStringList names { u"line\nfeed"_s, u"tab\there"_s, u"quote\"s'"_s, u"-rf"_s, u"$(touch pwned)"_s };
    for (const QString &name : names) {
        folderWithFile(f(u"Home/"_s + name));
        ASSERT_TRUE(TreeFiles::makeLink(f(u"Home/"_s + name), h(name)));
    }
    // A name that is not UTF-8 is left alone, and does not stop the walk.
    const QByteArray invalid = QFile::encodeName(f(u"Home"_s)) + "/bad\xff\xfe";
    // Made with the raw system call because a QString cannot carry these bytes unchanged.
    ASSERT_EQ(::mkdir(invalid.constData(), 0755), 0);
    ScanDiagnostic diagnostic;
    const std::vector<RelocatedItem> items = walk(diagnostic);
    QStringList sources;
    for (const RelocatedItem &item : items) {
        EXPECT_EQ(item.integrity, Integrity::Intact) << item.manifest.src.toStdString();
        EXPECT_GT(item.manifest.srcSizeKB, 0) << item.manifest.src.toStdString();
        sources.append(item.manifest.src);
    }
    QStringList expected;
    for (const QString &name : names)
        expected.append(h(name));
    sources.sort();
    expected.sort();
    EXPECT_EQ(sources, expected);
    EXPECT_FALSE(QFile::exists(home.file(u"pwned"_s)));
}

TEST_F(DriveWalkTest, DuSizeReadsTheFirstNumberWhateverTheExitStatus)
{
    struct Case {
        const char *name;
        QString body;
        // Zero is the result whenever no number can be read, so callers cannot tell an unknown
        // size from an empty one.
        qint64 expected;
    };
    const Case cases[] = {
        { "NumberTabPath", u"printf '12345\\t%s\\n' \"$2\""_s, 12345 },
        { "FailingButPrinted", u"printf '77\\t%s\\n' \"$2\"; echo 'du: cannot read' >&2; exit 1"_s, 77 },
        { "Nothing", u"exit 0"_s, 0 },
        { "NoNumber", u"echo 'total: lots'"_s, 0 },
        { "NotUtf8", u"printf '12\\xff\\n'"_s, 0 },
        { "Hangs", u"exec sleep 30"_s, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakeDu(c.body);
        // The short limit ends the hanging case long before its 30 seconds. There `exec` turns the
        // shell into sleep, so no child is left behind when the process is stopped.
        EXPECT_EQ(duSizeKB(folder, 0.5), c.expected);
    }
    PlatformTools::setToolPathForTesting(Tool::Du, u"/nonexistent/du"_s);
    EXPECT_EQ(duSizeKB(folder), 0);
    // The real du.
    PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
    // 256 * 1024 bytes are 256 KB; the check allows more, since du counts allocated blocks and the
    // folder itself.
    ASSERT_TRUE(writeNoise(f(u"Home/Sized/blob"_s), 256 * 1024));
    EXPECT_GE(duSizeKB(f(u"Home/Sized"_s)), 256);
}

TEST_F(DriveWalkTest, ADrivePulledMidWalkEndsTheWalkQuietly)
{
    for (const QString &name : { u"A"_s, u"B"_s, u"C"_s }) {
        folderWithFile(f(u"Home/"_s + name));
        ASSERT_TRUE(TreeFiles::makeLink(f(u"Home/"_s + name), h(name)));
    }
    // The first item's size measurement pulls the drive.
    fakeDu(u"umount -l '"_s + drive.path() + u"'; echo 4"_s);
    ScanDiagnostic diagnostic;
    const std::vector<RelocatedItem> items = walk(diagnostic);
    EXPECT_FALSE(Platform::isDrivePresent(drive.path()));
    // The folder being measured was already judged linked, so it is kept with size 4. The other
    // two must not appear, not even as orphans.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].manifest.srcSizeKB, 4);
    EXPECT_EQ(diagnostic.walkActive, 1);
    drive.unplug();
}

// Runs as the unprivileged user, which root would hide: the source location sits in a
// folder the user cannot search.
TEST(DriveWalkAsUserTest, ASourceThatCannotBeSearchedIsNeverAnOrphan)
{
    // The body runs twice: the first run prepares everything below and starts this same test as
    // the user, which then takes this branch.
    if (TestUser::isChild()) {
        const QString drive = RelocatedItemsStore::nvmePathFromStatus();
        const QString userFolder = perMacFolder(drive);
        ASSERT_TRUE(Platform::isDrivePresent(drive)) << drive.toStdString();
        // Data does exist at home, but looking it up fails on permissions. That must not be read
        // as absence, or an intact folder would be reported as orphaned. The locked folder itself
        // can still be examined through its parent, hence the ordinary verdict next.
        EXPECT_EQ(classify(userFolder + u"/Home/locked/Data"_s, Layout::Home).kind, Kind::NoSource);
        EXPECT_EQ(classify(userFolder + u"/Home/locked"_s, Layout::Home).kind, Kind::OrdinaryFolder);
        ScanDiagnostic diagnostic;
        EXPECT_TRUE(walkPerMacFolder(drive, {}, diagnostic).empty());
        EXPECT_EQ(diagnostic.walkOrphaned, 0);
        // Home, locked and Data are all visited, so the zero orphans do not come from a walk that
        // stopped early.
        EXPECT_EQ(diagnostic.dirsWalked, 3);
        EXPECT_TRUE(RelocatedItemsStore::scan({}).items.empty());
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home userHome(user);
    ASSERT_TRUE(userHome.isValid());
    ScopedEnvironment environment;
    // Both runs derive the drive folder through perMacFolder, so the computer name is fixed before
    // the folder is filled.
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    // The drive where the user can reach it, reported in the user's home.
    // Its own folder, not one named by the pid, which may be every test program's own.
    QTemporaryDir walkRoot(u"/tmp/velmora-walk-XXXXXX"_s);
    ASSERT_TRUE(walkRoot.isValid());
    // QTemporaryDir creates its folder with access for the owner only; the user must be able to
    // pass through it to the mount point.
    ASSERT_EQ(::chmod(QFile::encodeName(walkRoot.path()).constData(), 0755), 0);
    DriveFixture drive({ .mountPath = walkRoot.path() + u"/NVMe"_s, .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_EQ(::chmod(QFile::encodeName(drive.path()).constData(), 0755), 0);
    ASSERT_TRUE(writeText(perMacFolder(drive.path()) + u"/Home/locked/Data/file.txt"_s, "data\n"));
    // The child run reads the drive path back from this file.
    ASSERT_TRUE(writeText(
        userHome.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
    ASSERT_TRUE(TreeFiles::makeFolder(userHome.file(u"locked"_s), 0700));
    ASSERT_TRUE(TreeFiles::makeFolder(userHome.file(u"locked/Data"_s), 0755));
    const TestUser::Outcome out = user.runCurrentTest(userHome);
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
    // A skipped test also exits with 0, so the exit code alone would not show that the checks ran.
    EXPECT_FALSE(out.output.contains("[  SKIPPED ]")) << out.output.toStdString();
}

} // namespace
