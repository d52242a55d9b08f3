#pragma once

#include <string>
#include <sys/types.h>

#include "p2p/Core/Error.h"

namespace ruzoda
{

// A folder held open by its descriptor, so that work inside it can't be led out by links: names are
// resolved beneath it (`openat2` with RESOLVE_BENEATH and no magic links) and the last element is never
// followed. Renames and removals act on names within the folder, so a link planted there is replaced
// or removed itself, never written through.
class BeneathFolder
{
public:
    // The folder itself must not be a link. Errors carry the path and the system's text.
    static p2p::P2pResult<BeneathFolder> open(const std::string &path);
    // The same for a folder that may be reached through links; errors carry the system's text alone.
    static p2p::P2pResult<BeneathFolder> openFollowing(const std::string &path);
    BeneathFolder(BeneathFolder &&other) noexcept;
    BeneathFolder &operator=(BeneathFolder &&other) noexcept;
    BeneathFolder(const BeneathFolder &) = delete;
    BeneathFolder &operator=(const BeneathFolder &) = delete;
    ~BeneathFolder();

    const std::string &path() const
    {
        return m_path;
    }
    int fd() const
    {
        return m_fd;
    }
    // A descriptor for `name` opened with `flags` (O_NOFOLLOW and O_CLOEXEC added), or -errno.
    int openFile(const std::string &name, int flags, mode_t mode = 0) const;
    // A descriptor for a relative path of any depth, links followed while they stay beneath the folder
    // (O_CLOEXEC added), or -errno; EXDEV when the path or a link in it leads out.
    int openBeneath(const std::string &path, int flags, mode_t mode = 0) const;
    // The size of a regular file of that name; -1 when there is none (or something else stands there).
    off_t regularFileSize(const std::string &name) const;
    // The calls below take one name of the folder itself (no "/").
    // Removes the name unless it is a folder (a link goes, never what it points at); true when gone.
    bool removeNonFolder(const std::string &name) const;
    bool removeRegularFile(const std::string &name) const;
    p2p::P2pResult<void> rename(const std::string &from, const std::string &to) const;

private:
    BeneathFolder(std::string path, int fd);
    std::string m_path;
    int m_fd = -1;
};

} // namespace ruzoda
