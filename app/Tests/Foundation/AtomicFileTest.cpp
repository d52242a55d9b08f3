/*
 * Checks AtomicFile::setAsideUnreadable, which renames what stands at a path to the same name with
 * ".unreadable-" and a UTC stamp, in the same folder, and makes a file private. It returns the new
 * path, or success with no value when there was nothing to move. Files and links are moved by
 * default, folders and FIFOs when AnyEntry is passed. Each test works in its own temporary folder,
 * and names are predicted with stampAt().
 */
#include "Platform/AtomicFile.h"

#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Support/FileChecks.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

// Must give the form used in the set-aside names: 10:00 UTC on 4 March 2026 becomes
// "20260304T100000Z". The quoted T and Z are plain letters, not format fields.
QString stampAt(const QDateTime &when)
{
    return when.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
}

// The mode is set last and by chmod, because a file of mode 0000 could not be opened for writing
// and the umask could alter a mode given at creation. A failed ASSERT leaves this helper but not
// the calling test.
void writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

class SetAsideUnreadable : public ::testing::Test
{
protected:
    QString file(const QString &name) const
    {
        return m_dir.filePath(name);
    }
    // The System flag also lists FIFOs and broken links, so an entry moved by mistake would be
    // seen whatever its type.
    QStringList asideNames() const
    {
        return QDir(m_dir.path()).entryList({ u"jobs.ndjson.unreadable-*"_s }, QDir::AllEntries | QDir::System);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SetAsideUnreadable, NothingThereIsNothingToMove)
{
    const auto moved = AtomicFile::setAsideUnreadable(file(u"jobs.ndjson"_s));
    ASSERT_TRUE(moved.ok());
    EXPECT_FALSE(moved.value().has_value());
    EXPECT_TRUE(asideNames().isEmpty());
}

TEST_F(SetAsideUnreadable, AFileKeepsItsBytesUnderAStampedPrivateName)
{
    const QString path = file(u"jobs.ndjson"_s);
    // The first two bytes cannot occur in UTF-8, so a move that passed the content through text
    // would change them.
    writeFile(path, "\xff\xfe not text", 0644);
    const QString before = stampAt(QDateTime::currentDateTimeUtc());
    const auto moved = AtomicFile::setAsideUnreadable(path);
    const QString after = stampAt(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(moved.ok());
    ASSERT_TRUE(moved.value().has_value());
    const QString name = QFileInfo(*moved.value()).fileName();
    // The clock may tick over during the call, so the stamp taken before it and the one taken
    // after are both accepted.
    EXPECT_TRUE(name == u"jobs.ndjson.unreadable-"_s + before || name == u"jobs.ndjson.unreadable-"_s + after)
        << name.toStdString();
    EXPECT_EQ(contentOf(*moved.value()), "\xff\xfe not text");
    // It was 0644 before, so others could read it; the copy set aside is for the owner alone.
    EXPECT_EQ(modeOf(*moved.value()), 0600);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(SetAsideUnreadable, AFileNobodyMayReadIsStillMadePrivate)
{
    const QString path = file(u"jobs.ndjson"_s);
    // Renaming needs rights on the folder and chmod needs ownership, so neither depends on being
    // able to read the file.
    writeFile(path, "secret", 0000);
    const auto moved = AtomicFile::setAsideUnreadable(path);
    ASSERT_TRUE(moved.ok() && moved.value().has_value());
    EXPECT_EQ(modeOf(*moved.value()), 0600);
}

// Earlier set-asides of this second and the next (a run may cross a second) are all taken:
// the new one gets the next free number and none of the earlier ones changes.
TEST_F(SetAsideUnreadable, NeverReplacesAnEarlierOne)
{
    const QString path = file(u"jobs.ndjson"_s);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList earlier;
    for (const QDateTime &when : { now, now.addSecs(1) }) {
        const QString base = path + u".unreadable-"_s + stampAt(when);
        earlier << base;
        // The first name of a second has no number and the next one is "-2". With the numbers up
        // to 15 taken for both seconds, the first free one is "-16".
        for (int n = 2; n <= 15; ++n)
            earlier << base + u'-' + QString::number(n);
    }
    // Each file holds its own name, so one that was replaced or swapped shows in its content.
    for (const QString &name : earlier)
        writeFile(name, QFileInfo(name).fileName().toUtf8(), 0600);
    writeFile(path, "newest", 0644);

    const auto moved = AtomicFile::setAsideUnreadable(path);
    ASSERT_TRUE(moved.ok()) << moved.error().description().toStdString();
    ASSERT_TRUE(moved.value().has_value());
    EXPECT_TRUE(moved.value()->endsWith(u"-16"_s)) << moved.value()->toStdString();
    EXPECT_EQ(contentOf(*moved.value()), "newest");
    for (const QString &name : earlier)
        EXPECT_EQ(contentOf(name), QFileInfo(name).fileName().toUtf8()) << name.toStdString();
}

// A planted link is moved as the link: the file it points at keeps its place and its mode.
TEST_F(SetAsideUnreadable, ALinkIsMovedAsItselfAndItsTargetIsLeftAlone)
{
    const QString target = file(u"elsewhere.txt"_s);
    writeFile(target, "the user's own file", 0644);
    const QString path = file(u"jobs.ndjson"_s);
    ASSERT_TRUE(TreeFiles::makeLink(target, path));
    const auto moved = AtomicFile::setAsideUnreadable(path);
    ASSERT_TRUE(moved.ok() && moved.value().has_value());
    EXPECT_TRUE(QFileInfo(*moved.value()).isSymLink());
    // chmod follows links, so making the moved link private in the way of a plain file would have
    // changed this mode to 0600.
    EXPECT_EQ(modeOf(target), 0644);
    EXPECT_EQ(contentOf(target), "the user's own file");
}

TEST_F(SetAsideUnreadable, AFolderIsNotAFileToSetAside)
{
    const QString path = file(u"jobs.ndjson"_s);
    ASSERT_TRUE(QDir().mkpath(path));
    const auto moved = AtomicFile::setAsideUnreadable(path);
    ASSERT_TRUE(moved.ok());
    // Leaving the folder where it is counts as success with nothing moved, not as an error.
    EXPECT_FALSE(moved.value().has_value());
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(asideNames().isEmpty());
}

// Asked to move anything, a FIFO or folder a reader would block or choke on moves too.
TEST_F(SetAsideUnreadable, AnyEntryMovesWhatIsNotAFile)
{
    // The folder has another one inside, which shows that it moves whole and need not be empty.
    const struct {
        const char *what;
        std::function<bool(const QString &)> make;
    } cases[] = {
        { "fifo", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; } },
        { "folder", [](const QString &p) { return QDir().mkpath(p + u"/inside"_s); } },
    };
    for (const auto &c : cases) {
        const QString path = file(u"jobs.ndjson"_s);
        ASSERT_TRUE(c.make(path)) << c.what;
        const auto moved = AtomicFile::setAsideUnreadable(path, AtomicFile::SetAside::AnyEntry);
        ASSERT_TRUE(moved.ok() && moved.value().has_value()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(path)) << c.what;
        // Looks the entry up without opening it, so a FIFO with no writer does not block the test.
        EXPECT_TRUE(QFileInfo::exists(*moved.value())) << c.what;
        // Clears up for the next case. A folder with contents needs the recursive removal, which
        // QFile::remove does not do.
        if (QFileInfo(*moved.value()).isDir())
            ASSERT_TRUE(QDir(*moved.value()).removeRecursively());
        else
            ASSERT_TRUE(QFile::remove(*moved.value()));
    }
}
