/*
 * Moves whole files between memory and disk with POSIX calls. Writing fills a temporary file and
 * renames it over the target once all earlier steps have succeeded; reading takes in a regular
 * file up to a size limit. Both report a failure as the path followed by the system's reason.
 */
#include "plist/WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile
{

bool write(const std::string &path, std::string_view bytes, mode_t mode, std::string &error)
{
    // The temporary shares the target's folder because rename cannot cross file systems.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write counts as progress and the loop sends the rest.
        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t>(n);
        else if (n == 0)
            errno = EIO;
    }
    // mkstemp creates the file with mode 0600, so the wanted mode is set here, unaffected by the
    // umask. The flush must come before the rename, or the new name could point to data not yet on
    // disk.
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close may change errno, so the reason of an earlier failure is kept.
    const int saved = errno;
    if (::close(fd) != 0 || !ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(ok ? errno : saved);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> read(const std::string &path, off_t maxSize, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSize) {
        const int reason = S_ISDIR(info.st_mode) ? EISDIR : (info.st_size > maxSize ? EFBIG : EINVAL);
        ::close(fd);
        error = path + ": " + std::strerror(reason);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since fstat, so the limit is checked again on what was read.
        if (bytes.size() > static_cast<std::size_t>(maxSize)) {
            error = path + ": " + std::strerror(EFBIG);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace WholeFile
