/*
 * Builds file trees with chosen mode bits under .velmora in a temporary home, runs the permission
 * audit on them and checks the resulting modes and the three counts. Folders and scripts must end
 * up as 0700 and other files as 0600, while symbolic links are passed over. Two tests use a hook
 * that runs just before an item is changed to swap or delete that item in the middle of the walk.
 * The last test runs its own body a second time as an unprivileged user.
 */
#include "Foundation/PermissionAudit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using FileChecks::modeOf;

void makeFile(const QString &path, int mode)
{
    ASSERT_TRUE(TreeFiles::writeFile(path, QByteArray(), unsigned(mode))) << path.toStdString();
}

void makeFolder(const QString &path, int mode)
{
    ASSERT_TRUE(TreeFiles::makeFolder(path, unsigned(mode))) << path.toStdString();
}

void expectCounts(const PermissionAudit::Counts &counts, qint64 inspected, qint64 corrected, qint64 errors)
{
    EXPECT_EQ(counts.inspected, inspected);
    EXPECT_EQ(counts.corrected, corrected);
    EXPECT_EQ(counts.errors, errors);
}

class PermissionAuditTest : public testing::Test
{
protected:
    // The hook is not tied to the fixture object and may hold references to a test's local
    // variables, so it has to be cleared before the next test runs an audit.
    void TearDown() override
    {
#ifdef VELMORA_TEST_BUILD
        PermissionAudit::setBeforeChangeHook({});
#endif
    }
    QString root() const
    {
        return home.file(u".velmora"_s);
    }

    TempHome home;
    QTemporaryDir outside;
};

TEST_F(PermissionAuditTest, TightensFolderFileAndScriptAndLeavesTheLinkAlone)
{
    makeFolder(root(), 0700);
    makeFolder(root() + u"/state"_s, 0755);
    makeFile(root() + u"/state/status.json"_s, 0644);
    makeFile(root() + u"/velmora.sh"_s, 0644);
    const QString target = outside.filePath(u"target.txt"_s);
    makeFile(target, 0644);
    ASSERT_TRUE(QFile::link(target, root() + u"/link"_s));

    // The four are the root, state, status.json and velmora.sh; the link is not counted. The root
    // already has 0700, which leaves three to correct.
    expectCounts(PermissionAudit::run(), 4, 3, 0);
    EXPECT_EQ(modeOf(root()), 0700);
    EXPECT_EQ(modeOf(root() + u"/state"_s), 0700);
    EXPECT_EQ(modeOf(root() + u"/state/status.json"_s), 0600);
    EXPECT_EQ(modeOf(root() + u"/velmora.sh"_s), 0700);
    EXPECT_EQ(modeOf(target), 0644) << "the link's target is not ours to change";

    // A second run finds the same four items and has nothing left to correct.
    expectCounts(PermissionAudit::run(), 4, 0, 0);
}

TEST_F(PermissionAuditTest, AbsentRootTouchesNothing)
{
    // A missing root is not an error, and the audit does not create it.
    expectCounts(PermissionAudit::run(), 0, 0, 0);
    EXPECT_FALSE(QFile::exists(root()));
}

TEST_F(PermissionAuditTest, ModesByKindAndExtension)
{
    struct Item {
        QString name;
        bool folder;
        int before;
        int after;
    };
    // A script is a name with something before a final lower-case ".sh". So "sh", ".sh",
    // "upper.SH" and "old.sh.bak" are plain files and lose any execute bits. The setuid bit goes
    // as well: 04600 becomes 0600. For folders the name makes no difference.
    const Item items[] = {
        { u"run.sh"_s, false, 0600, 0700 },
        { u"sh"_s, false, 0644, 0600 },
        { u".sh"_s, false, 0700, 0600 },
        { u"upper.SH"_s, false, 0644, 0600 },
        { u"old.sh.bak"_s, false, 0755, 0600 },
        { u"setuid.bin"_s, false, 04600, 0600 },
        { u"folder.sh"_s, true, 0755, 0700 },
        { u"locked"_s, true, 0000, 0700 },
        { u".hidden"_s, true, 0777, 0700 },
    };
    makeFolder(root(), 0755);
    for (const Item &item : items) {
        if (item.folder)
            makeFolder(root() + u'/' + item.name, item.before);
        else
            makeFile(root() + u'/' + item.name, item.before);
    }
    // Contents of a folder that was closed to its owner, and of a hidden one, are audited too.
    ::chmod(QFile::encodeName(root() + u"/locked"_s).constData(), 0700);
    // An ordinary user cannot add a file to a folder of mode 0000, so it is opened just for this
    // and closed again before the audit runs.
    makeFile(root() + u"/locked/inner.sh"_s, 0644);
    makeFile(root() + u"/.hidden/inner"_s, 0666);
    ::chmod(QFile::encodeName(root() + u"/locked"_s).constData(), 0000);

    const PermissionAudit::Counts counts = PermissionAudit::run();
    for (const Item &item : items) {
        SCOPED_TRACE(item.name.toStdString());
        EXPECT_EQ(modeOf(root() + u'/' + item.name), item.after);
    }
    EXPECT_EQ(modeOf(root() + u"/locked/inner.sh"_s), 0700);
    EXPECT_EQ(modeOf(root() + u"/.hidden/inner"_s), 0600);
    // The root, the nine listed items and the two inner files make 12, and each of them starts
    // with a mode other than its final one.
    expectCounts(counts, 12, 12, 0);
}

#ifdef VELMORA_TEST_BUILD
TEST_F(PermissionAuditTest, LinkThatReplacesAnItemDuringTheWalkIsNotFollowed)
{
    makeFolder(root(), 0700);
    makeFile(root() + u"/swapped.json"_s, 0644);
    makeFolder(root() + u"/swapped-folder"_s, 0755);
    const QString target = outside.filePath(u"secret.txt"_s);
    const QString targetFolder = outside.filePath(u"folder"_s);
    makeFile(target, 0644);
    makeFolder(targetFolder, 0755);
    // Replaces each item with a link to something outside the tree at the last moment. An audit
    // that changed modes by following the path would then alter the outside file or folder, which
    // the checks below would show.
    PermissionAudit::setBeforeChangeHook([&](const QString &path) {
        if (path.endsWith(u"/swapped.json"_s)) {
            QFile::remove(path);
            QFile::link(target, path);
        } else if (path.endsWith(u"/swapped-folder"_s)) {
            QDir(path).removeRecursively();
            QFile::link(targetFolder, path);
        }
    });

    const PermissionAudit::Counts counts = PermissionAudit::run();
    EXPECT_EQ(modeOf(target), 0644);
    EXPECT_EQ(modeOf(targetFolder), 0755);
    // Root, file and folder are inspected. The root was 0700 already, so nothing is corrected, and
    // each swapped item counts as one error.
    expectCounts(counts, 3, 0, 2);
}

TEST_F(PermissionAuditTest, ItemThatVanishesDuringTheWalkCountsOneError)
{
    makeFolder(root(), 0700);
    makeFile(root() + u"/gone.json"_s, 0644);
    makeFile(root() + u"/stays.json"_s, 0644);
    PermissionAudit::setBeforeChangeHook([](const QString &path) {
        if (path.endsWith(u"/gone.json"_s))
            QFile::remove(path);
    });
    // Inspected are the root and both files. The vanished one is the error and stays.json the
    // correction, so the walk must go on after a failure.
    expectCounts(PermissionAudit::run(), 3, 1, 1);
    EXPECT_EQ(modeOf(root() + u"/stays.json"_s), 0600);
}
#endif

TEST(PermissionAuditTextTest, Summary)
{
    EXPECT_EQ(PermissionAudit::summary(4, 3, 0), u"PermissionAudit — inspected 4, corrected 3, errors 0"_s);
    // The first number does not fit in 32 bits, and it must be printed in full without digit
    // grouping. A negative count is printed as it is.
    EXPECT_EQ(PermissionAudit::summary(123456789012, 0, -1),
        u"PermissionAudit — inspected 123456789012, corrected 0, errors -1"_s);
}

// As the unprivileged user, a root-owned file in the tree cannot be changed:
// one error, and the walk goes on.
TEST(PermissionAuditAsUserTest, RootOwnedFileCountsOneErrorAndTheWalkGoesOn)
{
    // This branch runs in the child process, which does nothing but the audit. The five items are
    // the root, state, both JSON files and velmora.sh. The script already has 0700, and the
    // root-owned file is the one error, leaving three corrections.
    if (TestUser::isChild()) {
        expectCounts(PermissionAudit::run(), 5, 3, 1);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const QString root = home.file(u".velmora"_s);
    makeFolder(root, 0755);
    makeFolder(root + u"/state"_s, 0755);
    makeFile(root + u"/a-root-owned.json"_s, 0644);
    makeFile(root + u"/state/mine.json"_s, 0644);
    makeFile(root + u"/velmora.sh"_s, 0700);
    // Hands everything to the test user except a-root-owned.json, which keeps its owner and so
    // cannot be changed by the child.
    for (const QString &path : { root, root + u"/state"_s, root + u"/state/mine.json"_s, root + u"/velmora.sh"_s })
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid(), user.gid()), 0);

    const TestUser::Outcome outcome = user.runCurrentTest(home);
    // Failed expectations in the child reach this process through the exit code, and its output is
    // shown to explain them. The modes are then checked from here, on the tree the child has
    // worked on.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_EQ(modeOf(root + u"/a-root-owned.json"_s), 0644);
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(root + u"/state"_s), 0700);
    EXPECT_EQ(modeOf(root + u"/state/mine.json"_s), 0600);
}

} // namespace
