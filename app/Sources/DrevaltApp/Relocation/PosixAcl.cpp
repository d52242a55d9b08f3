/*
 * Reads the raw ACL attributes of files and compares them as bytes, without parsing them. The
 * access and default readers share one helper, which turns every failure into an empty value, so
 * "no ACL" and "could not read" look alike to the tree search and the comparison. The volume check
 * is the one place that writes: when reading settles nothing, it sets an ACL built from the
 * folder's mode and judges by the error.
 */
#include "Relocation/PosixAcl.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QDirIterator>
#include <QtEndian>
#include <QFile>

using namespace Qt::StringLiterals;

namespace
{

constexpr const char *kAccessName = "system.posix_acl_access";
constexpr const char *kDefaultName = "system.posix_acl_default";

QByteArray aclNamed(const QByteArray &encodedPath, const char *name)
{
    // The size is asked first and the value read second, so the attribute can grow in between. The
    // read then fails with ERANGE and the size is asked again, four times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::lgetxattr(encodedPath.constData(), name, nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray value(size, '\0');
        const ssize_t read = ::lgetxattr(encodedPath.constData(), name, value.data(), value.size());
        if (read >= 0)
            return value.left(read);
        if (errno != ERANGE)
            return {};
    }
    return {};
}

QByteArray joined(const QString &root, const QByteArray &relative)
{
    const QByteArray base = QFile::encodeName(root);
    return relative.isEmpty() ? base : base + '/' + relative;
}

} // namespace

namespace PosixAcl
{

QByteArray accessAcl(const QByteArray &encodedPath)
{
    return aclNamed(encodedPath, kAccessName);
}

QByteArray defaultAcl(const QByteArray &encodedPath)
{
    return aclNamed(encodedPath, kDefaultName);
}

bool volumeKeepsAcls(const QString &folder)
{
    const QByteArray encoded = QFile::encodeName(folder);
    if (::lgetxattr(encoded.constData(), kAccessName, nullptr, 0) > 0)
        return true;
    // An unsupported read settles the answer as false below; another error, such as ENODATA for an
    // absent attribute, leads on to the write.
    const bool readUnsupported = errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
    // Reading says little (a FUSE volume answers "no ACL" as ext4 does): the folder's own mode
    // is set again as the ACL it stands for, which changes nothing where ACLs are kept.
    struct stat facts {
    };
    // A set-group-ID folder is left alone: setting its ACL may clear that bit.
    if (readUnsupported || ::lstat(encoded.constData(), &facts) != 0 || (facts.st_mode & S_ISGID))
        return !readUnsupported;
    // One entry takes 8 bytes, little-endian whatever the host: tag, permissions, then an ID that
    // stays undefined because these entries name no particular user or group.
    const auto entry = [](quint16 tag, quint16 permissions) {
        const quint32 undefinedID = 0xffffffffu;
        QByteArray bytes(8, '\0');
        qToLittleEndian(tag, bytes.data());
        qToLittleEndian(permissions, bytes.data() + 2);
        qToLittleEndian(undefinedID, bytes.data() + 4);
        return bytes;
    };
    QByteArray minimal(4, '\0');
    qToLittleEndian(quint32(2), minimal.data());
    // Owner, group and others, in that order: mode 0750 gives permissions 7, 5 and 0, and a value
    // of 4 + 3 * 8 = 28 bytes.
    minimal += entry(0x01, (facts.st_mode >> 6) & 7) + entry(0x04, (facts.st_mode >> 3) & 7) + entry(0x20, facts.st_mode & 7);
    if (::lsetxattr(encoded.constData(), kAccessName, minimal.constData(), minimal.size(), 0) == 0)
        return true;
    // Only an error that says "unsupported" counts against the volume. A refusal such as EPERM,
    // for a folder of another user, still answers true.
    return errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS;
}

std::optional<QString> firstWithAcl(const QString &root)
{
    const auto hasAcl = [](const QString &path) {
        const QByteArray encoded = QFile::encodeName(path);
        return !accessAcl(encoded).isEmpty() || !defaultAcl(encoded).isEmpty();
    };
    // The iterator below yields only what lies under the root, so the root is tested first.
    if (hasAcl(root))
        return root;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink() && hasAcl(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QList<QByteArray>> mismatches(
    const QString &sourceRoot, const QString &destinationRoot, MoveConflictPolicy policy, const CancelTest &cancel)
{
    const std::optional<QList<QByteArray>> paths = sortedRelativePaths(sourceRoot);
    if (!paths)
        return std::nullopt;
    QList<QByteArray> differing;
    for (const QByteArray &relative : *paths) {
        // Cancelling drops the differences found so far, so a partial list can't pass for a full
        // one.
        if (cancel && cancel())
            return std::nullopt;
        const QByteArray source = joined(sourceRoot, relative);
        const QByteArray destination = joined(destinationRoot, relative);
        struct stat from {
        };
        struct stat to {
        };
        if (::lstat(source.constData(), &from) != 0 || ::lstat(destination.constData(), &to) != 0
            || S_ISLNK(from.st_mode))
            continue;
        // Only regular files are skipped, and only when the copy is strictly newer, down to the
        // nanosecond; with equal times the ACLs are still compared.
        if (policy == MoveConflictPolicy::MergeKeepNewer && S_ISREG(from.st_mode)
            && (to.st_mtim.tv_sec > from.st_mtim.tv_sec
                || (to.st_mtim.tv_sec == from.st_mtim.tv_sec && to.st_mtim.tv_nsec > from.st_mtim.tv_nsec)))
            continue;
        // Default ACLs exist on folders only, so files are spared the two extra reads.
        if (accessAcl(source) != accessAcl(destination)
            || (S_ISDIR(from.st_mode) && defaultAcl(source) != defaultAcl(destination)))
            differing.append(relative);
    }
    return differing;
}

} // namespace PosixAcl
