/*
 * Opens a folder once and then does each file operation relative to that descriptor, so renaming
 * or replacing the folder's path afterwards doesn't redirect the work. An object comes from one of
 * the two opening functions, owns its descriptor, and closes it when destroyed or when another
 * object is moved into it. openFile goes through openBeneath, and removeRegularFile relies on
 * regularFileSize for its type check.
 */
#include "ruzoda-core/BeneathFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace ruzoda
{

BeneathFolder::BeneathFolder(std::string path, int fd)
    : m_path(std::move(path))
    , m_fd(fd)
{
}

// Leaves -1 in the source, so that only one object closes the descriptor.
BeneathFolder::BeneathFolder(BeneathFolder &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

BeneathFolder &BeneathFolder::operator=(BeneathFolder &&other) noexcept
{
    // Self-assignment would otherwise close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

BeneathFolder::~BeneathFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

p2p::P2pResult<BeneathFolder> BeneathFolder::open(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return p2p::fail<BeneathFolder>("open " + path + ": " + std::strerror(errno));
    return p2p::P2pResult<BeneathFolder>(BeneathFolder(path, fd));
}

p2p::P2pResult<BeneathFolder> BeneathFolder::openFollowing(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return p2p::fail<BeneathFolder>(std::strerror(errno));
    return p2p::P2pResult<BeneathFolder>(BeneathFolder(path, fd));
}

int BeneathFolder::openFile(const std::string &name, int flags, mode_t mode) const
{
    return openBeneath(name, flags | O_NOFOLLOW, mode);
}

int BeneathFolder::openBeneath(const std::string &path, int flags, mode_t mode) const
{
    struct open_how how {
    };
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode comes without a creating flag, so it is zeroed here.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, m_fd, path.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        // Under RESOLVE_BENEATH, EAGAIN can mean that a rename raced with a ".." in the path;
        // another try resolves it afresh.
        if (errno != EINTR && errno != EAGAIN)
            return -errno;
    }
}

off_t BeneathFolder::regularFileSize(const std::string &name) const
{
    struct stat st {
    };
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

bool BeneathFolder::removeNonFolder(const std::string &name) const
{
    // With flags 0 unlinkat refuses folders; a name that is already missing counts as gone.
    return ::unlinkat(m_fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool BeneathFolder::removeRegularFile(const std::string &name) const
{
    // Size 0 is an empty file and may go. Unlike removeNonFolder, a missing name gives false.
    if (regularFileSize(name) < 0)
        return false;
    return ::unlinkat(m_fd, name.c_str(), 0) == 0;
}

p2p::P2pResult<void> BeneathFolder::rename(const std::string &from, const std::string &to) const
{
    if (::renameat(m_fd, from.c_str(), m_fd, to.c_str()) != 0)
        return p2p::fail<void>("rename " + from + " to " + to + ": " + std::strerror(errno));
    return p2p::ok();
}

} // namespace ruzoda
