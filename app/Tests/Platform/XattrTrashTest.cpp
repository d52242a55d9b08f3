#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QUrl>

#include "Platform/Trash.h"
#include "Platform/Xattr.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// getfattr's dump of one item's user attributes, name="value" lines.
QString getfattrDump(const QString &path)
{
    QString output;
    TreeFiles::run(u"getfattr"_s, { u"-h"_s, u"-d"_s, u"--absolute-names"_s, path }, &output);
    return output;
}

// Attributes round-trip on ext4, stored in the user namespace where other tools see them;
// a missing one and a missing item are told apart; the recursive removal walks the tree but
// neither follows nor touches a link, so what a planted link points at keeps its attribute.
TEST(XattrTest, RoundTripsOnExt4AndRemovesThroughATreeWithoutFollowingLinks)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    const QString tree = drive.path() + u"/Tree.app"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(tree + u"/Contents/MacOS"_s));
    ASSERT_TRUE(TreeFiles::writeFile(tree + u"/Contents/MacOS/run"_s, "x", 0755));
    ASSERT_TRUE(TreeFiles::writeFile(tree + u"/Contents/odd \"name\"\n"_s, "y"));
    const QString outside = home.file(u"outside.txt"_s);
    ASSERT_TRUE(TreeFiles::writeFile(outside, "z"));
    ASSERT_TRUE(TreeFiles::makeLink(outside, tree + u"/Contents/link"_s));

    const QByteArray value("q\0uarantine;\xff", 13);
    for (const QString &path : { tree, tree + u"/Contents/MacOS/run"_s, tree + u"/Contents/odd \"name\"\n"_s, outside })
        ASSERT_TRUE(Xattr::set(path, u"com.apple.quarantine"_s, value).ok()) << path.toStdString();
    ASSERT_TRUE(Xattr::set(tree, u"com.velmora.relocated"_s, "1").ok());

    EXPECT_EQ(Xattr::systemName(u"com.apple.quarantine"_s), "user.com.apple.quarantine");
    EXPECT_TRUE(getfattrDump(tree).contains(u"user.com.apple.quarantine="_s));
    EXPECT_EQ(Xattr::get(tree, u"com.apple.quarantine"_s).value(), value);
    // Through the link: the file it points at.
    EXPECT_EQ(Xattr::get(tree + u"/Contents/link"_s, u"com.apple.quarantine"_s).value(), value);
    EXPECT_EQ(Xattr::names(tree).value(), (QStringList { u"com.apple.quarantine"_s, u"com.velmora.relocated"_s }));
    EXPECT_EQ(Xattr::get(tree, u"com.example.none"_s).error(), XattrError::NoAttribute);
    EXPECT_EQ(Xattr::get(tree + u"/missing"_s, u"com.apple.quarantine"_s).error(), XattrError::NotFound);
    EXPECT_EQ(Xattr::remove(tree, u"com.example.none"_s).error(), XattrError::NoAttribute);

    ASSERT_TRUE(Xattr::removeRecursively(tree, u"com.apple.quarantine"_s).ok());
    for (const QString &path : { tree, tree + u"/Contents/MacOS/run"_s, tree + u"/Contents/odd \"name\"\n"_s }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(Xattr::get(path, u"com.apple.quarantine"_s).error(), XattrError::NoAttribute);
    }
    EXPECT_EQ(Xattr::get(tree, u"com.velmora.relocated"_s).value(), "1");
    EXPECT_EQ(Xattr::get(outside, u"com.apple.quarantine"_s).value(), value);
    EXPECT_EQ(Xattr::removeRecursively(tree + u"/missing"_s, u"x"_s).error(), XattrError::NotFound);
}

// A volume that keeps no user attributes says so, for each operation.
TEST(XattrTest, AVfatVolumeReportsNotSupported)
{
    DriveFixture::Options options;
    options.fileSystem = DriveFixture::FileSystem::Vfat;
    options.sizeMiB = 64;
    DriveFixture drive(options);
    VELMORA_REQUIRE_DRIVE(drive);
    // FAT keeps no modes, so a plain write.
    const QString file = drive.path() + u"/file.txt"_s;
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly) && written.write("x") == 1);
    written.close();
    EXPECT_EQ(Xattr::set(file, u"com.apple.quarantine"_s, "v").error(), XattrError::NotSupported);
    EXPECT_EQ(Xattr::get(file, u"com.apple.quarantine"_s).error(), XattrError::NotSupported);
    EXPECT_EQ(Xattr::remove(file, u"com.apple.quarantine"_s).error(), XattrError::NotSupported);
    EXPECT_EQ(Xattr::removeRecursively(drive.path(), u"com.apple.quarantine"_s).error(), XattrError::NotSupported);
    EXPECT_FALSE(message(XattrError::NotSupported).isEmpty());
}

// What `gio trash --list` lists for this environment (the trash of the home and of every
// mounted volume), in a session bus of its own so its trash service starts there.
QStringList gioTrashList()
{
    QProcess process;
    process.start(u"dbus-run-session"_s, { u"--"_s, u"gio"_s, u"trash"_s, u"--list"_s });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return { u"<gio failed: "_s + QString::fromUtf8(process.readAllStandardError()) + u'>' };
    QStringList originals;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        originals << line.section(u'\t', 1);
    return originals;
}

QSettings::SettingsMap readTrashInfo(const QString &path)
{
    QSettings::SettingsMap values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return values;
}

// Items moved to the Trash in the home and on the drive are where file managers look: gio
// lists both under their original paths.
TEST(TrashTest, MovedItemsInTheHomeAndOnTheDriveAreListedByGio)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    const QString inHome = home.file(u"Notes with blank.app"_s);
    const QString onDrive = drive.path() + u"/Drive Copy.app"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(inHome + u"/Contents"_s));
    ASSERT_TRUE(TreeFiles::makeFolder(onDrive + u"/Contents"_s));

    const std::optional<QString> homeTrashed = Trash::moveToTrash(inHome);
    ASSERT_TRUE(homeTrashed.has_value());
    EXPECT_EQ(*homeTrashed, Trash::homeTrashFolder() + u"/files/Notes with blank.app"_s);
    EXPECT_FALSE(QFileInfo::exists(inHome));
    const std::optional<QString> driveTrashed = Trash::moveToTrash(onDrive);
    ASSERT_TRUE(driveTrashed.has_value());
    EXPECT_TRUE(driveTrashed->startsWith(drive.path() + u"/.Trash"_s)) << driveTrashed->toStdString();
    EXPECT_FALSE(QFileInfo::exists(onDrive));
    EXPECT_FALSE(Trash::moveToTrash(home.file(u"missing"_s)).has_value());

    const QStringList listed = gioTrashList();
    EXPECT_TRUE(listed.contains(inHome)) << listed.join(u", "_s).toStdString();
    EXPECT_TRUE(listed.contains(onDrive)) << listed.join(u", "_s).toStdString();
}

// An administrator move: the free name stays clear of a same-named item and of a leftover
// info file, the info file is the user's, 0600, escaped, and never written over.
TEST(TrashTest, AnAdministratorMoveGetsAFreeNameAndTheUsersInfoFile)
{
    TempHome home;
    const QString trash = Trash::homeTrashFolder();
    EXPECT_EQ(trash, home.file(u".local/share/Trash"_s));
    EXPECT_EQ(Trash::freeTrashName(trash, u"Tool.app"_s), u"Tool.app"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(trash + u"/files/Tool.app"_s));
    ASSERT_TRUE(TreeFiles::writeFile(trash + u"/info/Tool 2.app.trashinfo"_s, "[Trash Info]\n"));
    EXPECT_EQ(Trash::freeTrashName(trash, u"Tool.app"_s), u"Tool 3.app"_s);
    EXPECT_EQ(Trash::freeTrashName(trash, u".hidden"_s), u".hidden"_s);
    ASSERT_TRUE(TreeFiles::makeLink(u"/nonexistent"_s, trash + u"/files/.hidden"_s));
    EXPECT_EQ(Trash::freeTrashName(trash, u".hidden"_s), u".hidden 2"_s);
    for (const QString &bad : { u""_s, u"a/b"_s, u".."_s })
        EXPECT_TRUE(Trash::freeTrashName(trash, bad).isEmpty()) << bad.toStdString();

    const QString original = u"/Library/Application Support/Tool \"x\" 100% $(y)"_s;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    ASSERT_TRUE(TreeFiles::makeFolder(trash + u"/files/Tool 3.app"_s));
    ASSERT_TRUE(Trash::writeTrashInfo(trash, u"Tool 3.app"_s, original, when));
    const QString info = trash + u"/info/Tool 3.app.trashinfo"_s;
    struct stat facts {
    };
    ASSERT_EQ(::stat(QFile::encodeName(info).constData(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0600u);
    EXPECT_EQ(facts.st_uid, ::getuid());
    const QSettings::SettingsMap values = readTrashInfo(info);
    EXPECT_EQ(QUrl::fromPercentEncoding(values.value(u"Path"_s).toString().toUtf8()), original);
    EXPECT_FALSE(values.value(u"Path"_s).toString().contains(u' '));
    EXPECT_EQ(values.value(u"DeletionDate"_s).toString(), u"2026-03-04T05:06:07"_s);
    EXPECT_FALSE(Trash::writeTrashInfo(trash, u"Tool 3.app"_s, u"/other"_s, when));
    EXPECT_EQ(QUrl::fromPercentEncoding(readTrashInfo(info).value(u"Path"_s).toString().toUtf8()), original);

    const QStringList listed = gioTrashList();
    EXPECT_TRUE(listed.contains(original)) << listed.join(u", "_s).toStdString();
}

} // namespace
