#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <tuple>
#include <vector>

namespace ruzoda
{

// The temporary files a received push is written to before it takes its name: "<name>.sync-<8 hex>.part",
// or ".sync-<8 hex>.part" alone where the name leaves no room for the suffix.

// The temporary's name for a file named `name`, with 8 lowercase hexadecimal characters, in a folder
// whose names may be `nameMax` bytes long.
std::string syncTemporaryName(const std::string &name, const std::string &hex8, std::size_t nameMax);
// Whether a name is exactly of that form (a user's own "x.part" is not).
bool isSyncTemporaryName(std::string_view name);

// The temporaries this process's receives hold, by their folder (device and inode) and name, so that a
// clean-up never removes one a transfer is writing. A name is held before its file is made.
class HeldTemporaries
{
public:
    class Hold
    {
    public:
        Hold(std::shared_ptr<HeldTemporaries> owner, std::tuple<dev_t, ino_t, std::string> key);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        std::shared_ptr<HeldTemporaries> m_owner;
        std::tuple<dev_t, ino_t, std::string> m_key;
    };

    // Holds `name` in the folder `dirFd`; none when the folder can't be read.
    static std::unique_ptr<Hold> hold(const std::shared_ptr<HeldTemporaries> &self, int dirFd, const std::string &name);
    // Removes the regular file `name` in `dirFd` when it is a temporary no receive holds; true when removed.
    bool removeUnheld(int dirFd, const std::string &name);
    // Removes every temporary that `rels` name beneath the folder `root` and no receive holds.
    void removeUnheldBeneath(const std::string &root, const std::vector<std::string> &rels);

private:
    std::mutex m_mutex; // held across a removal's check and unlink
    std::set<std::tuple<dev_t, ino_t, std::string>> m_held;
};

} // namespace ruzoda
