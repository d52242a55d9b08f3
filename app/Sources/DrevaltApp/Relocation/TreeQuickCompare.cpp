/*
 * Compares two trees by their entries' metadata, without reading file contents. Both sides are
 * listed in parallel and merged into missing, extra and common paths; the common ones are then
 * statted in parallel and checked for mode, link target, size and modification time, in that
 * order. A common path gives at most one difference, the first found. Results come grouped:
 * missing paths, then extra ones, then differing ones, each group in listing order.
 */
#include "Relocation/TreeQuickCompare.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QFile>

#include "Relocation/TreeEntryAccess.h"
#include "Relocation/TreeListing.h"

using namespace Qt::StringLiterals;

namespace
{

// One millisecond, in seconds. Times near 1.7e9 seconds are about 0.00000024 apart as doubles, so
// rounding in the conversion stays far below it.
constexpr double kMtimeTolerance = 0.001;
const QString kNotEqual = u" \u2260 "_s;

// Up to the first zero byte, as a C string would end; ill-formed UTF-8 becomes U+FFFD.
std::optional<QString> decodeLinkTarget(const QByteArray &target)
{
    if (target.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(target.constData(), static_cast<qsizetype>(::strnlen(target.constData(), target.size())));
}

// What the comparison needs of one lstat.
struct EntryStat {
    // Stays false when lstat failed; the other fields are then zeros and must not be compared.
    bool ok = false;
    quint32 mode = 0;
    qint64 size = 0;
    double mtime = 0; // seconds plus nanoseconds, as a double
};

EntryStat statEntry(TreeEntryAccess &access, const QByteArray &relative)
{
    struct stat st = {};
    if (!access.lstat(relative, &st))
        return {};
    return { true,
        static_cast<quint32>(st.st_mode),
        static_cast<qint64>(st.st_size),
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1000000000.0 };
}

} // namespace

namespace TreeQuickCompare
{

// Each of these factories sets the kind and only the fields that belong to it; operator== and
// text() read just those fields for that kind.
DiffReason DiffReason::size(qint64 srcSize, qint64 dstSize)
{
    DiffReason r;
    r.kind = Kind::Size;
    r.srcSize = srcSize;
    r.dstSize = dstSize;
    return r;
}

DiffReason DiffReason::mtime(double srcMtime, double dstMtime)
{
    DiffReason r;
    r.kind = Kind::Mtime;
    r.srcMtime = srcMtime;
    r.dstMtime = dstMtime;
    return r;
}

DiffReason DiffReason::mode(quint32 srcMode, quint32 dstMode)
{
    DiffReason r;
    r.kind = Kind::Mode;
    r.srcMode = srcMode;
    r.dstMode = dstMode;
    return r;
}

DiffReason DiffReason::symlinkTarget(const QString &srcTarget, const QString &dstTarget)
{
    DiffReason r;
    r.kind = Kind::SymlinkTarget;
    r.srcTarget = srcTarget;
    r.dstTarget = dstTarget;
    return r;
}

DiffReason DiffReason::readError(const QString &text)
{
    DiffReason r;
    r.kind = Kind::ReadError;
    r.error = text;
    return r;
}

DiffReason DiffReason::missing()
{
    DiffReason r;
    r.kind = Kind::Missing;
    return r;
}

DiffReason DiffReason::extra()
{
    DiffReason r;
    r.kind = Kind::Extra;
    return r;
}

// Times are compared exactly here; the tolerance applies only when quickCompare decides whether to
// report a difference.
bool DiffReason::operator==(const DiffReason &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::Size:
        return srcSize == other.srcSize && dstSize == other.dstSize;
    case Kind::Mtime:
        return srcMtime == other.srcMtime && dstMtime == other.dstMtime;
    case Kind::Mode:
        return srcMode == other.srcMode && dstMode == other.dstMode;
    case Kind::SymlinkTarget:
        return srcTarget == other.srcTarget && dstTarget == other.dstTarget;
    case Kind::ReadError:
        return error == other.error;
    case Kind::Missing:
    case Kind::Extra:
        return true;
    }
    return false;
}

QString DiffReason::text() const
{
    switch (kind) {
    case Kind::Size:
        return u"size "_s + QString::number(srcSize) + kNotEqual + QString::number(dstSize);
    case Kind::Mtime:
        return u"mtime "_s + formatSeconds(srcMtime) + kNotEqual + formatSeconds(dstMtime);
    case Kind::Mode:
        // The whole st_mode is printed in octal, file type included: a regular file with
        // permissions 644 shows as 0100644.
        return u"mode 0"_s + QString::number(srcMode, 8) + kNotEqual + u'0' + QString::number(dstMode, 8);
    case Kind::SymlinkTarget:
        return u"symlink target \""_s + srcTarget + u'"' + kNotEqual + u'"' + dstTarget + u'"';
    case Kind::ReadError:
        return u"read error: "_s + error;
    case Kind::Missing:
        return u"missing on destination"_s;
    case Kind::Extra:
        return u"extra on destination"_s;
    }
    return {};
}

QString formatSeconds(double seconds)
{
    // The longest fixed form of a double, a tiny value with its leading zeros, stays under 330
    // characters, so the conversion always fits.
    std::array<char, 400> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // A whole number gets a decimal part, so 5 reads "5.0" while 12.5 stays as it is; the tests
    // for n and i leave "nan" and "inf" alone.
    if (!text.contains(u'.') && !text.contains(u'n') && !text.contains(u'i'))
        text += u".0"_s;
    return text;
}

std::optional<std::vector<Difference>> quickCompare(
    const QString &sourceRoot, const QString &destinationRoot, const CancelTest &cancel)
{
    // The two sides are independent until they are merged: list and stat the destination
    // on a helper thread while this one does the source. The cancellation test is only
    // ever asked on the caller's thread.
    std::optional<std::vector<ListedPath>> destination;
    std::thread destinationLister([&] { destination = TreeListing::list(destinationRoot); });
    const auto source = TreeListing::list(sourceRoot);
    // The join must come before any return, since the helper writes to a local, and before the
    // first read of that result.
    destinationLister.join();
    if (!source || !destination)
        return std::nullopt;

    // Both listings are sorted in the same total order, so one merge splits them.
    std::vector<Difference> differences;
    // Pointers into the two listings, which must stay unchanged while these are in use. Extras
    // wait here so that they follow all the missing paths in the result.
    std::vector<const ListedPath *> extra;
    std::vector<const ListedPath *> common;
    common.reserve(source->size());
    auto s = source->cbegin();
    auto d = destination->cbegin();
    while (s != source->cend() || d != destination->cend()) {
        // A side that has run out makes the other one's remaining paths count as missing or extra.
        // With a, b in the source and b, c in the destination, a is missing, b common and c extra.
        const int order = s == source->cend() ? 1 : (d == destination->cend() ? -1 : TreeListing::compare(*s, *d));
        if (order < 0) {
            differences.push_back({ s->path, DiffReason::missing() });
            ++s;
        } else if (order > 0) {
            extra.push_back(&*d);
            ++d;
        } else {
            common.push_back(&*s);
            ++s;
            ++d;
        }
    }
    for (const ListedPath *path : extra)
        differences.push_back({ path->path, DiffReason::extra() });
    // Above the limit the result holds presence differences only, as no common path has been
    // statted; exactly at the limit the comparison goes on.
    if (static_cast<qsizetype>(differences.size()) > kPresenceLimit)
        return differences;

    // Sized up front so that the helper fills its own slots without reallocating; this thread
    // reads them only after the join.
    std::vector<EntryStat> destinationStats(common.size());
    std::atomic<bool> stop = false;
    std::thread destinationStatter([&] {
        // The helper needs its own accessor, because each lookup may replace the cached parent
        // folder. The one of the same name below serves the link reads on this thread.
        TreeEntryAccess dst(QFile::encodeName(destinationRoot));
        for (std::size_t i = 0; i < common.size() && !stop.load(std::memory_order_relaxed); ++i)
            destinationStats[i] = statEntry(dst, common[i]->path);
    });
    TreeEntryAccess src(QFile::encodeName(sourceRoot));
    TreeEntryAccess dst(QFile::encodeName(destinationRoot));
    std::vector<EntryStat> sourceStats(common.size());
    for (std::size_t i = 0; i < common.size(); ++i) {
        if (cancel && cancel()) {
            // The flag only cuts the helper's loop short; the join is still needed, as the helper
            // uses locals of this function.
            stop = true;
            destinationStatter.join();
            return std::nullopt;
        }
        sourceStats[i] = statEntry(src, common[i]->path);
    }
    destinationStatter.join();

    for (std::size_t i = 0; i < common.size(); ++i) {
        const QByteArray &path = common[i]->path;
        const EntryStat &a = sourceStats[i];
        const EntryStat &b = destinationStats[i];
        // When both sides fail, only the source failure is reported.
        if (!a.ok) {
            differences.push_back({ path, DiffReason::readError(u"lstat source failed"_s) });
            continue;
        }
        if (!b.ok) {
            differences.push_back({ path, DiffReason::readError(u"lstat destination failed"_s) });
            continue;
        }
        // The mode includes the file type, so past this check both entries are of one type and
        // testing a.mode is enough.
        if (a.mode != b.mode) {
            differences.push_back({ path, DiffReason::mode(a.mode, b.mode) });
            continue;
        }
        // For links only the target counts, not size or time; for folders the mode alone decides.
        if (S_ISLNK(a.mode)) {
            const QString srcTarget = decodeLinkTarget(src.readLink(path)).value_or(QString());
            const QString dstTarget = decodeLinkTarget(dst.readLink(path)).value_or(QString());
            if (srcTarget != dstTarget)
                differences.push_back({ path, DiffReason::symlinkTarget(srcTarget, dstTarget) });
            continue;
        }
        if (S_ISDIR(a.mode))
            continue;
        if (a.size != b.size) {
            differences.push_back({ path, DiffReason::size(a.size, b.size) });
            continue;
        }
        // Times 100.0 and 100.0005 count as equal, 100.0 and 100.002 do not.
        if (std::abs(a.mtime - b.mtime) > kMtimeTolerance)
            differences.push_back({ path, DiffReason::mtime(a.mtime, b.mtime) });
    }
    return differences;
}

} // namespace TreeQuickCompare

std::optional<QString> linkTarget(const QByteArray &encodedPath)
{
    // The path serves as the accessor's root and the empty relative path names that root, so the
    // link itself is read.
    return decodeLinkTarget(TreeEntryAccess(encodedPath).readLink({}));
}

std::optional<QString> linkTarget(const QString &path)
{
    return linkTarget(QFile::encodeName(path));
}
