/*
 * Decides whether a copied tree matches its source, by disk usage and by file contents, and words
 * the results for the user. The size check compares kilobyte figures measured elsewhere, with a
 * tolerance that can be widened by what differing block sizes explain. The content checks walk
 * either a given list of paths or a fresh listing of the source, and both end in
 * contentsMatchWith(), which hashes the two files chunk by chunk. They reuse one pair of buffers
 * per walk and ask the cancel test between files, so a large file is finished before a
 * cancellation takes effect.
 */
#include "Relocation/MoveVerification.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <fts.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>

#include "Platform/UniqueFd.h"
#include "Foundation/Sha256.h"
#include "Relocation/TreeListing.h"

using namespace Qt::StringLiterals;
using Kind = TreeQuickCompare::DiffReason::Kind;

namespace
{

// The file system's allocation unit at `path`, in bytes.
std::optional<qint64> sizeCheckAllocationUnit(const QString &path)
{
    // An f_frsize of 0 is treated like a failed call, so callers never calculate with an empty
    // block size.
    struct statvfs facts {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &facts) != 0 || facts.f_frsize == 0)
        return std::nullopt;
    return qint64(facts.f_frsize);
}

// The root and every entry below it, links not followed, as du walks them; what cannot be
// walked counts as nothing.
qint64 sizeCheckEntriesOf(const QByteArray &root)
{
    // fts_open() wants a null-terminated array of non-const strings, hence the cast.
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    // FTS_NOCHDIR keeps the walk from changing the working directory, which the whole process
    // shares.
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOSTAT | FTS_NOCHDIR, nullptr);
    if (!walk)
        return 0;
    qint64 count = 0;
    while (const FTSENT *entry = ::fts_read(walk)) {
        // A directory is returned before its contents and again after them (FTS_DP). Skipping the
        // second visit counts it once.
        if (entry->fts_info != FTS_DP)
            ++count;
    }
    ::fts_close(walk);
    return count;
}

QString files(qsizetype count)
{
    return QString::number(count) + (count == 1 ? u" file"_s : u" files"_s);
}

// One chunk of each file, allocated once per walk and never cleared: only what read() filled
// is looked at.
struct Chunks {
    std::unique_ptr<char[]> source { new char[MoveVerification::kChunkBytes] };
    std::unique_ptr<char[]> destination { new char[MoveVerification::kChunkBytes] };
};

// Fills the buffer up to a chunk or the end of the file; -1 on a read error.
qint64 readChunk(int fd, char *buffer)
{
    constexpr auto size = static_cast<std::size_t>(MoveVerification::kChunkBytes);
    std::size_t filled = 0;
    // read() may return less than asked for. Filling the chunk completely lets the caller take
    // unequal counts as files of different length rather than as an accident of timing.
    while (filled < size) {
        const ssize_t got = ::read(fd, buffer + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of file. The count so far is returned, so 0 means that nothing was left to read.
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<qint64>(filled);
}

// Neither follows a link nor blocks on a FIFO that took the file's place since the lstat.
UniqueFd openRegular(const QByteArray &path)
{
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {
    };
    // The type is taken from the open descriptor, not from the path, so it describes the very file
    // that will be read.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return UniqueFd();
    return fd;
}

// Goes from cheap to costly: presence, type, size, then contents. If either path cannot be
// examined the answer is false, even for a source that is not a regular file.
bool contentsMatchWith(const QByteArray &source, const QByteArray &destination, Chunks &chunks)
{
    struct stat src {
    };
    struct stat dst {
    };
    if (::lstat(source.constData(), &src) != 0 || ::lstat(destination.constData(), &dst) != 0)
        return false;
    if (!S_ISREG(src.st_mode))
        return true;
    // Different sizes settle the matter without reading a byte. The size is also what lets two
    // empty files match unopened.
    if (src.st_size != dst.st_size)
        return false;
    if (src.st_size == 0)
        return true;
    const UniqueFd sourceFd = openRegular(source);
    const UniqueFd destinationFd = openRegular(destination);
    // A destination that is a symbolic link ends up here even if its size happened to agree,
    // because openRegular() does not follow links.
    if (!sourceFd.valid() || !destinationFd.valid())
        return false;
    Sha256 sourceSha;
    Sha256 destinationSha;
    for (;;) {
        const qint64 sourceGot = readChunk(sourceFd.get(), chunks.source.get());
        const qint64 destinationGot = readChunk(destinationFd.get(), chunks.destination.get());
        // A read that fails midway cannot vouch for the copy.
        if (sourceGot < 0 || destinationGot < 0)
            return false;
        // Both files ended together, so the digests now cover every byte of each.
        if (sourceGot == 0 && destinationGot == 0)
            return sourceSha.finishHex() == destinationSha.finishHex();
        // The sizes agreed at the lstat, so unequal counts mean that a file changed length since
        // then.
        if (sourceGot != destinationGot)
            return false;
        sourceSha.feed(chunks.source.get(), static_cast<std::size_t>(sourceGot));
        destinationSha.feed(chunks.destination.get(), static_cast<std::size_t>(destinationGot));
    }
}

// Strictly newer, with nanoseconds deciding within the same second. Equal times are not newer, so
// such files are still compared.
bool newer(const struct stat &a, const struct stat &b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// An empty relative path stands for the root itself and must not gain a trailing slash, which
// would make a root that is a plain file unreachable.
QByteArray joined(const QByteArray &root, const QByteArray &relative)
{
    return relative.isEmpty() ? root : root + '/' + relative;
}

} // namespace

namespace MoveVerification
{

// Override counts every kind of difference. Merge ignores only Extra, and keep-newer counts just
// the three kinds listed.
bool counts(Kind kind, MoveConflictPolicy policy)
{
    switch (policy) {
    case MoveConflictPolicy::Override:
        return true;
    case MoveConflictPolicy::Merge:
        return kind != Kind::Extra;
    case MoveConflictPolicy::MergeKeepNewer:
        return kind == Kind::SymlinkTarget || kind == Kind::ReadError || kind == Kind::Missing;
    }
    // Reached only by a value outside the enumeration, which gets the strictest answer.
    return true;
}

QList<QByteArray> countedPaths(const std::vector<TreeQuickCompare::Difference> &differences, MoveConflictPolicy policy)
{
    QList<QByteArray> paths;
    for (const TreeQuickCompare::Difference &difference : differences) {
        if (counts(difference.reason.kind, policy))
            paths.append(difference.path);
    }
    return paths;
}

// Truncates rather than rounds: 1 of 3 gives 33, and 995 of 1000 gives 99. A total below 1 gives 0
// instead of a division by zero.
int progressPercent(qint64 done, qint64 total)
{
    const double fraction = total < 1 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
    return static_cast<int>(std::min(fraction * 100.0, 99.0));
}

QString sourceProgressText(int percent)
{
    return u"Hashing source — "_s + QString::number(percent) + u'%';
}

QString destinationProgressText(int percent)
{
    return u"Hashing destination — "_s + QString::number(percent) + u'%';
}

QString statDiffStatus(qsizetype counted)
{
    return u"Stat diff on "_s + files(counted) + u" — re-hashing."_s;
}

QString verifiedStatus(qsizetype compared)
{
    return u"Verified (stat skew on "_s + QString::number(compared) + u", content matched)."_s;
}

// With seven paths, five are named and the text ends in " (+ 2 more)".
QString mismatchList(const QList<QByteArray> &paths)
{
    QStringList shown;
    for (qsizetype i = 0; i < std::min<qsizetype>(paths.size(), kListedMismatches); ++i)
        shown.append(QFile::decodeName(paths[i]));
    QString text = shown.join(u", "_s);
    if (paths.size() > kListedMismatches)
        text += u" (+ "_s + QString::number(paths.size() - kListedMismatches) + u" more)"_s;
    return text;
}

QString mismatchError(const QList<QByteArray> &paths)
{
    return u"Verification failed — "_s + files(paths.size()) + u" differ: "_s + mismatchList(paths)
        + u". Source preserved."_s;
}

bool contentsMatch(const QString &source, const QString &destination)
{
    return contentsMatch(QFile::encodeName(source), QFile::encodeName(destination));
}

// Allocates both chunk buffers on each call. For many files, mismatchingPaths() and
// compareContents() share one pair instead.
bool contentsMatch(const QByteArray &source, const QByteArray &destination)
{
    Chunks chunks;
    return contentsMatchWith(source, destination, chunks);
}

std::optional<QList<QByteArray>> mismatchingPaths(
    const QString &sourceRoot, const QString &destinationRoot, const QList<QByteArray> &paths, const CancelTest &cancel)
{
    const QByteArray source = QFile::encodeName(sourceRoot);
    const QByteArray destination = QFile::encodeName(destinationRoot);
    Chunks chunks;
    QList<QByteArray> mismatches;
    for (const QByteArray &path : paths) {
        if (cancel && cancel())
            return std::nullopt;
        if (!contentsMatchWith(joined(source, path), joined(destination, path), chunks))
            mismatches.append(path);
    }
    // Asked once more after the last file, so a cancellation during that comparison is not
    // reported as a finished check.
    if (cancel && cancel())
        return std::nullopt;
    return mismatches;
}

std::optional<ContentCheck> compareContents(
    const QString &sourceRoot, const QString &destinationRoot, MoveConflictPolicy policy, const CancelTest &cancel)
{
    const auto listing = TreeListing::list(sourceRoot);
    // An unlistable source gets a result of its own, since an absent result already means
    // cancelled. Its empty mismatch list says nothing about the copy, so callers must look at
    // sourceListed first.
    if (!listing)
        return ContentCheck { .sourceListed = false, .mismatches = {} };
    const QByteArray source = QFile::encodeName(sourceRoot);
    const QByteArray destination = QFile::encodeName(destinationRoot);
    Chunks chunks;
    ContentCheck check;
    for (const ListedPath &entry : *listing) {
        if (cancel && cancel())
            return std::nullopt;
        const QByteArray from = joined(source, entry.path);
        const QByteArray to = joined(destination, entry.path);
        struct stat src {
        };
        if (::lstat(from.constData(), &src) != 0) {
            // Gone since the digest: the copy can no longer be vouched for.
            check.mismatches.append(entry.path);
            continue;
        }
        // Directories, links and other special entries have no contents to compare here.
        if (!S_ISREG(src.st_mode))
            continue;
        struct stat dst {
        };
        // Only a regular file may be skipped as newer. A missing destination, or one of another
        // type, goes on to the comparison and is listed as a mismatch.
        if (policy == MoveConflictPolicy::MergeKeepNewer && ::lstat(to.constData(), &dst) == 0 && S_ISREG(dst.st_mode)
            && newer(dst, src))
            continue;
        if (!contentsMatchWith(from, to, chunks))
            check.mismatches.append(entry.path);
    }
    if (cancel && cancel())
        return std::nullopt;
    return check;
}

SizeSanityResult sizeCheck(qint64 manifestKB,
    const std::optional<qint64> &liveSourceKB,
    const std::optional<qint64> &destinationKB,
    qint64 roundingKB)
{
    SizeSanityResult result;
    result.manifestKB = manifestKB;
    result.liveSourceKB = liveSourceKB.value_or(0);
    result.destinationKB = destinationKB.value_or(0);
    // Taking the larger figure means a source that shrank, or a live measurement that failed,
    // cannot lower the bar set by the manifest.
    result.referenceKB = std::max(result.liveSourceKB, manifestKB);
    // The switch at 340 KB avoids a drop, as a twentieth of 340 is 17. For a manifest of 1000 KB
    // and a live source of 1010 KB the reference is 1010 and the tolerance 50, so 960 KB passes
    // and 959 KB does not. Negative rounding counts as 0.
    result.toleranceKB = (result.referenceKB >= 340 ? result.referenceKB / 20 : 16) + std::max<qint64>(roundingKB, 0);
    if (result.referenceKB == 0)
        result.passed = result.destinationKB == 0;
    else
        result.passed = result.destinationKB != 0 && result.destinationKB + result.toleranceKB >= result.referenceKB;
    return result;
}

qint64 blockRoundingKB(const QString &source, const QString &destination)
{
    const std::optional<qint64> sourceBlock = sizeCheckAllocationUnit(source);
    const std::optional<qint64> destinationBlock = sizeCheckAllocationUnit(destination);
    // Returns before the walk, so the source tree is only traversed when the destination's blocks
    // are smaller.
    if (!sourceBlock || !destinationBlock || *destinationBlock >= *sourceBlock)
        return 0;
    const qint64 entries = sizeCheckEntriesOf(QFile::encodeName(source));
    // Rounded up to whole kilobytes. Five files and their folder make 6 entries; going from
    // 4096-byte to 1024-byte blocks gives 6 × 3072 = 18432 bytes, or 18 KB.
    return (entries * (*sourceBlock - *destinationBlock) + 1023) / 1024;
}

QString sizeSanityError(const SizeSanityResult &result)
{
    return u"Post-copy size sanity check failed (src(manifest)="_s + formatKilobytes(result.manifestKB)
        + u" src(live)="_s + formatKilobytes(result.liveSourceKB) + u" dst="_s + formatKilobytes(result.destinationKB)
        + u" tolerance="_s + formatKilobytes(result.toleranceKB) + u"). Source preserved."_s;
}

// The first 12 characters of each hash are for display only; the comparison was made before this
// is called.
QString hashMismatchError(const QString &sourceHash, const QString &destinationHash)
{
    return u"Content hash mismatch — destination doesn't match source byte-for-byte. Source preserved. Hashes: src="_s
        + sourceHash.left(12) + u" dst="_s + destinationHash.left(12);
}

// Units step by 1024: 1536 KB gives "1.5 MB" and 1572864 KB gives "1.50 GB". GB is the largest
// unit, so 2048 GB stays in GB.
QString formatKilobytes(qint64 kb)
{
    if (kb <= 1023)
        return QString::number(kb) + u" KB"_s;
    const double mb = static_cast<double>(kb) / 1024.0;
    if (mb < 1024.0)
        return QString::asprintf("%.1f MB", mb);
    return QString::asprintf("%.2f GB", mb / 1024.0);
}

} // namespace MoveVerification
