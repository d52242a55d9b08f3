#include "Relocation/RelocateWalk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

struct Entry {
    QString kind; // "file", "dir", "link", "other"
    QString linkTarget;
    QByteArray content;
};

// Every entry below the root by its relative path, links not followed.
std::map<QString, Entry> snapshot(const QString &root)
{
    std::map<QString, Entry> entries;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        Entry entry;
        if (S_ISLNK(info.st_mode)) {
            entry.kind = u"link"_s;
            char buffer[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
            entry.linkTarget = QFile::decodeName(QByteArray(buffer, length > 0 ? length : 0));
        } else if (S_ISDIR(info.st_mode)) {
            entry.kind = u"dir"_s;
        } else if (S_ISREG(info.st_mode)) {
            entry.kind = u"file"_s;
            entry.content = FileChecks::contentOf(path);
        } else {
            entry.kind = u"other"_s;
        }
        entries[path.mid(root.size() + 1)] = entry;
    }
    return entries;
}

bool copyTree(const QString &from, const QString &to)
{
    return TreeFiles::run(u"cp"_s, { u"-a"_s, from, to });
}

class RelocateWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        source = work.filePath(u"Music"_s);
        destination = work.filePath(u"drive/Music"_s);
        ASSERT_TRUE(QDir().mkpath(work.filePath(u"drive"_s)));
    }

    // Folders, files with blanks, hidden and empty ones, relative, absolute and dangling
    // links and a named pipe.
    void makeVariedTree()
    {
        ASSERT_TRUE(TreeFiles::makeFolder(source));
        ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Album"_s));
        ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Album/Disc 2"_s));
        ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Empty"_s));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/Album/song one.txt"_s, "la la la\n"));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/Album/Disc 2/track.bin"_s, QByteArray(70000, 'q')));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/.hidden"_s, "secret\n"));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/empty"_s, ""));
        ASSERT_TRUE(TreeFiles::makeLink(u"Album/song one.txt"_s, source + u"/relative-link"_s));
        ASSERT_TRUE(TreeFiles::makeLink(u"/etc/hostname"_s, source + u"/absolute-link"_s));
        ASSERT_TRUE(TreeFiles::makeLink(u"nowhere"_s, source + u"/dangling-link"_s));
        ASSERT_EQ(::mkfifo(QFile::encodeName(source + u"/pipe"_s).constData(), 0644), 0);
    }

    QTemporaryDir work;
    QString source;
    QString destination;
};

TEST_F(RelocateWalkTest, EveryRegularFileBecomesAnAbsoluteLinkToItsCopyAndTheRestStays)
{
    makeVariedTree();
    ASSERT_TRUE(copyTree(source, destination));
    const std::map<QString, Entry> before = snapshot(source);

    const RelocateResult result = relocateWalk(source, destination);
    // Folders Album, Album/Disc 2, Empty; three links; the pipe.
    EXPECT_EQ(result, (RelocateResult { 4, 7, 0, std::nullopt, false }));

    const std::map<QString, Entry> after = snapshot(source);
    ASSERT_EQ(after.size(), before.size());
    for (const auto &[rel, was] : before) {
        SCOPED_TRACE(rel.toStdString());
        const Entry &now = after.at(rel);
        if (was.kind == u"file"_s) {
            EXPECT_EQ(now.kind, u"link"_s);
            EXPECT_EQ(now.linkTarget, destination + u'/' + rel);
            EXPECT_EQ(FileChecks::contentOf(source + u'/' + rel), was.content) << "the link reads other bytes";
        } else {
            EXPECT_EQ(now.kind, was.kind);
            EXPECT_EQ(now.linkTarget, was.linkTarget);
        }
    }
    EXPECT_EQ(snapshot(destination).size(), before.size()) << "the copy changed";

    // A second walk over the relinked tree changes nothing and skips every link.
    EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 0, 11, 0, std::nullopt, false }));
    const std::map<QString, Entry> again = snapshot(source);
    for (const auto &[rel, entry] : after)
        EXPECT_EQ(again.at(rel).linkTarget, entry.linkTarget) << rel.toStdString();
}

// A name that is not UTF-8 is linked by its exact bytes.
TEST_F(RelocateWalkTest, ANameThatIsNotUtf8KeepsItsBytes)
{
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    const QByteArray name = "caf\xe9.txt";
    const QByteArray file = QFile::encodeName(source) + '/' + name;
    ASSERT_TRUE(TreeFiles::writeFile(file, "latin-1 name\n"));
    ASSERT_TRUE(copyTree(source, destination));
    EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 1, 0, 0, std::nullopt, false }));
    char buffer[4096];
    const ssize_t length = ::readlink(file.constData(), buffer, sizeof buffer);
    ASSERT_GT(length, 0) << "not a link";
    EXPECT_EQ(QByteArray(buffer, length), QFile::encodeName(destination) + '/' + name);
    struct stat info {
    };
    ASSERT_EQ(::stat(file.constData(), &info), 0) << "the link does not resolve";
    EXPECT_EQ(info.st_size, 13);
}

TEST_F(RelocateWalkTest, ASourceReachedThroughALinkToAFolderIsWalked)
{
    const QString real = work.filePath(u"real"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(real));
    ASSERT_TRUE(TreeFiles::writeFile(real + u"/a.txt"_s, "a\n"));
    ASSERT_TRUE(copyTree(real, destination));
    ASSERT_TRUE(TreeFiles::makeLink(real, source));
    EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 1, 0, 0, std::nullopt, false }));
    EXPECT_EQ(QFile::symLinkTarget(real + u"/a.txt"_s), destination + u"/a.txt"_s);
}

// Eight files, some without a copy: the walk stops after the fifth problem, and every file
// without a copy, and every file after the stop, is left as it was.
TEST_F(RelocateWalkTest, MissingCounterpartsAreProblemsAndTheFifthStopsTheWalk)
{
    constexpr int kFiles = 8;
    for (const int missing : { 1, 4, 5, 6 }) {
        SCOPED_TRACE(missing);
        QDir(source).removeRecursively();
        QDir(destination).removeRecursively();
        ASSERT_TRUE(TreeFiles::makeFolder(source));
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(TreeFiles::writeFile(source + u"/f"_s + QString::number(i), QByteArray::number(i)));
        ASSERT_TRUE(copyTree(source, destination));
        QSet<QString> absent;
        for (int i = 0; i < missing; ++i) {
            absent.insert(u"f"_s + QString::number(i));
            ASSERT_TRUE(QFile::remove(destination + u"/f"_s + QString::number(i)));
        }

        const RelocateResult result = relocateWalk(source, destination);
        const int expectedProblems = std::min(missing, 5);
        EXPECT_EQ(result.errors, expectedProblems);
        ASSERT_TRUE(result.errorText);
        const QStringList problems = result.errorText->split(u"; "_s);
        EXPECT_EQ(problems.size(), expectedProblems);
        for (const QString &problem : problems) {
            ASSERT_TRUE(problem.startsWith(u"Missing dst counterpart: "_s)) << problem.toStdString();
            EXPECT_TRUE(absent.contains(problem.mid(25))) << problem.toStdString();
        }
        int untouched = 0;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = u"f"_s + QString::number(i);
            const QFileInfo info(source + u'/' + name);
            if (absent.contains(name)) {
                EXPECT_FALSE(info.isSymLink()) << name.toStdString();
                EXPECT_EQ(FileChecks::contentOf(info.filePath()), QByteArray::number(i));
            } else if (!info.isSymLink()) {
                ++untouched;
            }
        }
        EXPECT_EQ(result.relinked + untouched, kFiles - missing);
        if (missing < 5) {
            EXPECT_EQ(untouched, 0) << "the walk stopped before five problems";
        }
        EXPECT_EQ(result.skipped, 0);
    }
}

// A copy whose path leads back to the source file (a link the wrong way round) is no copy:
// relinking would leave a link to itself and lose the file.
TEST_F(RelocateWalkTest, ACounterpartThatIsTheSourceFileItselfCountsAsMissing)
{
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/only.txt"_s, "the only copy\n"));
    ASSERT_TRUE(TreeFiles::makeFolder(destination));
    ASSERT_TRUE(TreeFiles::makeLink(source + u"/only.txt"_s, destination + u"/only.txt"_s));
    const RelocateResult result = relocateWalk(source, destination);
    EXPECT_EQ(result, (RelocateResult { 0, 0, 1, u"Missing dst counterpart: only.txt"_s, false }));
    EXPECT_EQ(FileChecks::contentOf(source + u"/only.txt"_s), "the only copy\n");
    EXPECT_FALSE(QFileInfo(source + u"/only.txt"_s).isSymLink());

    // A hard link is a real second name of the data: the source may become a link to it.
    ASSERT_TRUE(QFile::remove(destination + u"/only.txt"_s));
    ASSERT_EQ(::link(QFile::encodeName(source + u"/only.txt"_s).constData(),
                  QFile::encodeName(destination + u"/only.txt"_s).constData()),
        0);
    EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 1, 0, 0, std::nullopt, false }));
    EXPECT_EQ(FileChecks::contentOf(source + u"/only.txt"_s), "the only copy\n");
}

TEST_F(RelocateWalkTest, SingleFilesAndAMissingSource)
{
    const QString file = work.filePath(u"notes.txt"_s);
    const QString copy = work.filePath(u"drive/notes.txt"_s);
    struct Case {
        const char *name;
        bool copyExists;
        RelocateResult expected;
    } const cases[] = {
        { "copy present", true, { 1, 0, 0, std::nullopt, true } },
        { "copy missing",
            false,
            { 0,
                0,
                1,
                u"Single-file relocate aborted: destination missing ("_s + copy + u"); source left intact."_s,
                true } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        QFile::remove(copy);
        ASSERT_TRUE(TreeFiles::writeFile(file, "one file\n"));
        if (c.copyExists) {
            ASSERT_TRUE(TreeFiles::writeFile(copy, "one file\n"));
        }
        EXPECT_EQ(relocateWalk(file, copy), c.expected);
        EXPECT_EQ(QFileInfo(file).isSymLink(), c.copyExists);
        if (c.copyExists) {
            EXPECT_EQ(QFile::symLinkTarget(file), copy);
        }
        EXPECT_EQ(FileChecks::contentOf(file), "one file\n");
    }

    const QString gone = work.filePath(u"gone"_s);
    EXPECT_EQ(relocateWalk(gone, destination), (RelocateResult { 0, 0, 1, u"Source not found: "_s + gone, false }));
}

// What root can always read: a folder the user cannot list, one it can list but not search,
// and one it cannot change.
TEST(RelocateWalkAsUserTest, UnreadableFoldersAreSkippedAndTheirFilesStay)
{
    if (TestUser::isChild()) {
        const QString home = QDir::homePath();
        const QString source = home + u"/Music"_s;
        const QString destination = home + u"/drive/Music"_s;
        ASSERT_TRUE(QDir().mkpath(home + u"/drive"_s));
        ASSERT_TRUE(TreeFiles::makeFolder(source));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/a.txt"_s, "a\n"));
        ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Locked"_s));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/Locked/inner.txt"_s, "locked\n"));
        ASSERT_TRUE(TreeFiles::makeFolder(source + u"/ListOnly"_s));
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/ListOnly/inner.txt"_s, "listed\n"));
        ASSERT_TRUE(copyTree(source, destination));
        ASSERT_EQ(::chmod(QFile::encodeName(source + u"/Locked"_s).constData(), 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(source + u"/ListOnly"_s).constData(), 0444), 0);

        // The two folders count as skipped; the file whose properties cannot be read
        // counts nowhere; nothing is a problem.
        EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 1, 2, 0, std::nullopt, false }));
        ASSERT_EQ(::chmod(QFile::encodeName(source + u"/Locked"_s).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(source + u"/ListOnly"_s).constData(), 0755), 0);
        for (const QString &rel : { u"Locked/inner.txt"_s, u"ListOnly/inner.txt"_s }) {
            EXPECT_FALSE(QFileInfo(source + u'/' + rel).isSymLink()) << rel.toStdString();
            EXPECT_TRUE(QFileInfo(source + u'/' + rel).isFile()) << rel.toStdString();
        }
        EXPECT_EQ(QFile::symLinkTarget(source + u"/a.txt"_s), destination + u"/a.txt"_s);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

TEST(RelocateWalkAsUserTest, AFolderThatCannotChangeGivesFiveProblemsWithTheSystemsReason)
{
    if (TestUser::isChild()) {
        const QString home = QDir::homePath();
        const QString source = home + u"/Music"_s;
        const QString destination = home + u"/drive/Music"_s;
        ASSERT_TRUE(QDir().mkpath(home + u"/drive"_s));
        ASSERT_TRUE(TreeFiles::makeFolder(source));
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(TreeFiles::writeFile(source + u"/f"_s + QString::number(i), "x\n"));
        ASSERT_TRUE(copyTree(source, destination));
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0555), 0);
        const RelocateResult result = relocateWalk(source, destination);
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0755), 0);
        EXPECT_EQ(result.relinked, 0);
        EXPECT_EQ(result.errors, 5);
        ASSERT_TRUE(result.errorText);
        for (const QString &problem : result.errorText->split(u"; "_s))
            EXPECT_TRUE(problem.contains(QRegularExpression(u"^f[0-6]: Permission denied$"_s)))
                << problem.toStdString();
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(FileChecks::contentOf(source + u"/f"_s + QString::number(i)), "x\n");
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

} // namespace
