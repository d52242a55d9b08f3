/*
 * Names the temporary files of received pushes, recognises those names again and deletes leftovers
 * that are not in use. A Hold enters its key in the owner's set when made and takes it out when
 * destroyed, and removeUnheld looks in that set under the same mutex. The folder's part of the key
 * is its device and inode, so different paths or descriptors to one folder give the same key.
 */
#include "ruzoda-core/SyncTemporaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ruzoda-core/SyncStream.h"
#include "ruzoda-core/UniqueFd.h"

namespace ruzoda
{

namespace
{

constexpr std::string_view kPrefix = ".sync-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kHexLength = 8;
// 6 + 8 + 5 = 19 characters.
constexpr std::size_t kSuffixLength = kPrefix.size() + kHexLength + kSuffix.size();

} // namespace

std::string syncTemporaryName(const std::string &name, const std::string &hex8, std::size_t nameMax)
{
    const std::string suffix = std::string(kPrefix) + hex8 + std::string(kSuffix);
    // With a `nameMax` of 255, a name of 236 bytes still fits in front of the 19; one of 237 is
    // dropped and the suffix stands alone.
    return name.size() + suffix.size() <= nameMax ? name + suffix : suffix;
}

bool isSyncTemporaryName(std::string_view name)
{
    // The length test also keeps the subtraction below from wrapping around.
    if (name.size() < kSuffixLength || !name.ends_with(kSuffix))
        return false;
    const std::string_view tail = name.substr(name.size() - kSuffixLength);
    if (!tail.starts_with(kPrefix))
        return false;
    for (const char c : tail.substr(kPrefix.size(), kHexLength))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The shared owner keeps the set and its mutex alive until the last Hold has gone.
HeldTemporaries::Hold::Hold(std::shared_ptr<HeldTemporaries> owner, std::tuple<dev_t, ino_t, std::string> key)
    : m_owner(std::move(owner))
    , m_key(std::move(key))
{
    std::lock_guard lock(m_owner->m_mutex);
    m_owner->m_held.insert(m_key);
}

HeldTemporaries::Hold::~Hold()
{
    std::lock_guard lock(m_owner->m_mutex);
    m_owner->m_held.erase(m_key);
}

std::unique_ptr<HeldTemporaries::Hold> HeldTemporaries::hold(
    const std::shared_ptr<HeldTemporaries> &self, int dirFd, const std::string &name)
{
    struct stat dir {
    };
    if (::fstat(dirFd, &dir) != 0)
        return nullptr;
    return std::make_unique<Hold>(self, std::make_tuple(dir.st_dev, dir.st_ino, name));
}

bool HeldTemporaries::removeUnheld(int dirFd, const std::string &name)
{
    if (!isSyncTemporaryName(name))
        return false;
    struct stat dir {
    };
    struct stat st {
    };
    if (::fstat(dirFd, &dir) != 0)
        return false;
    // Locked until after the unlink: a receive that wants this very name waits, and makes its file
    // only once the old one is gone.
    std::lock_guard lock(m_mutex);
    if (m_held.count(std::make_tuple(dir.st_dev, dir.st_ino, name)))
        return false;
    // Links are not followed, so a symbolic link bearing such a name is left in place.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlinkat(dirFd, name.c_str(), 0) == 0;
}

void HeldTemporaries::removeUnheldBeneath(const std::string &root, const std::vector<std::string> &rels)
{
    if (rels.empty())
        return;
    auto folder = syncstream::openSyncRoot(root);
    if (!folder)
        return;
    for (const auto &rel : rels) {
        const auto slash = rel.find_last_of('/');
        // "a/b/x" gives folder "a/b" and name "x"; a path without a slash lies in the root itself,
        // ".".
        const std::string dir = slash == std::string::npos ? "." : rel.substr(0, slash);
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        UniqueFd dirFd(folder.value().openBeneath(dir, O_RDONLY | O_DIRECTORY));
        // A folder that can't be opened or a file that can't be removed is passed over, and the
        // rest still get their turn.
        if (dirFd.get() >= 0)
            (void)removeUnheld(dirFd.get(), name);
    }
}

} // namespace ruzoda
