/*
 * Checks quickCompare, which lists how a copy differs from its source in presence, mode, link
 * target, size and modification time, without noticing changed content. The main suite changes one
 * rsync copy per case and expects an exact, ordered list; smaller tests cover the limit on
 * compared paths, single-file roots, cancelling and the wording of reasons. The last two tests run
 * their body twice: the first pass builds the trees and starts the same test as an unprivileged
 * user, who gets the two roots through the environment and makes the checks.
 */
#include "Relocation/TreeQuickCompare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Relocation/TreeDigest.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using TreeQuickCompare::Difference;
using TreeQuickCompare::DiffReason;
using TreeQuickCompare::quickCompare;

namespace TreeQuickCompare
{
// Stands in the type's own namespace because GoogleTest looks it up through the argument; in the
// anonymous namespace below it would not be found.
void PrintTo(const Difference &d, std::ostream *os)
{
    *os << d.path.toStdString() << '\t' << d.reason.text().toStdString();
}
} // namespace TreeQuickCompare

namespace
{

// Given to files on both sides, so that writing a file again or at another moment does not itself
// count as a time difference.
constexpr qint64 kTime = 1700000000;

// Sets the exact bits, since chmod, unlike file creation, is not filtered by the umask.
bool chmodPath(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The half second on docs/a.txt makes the copy keep fractions of a second too. The cases rely on
// b.bin being eight bytes with mode 0600 and a whole-second time.
bool buildSource(const QString &root)
{
    return TreeFiles::makeFolder(root + u"/docs"_s) && TreeFiles::writeFile(root + u"/docs/a.txt"_s, "aaaa", 0644)
        && TreeFiles::setModified(root + u"/docs/a.txt"_s, kTime, 500000000)
        && TreeFiles::writeFile(root + u"/b.bin"_s, "bbbbbbbb", 0600)
        && TreeFiles::setModified(root + u"/b.bin"_s, kTime) && TreeFiles::makeLink(u"docs/a.txt"_s, root + u"/link"_s)
        && TreeFiles::makeFolder(root + u"/empty"_s, 0755);
}

struct Case {
    const char *name;
    // Gets the root of the copy; the source stays as built. False means the change could not be
    // made and fails the test at once.
    std::function<bool(const QString &copy)> change;
    // The complete list in the order quickCompare must return it, so an additional or reordered
    // entry fails as well.
    std::vector<Difference> expected;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// In every reason with two values the source's comes first and the copy's second. Modes are whole
// st_mode values, file type included. The two mtime cases pin the tolerance: half a millisecond
// passes, two milliseconds are reported. Times of folders are not compared, but their modes are.
const Case kCases[] = {
    { "identical", [](const QString &) { return true; }, {} },
    { "mode",
        [](const QString &c) { return chmodPath(c + u"/b.bin"_s, 0644); },
        { { "b.bin", DiffReason::mode(0100600, 0100644) } } },
    { "link_target",
        [](const QString &c) {
            // The link has to go before a new one can be made at its name.
            return QFile::remove(c + u"/link"_s) && TreeFiles::makeLink(u"b.bin"_s, c + u"/link"_s);
        },
        { { "link", DiffReason::symlinkTarget(u"docs/a.txt"_s, u"b.bin"_s) } } },
    { "size",
        [](const QString &c) {
            // Writing moves the modification time, so it is put back; the size, 8 against 9, is
            // then the only difference.
            return TreeFiles::writeFile(c + u"/b.bin"_s, "bbbbbbbbb", 0600)
                && TreeFiles::setModified(c + u"/b.bin"_s, kTime);
        },
        { { "b.bin", DiffReason::size(8, 9) } } },
    { "mtime_2ms",
        [](const QString &c) { return TreeFiles::setModified(c + u"/b.bin"_s, kTime, 2000000); },
        { { "b.bin", DiffReason::mtime(double(kTime), double(kTime) + 0.002) } } },
    { "mtime_half_ms", [](const QString &c) { return TreeFiles::setModified(c + u"/b.bin"_s, kTime, 500000); }, {} },
    { "same_size_and_time_other_content",
        [](const QString &c) {
            // Eight bytes again, with the same mode and time: the compare does not read content,
            // so it reports nothing. Finding such a change takes treeDigest.
            return TreeFiles::writeFile(c + u"/b.bin"_s, "BBBBBBBB", 0600)
                && TreeFiles::setModified(c + u"/b.bin"_s, kTime);
        },
        {} },
    { "missing",
        [](const QString &c) { return QFile::remove(c + u"/docs/a.txt"_s); },
        { { "docs/a.txt", DiffReason::missing() } } },
    { "extra",
        [](const QString &c) { return TreeFiles::writeFile(c + u"/new"_s, "n"); },
        { { "new", DiffReason::extra() } } },
    { "file_became_link",
        [](const QString &c) {
            // A change of type shows as a mode difference, because the type bits are part of the
            // mode: 0100600 is a regular file, 0120777 a link. No second entry for the target or
            // size follows.
            return QFile::remove(c + u"/b.bin"_s) && TreeFiles::makeLink(u"docs"_s, c + u"/b.bin"_s);
        },
        { { "b.bin", DiffReason::mode(0100600, 0120777) } } },
    { "folder_mtime", [](const QString &c) { return TreeFiles::setModified(c + u"/empty"_s, 12345); }, {} },
    { "folder_mode",
        [](const QString &c) { return chmodPath(c + u"/empty"_s, 0700); },
        { { "empty", DiffReason::mode(040755, 040700) } } },
    { "groups_in_order",
        [](const QString &c) {
            // Missing paths come first, then extra ones, then differences in paths both sides
            // have. Each group is sorted by itself: "0-extra" precedes "a-extra" though it is
            // written last, and "b.bin" closes the list though it sorts before "empty".
            return TreeFiles::writeFile(c + u"/a-extra"_s, "x") && QFile::remove(c + u"/link"_s)
                && chmodPath(c + u"/b.bin"_s, 0400) && QDir(c + u"/empty"_s).removeRecursively()
                && TreeFiles::writeFile(c + u"/0-extra"_s, "x");
        },
        { { "empty", DiffReason::missing() },
            { "link", DiffReason::missing() },
            { "0-extra", DiffReason::extra() },
            { "a-extra", DiffReason::extra() },
            { "b.bin", DiffReason::mode(0100600, 0100400) } } },
};

class QuickCompareCaseTest : public ::testing::TestWithParam<Case>
{
};

// The copy is made by rsync -a on the real ext4 drive, as the mover makes it.
TEST_P(QuickCompareCaseTest, ReportsExactlyTheChange)
{
    TempHome home;
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"src"_s);
    const QString copy = drive.path() + u"/copy"_s;
    ASSERT_TRUE(buildSource(source));
    // The slash after the source makes rsync copy what is in it, not the folder itself. -a keeps
    // the modes, times and links that are compared, which is why the "identical" case can expect
    // an empty list.
    ASSERT_TRUE(TreeFiles::run(u"rsync"_s, { u"-a"_s, source + u'/', copy + u'/' }));
    ASSERT_TRUE(GetParam().change(copy));
    const auto differences = quickCompare(source, copy);
    // An empty optional means the compare could not be done; an empty list means it found nothing.
    ASSERT_TRUE(differences);
    EXPECT_EQ(*differences, GetParam().expected);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Changes, QuickCompareCaseTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

// Sets how many files only the copy has, and whether a difference in the one shared file is still
// reported beside them.
struct PresenceCase {
    const char *name;
    int extraFiles;
    bool commonCompared;
    friend void PrintTo(const PresenceCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The two sides of the limit: with 64 presence differences the common paths are still compared,
// with 65 they are left out.
const PresenceCase kPresenceCases[] = { { "sixty_four", 64, true }, { "sixty_five", 65, false } };

class QuickComparePresenceTest : public ::testing::TestWithParam<PresenceCase>
{
};

TEST_P(QuickComparePresenceTest, CommonPathsAreComparedUpToTheLimit)
{
    TempHome home;
    QTemporaryDir dir;
    const QString source = dir.filePath(u"src"_s);
    const QString copy = dir.filePath(u"copy"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(source));
    ASSERT_TRUE(TreeFiles::makeFolder(copy));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/common"_s, "1"));
    // One byte against two, so a size difference is there to be found whenever common paths are
    // compared.
    ASSERT_TRUE(TreeFiles::writeFile(copy + u"/common"_s, "22"));
    // Padding to three digits keeps name order equal to number order and makes "extra-000" the
    // first entry.
    for (int i = 0; i < GetParam().extraFiles; ++i)
        ASSERT_TRUE(TreeFiles::writeFile(copy + u"/extra-%1"_s.arg(i, 3, 10, QLatin1Char('0')), {}));
    const auto differences = quickCompare(source, copy);
    ASSERT_TRUE(differences);
    const std::size_t presence = static_cast<std::size_t>(GetParam().extraFiles);
    // Both cases come to 65 entries, 64 + 1 and 65 + 0, so the size alone does not tell them
    // apart; the check of the last entry does.
    ASSERT_EQ(differences->size(), presence + (GetParam().commonCompared ? 1 : 0));
    EXPECT_EQ(differences->front(), (Difference { "extra-000", DiffReason::extra() }));
    if (GetParam().commonCompared) {
        EXPECT_EQ(differences->back(), (Difference { "common", DiffReason::size(1, 2) }));
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, QuickComparePresenceTest, ::testing::ValuesIn(kPresenceCases), [](const auto &info) {
    return std::string(info.param.name);
});

class QuickCompareTest : public ::testing::Test
{
protected:
    TempHome m_home;
    QTemporaryDir m_dir;
};

TEST_F(QuickCompareTest, SingleFileRootsCompareAsTheEmptyPath)
{
    const QString a = m_dir.filePath(u"a"_s);
    const QString b = m_dir.filePath(u"b"_s);
    ASSERT_TRUE(TreeFiles::writeFile(a, "one", 0644));
    ASSERT_TRUE(TreeFiles::writeFile(b, "one", 0640));
    // A root that is a file is listed as one entry with an empty path, so that is the path its
    // difference carries.
    EXPECT_EQ(quickCompare(a, b), (std::vector<Difference> { { {}, DiffReason::mode(0100644, 0100640) } }));

    const QString folder = m_dir.filePath(u"folder"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(folder + u"/x"_s));
    // The file root lists only the empty path and the folder only "x". They share no path, so
    // there is one missing and one extra entry and no mode is compared.
    EXPECT_EQ(quickCompare(a, folder),
        (std::vector<Difference> { { {}, DiffReason::missing() }, { "x", DiffReason::extra() } }));
}

TEST_F(QuickCompareTest, UnlistableTreeOrCancelGivesNone)
{
    const QString a = m_dir.filePath(u"a"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(a));
    ASSERT_TRUE(TreeFiles::writeFile(a + u"/f"_s, "f"));
    EXPECT_FALSE(quickCompare(a, m_dir.filePath(u"missing"_s)).has_value());
    EXPECT_FALSE(quickCompare(m_dir.filePath(u"missing"_s), a).has_value());
    // The tree is compared with itself, so only the cancel can be the cause of the empty result.
    EXPECT_FALSE(quickCompare(a, a, [] { return true; }).has_value());
    // A callback that never cancels leaves the compare to finish: an empty list, not an empty
    // optional.
    EXPECT_EQ(quickCompare(a, a, [] { return false; }), std::vector<Difference> {});
}

TEST(DiffReasonTest, TextForms)
{
    const struct {
        DiffReason reason;
        QString text;
    } rows[] = {
        { DiffReason::size(8, 9), u"size 8 \u2260 9"_s },
        { DiffReason::mtime(1700000000.0, 1700000000.002), u"mtime 1700000000.0 \u2260 1700000000.002"_s },
        { DiffReason::mtime(0.1, -2.5), u"mtime 0.1 \u2260 -2.5"_s },
        { DiffReason::mode(0100644, 0100600), u"mode 0100644 \u2260 0100600"_s },
        { DiffReason::symlinkTarget(u"a"_s, u"b c"_s), u"symlink target \"a\" \u2260 \"b c\""_s },
        { DiffReason::readError(u"lstat source failed"_s), u"read error: lstat source failed"_s },
        { DiffReason::missing(), u"missing on destination"_s },
        { DiffReason::extra(), u"extra on destination"_s },
    };
    // Whole seconds keep their ".0", and modes are written in octal with a leading zero and the
    // type digits.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(row.reason.text(), row.text);
    }
    // Doubles near 1.7e9 lie about 2.4e-7 apart, so the ninth decimal cannot survive; seven
    // decimals are enough to name the stored value.
    EXPECT_EQ(TreeQuickCompare::formatSeconds(1700000000.123456789), u"1700000000.1234567"_s);
}

TEST_F(QuickCompareTest, LinkTargetReadsTheLinkOnly)
{
    const QString link = m_dir.filePath(u"l"_s);
    // The target does not exist, so this passes only if the link is read and not followed.
    ASSERT_TRUE(TreeFiles::makeLink(u"somewhere/\u00e9"_s, link));
    EXPECT_EQ(linkTarget(link), u"somewhere/\u00e9"_s);
    EXPECT_FALSE(linkTarget(m_dir.filePath(u"missing"_s)).has_value());
    ASSERT_TRUE(TreeFiles::writeFile(m_dir.filePath(u"f"_s), "x"));
    // An existing path that is not a link gives no target, just like a missing one.
    EXPECT_FALSE(linkTarget(m_dir.filePath(u"f"_s)).has_value());
}

} // namespace

namespace
{

// Runs the current test again as the test user, the two roots in CASE_SRC and CASE_DST.
void runAsTestUser(const TestUser &user, const TestUser::Home &home, const QString &src, const QString &dst)
{
    // The variables must be the ones the child branch of each test reads, CASE_SRC and CASE_DST.
    QProcessEnvironment extra;
    extra.insert(u"CASE_SRC"_s, src);
    extra.insert(u"CASE_DST"_s, dst);
    const TestUser::Outcome out = user.runCurrentTest(home, extra);
    EXPECT_TRUE(out.finished);
    // A failed check in the child surfaces here as a non-zero exit code, with the child's output
    // as the message.
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
}

// Root reads everything, so the unreadable cases run as the unprivileged test user. A
// folder it may list but not search shows its names, while lstat of each one fails.
TEST(UnreadableTreeTest, LstatFailuresNameTheirSideAndUnreadableFilesDigestAsMarked)
{
    // The second pass, as the test user. It has to come before the setup, which needs root's
    // rights.
    if (TestUser::isChild()) {
        const QString src = qEnvironmentVariable("CASE_SRC");
        const QString dst = qEnvironmentVariable("CASE_DST");
        const auto differences = quickCompare(src, dst);
        ASSERT_TRUE(differences);
        // The copy's "blind" has mode 0744: the user may read the names in it but not reach them,
        // so "blind/f" is listed on both sides and then fails lstat on the destination. "locked"
        // needs only lstat, so its mode is compared although the source's file cannot be read.
        EXPECT_EQ(*differences,
            (std::vector<Difference> { { "blind", DiffReason::mode(040755, 040744) },
                { "blind/f", DiffReason::readError(u"lstat destination failed"_s) },
                { "locked", DiffReason::mode(0100600, 0100644) } }));
        const auto swapped = quickCompare(dst, src);
        ASSERT_TRUE(swapped);
        ASSERT_EQ(swapped->size(), 3u);
        // The side in the message follows the order of the arguments, not a particular folder.
        EXPECT_EQ(swapped->at(1), (Difference { "blind/f", DiffReason::readError(u"lstat source failed"_s) }));
        // The root-owned 0600 file cannot be opened: its record carries the marker.
        const QByteArray expected = QByteArray("blind", 5) + '\0' + QByteArray::fromHex("000041ED") + '\0' + '\n'
            + QByteArray("blind/f") + '\0' + QByteArray::fromHex("000081A4") + '\0'
            + QByteArray::fromHex("0000000000000001") + '\0' + "f\n" + QByteArray("locked") + '\0'
            + QByteArray::fromHex("00008180") + '\0' + QByteArray::fromHex("0000000000000001") + '\0'
            + "ERR_UNREADABLE\n";
        // "locked" still has its length of 1, which lstat gives without read permission; the
        // marker stands where the content would be. An unreadable file therefore yields a digest
        // rather than none.
        EXPECT_EQ(treeDigest(src),
            QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
        // Listing the unsearchable copy still works; its entry is skipped from the digest.
        EXPECT_TRUE(treeDigest(dst).has_value());
        // Going on would build trees and start yet another child.
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner only, so the test user could not get to the
    // roots inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString src = dir.filePath(u"src"_s);
    const QString dst = dir.filePath(u"dst"_s);
    // Both trees start out alike, times included, so the two chmod calls below are the only source
    // of differences.
    for (const QString &root : { src, dst }) {
        ASSERT_TRUE(TreeFiles::makeFolder(root));
        ASSERT_TRUE(TreeFiles::makeFolder(root + u"/blind"_s));
        ASSERT_TRUE(TreeFiles::writeFile(root + u"/blind/f"_s, "f", 0644));
        ASSERT_TRUE(TreeFiles::setModified(root + u"/blind/f"_s, kTime));
        ASSERT_TRUE(TreeFiles::writeFile(root + u"/locked"_s, "l", 0600));
        ASSERT_TRUE(TreeFiles::setModified(root + u"/locked"_s, kTime));
    }
    // Takes the search bit from group and others but leaves them the read bit.
    ASSERT_TRUE(chmodPath(dst + u"/blind"_s, 0744));
    ASSERT_TRUE(chmodPath(dst + u"/locked"_s, 0644));
    runAsTestUser(user, home, src, dst);
}

// A folder the user may not read is listed once, as any other entry: listed twice, it made
// the copy (which the user can read) look one entry short.
TEST(UnreadableTreeTest, AnUnreadableFolderIsListedOnce)
{
    if (TestUser::isChild()) {
        const QString src = qEnvironmentVariable("CASE_SRC");
        const QString dst = qEnvironmentVariable("CASE_DST");
        // "sealed" appears once and with nothing below it, on the side where the user cannot open
        // it as well as on the side where it is empty.
        const QList<QByteArray> expected { "a.txt", "sealed", "z" };
        EXPECT_EQ(sortedRelativePaths(src), expected);
        EXPECT_EQ(sortedRelativePaths(dst), expected);
        // The two "sealed" folders have different owners, root and the test user, yet the lists
        // are empty in both directions: ownership is not compared, and the hidden file is not
        // reported as missing or extra.
        EXPECT_EQ(quickCompare(src, dst), std::vector<Difference> {});
        EXPECT_EQ(quickCompare(dst, src), std::vector<Difference> {});
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString src = dir.filePath(u"src"_s);
    const QString dst = dir.filePath(u"dst"_s);
    for (const QString &root : { src, dst }) {
        ASSERT_TRUE(TreeFiles::makeFolder(root));
        ASSERT_TRUE(TreeFiles::writeFile(root + u"/a.txt"_s, "a", 0644));
        ASSERT_TRUE(TreeFiles::setModified(root + u"/a.txt"_s, kTime));
        ASSERT_TRUE(TreeFiles::writeFile(root + u"/z"_s, "z", 0644));
        ASSERT_TRUE(TreeFiles::setModified(root + u"/z"_s, kTime));
        ASSERT_TRUE(TreeFiles::makeFolder(root + u"/sealed"_s));
        // Leaves the folder to its owner alone, so who may list it is decided by the chown below.
        ASSERT_TRUE(chmodPath(root + u"/sealed"_s, 0700));
    }
    // The source's folder stays root's and holds a file the user never sees; the copy's is
    // the user's own, and empty.
    ASSERT_TRUE(TreeFiles::writeFile(src + u"/sealed/inside"_s, "i", 0644));
    // The mode stays 0700 on both sides; only the owner changes, which lets the user read the
    // copy's folder but not the source's.
    ASSERT_EQ(::chown(QFile::encodeName(dst + u"/sealed"_s).constData(), user.uid(), user.gid()), 0);
    runAsTestUser(user, home, src, dst);
}

} // namespace
