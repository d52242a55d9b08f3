// Zip backups of drive copies with the real copy tool: where they go, what they hold (read back
// with unzip and zipinfo), their restore over a damaged copy and the places they refuse.
#include "AppCatalogue/AppBackup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AppCatalogue/EngineFiles.h"
#include "Foundation/PerMacFolder.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/TreeDigest.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

class AppBackupTest : public ::testing::Test
{
protected:
    QString drive() const
    {
        return m_drive.path();
    }
    QString perMac() const
    {
        return perMacFolder(drive());
    }
    static QString listing(const QString &program, const QString &archive)
    {
        QString out;
        TreeFiles::run(program, { program == u"zipinfo"_s ? u"-1"_s : u"-l"_s, archive }, &out);
        return out;
    }

    TempHome m_home;
    QTemporaryDir m_drive;
};

TEST_F(AppBackupTest, LocationsOnlyInsidePerMacFolders)
{
    const QUuid id = QUuid::fromString(u"5f0b1c1e-0000-4000-8000-00000000000a"_s);
    struct Case {
        const char *name;
        QString copy;
        std::optional<QString> backup;
    };
    const Case cases[] = {
        { "ThisMac",
            perMac() + u"/Apps/Viewer.app"_s,
            perMac() + u"/AppBackups/5F0B1C1E-0000-4000-8000-00000000000A.zip"_s },
        { "AnotherMac",
            drive() + u"/VELM-Office-Mac/Apps/Viewer.app"_s,
            drive() + u"/VELM-Office-Mac/AppBackups/5F0B1C1E-0000-4000-8000-00000000000A.zip"_s },
        { "StateRoot",
            m_home.file(u".velmora/x/Viewer.app"_s),
            m_home.file(u".velmora/AppBackups/5F0B1C1E-0000-4000-8000-00000000000A.zip"_s) },
        { "PlainFolder", drive() + u"/Apps/Viewer.app"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppBackup::backupURL(c.copy, id), c.backup);
    }
}

TEST_F(AppBackupTest, BackupHoldsTheBundleFolderAndRestoresIt)
{
    const QString apps = perMac() + u"/Apps"_s;
    ASSERT_TRUE(QDir().mkpath(apps));
    const FixtureApp app(apps,
        FixtureApp::Options { .name = u"Viewer"_s, .withFramework = true, .fillerFiles = 2, .fillerBytes = 4000 });
    ASSERT_TRUE(app.isValid());
    const auto digest = treeDigest(app.path());
    const QUuid id = QUuid::createUuid();
    const QString archive = perMac() + u"/AppBackups/"_s + uuidText(id) + u".zip"_s;
    // One already there is replaced.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).path()) && TreeFiles::writeFile(archive, "old"));
    ASSERT_EQ(AppBackup::backup(app.path(), id), archive);
    const QString unzip = listing(u"unzip"_s, archive);
    EXPECT_TRUE(unzip.contains(u"Viewer.app/Contents/Info.plist"_s)) << unzip.toStdString();
    const QStringList names = listing(u"zipinfo"_s, archive).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names) {
        EXPECT_TRUE(name.startsWith(u"Viewer.app/"_s) || name.startsWith(u"__MACOSX/"_s)) << name.toStdString();
    }

    // A damaged copy is replaced by the archive's.
    ASSERT_TRUE(EngineFiles::removeItem(app.path() + u"/Contents/Info.plist"_s));
    EXPECT_TRUE(AppBackup::restore(archive, app.path()));
    EXPECT_EQ(treeDigest(app.path()), digest);

    AppBackup::removeItem(archive);
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(AppBackupTest, NothingToBackUpOrRestoreLeavesNothing)
{
    const QUuid id = QUuid::createUuid();
    // No copy: no archive and no folder for one.
    EXPECT_FALSE(AppBackup::backup(perMac() + u"/Apps/Gone.app"_s, id));
    EXPECT_FALSE(QFileInfo::exists(perMac() + u"/AppBackups"_s));
    // A copy outside every per-Mac folder gets none either.
    const QString plain = drive() + u"/Apps"_s;
    const FixtureApp stray(plain, u"Stray"_s, u"com.example.stray"_s);
    ASSERT_TRUE(stray.isValid());
    EXPECT_FALSE(AppBackup::backup(stray.path(), id));
    EXPECT_FALSE(QFileInfo::exists(drive() + u"/AppBackups"_s));

    // An archive holding only .DS_Store restores nothing usable.
    const QString staging = m_drive.filePath(u"staging/Empty.app"_s);
    ASSERT_TRUE(QDir().mkpath(staging) && TreeFiles::writeFile(staging + u"/.DS_Store"_s, "x"));
    const QString onlyStore = m_drive.filePath(u"only-store.zip"_s);
    ASSERT_TRUE(TreeFiles::run(
        u"/bin/sh"_s, { u"-c"_s, u"cd \"$0\" && zip -qr \"$1\" Empty.app"_s, QFileInfo(staging).path(), onlyStore }));
    const QString target = perMac() + u"/Apps/Empty.app"_s;
    ASSERT_TRUE(QDir().mkpath(target));
    EXPECT_FALSE(AppBackup::restore(onlyStore, target));

    // Outside a managed root the copy is never deleted to make room.
    const QString outside = stray.path();
    EXPECT_FALSE(AppBackup::restore(onlyStore, outside));
    EXPECT_TRUE(QFileInfo(outside + u"/Contents/Info.plist"_s).isFile());

    // No path, an empty one, a folder or a file outside a managed root: nothing is removed.
    AppBackup::removeItem(std::nullopt);
    AppBackup::removeItem(QString());
    AppBackup::removeItem(outside);
    AppBackup::removeItem(outside + u"/Contents/Info.plist"_s);
    EXPECT_TRUE(QFileInfo(outside + u"/Contents/Info.plist"_s).isFile());
    EXPECT_FALSE(AppBackup::runTool(u"/nonexistent/tool"_s, {}));
    EXPECT_FALSE(AppBackup::runTool(u"/bin/false"_s, {}));
    EXPECT_TRUE(AppBackup::runTool(u"/bin/true"_s, {}));
}

} // namespace
