// Bundle metrics, the recursive attribute removal and the modification order over real trees
// with links, hidden items and packages, and the move back's undo stack with its three actions.
#include "AppRelocation/BundleFileOperations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AppRelocation/MoveBackUndoStack.h"
#include "Platform/SystemLog.h"
#include "Platform/Xattr.h"
#include "Support/FileChecks.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

class BundleFileOperationsTest : public ::testing::Test
{
protected:
    QString at(const QString &relative) const
    {
        return m_dir.path() + u'/' + relative;
    }
    // The file and its missing folders.
    bool put(const QString &relative, const QByteArray &content) const
    {
        return QDir().mkpath(QFileInfo(at(relative)).path()) && TreeFiles::writeFile(at(relative), content);
    }

    QTemporaryDir m_dir;
};

TEST_F(BundleFileOperationsTest, MetricsCountRegularFilesOnly)
{
    ASSERT_TRUE(put(u"B.app/Contents/a.bin"_s, QByteArray(10, 'a')));
    ASSERT_TRUE(put(u"B.app/Contents/.hidden/b.bin"_s, QByteArray(20, 'b')));
    ASSERT_TRUE(TreeFiles::makeFolder(at(u"B.app/Contents/Empty"_s)));
    ASSERT_TRUE(put(u"outside.bin"_s, QByteArray(5000, 'x')));
    // Links are listed, never followed: neither the file nor the folder outside counts.
    ASSERT_TRUE(TreeFiles::makeLink(at(u"outside.bin"_s), at(u"B.app/Contents/link"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(m_dir.path(), at(u"B.app/Contents/loop"_s)));
    ASSERT_TRUE(put(u"B.app/Contents/Plug.bundle/Contents/c.bin"_s, QByteArray(7, 'c')));
    ASSERT_TRUE(TreeFiles::run(u"mkfifo"_s, { at(u"B.app/Contents/fifo"_s) }));
    ASSERT_TRUE(
        TreeFiles::writeFile(QFile::encodeName(at(u"B.app/Contents/"_s)) + "odd\xff\nname", QByteArray(3, 'd')));

    struct Case {
        const char *name;
        QString folder;
        BundleMetrics expected;
    };
    const Case cases[] = {
        { "Bundle", at(u"B.app"_s), { 4, 40 } },
        { "Missing", at(u"missing.app"_s), { 0, 0 } },
        { "FileNotFolder", at(u"outside.bin"_s), { 0, 0 } },
        { "LinkToFolder", at(u"B.app/Contents/loop"_s), { 0, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BundleFileOperations::bundleMetrics(c.folder), c.expected);
    }
    auto future = BundleFileOperations::bundleMetricsAsync(at(u"B.app"_s));
    future.waitForFinished();
    EXPECT_EQ(future.result(), (BundleMetrics { 4, 40 }));
}

TEST_F(BundleFileOperationsTest, RemovesAttributeEverywhereBelowAndThroughLinks)
{
    const QString name = u"com.apple.quarantine"_s;
    const QStringList items { at(u"B.app"_s),
        at(u"B.app/Contents"_s),
        at(u"B.app/Contents/.hidden"_s),
        at(u"B.app/Contents/x.bin"_s),
        at(u"target.bin"_s) };
    ASSERT_TRUE(put(u"B.app/Contents/x.bin"_s, "x"));
    ASSERT_TRUE(put(u"B.app/Contents/.hidden"_s, "h"));
    ASSERT_TRUE(put(u"target.bin"_s, "t"));
    ASSERT_TRUE(put(u"keep.bin"_s, "k"));
    ASSERT_TRUE(TreeFiles::makeLink(at(u"target.bin"_s), at(u"B.app/Contents/link"_s)));
    for (const QString &item : items + QStringList { at(u"keep.bin"_s) })
        ASSERT_TRUE(Xattr::set(item, name, "0081;1").ok()) << item.toStdString();
    ASSERT_TRUE(Xattr::set(at(u"B.app/Contents/x.bin"_s), u"other"_s, "1").ok());

    BundleFileOperations::removeXattrRecursive(name, at(u"B.app"_s));
    for (const QString &item : items)
        EXPECT_FALSE(Xattr::get(item, name).ok()) << item.toStdString();
    EXPECT_TRUE(Xattr::get(at(u"keep.bin"_s), name).ok());
    EXPECT_TRUE(Xattr::get(at(u"B.app/Contents/x.bin"_s), u"other"_s).ok());
    // Nothing to walk: nothing happens, nothing fails.
    BundleFileOperations::removeXattrRecursive(name, at(u"missing"_s));
    BundleFileOperations::removeXattrRecursive(name, at(u"keep.bin"_s));
    EXPECT_TRUE(Xattr::get(at(u"keep.bin"_s), name).ok());
}

TEST_F(BundleFileOperationsTest, ModifiedBeforeComparesToTheNanosecond)
{
    ASSERT_TRUE(put(u"old"_s, "o"));
    ASSERT_TRUE(put(u"new"_s, "n"));
    ASSERT_TRUE(TreeFiles::setModified(at(u"old"_s), 1700000000, 100));
    ASSERT_TRUE(TreeFiles::setModified(at(u"new"_s), 1700000000, 200));
    struct Case {
        const char *name;
        QString a;
        QString b;
        bool expected;
    };
    const Case cases[] = {
        { "OlderFirst", at(u"old"_s), at(u"new"_s), true },
        { "NewerFirst", at(u"new"_s), at(u"old"_s), false },
        { "Same", at(u"old"_s), at(u"old"_s), false },
        { "MissingIsDistantPast", at(u"gone"_s), at(u"old"_s), true },
        { "AgainstMissing", at(u"old"_s), at(u"gone"_s), false },
        { "BothMissing", at(u"gone"_s), at(u"gone2"_s), false },
        { "BothMissingReversed", at(u"gone2"_s), at(u"gone"_s), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BundleFileOperations::isModifiedBefore(c.a, c.b), c.expected);
    }
}

TEST_F(BundleFileOperationsTest, UndoRunsLastFirstPastFailures)
{
    std::vector<QString> order;
    MoveBackUndoStack stack;
    stack.add([&order] {
        order.push_back(u"A"_s);
        return true;
    });
    stack.add([&order] {
        order.push_back(u"B"_s);
        return false;
    });
    stack.add([&order] {
        order.push_back(u"C"_s);
        return true;
    });
    SystemLog::Capture log;
    stack.unwind(u"ditto failed (exit 1): "_s);
    EXPECT_EQ(order, (std::vector<QString> { u"C"_s, u"B"_s, u"A"_s }));
    EXPECT_TRUE(log.contains(u"AppRelocatorEngine.runMoveBack: rolling back due to ditto failed (exit 1): "_s));
}

TEST_F(BundleFileOperationsTest, UndoActionsOnRealFiles)
{
    // removeIfPresent: a folder, a link (never what it points to), nothing at all.
    ASSERT_TRUE(put(u"copy.app/Contents/x"_s, "x"));
    ASSERT_TRUE(put(u"precious"_s, "keep"));
    ASSERT_TRUE(TreeFiles::makeLink(at(u"precious"_s), at(u"link"_s)));
    EXPECT_TRUE(MoveBackUndoStack::removeIfPresent(at(u"copy.app"_s))());
    EXPECT_FALSE(QFileInfo::exists(at(u"copy.app"_s)));
    EXPECT_TRUE(MoveBackUndoStack::removeIfPresent(at(u"link"_s))());
    EXPECT_FALSE(QFileInfo(at(u"link"_s)).isSymLink());
    EXPECT_EQ(FileChecks::contentOf(at(u"precious"_s)), "keep");
    EXPECT_TRUE(MoveBackUndoStack::removeIfPresent(at(u"nothing"_s))());

    // relinkIfFree: links a free place, leaves an occupied one, fails on a dangling link.
    EXPECT_TRUE(MoveBackUndoStack::relinkIfFree(at(u"Fixture.app"_s), u"/media/fast/Apps/Fixture.app"_s)());
    EXPECT_EQ(QFileInfo(at(u"Fixture.app"_s)).symLinkTarget(), u"/media/fast/Apps/Fixture.app"_s);
    EXPECT_FALSE(MoveBackUndoStack::relinkIfFree(at(u"Fixture.app"_s), u"/elsewhere"_s)());
    EXPECT_TRUE(MoveBackUndoStack::relinkIfFree(at(u"precious"_s), u"/elsewhere"_s)());
    EXPECT_EQ(FileChecks::contentOf(at(u"precious"_s)), "keep");
    EXPECT_TRUE(MoveBackUndoStack::relinkIfFree(at(u"NoTarget.app"_s), std::nullopt)());
    EXPECT_FALSE(QFileInfo(at(u"NoTarget.app"_s)).isSymLink());

    // moveBackIfFree: moves into a free place, never over something.
    ASSERT_TRUE(put(u"quarantine/A.app/Contents/y"_s, "y"));
    EXPECT_TRUE(MoveBackUndoStack::moveBackIfFree(at(u"quarantine/A.app"_s), at(u"A.app"_s))());
    EXPECT_EQ(FileChecks::contentOf(at(u"A.app/Contents/y"_s)), "y");
    ASSERT_TRUE(put(u"quarantine/A.app/Contents/z"_s, "z"));
    EXPECT_TRUE(MoveBackUndoStack::moveBackIfFree(at(u"quarantine/A.app"_s), at(u"A.app"_s))());
    EXPECT_EQ(FileChecks::contentOf(at(u"quarantine/A.app/Contents/z"_s)), "z");
    EXPECT_FALSE(QFileInfo::exists(at(u"A.app/Contents/z"_s)));
}

} // namespace
