/*
 * Checks the scripting contract of the smaller relocation commands: exact standard output, and
 * exit codes that tell one outcome from another. Each test builds its own files, drives or saved
 * manifests, runs the tool through velmoraTool() and compares the result. Where both verdicts
 * matter, the test changes one condition between two runs, such as a file's age or the destination
 * volume, so the change in exit code can be traced to it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "MoverFixture.h"
#include "Relocation/ManifestStore.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using MoverTests::ToolRun;
using MoverTests::velmoraTool;

class RelocationToolTest : public ::testing::Test
{
protected:
    // Test trees live in their own temporary folder, apart from the temporary home.
    QString path(const QString &relative) const
    {
        return m_dir.filePath(relative);
    }
    TempHome m_home;
    QTemporaryDir m_dir;
};

TEST_F(RelocationToolTest, DigestPrintsSixtyFourCharactersOrFails)
{
    // Creates root along with sub, so the file below has a folder to go into.
    ASSERT_TRUE(TreeFiles::makeFolder(path(u"root/sub"_s)));
    // The digest is compared with a constant, so the modes of the file and of the subfolder are
    // given explicitly rather than left to defaults.
    ASSERT_TRUE(TreeFiles::writeFile(path(u"root/a.txt"_s), "abc", 0644));
    ASSERT_TRUE(TreeFiles::makeFolder(path(u"root/sub"_s), 0755));
    const ToolRun ok = velmoraTool({ u"digest"_s, path(u"root"_s) });
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "475dbb1d9a61fdb127b17907c409f5a66206e85ccd431134c3d3ce7e096d26d9\n");

    const ToolRun missing = velmoraTool({ u"digest"_s, path(u"nothing"_s) });
    EXPECT_EQ(missing.exitCode, 1);
    // Standard output stays empty on failure, so a script that captures it can't mistake a message
    // for a digest.
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_FALSE(missing.err.isEmpty());
}

TEST_F(RelocationToolTest, QuickCompareListsDifferencesInOrderWithEscapedNames)
{
    const QString src = path(u"src"_s);
    const QString dst = path(u"dst"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(src));
    ASSERT_TRUE(TreeFiles::writeFile(src + u"/same"_s, "s"));
    ASSERT_TRUE(TreeFiles::writeFile(src + u"/gone"_s, "g"));
    // The name contains a newline, a tab and one backslash, so the output needs three different
    // escapes.
    ASSERT_TRUE(TreeFiles::writeFile(QFile::encodeName(src) + "/odd\nname\t\\x", "o", 0644));
    // The -a option keeps modes and times, which lets the copy compare as equal. The destination
    // must not exist yet, or cp would put src inside it.
    ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, src, dst }));
    EXPECT_EQ(velmoraTool({ u"quick-compare"_s, src, dst }).exitCode, 0);

    ASSERT_TRUE(QFile::remove(dst + u"/gone"_s));
    ASSERT_TRUE(TreeFiles::writeFile(dst + u"/new"_s, "n"));
    // Same name and content as in the source, so only the mode differs: 0600 against 0644.
    ASSERT_TRUE(TreeFiles::writeFile(QFile::encodeName(dst) + "/odd\nname\t\\x", "o", 0600));
    const ToolRun run = velmoraTool({ u"quick-compare"_s, src, dst });
    EXPECT_EQ(run.exitCode, 1);
    // Rows follow the order of the names, not the kind of difference. A backslash in a name is
    // doubled, so it can't be confused with an escape. The modes include the file type bits:
    // 0100000 for a regular file plus 0644 gives 0100644. The three bytes between them are the
    // UTF-8 form of the not-equal sign.
    EXPECT_EQ(run.out,
        "gone\tmissing on destination\n"
        "new\textra on destination\n"
        "odd\\nname\\t\\\\x\tmode 0100644 \xE2\x89\xA0 0100600\n");
    // A missing side exits with 2, so callers can tell a comparison that could not be made from
    // one that found differences.
    EXPECT_EQ(velmoraTool({ u"quick-compare"_s, src, path(u"nothing"_s) }).exitCode, 2);
    QDir(src).removeRecursively();
    QDir(dst).removeRecursively();
}

TEST_F(RelocationToolTest, RecentWritesRefusesOrCountsTheFilesScanned)
{
    const QString src = path(u"Documents"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(src + u"/Notes"_s));
    ASSERT_TRUE(TreeFiles::writeFile(src + u"/Notes/today.txt"_s, "t"));
    ASSERT_TRUE(TreeFiles::writeFile(src + u"/old.txt"_s, "o"));
    // Ages are set after everything has been written, because creating an entry renews its
    // folder's modification time. The folders are aged too, leaving today.txt as the only recent
    // item.
    for (const QString &p : { src + u"/old.txt"_s, src + u"/Notes"_s, src })
        ASSERT_TRUE(TreeFiles::setAge(p, 30 * 3600.0));
    ASSERT_TRUE(TreeFiles::setAge(src + u"/Notes/today.txt"_s, 90 * 60));

    // 90 minutes lies inside the 12-hour window and is reported as 1h 30m, with the path relative
    // to the source.
    const ToolRun recent = velmoraTool({ u"recent-writes"_s, src, u"--hours"_s, u"12"_s });
    EXPECT_EQ(recent.exitCode, 1);
    EXPECT_TRUE(recent.out.startsWith("Recent activity detected in source: Notes/today.txt was modified 1h 30m ago."))
        << recent.out.toStdString();

    ASSERT_TRUE(TreeFiles::setAge(src + u"/Notes/today.txt"_s, 30 * 3600.0));
    const ToolRun quiet = velmoraTool({ u"recent-writes"_s, src, u"--hours"_s, u"12"_s });
    EXPECT_EQ(quiet.exitCode, 0);
    // The count covers today.txt and old.txt; the Notes folder is not counted.
    EXPECT_EQ(quiet.out, "not recent (2 files scanned)\n");
}

TEST_F(RelocationToolTest, CaseCheckPrintsTheVerdict)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    DriveFixture fat({ .sizeMiB = 64, .label = u"FAT"_s, .fileSystem = DriveFixture::FileSystem::Vfat });
    VELMORA_REQUIRE_DRIVE(fat);
    const QString bundle = fat.path() + u"/Tool.app"_s;
    // FAT keeps no modes, so no chmod here.
    ASSERT_TRUE(QDir().mkpath(bundle + u"/Contents"_s));
    QFile plist(bundle + u"/Contents/Info.plist"_s);
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.write("p");
    plist.close();

    const ToolRun ok = velmoraTool({ u"case-check"_s, bundle, drive.path() });
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "OK\n");

    // Nothing can be created on a read-only volume. The command must then say it can't tell and
    // exit with 1, not fall back to OK.
    DriveFixture readOnly(
        { .sizeMiB = 64, .label = u"RO"_s, .fileSystem = DriveFixture::FileSystem::Vfat, .readOnly = true });
    VELMORA_REQUIRE_DRIVE(readOnly);
    const ToolRun refused = velmoraTool({ u"case-check"_s, bundle, readOnly.path() });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "Couldn't determine the case-sensitivity of the NVMe volume.\n");
}

TEST_F(RelocationToolTest, ManifestsListNewestFirstAndPruneCountsRemovals)
{
    ManifestStore &store = ManifestStore::shared();
    const QUuid older = QUuid::fromString(u"00000000-0000-4000-8000-000000000001"_s);
    const QUuid newer = QUuid::fromString(u"00000000-0000-4000-8000-000000000002"_s);
    // The older manifest is saved first, so a listing in saving order would fail the newest-first
    // expectation.
    for (const auto &[id, day, phase] :
        { std::tuple { older, 1, MovePhase::Done }, std::tuple { newer, 2, MovePhase::Copying } }) {
        MoveManifest m;
        m.id = id;
        m.src = u"/home/me/Day%1"_s.arg(day);
        m.dstParent = u"/Volumes/NVMe/VELM-Lab/Home"_s;
        m.finalDst = m.dstParent + u"/Day%1"_s.arg(day);
        // A fixed UTC time keeps the order independent of the machine's time zone.
        m.startedAt = QDateTime(QDate(2025, 3, day), QTime(10, 0), Qt::UTC);
        m.phase = phase;
        store.save(m);
    }
    const ToolRun listed = velmoraTool({ u"manifests"_s });
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(listed.out),
        u"00000000-0000-4000-8000-000000000002 copying /home/me/Day2 \u2192 /Volumes/NVMe/VELM-Lab/Home/Day2\n"
        u"00000000-0000-4000-8000-000000000001 done /home/me/Day1 \u2192 /Volumes/NVMe/VELM-Lab/Home/Day1\n"_s);

    const ToolRun pruned = velmoraTool({ u"manifests"_s, u"prune"_s, u"--keep"_s, u"0"_s });
    EXPECT_EQ(pruned.exitCode, 0);
    // Keeping 0 still removes just one manifest: the finished move goes, while the one in the
    // copying phase stays and is what loadAll() finds next.
    EXPECT_EQ(pruned.out, "1\n");
    EXPECT_EQ(ManifestStore::loadAll().size(), 1u);
    // A negative count is rejected instead of being read as keeping none.
    EXPECT_NE(velmoraTool({ u"manifests"_s, u"prune"_s, u"--keep"_s, u"-1"_s }).exitCode, 0);
}

TEST_F(RelocationToolTest, RemovalGuardExitStatus)
{
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    // Here 0 means the path may be removed and 1 means it is refused. A trailing slash, as in the
    // next call, does not get a root past the guard.
    EXPECT_EQ(velmoraTool({ u"removal-guard"_s, u"/"_s }).exitCode, 1);
    EXPECT_EQ(velmoraTool({ u"removal-guard"_s, u"/home/"_s }).exitCode, 1);
    EXPECT_EQ(velmoraTool({ u"removal-guard"_s, u"/Volumes/NVMe/Other"_s }).exitCode, 0);
    // The same path passed without the flag just above; --managed narrows the answer to paths
    // below this computer's own folder on the drive.
    EXPECT_EQ(velmoraTool({ u"removal-guard"_s, u"/Volumes/NVMe/Other"_s, u"--managed"_s }).exitCode, 1);
    EXPECT_EQ(velmoraTool({ u"removal-guard"_s, u"/Volumes/NVMe/VELM-Lab/Home/x"_s, u"--managed"_s }).exitCode, 0);
}

} // namespace
