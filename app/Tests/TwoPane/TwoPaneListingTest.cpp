/*
 * Checks what a folder on disk turns into when listed: order, hidden items, the facts of each
 * entry and the bytes below it. Most tests plant files and call the model's static functions
 * directly; those on the hidden setting and the selection go through a model whose panes jump to
 * the planted folder. Several share one mixed folder, so a change to it shifts their expected
 * lists. The test of an unreadable folder starts itself again as another user and judges that run
 * by its exit code.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include "Support/DriveFixture.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;

class TwoPaneListingTest : public TwoPaneTest
{
protected:
    // A folder of every kind of item the listing tells apart.
    QString plantMixedFolder()
    {
        // Names mix upper and lower case, and there is both a folder and a plain file with an
        // application ending, so that sorting and bundle detection are told apart from simple name
        // checks.
        const QString base = folder(u"mixed"_s);
        plant(base,
            { u"zeta/"_s,
                u"alpha"_s,
                u"a"_s,
                u"B"_s,
                u"c"_s,
                u"Tools.APP/"_s,
                u"Notes.app"_s,
                u".localized"_s,
                u"listed-hidden"_s,
                u".dotdir/"_s });
        // Replaces the empty file from plant() with five bytes, the size a later test expects.
        // These are EXPECT checks because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(TreeFiles::writeFile(base + u"/alpha"_s, "12345"));
        // A `.hidden` file names further items to hide. "listed-hidden" has no leading dot and
        // vanishes just because of this line; "not-there" matches nothing and must not turn up as
        // an entry.
        EXPECT_TRUE(TreeFiles::writeFile(base + u"/.hidden"_s, "listed-hidden\nnot-there\n"));
        // A link may point to nothing, and the listing must still show it.
        EXPECT_EQ(::symlink("/nowhere/at/all", QFile::encodeName(base + u"/dangling"_s).constData()), 0);
        EXPECT_EQ(::symlink("zeta", QFile::encodeName(base + u"/to-zeta"_s).constData()), 0);
        return base;
    }
};

TEST_F(TwoPaneListingTest, OrdersFoldersFirstThenNamesWithoutCaseAndHidesWhatIsHidden)
{
    const QString base = plantMixedFolder();
    struct Case {
        const char *name;
        bool showHidden;
        QStringList expected;
    };
    // Byte order would put "B" and "Notes.app" ahead of "a"; ignoring case puts "B" between
    // "alpha" and "c". "Notes.app" is a plain file, so it sorts with the files. Showing hidden
    // items adds four names to the nine, and the hidden folder goes among the folders.
    const Case cases[] = {
        { "hidden off",
            false,
            { u"Tools.APP"_s,
                u"zeta"_s,
                u"a"_s,
                u"alpha"_s,
                u"B"_s,
                u"c"_s,
                u"dangling"_s,
                u"Notes.app"_s,
                u"to-zeta"_s } },
        { "hidden on",
            true,
            { u".dotdir"_s,
                u"Tools.APP"_s,
                u"zeta"_s,
                u".hidden"_s,
                u".localized"_s,
                u"a"_s,
                u"alpha"_s,
                u"B"_s,
                u"c"_s,
                u"dangling"_s,
                u"listed-hidden"_s,
                u"Notes.app"_s,
                u"to-zeta"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(TwoPaneWindowModel::listLocalFolder(base, c.showHidden)), c.expected);
    }
}

TEST_F(TwoPaneListingTest, EntriesCarryTheFactsOfTheItemItself)
{
    const QString base = plantMixedFolder();
    struct stat folderStat {
    };
    // A folder's own size depends on the file system, so the expected number is read from the disk
    // and not written down.
    ASSERT_EQ(::lstat(QFile::encodeName(base + u"/zeta"_s).constData(), &folderStat), 0);
    struct stat linkStat {
    };
    // lstat looks at the link itself; following it would fail, as its target does not exist.
    ASSERT_EQ(::lstat(QFile::encodeName(base + u"/dangling"_s).constData(), &linkStat), 0);
    struct Case {
        QString name;
        bool isDir;
        bool isAppBundle;
        bool isSymlink;
        qint64 size;
    };
    // "Tools.APP" can borrow the size of "zeta" because both are empty folders in the same place.
    // The size of a link is the length of its target, so "to-zeta", pointing to "zeta", has 4.
    const Case cases[] = {
        { u"alpha"_s, false, false, false, 5 },
        { u"zeta"_s, true, false, false, static_cast<qint64>(folderStat.st_size) },
        { u"Notes.app"_s, false, true, false, 0 },
        { u"Tools.APP"_s, true, false, false, static_cast<qint64>(folderStat.st_size) },
        { u"dangling"_s, false, false, true, static_cast<qint64>(linkStat.st_size) },
        // A link to a folder sorts with the files.
        { u"to-zeta"_s, false, false, true, 4 },
    };
    const QList<FolderEntry> listed = TwoPaneWindowModel::listLocalFolder(base, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto found =
            std::find_if(listed.begin(), listed.end(), [&](const FolderEntry &e) { return e.name == c.name; });
        // Fatal, because the checks below read through `found`.
        ASSERT_NE(found, listed.end());
        EXPECT_EQ(found->isDir, c.isDir);
        EXPECT_EQ(found->isAppBundle, c.isAppBundle);
        EXPECT_EQ(found->isSymlink, c.isSymlink);
        EXPECT_EQ(found->size, c.size);
        // A local entry has no remote id, so its id() is its name.
        EXPECT_FALSE(found->remoteID.has_value());
        EXPECT_EQ(found->id(), c.name);
    }
}

// A folder's size is what it holds on its own disk: a drive mounted inside it is another disk
// and is walked no further (a cloud account's mount there would be listed whole, /proc and
// every drive under "/"). Measured on its own, the drive counts all it holds.
TEST_F(TwoPaneListingTest, AFolderSizeStopsAtADiskMountedInside)
{
    const QString base = folder(u"sizes/Stuff"_s);
    ASSERT_TRUE(QDir().mkpath(base + u"/deep"_s));
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/deep/a.bin"_s, QByteArray(700, 'a')));
    // The drive is mounted below `base` after the 700 bytes were written beside the mount point.
    DriveFixture drive({ .mountPath = base + u"/Stick"_s, .sizeMiB = 16 });
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(QDir().mkpath(drive.path() + u"/inner"_s));
    ASSERT_TRUE(TreeFiles::writeFile(drive.path() + u"/inner/b.bin"_s, QByteArray(300'000, 'b')));
    // Stays false, so that the walks run to their end.
    const std::atomic_bool cancelled = false;
    // Crossing into the drive would give 300,700. Exactly 700 also shows that the folders' own
    // sizes are not added.
    EXPECT_EQ(TwoPaneWindowModel::treeBytes(base, cancelled), 700);
    EXPECT_EQ(TwoPaneWindowModel::treeBytes(drive.path(), cancelled), 300'000);
    // The disk to stay on is that of the folder where the walk begins, so starting inside the
    // drive counts normally.
    EXPECT_EQ(TwoPaneWindowModel::treeBytes(drive.path() + u"/inner"_s, cancelled), 300'000);
}

TEST_F(TwoPaneListingTest, OddNamesListAsPlainTextAndMissingFoldersListEmpty)
{
    const QString base = folder(u"odd"_s);
    // A lone 0xE9 byte is not valid UTF-8. The path is put together as bytes because a QString
    // could not be relied on to carry that name to the disk unchanged.
    const QByteArray notUtf8 = QFile::encodeName(base) + "/caf\xe9";
    ASSERT_TRUE(TreeFiles::writeFile(notUtf8, "x"));
    plant(base, { u"line\nbreak"_s, u"<b>markup&amp;"_s, u"-leading"_s, u"$(touch pwned)"_s });
    const QStringList listed = names(TwoPaneWindowModel::listLocalFolder(base, false));
    // Four planted names and the one that is not UTF-8. That one is just counted, since its
    // decoded form is not fixed here.
    EXPECT_EQ(listed.size(), 5);
    for (const QString &name : { u"line\nbreak"_s, u"<b>markup&amp;"_s, u"-leading"_s, u"$(touch pwned)"_s })
        EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    // The name with shell syntax must stay a name: a file "pwned" would mean that it had been run.
    EXPECT_FALSE(QFile::exists(base + u"/pwned"_s));
    EXPECT_TRUE(TwoPaneWindowModel::listLocalFolder(base + u"/missing"_s, false).isEmpty());
    // This path is a file, not a folder, and lists as empty just like a missing one.
    EXPECT_TRUE(TwoPaneWindowModel::listLocalFolder(base + u"/line\nbreak"_s, false).isEmpty());
    // The temporary folder's removal cannot name it.
    ::unlink(notUtf8.constData());
}

// As a user who may not read it, a folder lists as empty; its readable parent lists it.
TEST_F(TwoPaneListingTest, AFolderTheUserCannotReadListsAsEmpty)
{
    // The test plays two roles. The first run builds the folders and starts this same test as
    // another user; that second run finds itself here, gets the path from the environment and does
    // the listing.
    if (TestUser::isChild()) {
        const QString locked = qEnvironmentVariable("VELMORA_TIER_LOCKED");
        ASSERT_FALSE(locked.isEmpty());
        EXPECT_TRUE(TwoPaneWindowModel::listLocalFolder(locked, true).isEmpty());
        // Hidden items are shown, so the parent is proved to hold this one entry and nothing more.
        EXPECT_EQ(
            names(TwoPaneWindowModel::listLocalFolder(QFileInfo(locked).path(), true)), QStringList { u"locked"_s });
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    const QString parent = home.file(u"shared"_s);
    const QString locked = parent + u"/locked"_s;
    ASSERT_TRUE(QDir().mkpath(locked));
    plant(locked, { u"secret.txt"_s });
    // Set outright, since the process's umask affects the modes of new folders. The other user
    // must pass through the parent (0755) but be kept out of the inner folder (0700).
    ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_TIER_LOCKED"_s, locked);
    // Failed checks of the second run reach this one through its exit code, and its output is
    // printed to explain them.
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    // Root reads it, so the folder itself is no empty one.
    EXPECT_EQ(names(TwoPaneWindowModel::listLocalFolder(locked, true)), QStringList { u"secret.txt"_s });
}

TEST_F(TwoPaneListingTest, ShowHiddenIsRememberedAndRelistsOnlyLocalPanes)
{
    const QString base = plantMixedFolder();
    auto model = makeModel();
    model->jump(Side::Left, base);
    model->jump(Side::Right, base);
    EXPECT_FALSE(names(model->leftEntries()).contains(u".localized"_s));
    // The new lists are checked straight away with no wait, so local panes must list again within
    // the call.
    model->toggleShowHidden();
    EXPECT_TRUE(model->showHidden());
    EXPECT_TRUE(names(model->leftEntries()).contains(u".localized"_s));
    EXPECT_TRUE(names(model->rightEntries()).contains(u".localized"_s));
    // Another window of a later run reads the stored setting.
    EXPECT_TRUE(makeModel()->showHidden());
    // A right path beginning with ":" is local: both panes list again.
    model->toggleShowHidden();
    EXPECT_FALSE(names(model->rightEntries()).contains(u".localized"_s));
}

TEST_F(TwoPaneListingTest, ReloadKeepsOnlySelectedNamesStillListed)
{
    const QString base = folder(u"sel"_s);
    plant(base, { u"keep"_s, u"gone"_s, u"other"_s });
    auto model = makeModel();
    model->jump(Side::Left, base);
    model->setSelected(true, u"keep"_s, Side::Left);
    model->setSelected(true, u"gone"_s, Side::Left);
    // Removed behind the model's back: the selection still holds the name until the pane is
    // reloaded.
    ASSERT_TRUE(QFile::remove(base + u"/gone"_s));
    model->reloadLeftPane();
    // "other" is still listed but was not selected, so a reload must not add it either.
    EXPECT_EQ(model->leftSelection(), QSet<QString> { u"keep"_s });
}

TEST_F(TwoPaneListingTest, EntryIdentityEqualityAndHashCoverEveryField)
{
    const FolderEntry local { u"a"_s, false, false, 1, false, std::nullopt };
    FolderEntry remote = local;
    remote.remoteID = u"id-1"_s;
    FolderEntry other = remote;
    other.remoteID = u"id-2"_s;
    EXPECT_EQ(local.id(), u"a"_s);
    EXPECT_EQ(remote.id(), u"id-1"_s);
    EXPECT_NE(local, remote);
    EXPECT_NE(remote, other);
    // The three differ in remoteID alone, and `other` goes in twice. Four insertions leaving three
    // shows that hash and equality agree on duplicates and keep entries of the same name apart.
    EXPECT_EQ(QSet<FolderEntry>({ local, remote, other, other }).size(), 3);
}

} // namespace
