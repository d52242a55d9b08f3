/*
 * Pins down the rules and wording a move uses to judge its copy: which differences count under a
 * conflict policy, how far sizes may drift, how progress and failures read, and whether bytes
 * match. The first tests feed plain values through tables and touch no files. The later ones build
 * real files and folders in a temporary folder, first for a single pair of entries and then for
 * whole trees. The tree fixture extends the single-pair one and shares its folder. One test runs
 * itself again as an unprivileged user, because root's access would hide read errors.
 */
#include "Relocation/MoveVerification.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Support/QtPrinters.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using Kind = TreeQuickCompare::DiffReason::Kind;
using TreeQuickCompare::Difference;
using TreeQuickCompare::DiffReason;

namespace
{

// Written out by hand, so a new kind has to be added here as well as in reasonOf(). Nothing fails
// to build if it is forgotten; the policy test would just not cover it. The order also fixes the
// entry-N names that test expects.
constexpr Kind kAllKinds[] = {
    Kind::Size, Kind::Mtime, Kind::Mode, Kind::SymlinkTarget, Kind::ReadError, Kind::Missing, Kind::Extra
};

// Builds a sample difference of the given kind. The figures are arbitrary; where a kind carries
// two values they differ, as they would in a real finding.
DiffReason reasonOf(Kind kind)
{
    // No default case, so a compiler that warns about unhandled enumerators can point out a new
    // kind. The return after the switch serves a value outside the enum.
    switch (kind) {
    case Kind::Size:
        return DiffReason::size(1, 2);
    case Kind::Mtime:
        return DiffReason::mtime(1, 2);
    case Kind::Mode:
        return DiffReason::mode(0100644, 0100600);
    case Kind::SymlinkTarget:
        return DiffReason::symlinkTarget(u"a"_s, u"b"_s);
    case Kind::ReadError:
        return DiffReason::readError(u"Permission denied"_s);
    case Kind::Missing:
        return DiffReason::missing();
    case Kind::Extra:
        return DiffReason::extra();
    }
    return DiffReason::missing();
}

// Checks the yes-or-no rule for one kind and the filter over a whole list against the same table,
// so the two cannot drift apart. Only Override counts extras, since a merge leaves the
// destination's own files in place. MergeKeepNewer also lets size, mtime and mode differ, as a
// newer copy that was kept may differ in all three.
TEST(MoveVerificationTest, ThePolicyDecidesWhichDifferencesCount)
{
    const struct {
        MoveConflictPolicy policy;
        std::vector<Kind> counted;
    } cases[] = {
        { MoveConflictPolicy::Merge,
            { Kind::Size, Kind::Mtime, Kind::Mode, Kind::SymlinkTarget, Kind::ReadError, Kind::Missing } },
        { MoveConflictPolicy::Override,
            { Kind::Size, Kind::Mtime, Kind::Mode, Kind::SymlinkTarget, Kind::ReadError, Kind::Missing, Kind::Extra } },
        { MoveConflictPolicy::MergeKeepNewer, { Kind::SymlinkTarget, Kind::ReadError, Kind::Missing } },
    };
    for (const auto &c : cases) {
        // One difference of every kind, each on a path named after its position.
        std::vector<Difference> differences;
        // Filled in the order the differences are added, so the comparison below also proves that
        // the filter keeps its input order.
        QList<QByteArray> expected;
        for (const Kind kind : kAllKinds) {
            // The number is taken before the push, so Size becomes entry-0 and Extra entry-6.
            // MergeKeepNewer must therefore return entry-3, entry-4 and entry-5.
            const QByteArray path = "entry-" + QByteArray::number(static_cast<int>(differences.size()));
            differences.push_back({ path, reasonOf(kind) });
            const bool counts = std::find(c.counted.begin(), c.counted.end(), kind) != c.counted.end();
            SCOPED_TRACE((rawValue(c.policy) + u' ' + reasonOf(kind).text()).toStdString());
            EXPECT_EQ(MoveVerification::counts(kind, c.policy), counts);
            if (counts)
                expected.append(path);
        }
        SCOPED_TRACE(rawValue(c.policy).toStdString());
        EXPECT_EQ(MoveVerification::countedPaths(differences, c.policy), expected);
    }
    // The root itself is the empty path and keeps its place.
    const std::vector<Difference> rootFirst { { "", DiffReason::size(1, 2) }, { "b", DiffReason::missing() } };
    // An empty path is a valid entry here, so the filter must not treat it as nothing to report.
    EXPECT_EQ(MoveVerification::countedPaths(rootFirst, MoveConflictPolicy::Merge), (QList<QByteArray> { "", "b" }));
}

// Only the noun changes with the count; the verb stays "differ" in both rows. These are exact
// texts, so rewording a message means changing the row with it.
TEST(MoveVerificationTest, CountsAreSingularForOneAndPluralOtherwise)
{
    const struct {
        qsizetype count;
        QString status;
        QString error;
    } cases[] = {
        { 1, u"Stat diff on 1 file — re-hashing."_s, u"Verification failed — 1 file differ: p0. Source preserved."_s },
        { 2,
            u"Stat diff on 2 files — re-hashing."_s,
            u"Verification failed — 2 files differ: p0, p1. Source preserved."_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        QList<QByteArray> paths;
        for (qsizetype i = 0; i < c.count; ++i)
            paths.append("p" + QByteArray::number(i));
        EXPECT_EQ(MoveVerification::statDiffStatus(c.count), c.status);
        EXPECT_EQ(MoveVerification::mismatchError(paths), c.error);
    }
    // This text has no noun after the number, so it needs no singular form.
    EXPECT_EQ(MoveVerification::verifiedStatus(3), u"Verified (stat skew on 3, content matched)."_s);
}

// Five paths are named in full and the suffix counts those left out: 12 paths give five names and
// "(+ 7 more)". Exactly five get no suffix, which makes 5 and 6 the rows that guard the boundary.
TEST(MoveVerificationTest, TheMismatchListNamesFivePathsAndCountsTheRest)
{
    const struct {
        int count;
        QString list;
    } cases[] = {
        { 1, u"Album/f0.txt"_s },
        { 5, u"Album/f0.txt, Album/f1.txt, Album/f2.txt, Album/f3.txt, Album/f4.txt"_s },
        { 6, u"Album/f0.txt, Album/f1.txt, Album/f2.txt, Album/f3.txt, Album/f4.txt (+ 1 more)"_s },
        { 12, u"Album/f0.txt, Album/f1.txt, Album/f2.txt, Album/f3.txt, Album/f4.txt (+ 7 more)"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        QList<QByteArray> paths;
        for (int i = 0; i < c.count; ++i)
            paths.append("Album/f" + QByteArray::number(i) + ".txt");
        EXPECT_EQ(MoveVerification::mismatchList(paths), c.list);
        // Only the end is compared, because the opening words depend on the count and are covered
        // by the singular and plural test.
        EXPECT_TRUE(MoveVerification::mismatchError(paths).endsWith(u": "_s + c.list + u". Source preserved."_s));
    }
    // A name that is not UTF-8 is still listed, not dropped.
    EXPECT_FALSE(MoveVerification::mismatchList({ QByteArray("caf\xe9") }).isEmpty());
}

// The percentage is cut off, not rounded: 505 of 1000 is 50.5 and reads 50. It stops at 99 even
// when all bytes are done, as hashing may still be finishing. A total of zero or less gives 0,
// which also keeps the division from being reached.
TEST(MoveVerificationTest, ProgressIsAWholePercentThatNeverReachesAHundred)
{
    const struct {
        qint64 done;
        qint64 total;
        int percent;
    } cases[] = {
        { 0, 1000, 0 },
        { 505, 1000, 50 },
        { 999, 1000, 99 },
        { 1000, 1000, 99 },
        { 5000, 1000, 99 }, // the total is du's estimate: the bytes may outrun it
        { 10, 0, 0 },
        { 10, -1, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        EXPECT_EQ(MoveVerification::progressPercent(c.done, c.total), c.percent);
    }
    EXPECT_EQ(MoveVerification::sourceProgressText(42), u"Hashing source — 42%"_s);
    EXPECT_EQ(MoveVerification::destinationProgressText(99), u"Hashing destination — 99%"_s);
}

// The reference is the larger of the manifest and live sizes. The tolerance is 5% of it in whole
// KB, at least 16, plus the rounding allowance. A copy passes from reference minus tolerance
// upward: 340 KB allows 17, so 323 passes and 322 fails. Two cases override this. An empty copy of
// a non-empty source fails even within the tolerance, and an empty source accepts nothing but an
// empty copy.
TEST(MoveVerificationTest, TheSizeCheckAllowsFivePercentAboveASmallFloor)
{
    const struct {
        const char *name;
        qint64 manifestKB;
        // An empty optional stands for a measurement that failed. It enters the result as 0, so a
        // lost live size leaves the manifest as the reference, while a lost destination size looks
        // like an empty copy.
        std::optional<qint64> liveKB;
        std::optional<qint64> destinationKB;
        SizeSanityResult expected;
        // Added on top of the floor or the percentage, not instead of it: a 24 KB reference gives
        // 16 + 18 = 34. Rows that leave it out get 0.
        qint64 roundingKB = 0;
    } cases[] = {
        { "339 KB: the floor", 339, 339, 323, { true, 339, 339, 339, 323, 16 } },
        { "339 KB: one short of the floor", 339, 339, 322, { false, 339, 339, 339, 322, 16 } },
        { "340 KB: five percent", 340, 340, 323, { true, 340, 340, 340, 323, 17 } },
        { "340 KB: one short", 340, 340, 322, { false, 340, 340, 340, 322, 17 } },
        { "10,000 KB: at the edge", 10000, 10000, 9500, { true, 10000, 10000, 10000, 9500, 500 } },
        { "10,000 KB: past the edge", 10000, 10000, 9499, { false, 10000, 10000, 10000, 9499, 500 } },
        { "the live source is the reference when larger", 100, 10000, 9600, { true, 100, 10000, 10000, 9600, 500 } },
        { "the manifest is the reference when larger", 10000, 100, 9400, { false, 10000, 100, 10000, 9400, 500 } },
        { "a larger destination passes", 10000, 10000, 50000, { true, 10000, 10000, 10000, 50000, 500 } },
        { "a failed destination measurement fails",
            10000,
            10000,
            std::nullopt,
            { false, 10000, 10000, 10000, 0, 500 } },
        { "a failed source measurement counts 0", 10000, std::nullopt, 9990, { true, 10000, 0, 10000, 9990, 500 } },
        { "a tiny source with an empty copy fails", 0, 4, 0, { false, 0, 4, 4, 0, 16 } },
        { "nothing and nothing passes", 0, 0, 0, { true, 0, 0, 0, 0, 16 } },
        { "nothing against a non-empty copy fails", 0, 0, 8, { false, 0, 0, 0, 8, 16 } },
        { "nothing measured at all passes", 0, std::nullopt, std::nullopt, { true, 0, 0, 0, 0, 16 } },
        { "five 60-byte files in 1 KiB blocks against 4 KiB", 24, 24, 6, { true, 24, 24, 24, 6, 34 }, 18 },
        { "short of the rounding as well", 100, 100, 65, { false, 100, 100, 100, 65, 34 }, 18 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SizeSanityResult result =
            MoveVerification::sizeCheck(c.manifestKB, c.liveKB, c.destinationKB, c.roundingKB);
        // Compared field by field so that a failure names the figure that is off, even where the
        // verdict happens to be right.
        EXPECT_EQ(result.passed, c.expected.passed);
        EXPECT_EQ(result.manifestKB, c.expected.manifestKB);
        EXPECT_EQ(result.liveSourceKB, c.expected.liveSourceKB);
        EXPECT_EQ(result.referenceKB, c.expected.referenceKB);
        EXPECT_EQ(result.destinationKB, c.expected.destinationKB);
        EXPECT_EQ(result.toleranceKB, c.expected.toleranceKB);
    }
}

// Units step by 1024, with no decimals for KB, one for MB and two for GB. The unit is chosen
// before rounding, so 1048575 KB is still below the GB limit and reads "1024.0 MB".
TEST(MoveVerificationTest, KilobytesReadAsKbMbOrGb)
{
    const struct {
        qint64 kb;
        QString text;
    } cases[] = {
        { 0, u"0 KB"_s },
        { 1023, u"1023 KB"_s },
        { 1024, u"1.0 MB"_s },
        { 1536, u"1.5 MB"_s },
        { 1048575, u"1024.0 MB"_s },
        { 1048576, u"1.00 GB"_s },
        { 3 * 1048576 + 524288, u"3.50 GB"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kb);
        EXPECT_EQ(MoveVerification::formatKilobytes(c.kb), c.text);
    }
}

// Both messages are matched whole. Each size goes through the same units as above, so 2048 reads
// "2.0 MB" while a destination of 0 stays "0 KB".
TEST(MoveVerificationTest, FailureTextsCarryTheFiguresAndShortDigests)
{
    const SizeSanityResult result { false, 2048, 1536, 2048, 0, 102 };
    EXPECT_EQ(MoveVerification::sizeSanityError(result),
        u"Post-copy size sanity check failed (src(manifest)=2.0 MB src(live)=1.5 MB dst=0 KB tolerance=102 KB). "
        "Source preserved."_s);
    // Digests are cut to their first 12 characters: the 64 letters become 12 and the 16 digits end
    // at "ab".
    EXPECT_EQ(MoveVerification::hashMismatchError(QString(64, u'a'), u"0123456789abcdef"_s),
        u"Content hash mismatch — destination doesn't match source byte-for-byte. Source preserved. Hashes: "
        "src=aaaaaaaaaaaa dst=0123456789ab"_s);
}

// Gives each test its own temporary folder, which QTemporaryDir deletes with its contents when the
// fixture goes away.
class ContentsMatchTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const
    {
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
};

// Source entries that are not regular files count as matching, because there are no bytes of
// theirs to compare. A regular source file needs a regular file with equal bytes on the other
// side, so a missing entry, a link or a folder there is a mismatch.
TEST_F(ContentsMatchTest, ComparesRegularFilesByteForByte)
{
    // Ten bytes more than one chunk force a second read. Without them a comparison that stopped
    // after the first chunk would pass unnoticed.
    const QByteArray big(MoveVerification::kChunkBytes + 10, 'z');
    QByteArray bigTail = big;
    // The changed byte is the last one, inside the second chunk. The sizes stay equal, so the size
    // alone cannot settle it.
    bigTail[bigTail.size() - 1] = 'y';
    QByteArray bigHead = big;
    bigHead[0] = 'y';
    ASSERT_TRUE(TreeFiles::writeFile(path(u"t"_s), "target"));
    // A file exactly as long as the link's target text, so only the link itself can differ.
    const QByteArray linkText = QFile::encodeName(path(u"t"_s));
    ASSERT_TRUE(TreeFiles::writeFile(path(u"as-long-as-link"_s), linkText));
    ASSERT_TRUE(TreeFiles::writeFile(path(u"twin-of-link-text"_s), linkText));
    // This link leads to a file with the same bytes as as-long-as-link. A comparison that followed
    // the link would report a match, which is what the row further down rules out.
    ASSERT_TRUE(TreeFiles::makeLink(path(u"twin-of-link-text"_s), path(u"link-to-twin"_s)));
    ASSERT_TRUE(TreeFiles::makeLink(path(u"t"_s), path(u"link-a"_s)));
    // Nothing is ever created at "elsewhere", so link-b dangles. It differs from link-a in both
    // its target and what it leads to, and the pair must still match.
    ASSERT_TRUE(TreeFiles::makeLink(path(u"elsewhere"_s), path(u"link-b"_s)));
    ASSERT_TRUE(TreeFiles::makeFolder(path(u"folder"_s)));

    const struct {
        const char *name;
        QByteArray source;
        std::optional<QByteArray> destination; // none: nothing there
        bool matches;
    } files[] = {
        { "same bytes", "la la la\n", "la la la\n", true },
        { "both empty", "", "", true },
        { "different sizes", "la la la\n", "la la\n", false },
        { "same size, other bytes", "la la la\n", "la lo la\n", false },
        { "a difference past the first chunk", big, bigTail, false },
        { "a difference in the first chunk", big, bigHead, false },
        { "equal beyond one chunk", big, big, true },
        { "no destination", "x", std::nullopt, false },
    };
    for (const auto &c : files) {
        SCOPED_TRACE(c.name);
        // File names come from the case name, so names must stay unique; a repeated one would
        // leave an earlier destination in place for "no destination".
        const QString from = path(QString::fromLatin1(c.name) + u".src"_s);
        const QString to = path(QString::fromLatin1(c.name) + u".dst"_s);
        ASSERT_TRUE(TreeFiles::writeFile(from, c.source));
        if (c.destination) {
            ASSERT_TRUE(TreeFiles::writeFile(to, *c.destination));
        }
        EXPECT_EQ(MoveVerification::contentsMatch(from, to), c.matches);
    }

    const struct {
        const char *name;
        QString source;
        QString destination;
        bool matches;
    } entries[] = {
        { "no source", path(u"missing"_s), path(u"t"_s), false },
        { "a source link matches whatever is there", path(u"link-a"_s), path(u"link-b"_s), true },
        { "a source folder matches a file", path(u"folder"_s), path(u"t"_s), true },
        // The copy must be the file itself, not a link to a file with those bytes.
        { "a link where the file belongs", path(u"as-long-as-link"_s), path(u"link-to-twin"_s), false },
        { "a folder where the file belongs", path(u"t"_s), path(u"folder"_s), false },
    };
    for (const auto &c : entries) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MoveVerification::contentsMatch(c.source, c.destination), c.matches);
    }
}

// Takes both ways out of the comparison, the match and the early mismatch. All three files are
// five bytes long, so the mismatch cannot be found by size and the files have to be read.
TEST_F(ContentsMatchTest, ClosesWhatItOpens)
{
    ASSERT_TRUE(TreeFiles::writeFile(path(u"a"_s), "same\n"));
    ASSERT_TRUE(TreeFiles::writeFile(path(u"b"_s), "same\n"));
    ASSERT_TRUE(TreeFiles::writeFile(path(u"c"_s), "diff\n"));
    const int before = TreeFiles::openDescriptorCount();
    EXPECT_TRUE(MoveVerification::contentsMatch(path(u"a"_s), path(u"b"_s)));
    EXPECT_FALSE(MoveVerification::contentsMatch(path(u"a"_s), path(u"c"_s)));
    EXPECT_EQ(TreeFiles::openDescriptorCount(), before);
}

// Root reads everything, so what cannot be opened needs the unprivileged user.
TEST(ContentsMatchAsUserTest, UnreadableFilesNeverMatchButEmptyOnesAreNotOpened)
{
    // The same test body runs twice: the parent prepares the files below and starts this test
    // again as the test user, and that child takes this branch to do the comparing.
    if (TestUser::isChild()) {
        const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
        const struct {
            const char *name;
            bool matches;
        } cases[] = {
            { "unreadable-source", false },
            { "unreadable-destination", false },
            { "unreadable-empty", true },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // These names must agree with the ones the parent creates. With a typo the files would
            // be missing, and the first two cases would still see the false they expect.
            const QString base = home + u'/' + QString::fromLatin1(c.name);
            EXPECT_EQ(MoveVerification::contentsMatch(base + u".src"_s, base + u".dst"_s), c.matches);
        }
        // Keeps the child out of the parent's part, which would set up files and start yet another
        // child.
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    // An ASSERT inside a lambda leaves only the lambda. A failed setup step marks the test as
    // failed, but the calls after it still run.
    const auto make = [&](const QString &name, const QByteArray &content, unsigned mode) {
        ASSERT_TRUE(TreeFiles::writeFile(home.file(name), content, mode));
        ASSERT_EQ(::chown(QFile::encodeName(home.file(name)).constData(), user.uid(), user.gid()), 0);
        // The mode is set again after creation so that the umask has no say in it. With 0000 even
        // the owner is refused, so handing the file to the test user does not make it readable.
        ASSERT_EQ(::chmod(QFile::encodeName(home.file(name)).constData(), mode), 0);
    };
    make(u"unreadable-source.src"_s, "same\n", 0000);
    make(u"unreadable-source.dst"_s, "same\n", 0644);
    make(u"unreadable-destination.src"_s, "same\n", 0644);
    make(u"unreadable-destination.dst"_s, "same\n", 0000);
    // Two empty files are equal by size alone, so no read is needed and the missing permission
    // must not turn them into a mismatch.
    make(u"unreadable-empty.src"_s, "", 0000);
    make(u"unreadable-empty.dst"_s, "", 0000);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    // The child's expectations reach the parent only through its exit code, so its output is
    // printed to show which case failed.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

// Starts each test with two trees, src and dst, that hold nothing but an Album folder each.
class CompareContentsTest : public ContentsMatchTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TreeFiles::makeFolder(source));
        ASSERT_TRUE(TreeFiles::makeFolder(destination));
        ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Album"_s));
        ASSERT_TRUE(TreeFiles::makeFolder(destination + u"/Album"_s));
    }

    // The same file on both sides with one mtime, so only the bytes can tell them apart.
    void pair(const QString &relative, const QByteArray &sourceBytes, const QByteArray &destinationBytes)
    {
        ASSERT_TRUE(TreeFiles::writeFile(source + u'/' + relative, sourceBytes));
        ASSERT_TRUE(TreeFiles::writeFile(destination + u'/' + relative, destinationBytes));
        // Set after both writes, since writing would move the mtime again.
        ASSERT_TRUE(TreeFiles::setModified(source + u'/' + relative, 1700000000));
        ASSERT_TRUE(TreeFiles::setModified(destination + u'/' + relative, 1700000000));
    }

    // The base class is built before these members, so m_dir already exists when path() is called
    // here.
    QString source = path(u"src"_s);
    QString destination = path(u"dst"_s);
};

// A file missing from the destination is a mismatch, one found only there is not, and links are
// left out although their targets differ. The result is sorted by path, not by creation:
// "Album/song.txt" comes before "only-here.txt".
TEST_F(CompareContentsTest, AMergeComparesEverySourceFileAndIgnoresExtras)
{
    pair(u"same.txt"_s, "same\n", "same\n");
    pair(u"Album/song.txt"_s, "la la la\n", "lo lo lo\n");
    pair(u"z-other.txt"_s, "abc\n", "abd\n");
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/only-here.txt"_s, "new\n"));
    ASSERT_TRUE(TreeFiles::writeFile(destination + u"/extra.txt"_s, "the destination's own\n"));
    ASSERT_TRUE(TreeFiles::makeLink(u"same.txt"_s, source + u"/link"_s));
    ASSERT_TRUE(TreeFiles::makeLink(u"z-other.txt"_s, destination + u"/link"_s));

    const std::optional<ContentCheck> check =
        MoveVerification::compareContents(source, destination, MoveConflictPolicy::Merge);
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->sourceListed);
    EXPECT_EQ(check->mismatches, (QList<QByteArray> { "Album/song.txt", "only-here.txt", "z-other.txt" }));
}

// Keep-newer skips a file whose copy has a later mtime than the source. The older copy has the
// source's length but other bytes, so it must be caught by content, and a missing copy has no
// mtime that could excuse it.
TEST_F(CompareContentsTest, KeepNewerSkipsNewerCopiesButNotMissingOnes)
{
    pair(u"older-copy.txt"_s, "source\n", "stale!\n");
    pair(u"newer-copy.txt"_s, "source\n", "edited on the drive\n");
    // The first number equals the source's mtime, so this copy is newer only through the last
    // argument.
    ASSERT_TRUE(TreeFiles::setModified(destination + u"/newer-copy.txt"_s, 1700000000, 1));
    ASSERT_TRUE(TreeFiles::setModified(destination + u"/older-copy.txt"_s, 1699999999));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/Album/missing.txt"_s, "only in the source\n"));

    const std::optional<ContentCheck> keepNewer =
        MoveVerification::compareContents(source, destination, MoveConflictPolicy::MergeKeepNewer);
    ASSERT_TRUE(keepNewer);
    EXPECT_EQ(keepNewer->mismatches, (QList<QByteArray> { "Album/missing.txt", "older-copy.txt" }));
    // A plain merge skips nothing.
    const std::optional<ContentCheck> merge =
        MoveVerification::compareContents(source, destination, MoveConflictPolicy::Merge);
    ASSERT_TRUE(merge);
    EXPECT_EQ(merge->mismatches, (QList<QByteArray> { "Album/missing.txt", "newer-copy.txt", "older-copy.txt" }));
}

// The path relative to the root is empty when the root is the file itself, so the mismatch is a
// list with one empty entry. An empty list would mean the files agree.
TEST_F(CompareContentsTest, ASingleFileSourceIsItsOwnRoot)
{
    ASSERT_TRUE(TreeFiles::writeFile(path(u"one.txt"_s), "one\n"));
    ASSERT_TRUE(TreeFiles::writeFile(path(u"one-copy.txt"_s), "uno\n"));
    const std::optional<ContentCheck> check =
        MoveVerification::compareContents(path(u"one.txt"_s), path(u"one-copy.txt"_s), MoveConflictPolicy::Merge);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->mismatches, (QList<QByteArray> { "" }));
}

TEST_F(CompareContentsTest, CancellingGivesNoResultAndAnUnlistableSourceSaysSo)
{
    pair(u"a.txt"_s, "a\n", "a\n");
    pair(u"b.txt"_s, "b\n", "x\n");
    int asked = 0;
    // The callback says no the first time and yes the second. The result is then no value at all,
    // so a cancelled check cannot be taken for one that found no mismatches.
    EXPECT_EQ(
        MoveVerification::compareContents(source, destination, MoveConflictPolicy::Merge, [&] { return ++asked > 1; }),
        std::nullopt);
    EXPECT_GT(asked, 1) << "the cancellation test was not asked between files";

    const std::optional<ContentCheck> gone =
        MoveVerification::compareContents(path(u"nothing-here"_s), destination, MoveConflictPolicy::Merge);
    ASSERT_TRUE(gone);
    // A value alone does not mean the trees were compared: callers have to look at sourceListed
    // before they trust the list of mismatches.
    EXPECT_FALSE(gone->sourceListed);
}

// Unlike the full comparison, this one keeps the order it was given, so "c.txt" stays ahead of
// "Album/b.txt". The empty path is the root folder, which matches because it is not a regular
// file.
TEST_F(CompareContentsTest, TheReHashComparesEveryGivenPathInOrder)
{
    pair(u"a.txt"_s, "a\n", "a\n");
    pair(u"Album/b.txt"_s, "b\n", "x\n");
    pair(u"c.txt"_s, "c\n", "y\n");
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/gone.txt"_s, "only here\n"));
    const QList<QByteArray> paths { "c.txt", "a.txt", "gone.txt", "Album/b.txt", "" };
    EXPECT_EQ(MoveVerification::mismatchingPaths(source, destination, paths),
        (QList<QByteArray> { "c.txt", "gone.txt", "Album/b.txt" }));
    int asked = 0;
    EXPECT_EQ(
        MoveVerification::mismatchingPaths(source, destination, paths, [&] { return ++asked > 2; }), std::nullopt);
    // The answer turns to yes on the third question, before gone.txt is compared. Exactly three
    // questions show that it asks once per path and stops at the first yes.
    EXPECT_EQ(asked, 3) << "not asked before each path";
}

} // namespace
