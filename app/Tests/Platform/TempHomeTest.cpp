/*
 * Builds a temporary home full of locked folders, unreadable files, a very deep tree and links
 * leading outside, lets it go out of scope, and checks that it is gone. The link targets live in a
 * separate temporary folder with unusual modes of their own. Those modes are compared afterwards,
 * because a removal that unlocks things by following links would change them.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Reads the entry itself and never follows a link. The mask keeps the permission, set-id and
// sticky bits and drops the file type; 0 stands for a failed lookup, which no expected mode here
// equals.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The mode is set after the write and with chmod, so that even 0000 is possible and the umask
// plays no part.
bool writeFile(const QString &path, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A test's children may leave folders nobody may enter or write, as deep as they like: the home
// still goes, and what its links point at outside it keeps its modes and its contents.
TEST(TempHomeTest, TheHomeGoesWithLockedFoldersAndLeavesWhatItsLinksPointAtAlone)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString kept = outside.filePath(u"kept"_s);
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(writeFile(kept + u"/file"_s, 0400));
    // Closed only now, since the file inside could not be created by an ordinary user once the
    // folder lacks write permission.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0500), 0);
    const QString keptFile = outside.filePath(u"kept-file"_s);
    ASSERT_TRUE(writeFile(keptFile, 0440));

    QString path;
    {
        // The inner scope is the test: its end destroys the home while the links and locked
        // folders are still in place.
        TempHome home;
        path = home.path();
        const QString locked = home.file(u"locked/inner"_s);
        ASSERT_TRUE(QDir().mkpath(locked));
        ASSERT_TRUE(writeFile(locked + u"/unreadable"_s, 0000));
        ASSERT_TRUE(writeFile(locked + u"/tool"_s, 0500));
        // The inner folder loses all permissions after its files are written; its parent keeps
        // read and search but not write, so an ordinary user can remove nothing in either until
        // the modes change.
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0000), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(home.file(u"locked"_s)).constData(), 0500), 0);
        // Deeper than a walk keeps folders open at once.
        QString deep = home.file(u"deep"_s);
        for (int i = 0; i < 200; ++i)
            deep += u"/d"_s;
        ASSERT_TRUE(QDir().mkpath(deep));
        ASSERT_TRUE(writeFile(deep + u"/file"_s, 0000));
        ASSERT_EQ(::chmod(QFile::encodeName(deep).constData(), 0500), 0);
        // The link's target comes first, its own name second. One link leads to a folder, two to
        // files.
        ASSERT_TRUE(QFile::link(kept, home.file(u"to-folder"_s)));
        ASSERT_TRUE(QFile::link(keptFile, home.file(u"locked-link"_s)));
        ASSERT_TRUE(QFile::link(kept + u"/file"_s, home.file(u".cache/to-file"_s)));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(modeOf(kept), 0500u);
    EXPECT_EQ(modeOf(kept + u"/file"_s), 0400u);
    EXPECT_EQ(modeOf(keptFile), 0440u);
    ::chmod(QFile::encodeName(kept).constData(), 0700);
}

} // namespace
