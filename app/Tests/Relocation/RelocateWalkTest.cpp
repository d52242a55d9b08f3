/*
 * Runs relocateWalk on temporary trees beside a copy made with cp, then checks the counts, the
 * problem texts and what each source path has become. snapshot records a tree before and after,
 * walkInOrder works out the expected outcome from the untouched source, and expectNothingLost
 * compares the two states. Both must therefore read the source before the walk changes it. The
 * permission tests run their checks in a child process under a test user, and the drive tests work
 * on a mounted image that can be pulled. missingLinks and flushCopyToDrive are covered at the end.
 */
#include "Relocation/RelocateWalk.h"

#include <fts.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// linkTarget is filled only for links and content only for regular files; for other kinds they
// stay empty and so compare equal.
struct Entry {
    QString kind; // "file", "dir", "link", "other"
    QString linkTarget;
    QByteArray content;
};

// Every entry below the root by its relative path, links not followed.
std::map<QString, Entry> snapshot(const QString &root)
{
    std::map<QString, Entry> entries;
    // Subdirectories without FollowSymlinks lists a link to a folder but does not enter it. Hidden
    // and System bring in dot files, dangling links and pipes.
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {
        };
        // lstat looks at the link itself, where stat would report the kind of its target. An entry
        // that cannot be examined is left out of the map.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        Entry entry;
        if (S_ISLNK(info.st_mode)) {
            entry.kind = u"link"_s;
            char buffer[4096];
            // readlink adds no terminating zero and returns -1 on failure, so the length is passed
            // on explicitly and a failure gives an empty target.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
            entry.linkTarget = QFile::decodeName(QByteArray(buffer, length > 0 ? length : 0));
        } else if (S_ISDIR(info.st_mode)) {
            entry.kind = u"dir"_s;
        } else if (S_ISREG(info.st_mode)) {
            entry.kind = u"file"_s;
            // Content is read for regular files only: opening a named pipe for reading would wait
            // for a writer.
            entry.content = FileChecks::contentOf(path);
        } else {
            entry.kind = u"other"_s;
        }
        // Cuts off the root and the slash after it, so the root must be passed without a trailing
        // slash.
        entries[path.mid(root.size() + 1)] = entry;
    }
    return entries;
}

// cp -a keeps links as links and pipes as pipes. The target must not exist yet, because cp would
// then put the copy inside it; its parent must exist. That is why the looping tests delete the
// destination before each round.
bool copyTree(const QString &from, const QString &to)
{
    return TreeFiles::run(u"cp"_s, { u"-a"_s, from, to });
}

// Only the paths and the drive folder are prepared here. Each test creates the source and the
// destination itself, since some need them missing or in an unusual form.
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
        // Makes 11 entries: four regular files (song one.txt, track.bin, .hidden, empty), three
        // folders, three links and a pipe. The expected counts below depend on this, so a new
        // entry here changes them.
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

    // Owns the folder on disk; its destructor deletes the source and the destination along with
    // it.
    QTemporaryDir work;
    QString source;
    QString destination;
};

TEST_F(RelocateWalkTest, EveryRegularFileBecomesAnAbsoluteLinkToItsCopyAndTheRestStays)
{
    makeVariedTree();
    ASSERT_TRUE(copyTree(source, destination));
    // Taken before the walk, because afterwards the original bytes can be reached only through the
    // links.
    const std::map<QString, Entry> before = snapshot(source);

    // The result's values are, in order, relinked, skipped, errors, the error text and a flag that
    // the single-file cases expect to be true.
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
            // Reading by the source path now follows the link, so this compares the copy's bytes
            // with the original's.
            EXPECT_EQ(FileChecks::contentOf(source + u'/' + rel), was.content) << "the link reads other bytes";
        } else {
            EXPECT_EQ(now.kind, was.kind);
            EXPECT_EQ(now.linkTarget, was.linkTarget);
        }
    }
    EXPECT_EQ(snapshot(destination).size(), before.size()) << "the copy changed";

    // A second walk over the relinked tree changes nothing and skips every link.
    EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 0, 11, 0, std::nullopt, false }));
    // The 11 skipped entries are the 7 from the first walk plus the 4 files that are links by now.
    // Their targets must not have been rewritten.
    const std::map<QString, Entry> again = snapshot(source);
    for (const auto &[rel, entry] : after)
        EXPECT_EQ(again.at(rel).linkTarget, entry.linkTarget) << rel.toStdString();
}

// A name that is not UTF-8 is linked by its exact bytes.
TEST_F(RelocateWalkTest, ANameThatIsNotUtf8KeepsItsBytes)
{
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    // The byte 0xe9 followed by a dot is not valid UTF-8. The name is kept as a QByteArray because
    // a trip through QString could change it.
    const QByteArray name = "caf\xe9.txt";
    const QByteArray file = QFile::encodeName(source) + '/' + name;
    ASSERT_TRUE(TreeFiles::writeFile(file, "latin-1 name\n"));
    ASSERT_TRUE(copyTree(source, destination));
    EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 1, 0, 0, std::nullopt, false }));
    char buffer[4096];
    // Read with the system call rather than QFile::symLinkTarget, which would decode the target
    // into a QString.
    const ssize_t length = ::readlink(file.constData(), buffer, sizeof buffer);
    ASSERT_GT(length, 0) << "not a link";
    EXPECT_EQ(QByteArray(buffer, length), QFile::encodeName(destination) + '/' + name);
    struct stat info {
    };
    // stat follows the link, so success shows that the target's bytes name the copy; 13 is the
    // length of the text written above, newline included.
    ASSERT_EQ(::stat(file.constData(), &info), 0) << "the link does not resolve";
    EXPECT_EQ(info.st_size, 13);
}

TEST_F(RelocateWalkTest, ASourceReachedThroughALinkToAFolderIsWalked)
{
    const QString real = work.filePath(u"real"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(real));
    ASSERT_TRUE(TreeFiles::writeFile(real + u"/a.txt"_s, "a\n"));
    ASSERT_TRUE(copyTree(real, destination));
    // The copy was made from the real folder: cp -a on this link would have copied just the link.
    ASSERT_TRUE(TreeFiles::makeLink(real, source));
    // The link the walk starts from is neither counted nor replaced; the file inside the real
    // folder is what changes.
    EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 1, 0, 0, std::nullopt, false }));
    EXPECT_EQ(QFile::symLinkTarget(real + u"/a.txt"_s), destination + u"/a.txt"_s);
}

// Eight files, some without a copy: the walk stops after the fifth problem, and every file
// without a copy, and every file after the stop, is left as it was.
TEST_F(RelocateWalkTest, MissingCounterpartsAreProblemsAndTheFifthStopsTheWalk)
{
    constexpr int kFiles = 8;
    // Values on both sides of the limit: with 1 or 4 the walk goes through to the end, with 5 it
    // reaches the limit exactly, and with 6 one missing copy goes unreported.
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
        // Problems are joined with "; ", which none of these file names contain, so each piece is
        // one problem.
        const QStringList problems = result.errorText->split(u"; "_s);
        EXPECT_EQ(problems.size(), expectedProblems);
        for (const QString &problem : problems) {
            ASSERT_TRUE(problem.startsWith(u"Missing dst counterpart: "_s)) << problem.toStdString();
            // 25 is the length of the prefix checked in the line above, which leaves only the file
            // name.
            EXPECT_TRUE(absent.contains(problem.mid(25))) << problem.toStdString();
        }
        // Counts files that have a copy but were not reached before the stop. Their number depends
        // on the order in which the folder lists its entries, so only the sum with the relinked
        // files is fixed: with 6 missing it is 8 - 6 = 2.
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
        // Fewer than five problems do not stop the walk, so each file with a copy must have become
        // a link.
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
    // The destination entry exists and opens, but what it opens is the source file, so a check
    // that merely asks whether the copy exists would accept it.
    ASSERT_TRUE(TreeFiles::makeLink(source + u"/only.txt"_s, destination + u"/only.txt"_s));
    const RelocateResult result = relocateWalk(source, destination);
    EXPECT_EQ(result, (RelocateResult { 0, 0, 1, u"Missing dst counterpart: only.txt"_s, false }));
    EXPECT_EQ(FileChecks::contentOf(source + u"/only.txt"_s), "the only copy\n");
    EXPECT_FALSE(QFileInfo(source + u"/only.txt"_s).isSymLink());

    // A hard link is a real second name of the data: the source may become a link to it.
    ASSERT_TRUE(QFile::remove(destination + u"/only.txt"_s));
    // Both names now share one inode, so comparing inodes alone would refuse this case as well. It
    // has to pass: when the source name becomes a link, the data stays under the destination's
    // name.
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
        // Removing a link left by the previous round deletes the link and not its target. The
        // results are ignored because in the first round there is nothing to remove.
        QFile::remove(file);
        QFile::remove(copy);
        ASSERT_TRUE(TreeFiles::writeFile(file, "one file\n"));
        if (c.copyExists) {
            ASSERT_TRUE(TreeFiles::writeFile(copy, "one file\n"));
        }
        EXPECT_EQ(relocateWalk(file, copy), c.expected);
        // The file turns into a link exactly when its copy exists; otherwise it has to stay a
        // plain file.
        EXPECT_EQ(QFileInfo(file).isSymLink(), c.copyExists);
        if (c.copyExists) {
            EXPECT_EQ(QFile::symLinkTarget(file), copy);
        }
        EXPECT_EQ(FileChecks::contentOf(file), "one file\n");
    }

    // Here the last flag is false, unlike in the aborted single-file case, and the missing path is
    // named in the text.
    const QString gone = work.filePath(u"gone"_s);
    EXPECT_EQ(relocateWalk(gone, destination), (RelocateResult { 0, 0, 1, u"Source not found: "_s + gone, false }));
}

// What root can always read: a folder the user cannot list, one it can list but not search,
// and one it cannot change.
TEST(RelocateWalkAsUserTest, UnreadableFoldersAreSkippedAndTheirFilesStay)
{
    // The body runs in two roles: the parent skips this branch and starts the same test again
    // under the test user, and the child does the real checks here and returns.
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
        // Must come before the modes change, as the user could no longer read the locked folder to
        // copy it.
        ASSERT_TRUE(copyTree(source, destination));
        // Mode 0 prevents listing the folder at all. Mode 0444 on the next one lets its names be
        // listed but not looked up, so the properties of inner.txt cannot be read.
        ASSERT_EQ(::chmod(QFile::encodeName(source + u"/Locked"_s).constData(), 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(source + u"/ListOnly"_s).constData(), 0444), 0);

        // The two folders count as skipped; the file whose properties cannot be read
        // counts nowhere; nothing is a problem.
        EXPECT_EQ(relocateWalk(source, destination), (RelocateResult { 1, 2, 0, std::nullopt, false }));
        // The permissions are given back so that the checks below can look inside the folders.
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
    // A failed check in the child reaches the parent only as an exit code, so the child's output
    // is attached to the message.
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
        // Seven files are more than the limit of five, so the error count also shows that the walk
        // stops here.
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(TreeFiles::writeFile(source + u"/f"_s + QString::number(i), "x\n"));
        ASSERT_TRUE(copyTree(source, destination));
        // With 0555 the files can still be listed and read, but no name in the folder can be
        // created, replaced or removed.
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0555), 0);
        const RelocateResult result = relocateWalk(source, destination);
        // Restored right after the walk and before the checks, so that a fatal failure further
        // down does not leave the folder read-only.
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

namespace
{

// The relink as one thread walking in order would do it, from a listing made before: the walk
// order (fts, as the walk lists), the counts, the problems and which files end as links.
struct Expected {
    RelocateResult result;
    QSet<QString> relinked;
};

// Only reads, and has to be called before the relink, since it derives the outcome from the files
// as they stand. It models one kind of problem, a missing copy, with the same text and the same
// stop after the fifth.
Expected walkInOrder(const QString &source, const QString &destination)
{
    Expected expected;
    const QByteArray root = QFile::encodeName(source);
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    // FTS_PHYSICAL reports links as links, FTS_COMFOLLOW still follows the root if it is one, and
    // FTS_NOCHDIR leaves the process's working folder alone. With no compare function the entries
    // come in the order the folders list them.
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    QStringList problems;
    while (FTSENT *entry = fts ? ::fts_read(fts) : nullptr) {
        // Tested before the entry is looked at, so nothing after the fifth problem is counted.
        if (problems.size() == 5)
            break;
        // Level 0 is the source folder itself, which is not part of the counts.
        if (entry->fts_level == 0)
            continue;
        // A folder counts on the way down, as FTS_D. fts reports it a second time on the way up,
        // as FTS_DP, which the next test drops without counting.
        if (entry->fts_info == FTS_D || entry->fts_info == FTS_SL || entry->fts_info == FTS_SLNONE
            || entry->fts_info == FTS_DEFAULT) {
            ++expected.result.skipped;
            continue;
        }
        if (entry->fts_info != FTS_F)
            continue;
        const QString rel = QFile::decodeName(entry->fts_path).mid(source.size() + 1);
        if (!QFileInfo::exists(destination + u'/' + rel)) {
            problems.append(u"Missing dst counterpart: "_s + rel);
            continue;
        }
        ++expected.result.relinked;
        expected.relinked.insert(rel);
    }
    // If fts_open failed, the loop did not run and the result is empty.
    if (fts)
        ::fts_close(fts);
    expected.result.errors = static_cast<int>(problems.size());
    if (!problems.isEmpty())
        expected.result.errorText = problems.join(u"; "_s);
    return expected;
}

// Eight folders of files with folders and links among them, some names odd.
void makeWideTree(const QString &source, int filesPerFolder)
{
    // Each folder gets filesPerFolder files plus inner/deep.txt, and two entries that are skipped:
    // the inner folder and the link.
    for (int f = 0; f < 8; ++f) {
        const QString folder = source + u"/folder "_s + QString::number(f);
        ASSERT_TRUE(QDir().mkpath(folder + u"/inner"_s));
        for (int i = 0; i < filesPerFolder; ++i) {
            // Numbers divisible by 7 get a name with a leading dash, a tab, blanks and shell
            // characters; the rest are plain, such as f40.
            const QString name = i % 7 == 0 ? u"-tab\there $(x) "_s + QString::number(i) : u"f"_s + QString::number(i);
            // f40 in folder 3 holds 3040, so a link that led to another folder's f40 would read
            // different bytes.
            ASSERT_TRUE(TreeFiles::writeFile(folder + u'/' + name, QByteArray::number(f * 1000 + i)));
        }
        ASSERT_TRUE(TreeFiles::writeFile(folder + u"/inner/deep.txt"_s, "deep\n"));
        ASSERT_TRUE(TreeFiles::makeLink(u"f1"_s, folder + u"/link"_s));
    }
}

// Whatever the relink left: every file is its original bytes or a link to its copy.
void expectNothingLost(const std::map<QString, Entry> &before, const QString &source, const QString &destination)
{
    // Looks at the text of each link and does not open it, so it also works while the drive is
    // away. Entries that are new in the source are not looked at.
    const std::map<QString, Entry> after = snapshot(source);
    for (const auto &[rel, was] : before) {
        SCOPED_TRACE(rel.toStdString());
        // Fatal, because at() below would throw for a path that is gone.
        ASSERT_TRUE(after.contains(rel)) << "missing from the source";
        const Entry &now = after.at(rel);
        if (was.kind == u"file"_s && now.kind == u"link"_s) {
            EXPECT_EQ(now.linkTarget, destination + u'/' + rel);
        } else {
            // A file not yet relinked, and any folder, link or pipe, must be what it was.
            EXPECT_EQ(now.kind, was.kind);
            EXPECT_EQ(now.content, was.content);
        }
    }
}

// Copies missing in several folders: the walk stops at the fifth problem in walk order, with
// the counts and the texts of a walk in order, and leaves every entry after the stop as it was.
TEST_F(RelocateWalkTest, ProblemsInSeveralFoldersStopAtTheFifthInWalkOrder)
{
    struct Case {
        const char *name;
        // File numbers here must not be multiples of 7, as those files carry the odd names and the
        // removal below would not find them.
        std::vector<QString> missing; // relative paths removed from the copy
    } const cases[] = {
        { "seven in four folders",
            { u"folder 1/f3"_s, u"folder 1/f40"_s, u"folder 3/f2"_s, u"folder 3/inner/deep.txt"_s, u"folder 5/f9"_s,
                u"folder 5/f10"_s, u"folder 6/f1"_s } },
        { "four: no stop", { u"folder 0/f5"_s, u"folder 2/f8"_s, u"folder 4/f1"_s, u"folder 7/f60"_s } },
        { "a whole folder", { u"folder 2"_s } },
        { "one at the end", { u"folder 7/inner/deep.txt"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(source).removeRecursively();
        QDir(destination).removeRecursively();
        // A fatal failure in the helper ends only the helper, so the macro is needed to end the
        // test too.
        ASSERT_NO_FATAL_FAILURE(makeWideTree(source, 80));
        ASSERT_TRUE(copyTree(source, destination));
        for (const QString &rel : c.missing) {
            const QString path = destination + u'/' + rel;
            // A removed folder takes the copies of all its files along: without folder 2, 81 files
            // have no copy, enough to reach the limit inside that folder.
            ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        }
        const std::map<QString, Entry> before = snapshot(source);
        // Has to precede the walk, which turns files into links that this listing would count as
        // skipped.
        const Expected expected = walkInOrder(source, destination);

        // Compares the error text too, so the problems must come in the same order and not merely
        // in the same number.
        EXPECT_EQ(relocateWalk(source, destination), expected.result);
        for (const auto &[rel, was] : before) {
            if (was.kind != u"file"_s)
                continue;
            const QFileInfo now(source + u'/' + rel);
            // The files that became links must be exactly the ones reached before the stop, no
            // more and no fewer.
            EXPECT_EQ(now.isSymLink(), expected.relinked.contains(rel)) << rel.toStdString();
        }
        expectNothingLost(before, source, destination);
    }
}

// The drive is pulled (a lazy unmount) once the relink has begun to change the source: every
// source path is still its file or a link to its copy, and a second walk after the drive is back
// ends the relink as one uninterrupted walk would.
TEST(RelocateWalkDriveTest, ADrivePulledMidRelinkLosesNothingAndASecondWalkFinishes)
{
    DriveFixture drive({ .sizeMiB = 128 });
    VELMORA_REQUIRE_DRIVE(drive);
    QTemporaryDir work;
    const QString source = work.filePath(u"Music"_s);
    const QString destination = drive.path() + u"/Music"_s;
    // 8 * 1201 = 9608 files, enough work for the walk to be still running when the pull comes.
    ASSERT_NO_FATAL_FAILURE(makeWideTree(source, 1200));
    ASSERT_TRUE(copyTree(source, destination));
    const std::map<QString, Entry> before = snapshot(source);
    const Expected whole = walkInOrder(source, destination);
    // The copy is complete, so the reference walk must be free of problems; its count is the total
    // that both real walks have to add up to.
    ASSERT_EQ(whole.result.errors, 0);

    RelocateResult pulled;
    // The thread writes the result and the test reads it only after join, so no lock is needed.
    std::thread walk([&] { pulled = relocateWalk(source, destination); });
    // The pull comes as soon as any file has become a link.
    const auto relinking = [&] {
        // Looks at 13 file numbers per folder rather than at all 1200, so that a round is short
        // and the pull comes early.
        for (int f = 0; f < 8; ++f) {
            for (int i = 1; i < 1200; i += 97) {
                if (QFileInfo(source + u"/folder "_s + QString::number(f) + u"/f"_s + QString::number(i)).isSymLink())
                    return true;
            }
        }
        return false;
    };
    // The time limit keeps the test from waiting forever if no file becomes a link.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!relinking() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(drive.unplug());
    walk.join();
    // If all files were relinked before the pull, the checks below would say nothing about an
    // interrupted walk.
    ASSERT_LT(pulled.relinked, whole.result.relinked) << "the walk ended before the drive was pulled";
    EXPECT_GT(pulled.relinked, 0);
    // Once the drive is gone no copy can be found, so the next files are reported as missing their
    // copy until the fifth stops the walk.
    EXPECT_EQ(pulled.errors, 5);
    ASSERT_TRUE(pulled.errorText);
    for (const QString &problem : pulled.errorText->split(u"; "_s))
        EXPECT_TRUE(problem.startsWith(u"Missing dst counterpart: "_s)) << problem.toStdString();
    // Runs while the drive is still away: the links dangle now, but their targets must be the
    // right ones.
    expectNothingLost(before, source, destination);

    ASSERT_TRUE(drive.replug());
    const RelocateResult resumed = relocateWalk(source, destination);
    EXPECT_EQ(resumed.errors, 0) << resumed.errorText.value_or(QString()).toStdString();
    // The links from the first walk are skipped and not counted again, so the two counts add up to
    // the total.
    EXPECT_EQ(resumed.relinked, whole.result.relinked - pulled.relinked);
    for (const auto &[rel, was] : before) {
        SCOPED_TRACE(rel.toStdString());
        if (was.kind != u"file"_s)
            continue;
        EXPECT_EQ(QFile::symLinkTarget(source + u'/' + rel), destination + u'/' + rel);
        EXPECT_EQ(FileChecks::contentOf(source + u'/' + rel), was.content) << "the link reads other bytes";
    }
}

} // namespace

// Every file's name names the file or its link at every moment of the walk: a process killed
// mid-relink leaves no path empty. The folder's own change events show each step.
TEST_F(RelocateWalkTest, AFileNameIsNeverLeftEmptyDuringItsRelink)
{
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(TreeFiles::writeFile(source + u"/f"_s + QString::number(i), QByteArray::number(i)));
    ASSERT_TRUE(copyTree(source, destination));
    // Non-blocking, so that the read loop below ends once the queued events are used up instead of
    // waiting for more.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Added after the files and the copy were made, so the events come from the walk alone. A
    // rename over an existing name shows up as IN_MOVED_TO, while removing the name first would
    // show up as IN_DELETE.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(source).constData(), IN_DELETE | IN_MOVED_TO | IN_CREATE), 0);
    const RelocateResult result = relocateWalk(source, destination);
    EXPECT_EQ(result.errors, 0) << result.errorText.value_or(QString()).toStdString();
    EXPECT_EQ(result.relinked, kFiles);

    QSet<QString> deleted;
    QSet<QString> replaced;
    // Aligned for inotify_event because the records are read in place through a cast.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(watch, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // The name is padded with zeros up to len, and decoding stops at the first one; len is
            // 0 when an event carries no name.
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            // After an overflow, events are missing and an empty set of deleted names would prove
            // nothing.
            EXPECT_FALSE(event->mask & IN_Q_OVERFLOW);
            if (event->mask & IN_DELETE)
                deleted.insert(name);
            if (event->mask & IN_MOVED_TO)
                replaced.insert(name);
            // Records vary in size: the fixed header plus len bytes of name, padding included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_TRUE(deleted.isEmpty()) << "removed before its link was in place: " << deleted.values().first().toStdString();
    // Exactly one distinct name per file must have been moved into place; a name outside the set
    // of files would raise the number.
    EXPECT_EQ(replaced.size(), kFiles);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(QFile::symLinkTarget(source + u"/f"_s + QString::number(i)), destination + u"/f"_s + QString::number(i));
    // Hidden entries are listed as well, since a leftover link under a dot name would otherwise go
    // unseen.
    EXPECT_EQ(QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), kFiles)
        << "a link under its passing name was left behind";
}

// What a stopped relink left: a link still under its passing name, and (from an older walk
// that removed before it linked) paths with nothing. The next walk clears the first; the
// copy's walk finds and links the second.
TEST_F(RelocateWalkTest, ALinkLeftUnderItsPassingNameGoesAndMissingPathsAreLinkedAgain)
{
    makeVariedTree();
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/Album/gone.txt"_s, "gone\n"));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/gone too"_s, "gone too\n"));
    // Both files exist at this point, so the copy has them; they are removed from the source only
    // afterwards.
    ASSERT_TRUE(copyTree(source, destination));
    ASSERT_TRUE(QFile::remove(source + u"/Album/gone.txt"_s));
    ASSERT_TRUE(QFile::remove(source + u"/gone too"_s));
    // The target is the copy of .hidden, as for a relink that stopped before its last step. The
    // name together with a target in the copy is what sets this link apart from the next one.
    ASSERT_TRUE(TreeFiles::makeLink(destination + u"/.hidden"_s, source + u"/.velmora-relink.99.7"_s));
    // A user's own link by a like name, aimed elsewhere, stays.
    ASSERT_TRUE(TreeFiles::makeLink(u"/etc/hostname"_s, source + u"/.velmora-relink.mine"_s));
    // A folder the user removed since the copy is not put back.
    ASSERT_TRUE(QDir(source + u"/Empty"_s).removeRecursively());

    // With false as the last argument the missing paths are only counted, with true the links are
    // made as well. The 2 are Album/gone.txt and "gone too"; the removed folder Empty does not
    // count.
    EXPECT_EQ(missingLinks(source, destination, false), 2);
    EXPECT_FALSE(QFileInfo::exists(source + u"/gone too"_s)) << "counting made a link";
    EXPECT_EQ(missingLinks(source, destination, true), 2);
    // Nothing is missing any more, so making the links a second time would find no work.
    EXPECT_EQ(missingLinks(source, destination, false), 0);
    const RelocateResult result = relocateWalk(source, destination);
    EXPECT_EQ(result.errors, 0) << result.errorText.value_or(QString()).toStdString();
    // The first two were linked by missingLinks, the last two by the walk; both must lead to the
    // same place in the copy.
    for (const QString &rel : { u"Album/gone.txt"_s, u"gone too"_s, u"Album/song one.txt"_s, u".hidden"_s })
        EXPECT_EQ(QFile::symLinkTarget(source + u'/' + rel), destination + u'/' + rel) << rel.toStdString();
    EXPECT_FALSE(QFileInfo(source + u"/.velmora-relink.99.7"_s).isSymLink());
    // The like-named link survives with its target unchanged, so the name alone does not mark a
    // link for removal.
    EXPECT_EQ(QFile::symLinkTarget(source + u"/.velmora-relink.mine"_s), u"/etc/hostname"_s);
    EXPECT_FALSE(QFileInfo::exists(source + u"/Empty"_s));
    EXPECT_EQ(FileChecks::contentOf(source + u"/gone too"_s), "gone too\n");
}

// Written but still cached, a copy is only in memory; the flush puts it in the drive's image.
TEST(RelocateWalkDriveTest, TheFlushWritesTheCopyOutToTheDrive)
{
    DriveFixture drive({ .sizeMiB = 64 });
    VELMORA_REQUIRE_DRIVE(drive);
    // A long, varying pattern behind a readable prefix, so that a match in the image cannot come
    // from other data.
    QByteArray marker(256 * 1024, '\0');
    for (qsizetype i = 0; i < marker.size(); ++i)
        marker[i] = static_cast<char>((i * 7919 + i / 13) & 0xff);
    marker.prepend("velmora flush marker ");
    const QString copy = drive.path() + u"/Copy"_s;
    ASSERT_TRUE(QDir().mkpath(copy));
    ASSERT_TRUE(TreeFiles::writeFile(copy + u"/song.bin"_s, marker));
    ASSERT_TRUE(TreeFiles::makeLink(copy + u"/song.bin"_s, copy + u"/link"_s));
    // Searches the image file below the mount, because reading the copy through the mount could be
    // answered from memory. The marker has to lie in the image in one piece to be found.
    const auto imageHolds = [&] {
        QFile image(drive.imagePath());
        return image.open(QIODevice::ReadOnly) && image.readAll().contains(marker);
    };
    // The flush has to accept a folder, a single file and a link to a file; nullopt means that it
    // succeeded.
    for (const QString &target : { copy, copy + u"/song.bin"_s, copy + u"/link"_s }) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(flushCopyToDrive(target), std::nullopt);
        EXPECT_TRUE(imageHolds());
    }
    // A path that does not exist comes back as an error text, not as a silent success.
    const std::optional<QString> missing = flushCopyToDrive(drive.path() + u"/gone"_s);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->startsWith(u"cannot open "_s)) << missing->toStdString();
}
