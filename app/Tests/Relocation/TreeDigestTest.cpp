/*
 * Checks treeDigest against a byte stream the tests put together by hand, along with the listing
 * from sortedRelativePaths, whose order the stream follows, and the size from treeSizeBytes. The
 * helpers build the expected records and hash them with SHA-256, so a change in the format shows
 * as a mismatch. One parameterised suite changes a copy of a base tree and asks whether the digest
 * follows. The other tests cover odd names, special files, cancelling, progress, entries that
 * vanish during a run, a copy on the drive and trees too deep to walk.
 */
#include "Relocation/TreeDigest.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Emits the highest byte first: bigEndian(0100644, 4) gives 00 00 81 A4. At most 8 bytes may be
// asked for, since shifting a 64-bit value by 64 or more is undefined.
QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// The digest's entry record, written out independently of the code under test.
QByteArray record(const QByteArray &path, quint32 mode, const QByteArray &body)
{
    // Each '\0' is a single char and so adds one NUL byte; a string literal would end at its first
    // NUL and add nothing.
    return path + '\0' + bigEndian(mode, 4) + '\0' + body;
}

// The length stands before the content, so newlines or NULs inside a file cannot pass for the end
// of its record. For "abc" this is seven zero bytes, 03, 00, 61 62 63, 0A.
QByteArray fileBody(const QByteArray &content)
{
    return bigEndian(static_cast<quint64>(content.size()), 8) + '\0' + content + '\n';
}

// Laid out exactly as a file's body, so a link and a file holding the same bytes differ in their
// records by the mode alone.
QByteArray linkBody(const QByteArray &target)
{
    return bigEndian(static_cast<quint64>(target.size()), 8) + '\0' + target + '\n';
}

// toHex gives lowercase digits, and the comparisons with treeDigest's result are case-sensitive.
QString sha256Hex(const QByteArray &stream)
{
    return QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex());
}

class TreeDigestTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const
    {
        return m_dir.filePath(relative);
    }
    TempHome m_home;
    // Declared after m_home, so it is destroyed, and its folder removed, before m_home goes.
    QTemporaryDir m_dir;
};

TEST_F(TreeDigestTest, WorkedExampleDigestsTheListedByteStream)
{
    const QString root = path(u"root"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/a.txt"_s, "abc", 0644));
    ASSERT_TRUE(TreeFiles::makeFolder(root + u"/sub"_s, 0755));

    // The root has no record of its own. A folder's body is a lone newline, without the length
    // that files and links carry.
    const QByteArray stream = record("a.txt", 0100644, fileBody("abc")) + record("sub", 040755, "\n");
    // The hex checks the helpers before they are used to judge the digest: "a.txt", NUL, mode
    // 0x81A4, NUL, length 3, NUL, "abc", newline, then "sub", NUL, mode 0x41ED, NUL, newline.
    EXPECT_EQ(QByteArray::fromHex("612E74787400000081A400000000000000000300616263"
                                  "0A"
                                  "73756200000041ED000A"),
        stream);
    EXPECT_EQ(treeDigest(root), sha256Hex(stream));
}

TEST_F(TreeDigestTest, EmptyFolderIsTheDigestOfNothing)
{
    // A folder root adds no record, so an empty one hashes zero bytes. That is still a digest,
    // unlike the empty result for a missing root.
    ASSERT_TRUE(TreeFiles::makeFolder(path(u"empty"_s)));
    EXPECT_EQ(treeDigest(path(u"empty"_s)), sha256Hex({}));
}

TEST_F(TreeDigestTest, SingleFileAndLinkRootsAreOneEntryWithTheEmptyPath)
{
    ASSERT_TRUE(TreeFiles::writeFile(path(u"file"_s), "hello", 0640));
    ASSERT_TRUE(TreeFiles::makeLink(u"file"_s, path(u"link"_s)));
    // With an empty path the record starts directly with the NUL that ends the path.
    EXPECT_EQ(treeDigest(path(u"file"_s)), sha256Hex(record({}, 0100640, fileBody("hello"))));
    // The link root is not followed: the stream holds the link's own mode and its four-byte
    // target, not "hello".
    EXPECT_EQ(treeDigest(path(u"link"_s)), sha256Hex(record({}, 0120777, linkBody("file"))));
    // One empty name rather than an empty list, because the root itself is the one entry.
    EXPECT_EQ(sortedRelativePaths(path(u"file"_s)), QList<QByteArray> { QByteArray() });
}

TEST_F(TreeDigestTest, MissingRootGivesNoDigestAndNoListing)
{
    // All three report a missing root through an empty optional, so it cannot be mistaken for an
    // empty tree or a size of zero.
    EXPECT_FALSE(treeDigest(path(u"nothing"_s)).has_value());
    EXPECT_FALSE(sortedRelativePaths(path(u"nothing"_s)).has_value());
    EXPECT_FALSE(treeSizeBytes(path(u"nothing"_s)).has_value());
}

// A base tree, and for each case one change to a copy of it: does the digest follow?
struct Case {
    const char *name;
    // Gets the root of the copy. It returns false when the change could not be made, so a failed
    // setup cannot pass as "same digest".
    std::function<bool(const QString &root)> change;
    bool sameDigest;
    // GoogleTest finds this through the argument's namespace and prints the case's name in
    // failures instead of the struct's raw bytes.
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The chain makes each folder before what goes into it and stops at the first failure. The one_bit
// case depends on data.bin being 3000 bytes of 'x' with mode 0600; change them together.
bool buildBase(const QString &root)
{
    return TreeFiles::makeFolder(root) && TreeFiles::writeFile(root + u"/a.txt"_s, "alpha", 0644)
        && TreeFiles::makeFolder(root + u"/sub"_s, 0755)
        && TreeFiles::writeFile(root + u"/sub/data.bin"_s, QByteArray(3000, 'x'), 0600)
        && TreeFiles::makeLink(u"../a.txt"_s, root + u"/sub/link"_s)
        && TreeFiles::makeFolder(root + u"/.hidden-dir"_s, 0700)
        && TreeFiles::writeFile(root + u"/.hidden-dir/.secret"_s, "s", 0600);
}

// The digest stays the same in just two cases: renamed_root, which needs no change because the
// copy already has another name, and mtime_only, because times are not part of a record.
const Case kCases[] = {
    { "renamed_root", [](const QString &) { return true; }, true },
    { "one_permission_bit",
        [](const QString &r) { return ::chmod(QFile::encodeName(r + u"/a.txt"_s).constData(), 0645) == 0; },
        false },
    { "one_byte", [](const QString &r) { return TreeFiles::writeFile(r + u"/a.txt"_s, "alphA", 0644); }, false },
    { "one_bit",
        [](const QString &r) {
            // Repeats what buildBase wrote except for the lowest bit of byte 1500, turning 'x'
            // (0x78) into 'y' (0x79). Size and mode stay equal, so only the content can move the
            // digest.
            QByteArray data(3000, 'x');
            data[1500] = static_cast<char>('x' ^ 0x01);
            return TreeFiles::writeFile(r + u"/sub/data.bin"_s, data, 0600);
        },
        false },
    { "link_target",
        [](const QString &r) {
            // Both targets are eight bytes long, so the recorded length stays the same and only
            // the target's bytes differ.
            return QFile::remove(r + u"/sub/link"_s) && TreeFiles::makeLink(u"../b.txt"_s, r + u"/sub/link"_s);
        },
        false },
    { "added_empty_file", [](const QString &r) { return TreeFiles::writeFile(r + u"/sub/empty"_s, {}, 0644); }, false },
    { "added_empty_folder", [](const QString &r) { return TreeFiles::makeFolder(r + u"/sub/new"_s); }, false },
    { "mtime_only", [](const QString &r) { return TreeFiles::setModified(r + u"/a.txt"_s, 1000000000, 5); }, true },
    { "hidden_file_content",
        [](const QString &r) { return TreeFiles::writeFile(r + u"/.hidden-dir/.secret"_s, "t", 0600); },
        false },
    { "nfc_variant_name",
        [](const QString &r) {
            // "café" decomposed instead of composed: same listing order, other bytes.
            return TreeFiles::writeFile(r + u"/cafe\u0301"_s, "c") && QFile::remove(r + u"/caf\u00e9"_s);
        },
        false },
};

// Every case gets fresh folders, so one case's change never reaches the next.
class TreeDigestCaseTest : public ::testing::TestWithParam<Case>
{
protected:
    TempHome m_home;
    QTemporaryDir m_dir;
};

TEST_P(TreeDigestCaseTest, DigestFollowsContentNotLocation)
{
    const Case &c = GetParam();
    const QString original = m_dir.filePath(u"original"_s);
    const QString changed = m_dir.filePath(u"other-name"_s);
    ASSERT_TRUE(buildBase(original));
    // Added to the base for nfc_variant_name, which swaps this composed name for the decomposed
    // one in the copy.
    ASSERT_TRUE(TreeFiles::writeFile(original + u"/caf\u00e9"_s, "c"));
    // -a keeps modes, times and links as they are. The target must not exist yet, or cp would
    // place the tree inside it as "original".
    ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, original, changed }));
    ASSERT_TRUE(c.change(changed));
    const auto a = treeDigest(original);
    const auto b = treeDigest(changed);
    // Both digests must exist before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, c.sameDigest) << a->toStdString() << " vs " << b->toStdString();
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Changes, TreeDigestCaseTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(TreeDigestTest, NfcVariantsListInTheSameOrder)
{
    const QString composed = path(u"composed"_s);
    const QString decomposed = path(u"decomposed"_s);
    for (const auto &[root, e] : { std::pair { composed, u"\u00e9"_s }, std::pair { decomposed, u"e\u0301"_s } }) {
        ASSERT_TRUE(TreeFiles::makeFolder(root));
        // By bytes the decomposed "e" + U+0301 sorts before "f"; by NFC code point it sorts after.
        for (const QString &name : { u"f"_s, u"caf"_s + e, u"e"_s, u"caf"_s + e + u"x"_s, u"cafz"_s })
            ASSERT_TRUE(TreeFiles::writeFile(root + u'/' + name, "."));
    }
    // The listing sorts by the NFC form but returns the names as the bytes on disk, so the two
    // lists differ until they are normalised below.
    const auto a = sortedRelativePaths(composed);
    const auto b = sortedRelativePaths(decomposed);
    ASSERT_TRUE(a && b);
    QStringList left;
    QStringList right;
    for (const QByteArray &p : *a)
        left.append(QString::fromUtf8(p).normalized(QString::NormalizationForm_C));
    for (const QByteArray &p : *b)
        right.append(QString::fromUtf8(p).normalized(QString::NormalizationForm_C));
    EXPECT_EQ(left, right);
    // "cafz" comes first because z is U+007A and the composed é is U+00E9; a name that is a prefix
    // of another comes before it.
    EXPECT_EQ(left, (QStringList { u"cafz"_s, u"caf\u00e9"_s, u"caf\u00e9x"_s, u"e"_s, u"f"_s }));
}

TEST_F(TreeDigestTest, ListingIsDeepSortedAndNeverEntersLinks)
{
    const QString root = path(u"tree"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root + u"/a/b"_s));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/a/b/c"_s, "1"));
    // '-' (0x2D) is below '/' (0x2F), so "a-b" lands between "a" and "a/b". This shows that whole
    // paths are sorted, not one folder at a time.
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/a-b"_s, "1"));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/.dot"_s, "1"));
    ASSERT_TRUE(TreeFiles::makeLink(u"a"_s, root + u"/to-a"_s));
    // The trailing slash on the root must not shift or shorten the relative paths.
    const auto listed = sortedRelativePaths(root + u'/');
    ASSERT_TRUE(listed);
    // "to-a" appears once as an entry of its own, and nothing below it, though it points at a
    // folder with content.
    EXPECT_EQ(*listed, (QList<QByteArray> { ".dot", "a", "a-b", "a/b", "a/b/c", "to-a" }));
}

TEST_F(TreeDigestTest, BadNamesAndSpecialFilesAreDigestedByTheirBytes)
{
    const QString root = path(u"odd"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root));
    // The explicit length covers all 15 bytes. The last two, 0xFF and 0xFE, can never occur in
    // valid UTF-8.
    const QByteArray oddName = QByteArray("line\nfeed\ttab\xff\xfe", 15);
    // The path is joined as bytes, since a QString could not carry the invalid ones through
    // unchanged.
    ASSERT_TRUE(TreeFiles::writeFile(QFile::encodeName(root) + '/' + oddName, "z", 0644));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/pipe"_s).constData(), 0644), 0);
    // One byte short of PATH_MAX (4096), the longest target Linux accepts for a link.
    const QByteArray longTarget(4095, 't');
    ASSERT_TRUE(TreeFiles::makeLink(QString::fromLatin1(longTarget), root + u"/long"_s));

    // Invalid UTF-8 sorts by its bytes; the FIFO is never opened, or this would block.
    EXPECT_EQ(sortedRelativePaths(root), (QList<QByteArray> { oddName, "long", "pipe" }));
    // Something that is neither file, folder nor link has the fixed body "SPECIAL" and a newline,
    // with no length before it.
    const QByteArray stream = record(oddName, 0100644, fileBody("z")) + record("long", 0120777, linkBody(longTarget))
        + record("pipe", 010644, "SPECIAL\n");
    EXPECT_EQ(treeDigest(root), sha256Hex(stream));
    // QDir cannot remove a name that is not valid UTF-8.
    ::unlink((QFile::encodeName(root) + '/' + oddName).constData());
    // QDir cannot remove a name that is not valid UTF-8.
    ::unlink((QFile::encodeName(root) + '/' + oddName).constData());
}

TEST_F(TreeDigestTest, CancelInsideALargeFileGivesNoDigestAndClosesIt)
{
    const QString root = path(u"big"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root));
    // Three full MiB and ten bytes, so that after two progress calls there is still content left
    // to read.
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/large.bin"_s, QByteArray(3 * 1048576 + 10, 'q')));
    const QString large = root + u"/large.bin"_s;
    const int before = TreeFiles::openDescriptorCount();
    std::vector<std::pair<qint64, qint64>> calls;
    bool openWhileCancelling = false;
    const auto result = treeDigest(
        root,
        [&](qint64 done, qint64 total) { calls.emplace_back(done, total); },
        [&] {
            // Lets the run go on until progress has been reported twice, then notes whether the
            // file is open at the moment of cancelling.
            if (calls.size() < 2)
                return false;
            openWhileCancelling = TreeFiles::isOpenHere(large);
            return true;
        });
    EXPECT_FALSE(result.has_value());
    // Exactly two: no further block is reported once the cancel has been given.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, 1048576);
    EXPECT_EQ(calls[1].first, 2 * 1048576);
    EXPECT_GE(calls[0].second, 3 * 1048576); // du's allocated size is the total
    EXPECT_TRUE(openWhileCancelling); // the cancel came inside the file ...
    EXPECT_FALSE(TreeFiles::isOpenHere(large)); // ... which is closed after
    EXPECT_EQ(TreeFiles::openDescriptorCount(), before); // ... and is closed after
}

TEST_F(TreeDigestTest, ProgressCountsEveryContentByteOfTheRun)
{
    const QString root = path(u"progress"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root + u"/d"_s));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/d/one"_s, QByteArray(1048576 + 5, '1')));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/two"_s, QByteArray(7, '2')));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/empty"_s, {}));
    std::vector<qint64> done;
    ASSERT_TRUE(treeDigest(root, [&](qint64 d, qint64) { done.push_back(d); }));
    // The count runs on across files in listing order: d/one gives 1048576 and then 5 more, two
    // adds 7. The empty file causes no call.
    EXPECT_EQ(done, (std::vector<qint64> { 1048576, 1048581, 1048588 }));
}

TEST_F(TreeDigestTest, RootRemovedMidwayGivesNoDigest)
{
    const QString root = path(u"vanishing"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/a"_s, "a"));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/b"_s, "b"));
    // The first progress call deletes the whole tree. Losing the root voids the result, whereas
    // losing a single entry, as in the next test, does not.
    const auto result = treeDigest(root, [&](qint64, qint64) { QDir(root).removeRecursively(); });
    EXPECT_FALSE(result.has_value());
}

TEST_F(TreeDigestTest, EntryRemovedAfterListingIsSkipped)
{
    const QString root = path(u"shrinking"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/a"_s, "a"));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/b"_s, "b"));
    // The first file's progress call removes the second before it is digested.
    const auto result = treeDigest(root, [&](qint64, qint64) { QFile::remove(root + u"/b"_s); });
    // Equal to the digest of a tree that holds only "a": the lost entry leaves no mark in the
    // stream.
    EXPECT_EQ(result, sha256Hex(record("a", 0100644, fileBody("a"))));
}

TEST_F(TreeDigestTest, TreeSizeIsDuKilobytes)
{
    const QString root = path(u"sized"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/f"_s, QByteArray(200000, 'f')));
    QString du;
    ASSERT_TRUE(TreeFiles::run(u"/usr/bin/du"_s, { u"-sk"_s, root }, &du));
    // du prints the kilobytes, a tab and the path. The figure counts allocated blocks, so it need
    // not equal the 200000 bytes written.
    EXPECT_EQ(treeSizeBytes(root), du.section(u'\t', 0, 0).toLongLong() * 1024);
}

TEST(TreeDigestDriveTest, CopyOnTheDriveHasTheSameDigest)
{
    TempHome home;
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"src"_s);
    ASSERT_TRUE(buildBase(source));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/sub/big"_s, QByteArray(2 * 1048576 + 3, 'b')));
    const QString copy = drive.path() + u"/copy"_s;
    ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, source, copy }));
    const auto a = treeDigest(source);
    // Without this, two failed digests would compare as equal in the next line.
    ASSERT_TRUE(a);
    EXPECT_EQ(treeDigest(copy), a);
    // Same length and other bytes, so only reading the content can tell the two apart.
    ASSERT_TRUE(TreeFiles::writeFile(copy + u"/sub/big"_s, QByteArray(2 * 1048576 + 3, 'c')));
    EXPECT_NE(treeDigest(copy), a);
}

// Paths longer than PATH_MAX are out of the walk's reach: the tree gives no listing (so no
// digest and no comparison) rather than a result that silently left its deep part out.
TEST_F(TreeDigestTest, TreeDeeperThanPathMaxIsNotListedAsIfComplete)
{
    const QString root = path(u"deep"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root));
    // 25 levels of 200-byte names, made relative to each open folder (a full path would not do).
    const QString name(200, u'd');
    // Each level is made through the descriptor of its parent, because 25 names of 200 bytes with
    // their slashes come to 5025 bytes, beyond PATH_MAX (4096).
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(::mkdirat(fd, QFile::encodeName(name).constData(), 0755), 0);
        const int next = ::openat(fd, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // Checked only after the parent is closed, so a failed open does not leak the parent's
        // descriptor.
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
    EXPECT_FALSE(sortedRelativePaths(root).has_value());
    EXPECT_FALSE(treeDigest(root).has_value());
    // QDir cannot remove it either; rm walks it.
    EXPECT_TRUE(TreeFiles::run(u"rm"_s, { u"-rf"_s, root }));
}

} // namespace
