#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ruzoda::webdav
{

// One WebDAV lock (RFC 4918 6, 9.10) on a path of the shared tree.
struct DavLock {
    std::string token; // "opaquelocktoken:<uuid>"
    std::string root; // the locked path, "/Docs/a.txt"; collections without a trailing "/"
    bool infinite = false; // depth infinity
    bool exclusive = true;
    std::string ownerXml;
    std::int64_t timeoutSeconds = 0;
    std::chrono::steady_clock::time_point expires;
};

// Why a lock was not granted.
enum class LockRefusal {
    Conflict, // a live lock is in the way: 423
    ResourceFull, // the resource holds as many locks as it may: 423
    Full, // this device, or all devices together, hold as many locks as they may: 507
    OwnerTooLarge, // the owner is more than a lock may keep: 507
};

// The locks of one paired device, shared by all its WebDAV streams: a lock lasts until UNLOCK or its
// timeout (at most ten minutes), whichever connection made it. Thread-safe. What a writer can make
// the daemon hold is bounded: per resource, per device and over all devices, and each owner's size.
class DavLockSystem
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::int64_t kMaxTimeoutSeconds = 600;
    static constexpr std::size_t kMaxOwnerBytes = 4096;
    static constexpr std::size_t kMaxLocksPerResource = 16;
    static constexpr std::size_t kMaxLocksPerDevice = 256;
    static constexpr std::size_t kMaxLocksInAll = 1024;

    explicit DavLockSystem(std::function<Clock::time_point()> now = Clock::now);
    ~DavLockSystem();
    DavLockSystem(const DavLockSystem &) = delete;
    DavLockSystem &operator=(const DavLockSystem &) = delete;

    // A new lock, or none when it is refused (`why` says why, when given).
    std::optional<DavLock> create(const std::string &root,
        bool infinite,
        bool exclusive,
        const std::string &ownerXml,
        std::int64_t timeout,
        LockRefusal *why = nullptr);
    // Live locks held over all devices' lock systems.
    static std::size_t heldInAll();
    // Extends the lock with that token when it covers the path; none otherwise.
    std::optional<DavLock> refresh(const std::string &token, const std::string &path, std::int64_t timeout);
    // Removes the lock when it covers the path.
    bool unlock(const std::string &token, const std::string &path);
    // Live locks that cover the path (on it, or depth infinity above it).
    std::vector<DavLock> covering(const std::string &path);
    // Whether a change to the path (and, when `recursive`, to everything beneath it) is allowed with
    // the tokens the request submitted.
    bool mayChange(const std::string &path, const std::vector<std::string> &tokens, bool recursive);
    // Locks on the path or beneath it go (the resource was removed or moved away).
    void dropAt(const std::string &path);

private:
    void expireLocked();
    // Removes the locks the predicate picks, keeping the count over all systems; under m_mu.
    template <typename Pick> void eraseLocked(Pick pick);
    std::function<Clock::time_point()> m_now;
    std::mutex m_mu;
    std::map<std::string, DavLock> m_locks;
};

// Whether `path` is `root` or lies beneath it.
bool pathWithin(const std::string &path, const std::string &root);

} // namespace ruzoda::webdav
