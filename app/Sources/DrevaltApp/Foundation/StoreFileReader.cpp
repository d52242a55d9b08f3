/*
 * Opens a path once and does every check on that open descriptor, so the file that was checked is
 * the file that is read, even if the path is replaced meanwhile. Each refusal or failed call comes
 * back as an errno value in the result. The bytes are returned only after the read has reached the
 * end of the file.
 */
#include "Foundation/StoreFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "Foundation/FoundationLog.h"
#include "Platform/UniqueFd.h"

namespace
{

Result<QByteArray, FileError> failure(int code)
{
    return Result<QByteArray, FileError>::failure(FileError { code });
}

} // namespace

Result<QByteArray, FileError> StoreFileReader::read(const QString &path, qint64 limit, struct stat *factsOut)
{
    const QByteArray name = QFile::encodeName(path);
    UniqueFd file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        // Saved first, because the log call below may change errno.
        const int code = errno;
        if (code == ELOOP)
            qCWarning(lcFoundation).noquote() << "skipped" << path << "- it is a link, not the store's own file";
        return failure(code);
    }
    struct stat facts {
    };
    if (::fstat(file.get(), &facts) != 0)
        return failure(errno);
    if (!S_ISREG(facts.st_mode)) {
        qCWarning(lcFoundation).noquote() << "skipped" << path << "- it is not a regular file";
        return failure(EINVAL);
    }
    // A negative limit turns the check off. A file of exactly `limit` bytes passes.
    if (limit >= 0 && facts.st_size > limit) {
        qCWarning(lcFoundation).noquote() << "skipped" << path << "- it holds" << qint64(facts.st_size)
                                          << "bytes, past the store's bound of" << limit;
        return failure(EFBIG);
    }
    // Filled before the bytes are read, so a later read failure still leaves the facts set.
    if (factsOut)
        *factsOut = facts;
    QByteArray bytes;
    // The size is only a hint to avoid regrowing; the loop reads until end of file whatever fstat
    // reported.
    bytes.reserve(static_cast<qsizetype>(facts.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        // A signal interrupted the call before any byte arrived, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure(errno);
        if (got == 0)
            break;
        bytes.append(buffer, got);
        // A file that grows while it is read is held to the same limit.
        if (limit >= 0 && bytes.size() > limit)
            return failure(EFBIG);
    }
    return bytes;
}
