// Restoring and removing offloaded apps, the offloader's own checks of places, trees and items,
// and, as the unprivileged test user, a root-owned app through the administrator backends.
#include "AppOffloaderFixture.h"
#include "Platform/PlatformTools.h"

namespace
{

using namespace OffloaderTests;

// Every row starts from one real offload. A row edits either the disk or a copy of the record,
// expects the restore to be refused with nothing moved, and then undoes its edit on disk. The last
// restore uses the unedited record, so it works only if no refusal consumed the archive or the
// record.
TEST_F(OffloaderTest, RestoreRefusals)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.restore"_s;
    const FixtureApp app = install(u"Back"_s, id);
    // Application data as Linux programs keep it, beside the cache.
    ASSERT_TRUE(put(m_home.file(u".config/"_s + id), "prefs"));
    offload(entryOf(app), drive());
    ASSERT_TRUE(only());
    const OffloadRecord good = *only();
    // The bundle, the cache folder and the preferences file make three. The rows below change
    // items[0] and items[1] by index, so this count has to hold first.
    ASSERT_EQ(good.items.size(), 3u);
    const QString archive = good.archiveDir;

    // Reinstalled and PrefsBack put something on disk where the restore would write. The other
    // edits touch only the record's copy or the drive path, so they need no undoing.
    enum class Edit {
        None,
        Reinstalled,
        PrefsBack,
        SharedFolder,
        DotDot,
        EmptyDrive,
        ArchiveGone,
        DotDotStem,
        ArchivedOutside,
        ItemMissing
    };
    struct Case {
        const char *name;
        Edit edit;
        // The whole sentence shown to the user, compared word for word with lastError() and again
        // inside the reported issue.
        QString expected;
    };
    const Case cases[] = {
        { "Reinstalled",
            Edit::Reinstalled,
            sentence(OffloadError::Kind::RestoreConflict,
                u"Back"_s,
                u"a copy is already installed at "_s + app.path()
                    + u" (it looks like it was reinstalled while offloaded)."_s) },
        { "PreferencesReappeared",
            Edit::PrefsBack,
            sentence(OffloadError::Kind::RestoreConflict,
                u"Back"_s,
                u"some of its data is already present at "_s + id + u", which would be overwritten."_s) },
        { "SharedFolderTarget", Edit::SharedFolder, sentence(OffloadError::Kind::UnsafeRestorePath) },
        { "DotDotTarget", Edit::DotDot, sentence(OffloadError::Kind::UnsafeRestorePath) },
        { "EmptyDrivePath", Edit::EmptyDrive, sentence(OffloadError::Kind::ArchiveMissing, u"Back"_s) },
        { "ArchiveFolderGone", Edit::ArchiveGone, sentence(OffloadError::Kind::ArchiveMissing, u"Back"_s) },
        { "ItemGone", Edit::ItemMissing, sentence(OffloadError::Kind::ArchiveMissing, u"Back"_s) },
        { "DotDotStem", Edit::DotDotStem, sentence(OffloadError::Kind::OutsideDriveFolder) },
        { "ArchivedPathOutside", Edit::ArchivedOutside, sentence(OffloadError::Kind::OutsideDriveFolder) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so that one row's edit can't reach the next and the good
        // record stays as it was for the final restore.
        OffloadRecord record = good;
        QString drivePath = drive();
        switch (c.edit) {
        case Edit::None:
            break;
        case Edit::Reinstalled:
            // One file is enough to make the bundle's path exist again, which is what the conflict
            // is about. It is removed further down.
            ASSERT_TRUE(put(app.path() + u"/Contents/Info.plist"_s, "new"));
            break;
        case Edit::PrefsBack:
            ASSERT_TRUE(put(m_home.file(u".config/"_s + id), "again"));
            break;
        case Edit::SharedFolder:
            // A path inside the test's system root but in neither an applications folder nor the
            // home's data folders, so it is no place to restore a bundle to.
            record.items[0].originalPath = m_system.systemPath(u"/Users/Shared/Back.app"_s);
            break;
        case Edit::DotDot:
            // The path starts like a cache path, yet the first ".." leads back to the home and the
            // second to its parent, so "escape" would land beside the home folder. A check of the
            // prefix alone would let it pass.
            record.items[1].originalPath = m_home.file(u".cache/../../escape"_s);
            break;
        case Edit::EmptyDrive:
            drivePath.clear();
            break;
        case Edit::ArchiveGone:
            record.archiveDir = archiveOf(u"not-there"_s);
            break;
        case Edit::ItemMissing:
            // The archive folder and the other two items are still there. Restoring must find the
            // gap before it moves the bundle, or the app would come back without part of its data.
            record.items[1].archivedPath = archive + u"/9-missing"_s;
            break;
        case Edit::DotDotStem:
            // The whole per-Mac folder would be cleared.
            record.archiveDir = perMac() + u"/Offloaded/.."_s;
            break;
        case Edit::ArchivedOutside:
            // On the right drive and in this Mac's own folder, but not within the record's archive
            // folder. A restore that followed it would move the Time Machine data away as if it
            // were the app's.
            record.items[1].archivedPath = perMac() + u"/.timemachine"_s;
            break;
        }
        // Taken after the edit, so that a difference later on can come only from the restore.
        const QStringList driveBefore = driveState();
        restore(record, drivePath);
        EXPECT_EQ(AppOffloader::shared().lastError(), c.expected);
        expectIdle();
        EXPECT_EQ(driveState(), driveBefore);
        // A refused restore keeps the record both in memory and on disk. Without it the archived
        // app could no longer be found for another try.
        EXPECT_EQ(AppOffloader::shared().records().size(), 1u);
        EXPECT_TRUE(exists(AppOffloader::recordFilePath(id)));
        // The cache went to the drive with the offload. Its absence here shows that no item was
        // put back, even in rows where just one item is bad.
        EXPECT_FALSE(exists(cacheOf(id)));
        // In this row the edit itself put a bundle at the path, so it is cleared instead of
        // checked. Left there, it would be a conflict for the rows that follow and for the final
        // restore.
        if (c.edit == Edit::Reinstalled)
            QDir(app.path()).removeRecursively();
        else
            EXPECT_FALSE(exists(app.path()));
        // The same holds for the preferences file, which would otherwise still stand in the way of
        // the final restore.
        if (c.edit == Edit::PrefsBack)
            QFile::remove(m_home.file(u".config/"_s + id));
        // No issue is looked for when the drive path is empty or the archive folder is gone. A
        // single missing item gives the same ArchiveMissing sentence, but there the issue is
        // expected.
        if (c.edit != Edit::EmptyDrive && c.edit != Edit::ArchiveGone) {
            EXPECT_TRUE(hasIssue(u"Couldn’t restore “Back”: "_s + c.expected));
        }
    }
    // Untouched by all of it, the record still restores.
    restore(good, drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    QFile prefs(m_home.file(u".config/"_s + id));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    // The archived text, not the "again" that PrefsBack wrote, so the file did come back from the
    // drive.
    EXPECT_EQ(prefs.readAll(), "prefs");
}

// The restored app is registered before the restore reports: on a home where nothing made
// ~/.local yet its desktop entry is there at once; a registration that fails is reported.
TEST_F(OffloaderTest, ARestoredAppIsRegisteredOrTheRestoreSaysItWasNot)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.listed"_s;
    const FixtureApp app = install(u"Listed"_s, id, Cache::None);
    offload(entryOf(app), drive());
    ASSERT_TRUE(only());
    ASSERT_TRUE(QDir(m_home.file(u".local"_s)).removeRecursively());
    restore(*only(), drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_TRUE(exists(m_home.file(u".local/share/applications/velmora-com.example.listed.desktop"_s)));
    EXPECT_EQ(appsRelocator().lastOutcome, JobOutcome::Ok);

    // The app restored above is offloaded a second time, since the first restore used up its
    // record.
    offload(entryOf(app), drive());
    ASSERT_TRUE(only());
    QTemporaryDir tools;
    const QString failing = tools.filePath(u"lsregister"_s);
    ASSERT_TRUE(put(failing, "#!/bin/sh\necho 'lsregister: the database is locked' >&2\nexit 1\n"));
    ASSERT_TRUE(QFile::setPermissions(failing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    PlatformTools::setToolPathForTesting(Tool::Lsregister, failing);
    restore(*only(), drive());
    // The override is set through a static call and would outlast this test, so it is taken back
    // right after the one restore that needs it.
    PlatformTools::setToolPathForTesting(Tool::Lsregister, std::nullopt);
    EXPECT_TRUE(exists(app.path() + u"/Contents/Info.plist"_s));
    // The files are back and stay back. A failed registration makes the outcome Partial instead of
    // undoing the restore.
    EXPECT_EQ(appsRelocator().lastOutcome, JobOutcome::Partial);
    const QString text =
        u"Restored “Listed” from your fast drive, but it couldn’t be registered with the system: lsregister: the database is locked"_s;
    EXPECT_EQ(appsRelocator().lastSummary, text);
    EXPECT_TRUE(hasIssue(text));
}

// A record built by hand, without an offload before it. With no items there is nothing to copy
// back, yet the restore must still succeed and clear the archive folder, the loaded record and its
// file.
TEST_F(OffloaderTest, ARecordWithNoItemsRestores)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    OffloadRecord record;
    record.id = u"com.example.empty"_s;
    record.displayName = u"Empty"_s;
    record.originalBundlePath = m_system.systemPath(u"/Applications/Empty.app"_s);
    record.archiveDir = archiveOf(record.id);
    record.offloadedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    // This puts the archive folder on the drive together with its record. Without it the restore
    // would meet a missing archive instead of an empty one.
    ASSERT_TRUE(put(record.archiveDir + u"/offload.json"_s, *record.encode()));
    AppOffloader::saveRecord(record);
    // The reset makes the offloader take its records from disk again, so the one just saved is
    // among those it knows.
    AppOffloader::shared().resetForTesting();
    restore(record, drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_FALSE(exists(record.archiveDir));
    EXPECT_TRUE(AppOffloader::shared().records().empty());
    EXPECT_FALSE(exists(AppOffloader::recordFilePath(record.id)));
}

// Removing an offloaded app throws away a whole folder, so the folder named by the record must be
// an archive folder of this Mac. Three altered records are refused first, then the good one is
// removed.
TEST_F(OffloaderTest, RemovalGoesToTheDrivesTrashOnlyFromAnArchiveFolder)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.remove"_s;
    const FixtureApp app = install(u"Gone"_s, id);
    offload(entryOf(app), drive());
    ASSERT_TRUE(only());
    const OffloadRecord good = *only();

    // The first path is the per-Mac folder written with a "..", the second is on the drive but
    // outside the per-Mac folder, and the third is the per-Mac folder itself. Trashing the first
    // or third would take every archive of this Mac along.
    for (const QString &outside : { perMac() + u"/Offloaded/.."_s, drive() + u"/Elsewhere/x"_s, perMac() }) {
        SCOPED_TRACE(outside.toStdString());
        // The folder has to exist, or the refusal could be put down to a missing path instead of a
        // wrong place.
        QDir().mkpath(outside);
        OffloadRecord edited = good;
        edited.archiveDir = outside;
        // Listed after the folder is made, so that "Elsewhere" is in both lists and only a change
        // by the removal would show.
        const QStringList before = entries(drive());
        remove(edited, drive());
        EXPECT_EQ(AppOffloader::shared().lastError(), sentence(OffloadError::Kind::OutsideDriveFolder));
        EXPECT_EQ(entries(drive()), before);
        EXPECT_TRUE(exists(good.archiveDir + u"/offload.json"_s));
        EXPECT_EQ(AppOffloader::shared().records().size(), 1u);
    }

    remove(good, drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_FALSE(exists(good.archiveDir));
    EXPECT_TRUE(AppOffloader::shared().records().empty());
    EXPECT_FALSE(exists(AppOffloader::recordFilePath(id)));
    EXPECT_EQ(appsRelocator().lastSummary, u"Removed offloaded app “Gone” (moved to Trash)."_s);
    // The XDG trash of a volume other than the home's is a folder at its top named after the
    // user's id, with the trashed things under "files". The archive stays on the drive that way
    // and isn't copied into the home.
    const QString trash = drive() + u"/.Trash-"_s + QString::number(::getuid());
    EXPECT_TRUE(exists(trash + u"/files/"_s + id + u"/offload.json"_s))
        << entries(trash + u"/files"_s).join(u',').toStdString();
    // Removal gives up the offloaded app. It doesn't put the bundle back first.
    EXPECT_FALSE(exists(app.path()));
}

// ---- Small checks ----

TEST_F(OffloaderTest, Places)
{
    const QString apps = PlatformPaths::applicationsFolder();
    const QString home = QDir::homePath();
    // Three separate questions about one path: whether it is an app in an applications folder,
    // whether a restore may write there, and whether it is a sandbox container. A container is a
    // restore target too, so the answers may overlap.
    struct Case {
        QString path;
        bool applications;
        bool restoreTarget;
        bool container;
    };
    // "Example" without ".app" is no app in the applications folder but may still be restored
    // there. The path through ".cache/../../etc" has an allowed start and leaves the home all the
    // same, and a relative path is refused for all three.
    const Case cases[] = {
        { apps + u"/Example.app"_s, true, true, false },
        { apps + u"/Utilities/Example.app"_s, true, true, false },
        { home + u"/Applications/Example.app"_s, true, true, false },
        { apps + u"/Example"_s, false, true, false },
        { home + u"/Library/Preferences/com.example.plist"_s, false, true, false },
        { home + u"/.cache/com.example"_s, false, true, false },
        { home + u"/.config/com.example"_s, false, true, false },
        { home + u"/.local/share/com.example"_s, false, true, false },
        { home + u"/Library/Containers/com.example"_s, false, true, true },
        { home + u"/Library/Group Containers/T.com.example"_s, false, true, true },
        { home + u"/Documents/x"_s, false, false, false },
        { u"/Users/Shared/Example.app"_s, false, false, false },
        { home + u"/.cache/../../etc"_s, false, false, false },
        { u"relative/Example.app"_s, false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(AppOffloader::isInApplicationsFolder(c.path), c.applications);
        EXPECT_EQ(AppOffloader::isSafeRestoreTarget(c.path), c.restoreTarget);
        EXPECT_EQ(AppOffloader::isSandboxContainer(c.path), c.container);
    }
}

// Builds a small tree with a file of 5000 bytes, an empty file in a subfolder and a link, measures
// it, then compares it with copies that are each changed in one way.
TEST_F(OffloaderTest, MeasuresAndComparesRealTrees)
{
    const QString root = m_home.file(u"trees"_s);
    ASSERT_TRUE(put(root + u"/a/one.bin"_s, QByteArray(5000, 'x')));
    ASSERT_TRUE(put(root + u"/a/sub/two"_s, QByteArray()));
    ASSERT_TRUE(TreeFiles::makeLink(u"one.bin"_s, root + u"/a/link"_s));
    // one.bin and sub/two count. The link and the folders do not.
    EXPECT_EQ(AppOffloader::measureItem(root + u"/a"_s).files, 2);
    // Space taken on disk, not length, and it all comes from one.bin, since the empty file and the
    // link add nothing.
    EXPECT_EQ(AppOffloader::measureItem(root + u"/a"_s).bytes, AppUninstaller::allocatedSize(root + u"/a/one.bin"_s));
    EXPECT_EQ(AppOffloader::measureItem(root + u"/a/one.bin"_s).files, 1);
    // A path that doesn't exist measures as zero instead of failing.
    EXPECT_EQ(AppOffloader::measureItem(root + u"/none"_s), (AppOffloader::Measure { 0, 0 }));

    struct Case {
        const char *name;
        // Runs on the finished copy, leaving the original as it was for the next row.
        std::function<void(const QString &copy)> change;
        bool matches;
    };
    // Permissions and times may differ, because drives such as exFAT ones can't keep them as they
    // were. Sizes, missing or extra entries, link targets and the kind of an entry must agree.
    const Case cases[] = {
        { "Same", [](const QString &) {}, true },
        { "OtherModes", [](const QString &c) { QFile::setPermissions(c + u"/one.bin"_s, QFile::ReadOwner); }, true },
        { "OtherTimes", [](const QString &c) { TreeFiles::setModified(c + u"/one.bin"_s, 1000); }, true },
        { "OneByteShort", [](const QString &c) { QFile(c + u"/one.bin"_s).resize(4999); }, false },
        { "ShortWithOtherModes",
            [](const QString &c) {
                // Shortened before write permission is taken away, as resizing needs it for anyone
                // but root. The changed permissions must not hide the missing byte.
                QFile(c + u"/one.bin"_s).resize(4999);
                QFile::setPermissions(c + u"/one.bin"_s, QFile::ReadOwner);
            },
            false },
        { "Missing", [](const QString &c) { QFile::remove(c + u"/sub/two"_s); }, false },
        { "Extra", [](const QString &c) { put(c + u"/three"_s, "3"); }, false },
        { "LinkElsewhere",
            [](const QString &c) {
                // The name stays and only the target changes, to a folder that exists, so the link
                // has to be compared by what it points to.
                QFile::remove(c + u"/link"_s);
                TreeFiles::makeLink(u"sub"_s, c + u"/link"_s);
            },
            false },
        { "FileForFolder",
            [](const QString &c) {
                QDir(c + u"/sub"_s).removeRecursively();
                // An empty file takes the folder's place. The copy still has two files, one.bin
                // and sub, and the same bytes, so totals alone would call it equal. Only comparing
                // entry by entry tells them apart.
                put(c + u"/sub"_s, "");
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = root + u"/copy-"_s + QString::fromLatin1(c.name);
        // With -a, cp keeps links as links along with modes and times, so each copy starts out
        // equal and the row's change is the one difference.
        ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, root + u"/a"_s, copy }));
        c.change(copy);
        EXPECT_EQ(AppOffloader::copyMatches(root + u"/a"_s, copy), c.matches);
    }
}

// Calls archiveItems directly with item lists and archive folders that offload() is not asked for
// here. In the first two rows a good bundle comes before the bad item, so a check made item by
// item while copying would already have moved the app.
TEST_F(OffloaderTest, ArchivingChecksEveryItemFirst)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.items"_s;
    const FixtureApp app = install(u"Items"_s, id);
    const QString stray = m_home.file(u"Documents/notes.txt"_s);
    ASSERT_TRUE(put(stray, "mine"));
    const auto item = [](const QString &path, bool bundle) {
        // The size of 10 is made up. These refusals depend on paths, not on sizes.
        return AppUninstaller::Item { QUuid::createUuid(), path, u"x"_s, 10, bundle, false };
    };
    struct Case {
        const char *name;
        std::vector<AppUninstaller::Item> items;
        QString archive;
        OffloadError expected;
    };
    const QString archive = archiveOf(id);
    // For a bad item the error carries the file's name, for a bad archive folder the full path.
    // The archive must lie directly in this Mac's "Offloaded" folder on the given drive: a level
    // too deep is refused just like another drive.
    const Case cases[] = {
        { "Missing",
            { item(app.path(), true), item(cacheOf(u"gone"_s), false) },
            archive,
            { OffloadError::Kind::SourceMissing, u"gone"_s } },
        { "NotTheApps",
            { item(app.path(), true), item(stray, false) },
            archive,
            { OffloadError::Kind::NotRemovable, u"notes.txt"_s } },
        { "ArchiveOutsideThisMac",
            { item(app.path(), true) },
            drive() + u"/Offloaded/"_s + id,
            { OffloadError::Kind::OutsideDriveFolder, drive() + u"/Offloaded/"_s + id } },
        { "ArchiveOnAnotherDrive",
            { item(app.path(), true) },
            perMacFolder(u"/elsewhere"_s) + u"/Offloaded/x"_s,
            { OffloadError::Kind::OutsideDriveFolder, perMacFolder(u"/elsewhere"_s) + u"/Offloaded/x"_s } },
        { "NestedArchive",
            { item(app.path(), true) },
            archive + u"/deeper"_s,
            { OffloadError::Kind::OutsideDriveFolder, archive + u"/deeper"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = AppOffloader::archiveItems(c.items, c.archive, drive(), id, u"Items"_s, app.path());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().failure, OffloadFailure(c.expected));
        // Not even the parent folder was made, so the refusal came before the first write to the
        // drive.
        EXPECT_FALSE(exists(perMac() + u"/Offloaded"_s));
        EXPECT_TRUE(exists(app.path()));
        EXPECT_TRUE(exists(stray));
    }
}

// ---- As the unprivileged user, with a root-owned app ----

const QString kQuotedName = u"It's Here"_s;
const QString kQuotedID = u"com.example.rooted"_s;

// What the parent process passes to the child through the environment. The child is a process of
// its own and sees none of the parent's fixtures.
struct Layout {
    QString systemRoot;
    QString drive;
};

Layout layoutFromEnvironment()
{
    return { qEnvironmentVariable("VELMORA_TEST_SYSTEM_ROOT"), qEnvironmentVariable("VELMORA_TEST_DRIVE") };
}

// In the child: the offload as the user, with the backend the parent chose.
void offloadTheRootedApp(bool expectCancelled)
{
    const Layout layout = layoutFromEnvironment();
    PlatformPaths::setSystemRootForTesting(layout.systemRoot);
    // The program at this path is either one that passes the line on to the root broker or one
    // that acts like a dismissed prompt. The code below runs the same way with both.
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(qEnvironmentVariable("VELMORA_TEST_PKEXEC")));
    AppOffloader::shared().resetForTesting();
    const QString bundle = layout.systemRoot + u"/Applications/"_s + kQuotedName + u".app"_s;
    const QString cache = QDir::homePath() + u"/.cache/"_s + kQuotedID;
    // Data the user may remove without help. After a dismissed prompt it has to be there as well,
    // not just the bundle.
    ASSERT_TRUE(put(cache + u"/mine.bin"_s, "user's own"));
    ASSERT_TRUE(put(
        QDir::homePath() + u"/.velmora/state/status.json"_s, R"({"nvme_path":")" + layout.drive.toUtf8() + R"("})"));
    // Compared with the bundle in place after a cancelled prompt, and with the copy on the drive
    // after a successful offload.
    const std::optional<QString> before = treeDigest(bundle);
    const AppEntry entry = AppDiscovery::buildEntry(bundle, {});
    bool done = false;
    AppOffloader::shared().offload(entry, layout.drive, [&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    const QString archive = perMacFolder(layout.drive) + u"/Offloaded/"_s + kQuotedID;
    // A dismissed prompt must leave things as if nothing had been tried: both originals present,
    // no copy on the drive and no record.
    if (expectCancelled) {
        EXPECT_EQ(AppOffloader::shared().lastError(), sentence(OffloadError::Kind::AdminPromptCancelled));
        EXPECT_EQ(treeDigest(bundle), before);
        EXPECT_TRUE(exists(cache + u"/mine.bin"_s));
        EXPECT_FALSE(exists(archive)) << entries(archive).join(u',').toStdString();
        EXPECT_TRUE(AppOffloader::shared().records().empty());
        return;
    }
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_FALSE(exists(bundle));
    EXPECT_FALSE(exists(cache));
    ASSERT_EQ(AppOffloader::shared().records().size(), 1u);
    EXPECT_EQ(treeDigest(archive + u"/1-"_s + kQuotedName + u".app"_s), before);
}

// The parameter is true when the administrator prompt is dismissed and false when the broker
// carries out the line.
class OffloaderAsUserTest : public ::testing::TestWithParam<bool>
{
};

// The body runs in two processes. The parent sets up the drive, the root-owned app and the broker,
// then starts this same test as the unprivileged user. The child takes the first branch, and its
// failures reach the parent as an exit code other than zero.
TEST_P(OffloaderAsUserTest, RootOwnedAppGoesThroughOneAdministratorLine)
{
    const bool cancel = GetParam();
    // Has to come before any setup, or the child would try to mount drives and start children of
    // its own.
    if (TestUser::isChild()) {
        offloadTheRootedApp(cancel);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    // The user must reach the drive's mount point.
    QTemporaryDir mounts(u"/tmp/velmora-offload-drive-XXXXXX"_s);
    // QTemporaryDir makes folders that only their owner can enter. The child runs as another user,
    // so the folder is opened for reading and passing through.
    ASSERT_EQ(::chmod(QFile::encodeName(mounts.path()).constData(), 0755), 0);
    DriveFixture drive(DriveFixture::Options { .mountPath = mounts.filePath(u"NVMe"_s), .sizeMiB = 400 });
    VELMORA_REQUIRE_DRIVE(drive);
    QTemporaryDir system(u"/tmp/velmora-offload-root-XXXXXX"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(system.path()).constData(), 0755), 0);
    // The user may change /Applications (as an administrator may on a Mac), not the bundle.
    ASSERT_TRUE(TreeFiles::makeFolder(system.path() + u"/Applications"_s, 0777));
    const FixtureApp app(system.path() + u"/Applications"_s,
        FixtureApp::Options { .name = kQuotedName, .identifier = kQuotedID, .fillerFiles = 2, .fillerBytes = 3000 });
    ASSERT_TRUE(app.isValid());
    // Others can read the bundle and enter its folders but change nothing in it. The child can
    // therefore copy it but not delete its contents, which is what calls for the administrator.
    ASSERT_TRUE(TreeFiles::run(u"chmod"_s, { u"-R"_s, u"go-w,a+rX"_s, app.path() }));
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    // Made by the parent and open to all, so the child can create its archive in it.
    ASSERT_TRUE(TreeFiles::makeFolder(perMacFolder(drive.path()), 0777));

    QTemporaryDir brokerDir(u"/tmp/velmora-offload-broker-XXXXXX"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(brokerDir.path()).constData(), 0777), 0);
    RootBroker broker(brokerDir.path());
    const QString pkexec = brokerDir.filePath(u"pkexec"_s);
    // Exit code 126 is how pkexec reports a dismissed dialog, and the child expects it to become
    // AdminPromptCancelled. The other script comes from the broker and carries the request to it.
    ASSERT_TRUE(put(pkexec,
        cancel
            ? QByteArray("#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n")
            : RootBroker::pkexec(brokerDir.path()),
        0755));
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_TEST_SYSTEM_ROOT"_s, system.path());
    extra.insert(u"VELMORA_TEST_DRIVE"_s, drive.path());
    extra.insert(u"VELMORA_TEST_PKEXEC"_s, pkexec);
    const TestUser::Outcome out = user.runCurrentTest(home, extra, kWaitMs);
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
    // A skipped test also exits with 0, so the exit code alone would let a child pass that checked
    // nothing.
    EXPECT_FALSE(out.output.contains("[  SKIPPED ]")) << out.output.toStdString();
    const QStringList lines = broker.lines();
    if (cancel) {
        // The dismissed prompt never hands its line on, so the broker must have seen none.
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_TRUE(exists(app.path()));
        return;
    }
    // One line, the bundle's path quoted as one word.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].count(u"/bin/rm -rf "_s), 1) << lines[0].toStdString();
    // In a shell word in single quotes an apostrophe is written by closing the quote, adding an
    // escaped one and opening it again: It's becomes 'It'\''s'. Unquoted, the space would split
    // the path in two and rm would be given the wrong names.
    EXPECT_TRUE(lines[0].contains(u"/bin/rm -rf '"_s + system.path() + u"/Applications/It'\\''s Here.app'"_s))
        << lines[0].toStdString();
    EXPECT_FALSE(exists(app.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, OffloaderAsUserTest, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool> &info) {
        return info.param ? "PromptCancelled" : "House";
    });

// One bad path refuses the whole call, though the app before it in the list would be acceptable
// alone. The refusal is logged with the path, and an empty list counts as success since there is
// nothing to remove.
TEST_F(OffloaderTest, PrivilegedRemovalRefusesUnexpectedPaths)
{
    SystemLog::Capture log;
    const QString unexpected = m_home.file(u"Documents/x"_s);
    EXPECT_EQ(AppOffloader::privilegedRemove({ m_system.systemPath(u"/Applications/A.app"_s), unexpected }),
        PrivilegedOutcome::Failed);
    EXPECT_TRUE(log.contains(u"AppOffloader.privilegedRemove: refusing unexpected path "_s + unexpected));
    EXPECT_EQ(AppOffloader::privilegedRemove({}), PrivilegedOutcome::Success);
}

} // namespace
