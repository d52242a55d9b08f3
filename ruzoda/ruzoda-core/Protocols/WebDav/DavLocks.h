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

// The locks of one paired device, shared by all its WebDAV streams: a lock lasts until UNLOCK or its
// timeout (at most an hour), whichever connection made it. Thread-safe.
class DavLockSystem
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::int64_t kMaxTimeoutSeconds = 3600;

    explicit DavLockSystem(std::function<Clock::time_point()> now = Clock::now);

    // A new lock, or none when it conflicts with a live lock (the caller answers 423).
    std::optional<DavLock> create(
        const std::string &root, bool infinite, bool exclusive, const std::string &ownerXml, std::int64_t timeout);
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
    std::function<Clock::time_point()> m_now;
    std::mutex m_mu;
    std::map<std::string, DavLock> m_locks;
};

// Whether `path` is `root` or lies beneath it.
bool pathWithin(const std::string &path, const std::string &root);

} // namespace ruzoda::webdav
