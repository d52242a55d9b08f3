/*
 * Runs velmora-tool as a separate process on waiting moves prepared by the base fixture and
 * compares its output with the stored manifests and the files on disk. The processes share no
 * memory with the test: records, links and drive copies carry the state from one command to the
 * next, so the order of the runs matters. One test takes two apps from an unplugged drive through
 * the move, the registry and the damage watch. The other follows a job that fails and checks that
 * a later run doesn't count it again.
 */
#include <QProcess>

#include "AppRelocatorFixture.h"
#include "Relocation/MoveManifest.h"
#include "Support/ScopedEnvironment.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

// velmora-tool as a user runs it in this HOME, with the test's system root.
class AppRelocatorCommandsTest : public AppRelocatorFixture
{
protected:
    // The base is set up first, because the root it provides is read right after and passed on to
    // the tool.
    void SetUp() override
    {
        AppRelocatorFixture::SetUp();
        m_environment.set("VELMORA_TEST_SYSTEM_ROOT", m_root.root());
        // Outside a bundle, the build's bundle holds the codesign and mdimport stand-ins.
        m_environment.set("VELMORA_BUNDLE_DIR", QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    // A member of the derived class is destroyed before those of the base, so it is gone before
    // the root its variable names.
    ScopedEnvironment m_environment;
};

TEST_F(AppRelocatorCommandsTest, WaitingMovesWaitWhileUnpluggedThenMoveAndTheWatchAndRegistrySeeThem)
{
    // The tool gets no app names; it has to find both moves through these stored records.
    const AppMoveManifest alpha = waiting(u"Alpha"_s);
    const AppMoveManifest beta = waiting(u"Beta"_s);
    ASSERT_TRUE(m_drive.unplug());
    const VelmoraToolRun unplugged = runVelmoraTool(u"app-relocator"_s, {});
    ASSERT_TRUE(unplugged.finished);
    // Waiting for a drive is not a failure, so the run ends with 0.
    EXPECT_EQ(unplugged.exitCode, 0) << unplugged.err.toStdString();
    for (const AppMoveManifest &m : { alpha, beta }) {
        EXPECT_TRUE(unplugged.out.contains(uuidText(m.id).toUtf8() + "\twaitingForDrive\t" + m.displayName.toUtf8()))
            << unplugged.out.toStdString();
        EXPECT_EQ(stored(m.id)->phase, AppMovePhase::WaitingForDrive);
        // isDir() follows links, so the second half is needed to show that the app hasn't been
        // replaced by one.
        EXPECT_TRUE(QFileInfo(m.originalPath).isDir() && !QFileInfo(m.originalPath).isSymLink());
    }
    // No command line may be printed while the drive is away: nothing was even tried.
    EXPECT_FALSE(unplugged.out.contains("[command "));

    ASSERT_TRUE(m_drive.replug());
    const VelmoraToolRun moved = runVelmoraTool(u"app-relocator"_s, {});
    ASSERT_TRUE(moved.finished);
    EXPECT_EQ(moved.exitCode, 0) << moved.out.toStdString() << moved.err.toStdString();
    EXPECT_TRUE(moved.out.contains("[command ]")) << moved.out.toStdString();
    // The rsync options keep hard links, extended attributes and ACLs. Without incremental
    // recursion the whole file list is known at the start, so the overall progress has a fixed
    // total.
    EXPECT_TRUE(moved.out.contains(" -aHEX -A -v --info=progress2 --no-inc-recursive ")) << moved.out.toStdString();
    EXPECT_TRUE(moved.out.contains("verifying → linking · Replacing original with symlink…"));
    for (const AppMoveManifest &m : { alpha, beta }) {
        EXPECT_TRUE(moved.out.contains(uuidText(m.id).toUtf8() + "\tdone\t" + m.displayName.toUtf8()));
        EXPECT_TRUE(QFileInfo(m.originalPath).isSymLink());
        EXPECT_EQ(QFile::symLinkTarget(m.originalPath), m.nvmePath);
        EXPECT_EQ(stored(m.id)->phase, AppMovePhase::Done);
    }

    // The finished records stay: the registry lists both moves, and the watch keeps them.
    const VelmoraToolRun registry = runVelmoraTool(u"app-registry"_s, {});
    ASSERT_TRUE(registry.finished);
    EXPECT_EQ(registry.exitCode, 0);
    // Trimming removes the last line end, which would otherwise give an empty third row after the
    // split.
    const QList<QByteArray> rows = registry.out.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 2) << registry.out.toStdString();
    for (const QByteArray &row : rows) {
        EXPECT_TRUE(row.contains("\ttier 1\t")) << row.toStdString();
    }
    // The link of one is deleted, the drive copy of the other emptied.
    ASSERT_TRUE(QFile::remove(alpha.originalPath));
    // The folder is made again but left empty, so the link still leads to a directory that no
    // longer holds a bundle.
    ASSERT_TRUE(QDir(beta.nvmePath).removeRecursively() && QDir().mkpath(beta.nvmePath));
    // One pass over both faults: the missing link can be restored because Alpha's copy is intact,
    // while Beta can only be reported.
    const VelmoraToolRun watch = runVelmoraTool(u"reinstall-watch"_s, { u"--once"_s });
    ASSERT_TRUE(watch.finished);
    EXPECT_EQ(watch.exitCode, 0) << watch.err.toStdString();
    EXPECT_TRUE(watch.out.contains(uuidText(alpha.id).toUtf8() + "\tsymlink_restored\tAlpha")) << watch.out.toStdString();
    EXPECT_TRUE(watch.out.contains(uuidText(beta.id).toUtf8() + "\tnvme_bundle_missing\tBeta")) << watch.out.toStdString();
    EXPECT_TRUE(watch.out.contains(
        "notice\tVelmora.RelocatedAppDamaged\tapps.relocator.damaged.com.example.beta\tBeta may be damaged\n"))
        << watch.out.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(alpha.originalPath), alpha.nvmePath);
    const VelmoraToolRun marked = runVelmoraTool(u"app-registry"_s, {});
    // Both rows end in "modified", including Alpha's, whose link has already been repaired.
    EXPECT_EQ(marked.out.count("\tmodified\n"), 2) << marked.out.toStdString();
}

TEST_F(AppRelocatorCommandsTest, AJobThatFailsInTheRunExitsOne)
{
    // Its bundle gone from under it, the copy fails.
    const AppMoveManifest m = waiting(u"Vanished"_s);
    ASSERT_TRUE(QDir(m.originalPath).removeRecursively());
    const VelmoraToolRun run = runVelmoraTool(u"app-relocator"_s, {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    // Code 23 is rsync's partial transfer error, here because the source folder is gone.
    EXPECT_TRUE(run.out.contains(uuidText(m.id).toUtf8() + "\tfailed\tVanished\trsync exited with code 23. Original preserved.\n"))
        << run.out.toStdString();
    // Failed before this run: nothing new fails, so the next run ends with 0.
    const VelmoraToolRun again = runVelmoraTool(u"app-relocator"_s, {});
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    // Without --once the command is refused; the check asks just for a non-zero code.
    const VelmoraToolRun usage = runVelmoraTool(u"reinstall-watch"_s, {});
    EXPECT_NE(usage.exitCode, 0);
}

} // namespace
