#include "Relocation/TreeQuickCompare.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "Relocation/TreeListing.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kMtimeTolerance = 0.001;
const QString kNotEqual = u" \u2260 "_s;

double modificationTime(const struct stat &st)
{
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1000000000.0;
}

} // namespace

namespace TreeQuickCompare
{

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
    std::array<char, 400> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    if (!text.contains(u'.') && !text.contains(u'n') && !text.contains(u'i'))
        text += u".0"_s;
    return text;
}

std::optional<std::vector<Difference>> quickCompare(
    const QString &sourceRoot, const QString &destinationRoot, const CancelTest &cancel)
{
    const auto source = TreeListing::list(sourceRoot);
    if (!source)
        return std::nullopt;
    const auto destination = TreeListing::list(destinationRoot);
    if (!destination)
        return std::nullopt;

    // Both listings are sorted in the same total order, so one merge splits them.
    std::vector<Difference> differences;
    std::vector<const ListedPath *> extra;
    std::vector<const ListedPath *> common;
    common.reserve(source->size());
    auto s = source->cbegin();
    auto d = destination->cbegin();
    while (s != source->cend() || d != destination->cend()) {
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
    if (static_cast<qsizetype>(differences.size()) > kPresenceLimit)
        return differences;

    const QByteArray srcRoot = QFile::encodeName(sourceRoot);
    const QByteArray dstRoot = QFile::encodeName(destinationRoot);
    for (const ListedPath *entry : common) {
        if (cancel && cancel())
            return std::nullopt;
        const QByteArray srcPath = TreeListing::entryPath(srcRoot, entry->path);
        const QByteArray dstPath = TreeListing::entryPath(dstRoot, entry->path);
        struct stat src {
        };
        struct stat dst {
        };
        if (::lstat(srcPath.constData(), &src) != 0) {
            differences.push_back({ entry->path, DiffReason::readError(u"lstat source failed"_s) });
            continue;
        }
        if (::lstat(dstPath.constData(), &dst) != 0) {
            differences.push_back({ entry->path, DiffReason::readError(u"lstat destination failed"_s) });
            continue;
        }
        if (src.st_mode != dst.st_mode) {
            differences.push_back({ entry->path, DiffReason::mode(src.st_mode, dst.st_mode) });
            continue;
        }
        if (S_ISLNK(src.st_mode)) {
            const QString srcTarget = linkTarget(srcPath).value_or(QString());
            const QString dstTarget = linkTarget(dstPath).value_or(QString());
            if (srcTarget != dstTarget)
                differences.push_back({ entry->path, DiffReason::symlinkTarget(srcTarget, dstTarget) });
            continue;
        }
        if (S_ISDIR(src.st_mode))
            continue;
        if (src.st_size != dst.st_size) {
            differences.push_back({ entry->path, DiffReason::size(src.st_size, dst.st_size) });
            continue;
        }
        const double srcTime = modificationTime(src);
        const double dstTime = modificationTime(dst);
        if (std::abs(srcTime - dstTime) > kMtimeTolerance)
            differences.push_back({ entry->path, DiffReason::mtime(srcTime, dstTime) });
    }
    return differences;
}

} // namespace TreeQuickCompare

std::optional<QString> linkTarget(const QByteArray &encodedPath)
{
    const QByteArray target = TreeListing::readLinkTarget(encodedPath);
    if (target.isEmpty())
        return std::nullopt;
    // Up to the first zero byte, as a C string would end.
    return QString::fromUtf8(target.constData(), static_cast<qsizetype>(::strnlen(target.constData(), target.size())));
}

std::optional<QString> linkTarget(const QString &path)
{
    return linkTarget(QFile::encodeName(path));
}
