#include "Relocation/RsyncTempFolder.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

bool plantFile(const QString &path, const QByteArray &content, unsigned mode = 0644)
{
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, content, mode);
}

struct stat lstatOf(const QString &path)
{
    struct stat facts {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &facts), 0) << path.toStdString();
    return facts;
}

class RsyncTempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        manifest.id = QUuid::createUuid();
        manifest.dstParent = root.filePath(u"parent"_s);
        ASSERT_TRUE(QDir().mkpath(manifest.dstParent));
        path = RsyncTempFolder::pathOf(manifest);
    }

    QStringList entriesOf(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
    MoveManifest manifest;
    QString path;
};

TEST_F(RsyncTempFolderTest, TheJobsFolderIsMadeOwnerOnlyAndKnownByItsIdentity)
{
    EXPECT_EQ(path, manifest.dstParent + u"/.vl-rsync-"_s + uuidText(manifest.id));
    ASSERT_EQ(RsyncTempFolder::claim(manifest), std::nullopt);
    const struct stat facts = lstatOf(path);
    EXPECT_TRUE(S_ISDIR(facts.st_mode));
    EXPECT_EQ(facts.st_mode & 07777, 0700u);
    EXPECT_EQ(manifest.rsyncTempDevice, static_cast<qint64>(facts.st_dev));
    EXPECT_EQ(manifest.rsyncTempInode, static_cast<qint64>(facts.st_ino));
    EXPECT_EQ(RsyncTempFolder::option(manifest), u"--temp-dir="_s + path);

    // Taken again by the next run: what a killed run left in it goes, a folder in it stays.
    ASSERT_TRUE(plantFile(path + u"/.b.bin.Xy12Zw"_s, "half", 0600));
    ASSERT_TRUE(TreeFiles::makeLink(u"/nowhere"_s, path + u"/.link.Ab34Cd"_s));
    ASSERT_TRUE(TreeFiles::makeFolder(path + u"/kept"_s));
    const std::optional<qint64> inode = manifest.rsyncTempInode;
    ASSERT_EQ(RsyncTempFolder::claim(manifest), std::nullopt);
    EXPECT_EQ(manifest.rsyncTempInode, inode);
    EXPECT_EQ(entriesOf(path), QStringList { u"kept"_s });

    // Its end: the folder goes once only folders it made itself are no longer in it.
    ASSERT_TRUE(QDir().rmdir(path + u"/kept"_s));
    ASSERT_TRUE(plantFile(path + u"/.b.bin.Qq11Ww"_s, "half", 0600));
    RsyncTempFolder::remove(manifest);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(RsyncTempFolder::option(manifest), std::nullopt);
}

// Where no folder can be made, the copy goes without one, as it did before: nothing recorded.
TEST_F(RsyncTempFolderTest, AParentWhereNoFolderCanBeMadeRecordsNone)
{
    ASSERT_TRUE(plantFile(root.filePath(u"a file"_s), "not a folder"));
    manifest.dstParent = root.filePath(u"a file"_s);
    manifest.rsyncTempDevice = 1;
    manifest.rsyncTempInode = 2;
    EXPECT_EQ(RsyncTempFolder::claim(manifest), std::nullopt);
    EXPECT_EQ(manifest.rsyncTempDevice, std::nullopt);
    EXPECT_EQ(manifest.rsyncTempInode, std::nullopt);
    EXPECT_EQ(RsyncTempFolder::option(manifest), std::nullopt);
}

// What stands at the folder's name without being this job's is never taken, emptied or removed.
TEST_F(RsyncTempFolderTest, WhatIsNotTheJobsOwnStaysAsItIs)
{
    const QString elsewhere = root.filePath(u"elsewhere"_s);
    ASSERT_TRUE(plantFile(elsewhere + u"/.notes.Ab12Cd"_s, "the user's", 0600));
    const struct {
        const char *name;
        std::function<bool()> plant;
        QString kept; // a file that stays
    } cases[] = {
        { "a link to a folder", [&] { return TreeFiles::makeLink(elsewhere, path); }, elsewhere + u"/.notes.Ab12Cd"_s },
        { "a file", [&] { return plantFile(path, "a file", 0600); }, path },
        { "a folder with something in it, unrecorded",
            [&] { return plantFile(path + u"/.notes.Ab12Cd"_s, "the user's", 0600); },
            path + u"/.notes.Ab12Cd"_s },
        { "an empty folder others may enter", [&] { return TreeFiles::makeFolder(path, 0755); }, path },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.plant());
        MoveManifest claimed = manifest;
        EXPECT_EQ(RsyncTempFolder::claim(claimed), u"Something unexpected is in the way at "_s + path);
        EXPECT_EQ(claimed.rsyncTempInode, std::nullopt);
        EXPECT_EQ(RsyncTempFolder::option(claimed), std::nullopt);
        EXPECT_TRUE(QFileInfo::exists(row.kept));
        // A recorded identity that is not the one at the name removes nothing either.
        claimed.rsyncTempDevice = static_cast<qint64>(lstatOf(elsewhere).st_dev);
        claimed.rsyncTempInode = static_cast<qint64>(lstatOf(elsewhere).st_ino);
        RsyncTempFolder::remove(claimed);
        EXPECT_TRUE(QFileInfo::exists(row.kept));
        EXPECT_TRUE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        ASSERT_TRUE(TreeFiles::run(u"rm"_s, { u"-rf"_s, path }));
    }
    EXPECT_TRUE(QFileInfo::exists(elsewhere + u"/.notes.Ab12Cd"_s));
}

// Temporaries a copy left among the files before they had a folder of their own: only what is
// provably rsync's goes.
TEST_F(RsyncTempFolderTest, AStrayTemporaryGoesOnlyWhenItIsProvablyRsyncs)
{
    const QString source = root.filePath(u"source"_s);
    const QString copy = root.filePath(u"copy"_s);
    ASSERT_TRUE(plantFile(source + u"/deep/b.bin"_s, "bytes"));
    ASSERT_TRUE(plantFile(source + u"/deep/.b.bin.Us3rOw"_s, "the user's"));
    ASSERT_TRUE(TreeFiles::makeFolder(source + u"/sub"_s));
    ASSERT_TRUE(plantFile(copy + u"/deep/b.bin"_s, "bytes"));
    ASSERT_TRUE(plantFile(copy + u"/deep/.b.bin.Us3rOw"_s, "the user's"));
    ASSERT_TRUE(plantFile(copy + u"/elsewhere.txt"_s, "the user's"));
    const struct {
        QString name;
        unsigned mode;
        bool goes;
    } cases[] = {
        { u"deep/.b.bin.Zq81Wx"_s, 0600, true },
        { u"deep/.b.bin.Zq81W"_s, 0600, false }, // five characters: not mkstemp's
        { u"deep/.b.bin.Zq8-Wx"_s, 0600, false },
        { u"deep/.b.bin.Zq81Wy"_s, 0644, false }, // a mode rsync's temporary never has
        { u"deep/.c.bin.Zq81Wx"_s, 0600, false }, // nothing of that name in the source
        { u"deep/.deep.Zq81Wx"_s, 0600, false },
        { u".sub.Zq81Wx"_s, 0600, false }, // a folder of that name in the source
        { u".deep.Zq81Wx"_s, 0600, false },
        { u".b.bin.Zq81Wx"_s, 0600, false }, // b.bin is in deep, not beside it
    };
    for (const auto &row : cases)
        ASSERT_TRUE(plantFile(copy + u'/' + row.name, "half", row.mode));
    // A second link to a file: staged from the original at home, not made by a copy.
    ASSERT_TRUE(plantFile(root.filePath(u"home.bin"_s), "home", 0600));
    ASSERT_EQ(::link(QFile::encodeName(root.filePath(u"home.bin"_s)).constData(),
                  QFile::encodeName(copy + u"/deep/.b.bin.Hard01"_s).constData()),
        0);

    RsyncTempFolder::removeStrayTemporaries(copy, source);
    for (const auto &row : cases)
        EXPECT_EQ(QFileInfo::exists(copy + u'/' + row.name), !row.goes) << row.name.toStdString();
    for (const QString &kept :
        { u"deep/b.bin"_s, u"deep/.b.bin.Us3rOw"_s, u"elsewhere.txt"_s, u"deep/.b.bin.Hard01"_s })
        EXPECT_TRUE(QFileInfo::exists(copy + u'/' + kept)) << kept.toStdString();
}

} // namespace
