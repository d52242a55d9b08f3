/*
 * Reads, writes, lists and removes extended attributes through the Linux system calls and turns
 * errno into XattrError. Paths and names become bytes first, the name gains its prefix, and the
 * call chosen either follows a link or acts on the link itself. Reads and lists ask for the size,
 * then fetch, and start over when the data grew in between. Recursive removal walks the tree with
 * fts. No state is kept between calls.
 */
#include "Platform/Xattr.h"

#include <cerrno>
#include <fts.h>
#include <sys/xattr.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace
{

constexpr QByteArrayView kUserPrefix = "user.";

// ENOTDIR counts as NotFound because a path that runs through a plain file, such as "a.txt/b",
// names no item. Unlisted codes all become Other.
XattrError fromErrno(int error)
{
    switch (error) {
    case ENOTSUP:
        return XattrError::NotSupported;
    case ENODATA:
        return XattrError::NoAttribute;
    case ENOENT:
    case ENOTDIR:
        return XattrError::NotFound;
    case EACCES:
    case EPERM:
        return XattrError::Denied;
    default:
        return XattrError::Other;
    }
}

// The attribute's value; the size can change between asking and reading, so a short buffer
// asks again.
Result<QByteArray, XattrError> readValue(const QByteArray &file, const QByteArray &name, Xattr::Links links)
{
    const auto call = [&](void *buffer, size_t size) {
        return links == Xattr::Links::Follow ? ::getxattr(file.constData(), name.constData(), buffer, size)
                                             : ::lgetxattr(file.constData(), name.constData(), buffer, size);
    };
    // Four rounds bound the loop if another process keeps resizing the value. When 10 bytes are
    // reported but 20 are there by the read, ERANGE leads to a new size query; when only 6 are
    // left, the buffer is cut to 6.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return Result<QByteArray, XattrError>::failure(fromErrno(errno));
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t read = call(value.data(), static_cast<size_t>(value.size()));
        if (read >= 0) {
            value.truncate(read);
            return value;
        }
        if (errno != ERANGE)
            return Result<QByteArray, XattrError>::failure(fromErrno(errno));
    }
    return Result<QByteArray, XattrError>::failure(XattrError::Other);
}

// Must get the system call's result directly: errno is read here, and anything run in between,
// even an allocation, could change it. That is why callers build their byte arrays beforehand.
Result<void, XattrError> checked(int status)
{
    if (status == 0)
        return {};
    return Result<void, XattrError>::failure(fromErrno(errno));
}

} // namespace

QString message(XattrError error)
{
    switch (error) {
    case XattrError::NotSupported:
        return u"The volume does not support extended attributes."_s;
    case XattrError::NoAttribute:
        return u"The item has no such extended attribute."_s;
    case XattrError::NotFound:
        return u"The item does not exist."_s;
    case XattrError::Denied:
        return u"Permission to change the item's extended attributes was denied."_s;
    case XattrError::Other:
        return u"The item's extended attributes could not be read or changed."_s;
    }
    return {};
}

namespace Xattr
{

QByteArray systemName(const QString &name)
{
    return kUserPrefix.toByteArray() + name.toUtf8();
}

Result<QByteArray, XattrError> get(const QString &path, const QString &name, Links links)
{
    return readValue(QFile::encodeName(path), systemName(name), links);
}

Result<void, XattrError> set(const QString &path, const QString &name, const QByteArray &value, Links links)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray key = systemName(name);
    // Flags of 0 create the attribute or replace its value. With NoFollow on a symbolic link the
    // kernel refuses user attributes with EPERM, which comes back as Denied.
    return checked(links == Links::Follow
            ? ::setxattr(file.constData(), key.constData(), value.constData(), static_cast<size_t>(value.size()), 0)
            : ::lsetxattr(file.constData(), key.constData(), value.constData(), static_cast<size_t>(value.size()), 0));
}

Result<void, XattrError> remove(const QString &path, const QString &name, Links links)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray key = systemName(name);
    return checked(links == Links::Follow ? ::removexattr(file.constData(), key.constData())
                                          : ::lremovexattr(file.constData(), key.constData()));
}

Result<QStringList, XattrError> names(const QString &path, Links links)
{
    const QByteArray file = QFile::encodeName(path);
    const auto call = [&](char *buffer, size_t size) {
        return links == Links::Follow ? ::listxattr(file.constData(), buffer, size)
                                      : ::llistxattr(file.constData(), buffer, size);
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return Result<QStringList, XattrError>::failure(fromErrno(errno));
        QByteArray buffer(size, Qt::Uninitialized);
        const ssize_t read = call(buffer.data(), static_cast<size_t>(buffer.size()));
        if (read < 0 && errno == ERANGE)
            continue;
        if (read < 0)
            return Result<QStringList, XattrError>::failure(fromErrno(errno));
        QStringList found;
        // Each name ends in a zero byte, so the split leaves an empty last piece, which the prefix
        // test drops along with other namespaces. "user.a" and "security.b" give just "a"; an item
        // without attributes gives an empty list, not an error.
        for (const QByteArray &key : buffer.left(read).split('\0')) {
            if (key.startsWith(kUserPrefix) && key.size() > kUserPrefix.size())
                found << QString::fromUtf8(key.mid(kUserPrefix.size()));
        }
        return found;
    }
    return Result<QStringList, XattrError>::failure(XattrError::Other);
}

Result<void, XattrError> removeRecursively(const QString &path, const QString &name)
{
    QByteArray root = QFile::encodeName(path);
    char *roots[] = { root.data(), nullptr };
    // FTS_NOCHDIR leaves the working folder alone, which the whole process shares. FTS_PHYSICAL
    // reports links as links instead of walking into their targets.
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return Result<void, XattrError>::failure(fromErrno(errno));
    const QByteArray key = systemName(name);
    Result<void, XattrError> outcome;
    while (FTSENT *entry = ::fts_read(walk)) {
        // A directory comes up before and after its contents, and FTS_DP is the second time. Links
        // are skipped because removing a user attribute from one fails with EPERM, which would end
        // the walk.
        if (entry->fts_info == FTS_DP || entry->fts_info == FTS_SL || entry->fts_info == FTS_SLNONE)
            continue;
        // For these entries fts puts the cause in fts_errno, not in errno. Leaving by break lets
        // fts_close run; items already visited stay changed.
        if (entry->fts_info == FTS_NS || entry->fts_info == FTS_ERR || entry->fts_info == FTS_DNR) {
            outcome = Result<void, XattrError>::failure(fromErrno(entry->fts_errno));
            break;
        }
        if (::lremovexattr(entry->fts_accpath, key.constData()) != 0 && errno != ENODATA) {
            outcome = Result<void, XattrError>::failure(fromErrno(errno));
            break;
        }
    }
    ::fts_close(walk);
    return outcome;
}

} // namespace Xattr
