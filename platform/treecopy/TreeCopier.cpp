#include "treecopy/TreeCopier.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <dirent.h>

namespace
{

constexpr int kMaxDepth = 512;
constexpr const char *kQuarantine = "user.com.apple.quarantine";

std::string failure(const std::string &path, int error)
{
    return path + ": " + std::strerror(error);
}

bool isDirectory(const std::string &path)
{
    struct stat info {
    };
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Removes what is in the way of a new item (not a folder: those are merged into).
bool clearWay(const std::string &to, std::string &error)
{
    struct stat info {
    };
    if (::lstat(to.c_str(), &info) != 0)
        return errno == ENOENT || (error = failure(to, errno), false);
    if (S_ISDIR(info.st_mode)) {
        error = to + ": a folder is in the way";
        return false;
    }
    if (::unlink(to.c_str()) != 0) {
        error = failure(to, errno);
        return false;
    }
    return true;
}

// The names of the item's extended attributes, not following a link.
std::vector<std::string> attributeNames(const std::string &path, int &error)
{
    error = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            error = errno == ENOTSUP ? 0 : errno;
            return {};
        }
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::llistxattr(path.c_str(), buffer.data(), buffer.size());
        if (read < 0 && errno == ERANGE)
            continue;
        if (read < 0) {
            error = errno;
            return {};
        }
        std::vector<std::string> names;
        for (std::size_t start = 0; start < static_cast<std::size_t>(read);) {
            const std::size_t end = buffer.find('\0', start);
            names.push_back(buffer.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
    error = ERANGE;
    return {};
}

} // namespace

TreeCopier::TreeCopier(Options options)
    : m_options(options)
{
}

bool TreeCopier::copy(const std::string &from, const std::string &to, std::string &error)
{
    char *realFrom = ::realpath(from.c_str(), nullptr);
    const std::string slash = "/";
    std::string parent = to.substr(0, to.rfind('/') == std::string::npos ? 0 : to.rfind('/'));
    char *realParent = ::realpath(parent.empty() ? "." : parent.c_str(), nullptr);
    bool inside = false;
    if (realFrom && realParent) {
        const std::string source = realFrom;
        const std::string target = std::string(realParent) + (parent.empty() ? slash + to : to.substr(parent.size()));
        inside = target == source || target.rfind(source + slash, 0) == 0;
    }
    std::free(realFrom);
    std::free(realParent);
    if (inside && isDirectory(from)) {
        error = to + ": the destination lies inside the source";
        return false;
    }
    return copyItem(from, to, 0, error);
}

bool TreeCopier::copyItem(const std::string &from, const std::string &to, int depth, std::string &error)
{
    if (depth > kMaxDepth) {
        error = from + ": nested too deeply";
        return false;
    }
    struct stat info {
    };
    if (::lstat(from.c_str(), &info) != 0) {
        error = failure(from, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        if (!isDirectory(to)) {
            if (!clearWay(to, error))
                return false;
            if (::mkdir(to.c_str(), 0700) != 0) {
                error = failure(to, errno);
                return false;
            }
        }
        DIR *dir = ::opendir(from.c_str());
        if (!dir) {
            error = failure(from, errno);
            return false;
        }
        std::vector<std::string> names;
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            if (!copyItem(from + "/" + name, to + "/" + name, depth + 1, error))
                return false;
        }
        return copyAttributes(from, to, error) && finish(to, info, error) && copyAcls(from, to, info, error);
    }
    if (!clearWay(to, error))
        return false;
    if (S_ISLNK(info.st_mode)) {
        char target[PATH_MAX + 1] = {};
        const ssize_t length = ::readlink(from.c_str(), target, PATH_MAX);
        if (length < 0 || ::symlink(target, to.c_str()) != 0) {
            error = failure(length < 0 ? from : to, errno);
            return false;
        }
        return copyAttributes(from, to, error) && finish(to, info, error);
    }
    if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
        const auto key = std::make_pair(info.st_dev, info.st_ino);
        const auto seen = m_linked.find(key);
        if (seen != m_linked.end()) {
            if (::link(seen->second.c_str(), to.c_str()) != 0) {
                error = failure(to, errno);
                return false;
            }
            return true;
        }
        m_linked.emplace(key, to);
    }
    if (S_ISREG(info.st_mode)) {
        return copyFile(from, to, info, error) && copyAttributes(from, to, error) && finish(to, info, error)
            && copyAcls(from, to, info, error);
    }
    if (S_ISFIFO(info.st_mode)) {
        if (::mkfifo(to.c_str(), 0600) != 0) {
            error = failure(to, errno);
            return false;
        }
        return copyAttributes(from, to, error) && finish(to, info, error);
    }
    error = from + ": devices and sockets are not copied on this system";
    return false;
}

bool TreeCopier::copyFile(const std::string &from, const std::string &to, const struct stat &info, std::string &error)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = failure(from, errno);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = failure(to, errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    bool plainCopy = false;
    off_t remaining = info.st_size;
    // The kernel copies (and on some file systems shares) the data; a plain read and write
    // does it where it cannot, and for files that grow while they are copied.
    while (ok && !plainCopy) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, remaining > 0 ? remaining : 1 << 20, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            plainCopy = true;
            break;
        }
        if (n < 0) {
            error = failure(to, errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            remaining -= n;
        }
    }
    if (ok && plainCopy) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0) {
                    error = failure(from, errno);
                    ok = false;
                }
                break;
            }
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0) {
                    error = failure(to, errno);
                    ok = false;
                } else {
                    done += w;
                }
            }
            if (!ok)
                break;
        }
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        error = failure(to, errno);
        ok = false;
    }
    return ok;
}

bool TreeCopier::copyAttributes(const std::string &from, const std::string &to, std::string &error)
{
    if (!m_options.attributes)
        return true;
    int listError = 0;
    const std::vector<std::string> names = attributeNames(from, listError);
    if (listError != 0) {
        error = failure(from, listError);
        return false;
    }
    for (const std::string &name : names) {
        // Only the user namespace: the others belong to the system (security, ACLs) or to root.
        if (name.rfind("user.", 0) != 0 || (m_options.dropQuarantine && name == kQuarantine))
            continue;
        const ssize_t size = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        std::string value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        const ssize_t read = size < 0 ? size : ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (read < 0) {
            error = failure(from, errno);
            return false;
        }
        value.resize(static_cast<std::size_t>(read));
        if (::lsetxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            // Links take no user attributes on Linux; what a link carries stays behind.
            if (errno == EPERM) {
                struct stat info {
                };
                if (::lstat(to.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                    continue;
            }
            error = errno == ENOTSUP ? to + ": the destination keeps no extended attributes" : failure(to, errno);
            return false;
        }
    }
    return true;
}

bool TreeCopier::copyAcls(const std::string &from, const std::string &to, const struct stat &info, std::string &error)
{
    if (!m_options.acls || S_ISLNK(info.st_mode))
        return true;
    for (const char *name : { "system.posix_acl_access", "system.posix_acl_default" }) {
        if (!S_ISDIR(info.st_mode) && std::string(name) == "system.posix_acl_default")
            continue;
        const ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size < 0 && (errno == ENODATA || errno == ENOTSUP))
            continue; // no ACL beyond the mode, or a source that keeps none
        std::string value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        const ssize_t read = size < 0 ? size : ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (read < 0) {
            error = failure(from, errno);
            return false;
        }
        value.resize(static_cast<std::size_t>(read));
        if (::lsetxattr(to.c_str(), name, value.data(), value.size(), 0) != 0) {
            error = errno == ENOTSUP ? to + ": the destination keeps no access control lists" : failure(to, errno);
            return false;
        }
    }
    return true;
}

bool TreeCopier::finish(const std::string &to, const struct stat &info, std::string &error)
{
    // A drive that keeps no owners or modes at all (FAT through FUSE) says so; the copy holds
    // what it can, as on a FAT drive anywhere.
    const auto unkept = [](int code) { return code == ENOSYS || code == ENOTSUP; };
    if (m_options.owners && ::lchown(to.c_str(), info.st_uid, info.st_gid) != 0 && !unkept(errno)) {
        error = failure(to, errno);
        return false;
    }
    // After the owner: chown clears set-id bits. Links have no mode of their own here.
    if (!S_ISLNK(info.st_mode) && ::chmod(to.c_str(), info.st_mode & 07777) != 0 && !unkept(errno)) {
        error = failure(to, errno);
        return false;
    }
    const struct timespec times[2] = { info.st_atim, info.st_mtim };
    if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        error = failure(to, errno);
        return false;
    }
    return true;
}
