/*
 * Keeps a table of path locks by token and decides who may lock or change a path. The calls that
 * use the table take the system's mutex, and all but dropAt() first remove expired locks, so no
 * timer is needed. covers() and pathWithin() hold the path rule on which the decisions rest. One
 * atomic counter spans all systems, so code that adds or removes table entries must change it by
 * the same amount.
 */
#include "ruzoda-core/Protocols/WebDav/DavLocks.h"

#include <array>
#include <atomic>

#include <openssl/rand.h>

#include "p2p/Core/Bytes.h"

namespace ruzoda::webdav
{

namespace
{

// Live locks of every device together.
std::atomic<std::size_t> davLocksHeldInAll { 0 };

// Builds a random version 4 UUID. An empty result means the random source failed, and create()
// then refuses the lock.
std::string newToken()
{
    std::array<std::uint8_t, 16> b {};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
        return {};
    // Version and variant bits are forced: 0xab in byte 6 becomes 0x4b, and 0xff in byte 8 becomes
    // 0xbf.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    const std::string hex = p2p::toHex(b);
    return "opaquelocktoken:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-"
        + hex.substr(16, 4) + "-" + hex.substr(20);
}

std::int64_t clampTimeout(std::int64_t seconds)
{
    // Zero, negative and too large requests all get the full 600 seconds; 30 stays 30.
    if (seconds <= 0 || seconds > DavLockSystem::kMaxTimeoutSeconds)
        return DavLockSystem::kMaxTimeoutSeconds;
    return seconds;
}

bool covers(const DavLock &lock, const std::string &path)
{
    return lock.root == path || (lock.infinite && pathWithin(path, lock.root));
}

} // namespace

bool pathWithin(const std::string &path, const std::string &root)
{
    // The root "/" needs its own case: for "/a" the test below would look for a slash at index 1
    // and find 'a'.
    if (path == root || root == "/")
        return true;
    // The slash test keeps siblings apart: "/Docs2" starts with "/Docs", but its byte at index 5
    // is '2'.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

DavLockSystem::DavLockSystem(std::function<Clock::time_point()> now)
    : m_now(std::move(now))
{
}

DavLockSystem::~DavLockSystem()
{
    // The shared count outlives this object, so the locks still held here must come off it.
    davLocksHeldInAll -= m_locks.size();
}

std::size_t DavLockSystem::heldInAll()
{
    return davLocksHeldInAll.load();
}

template <typename Pick> void DavLockSystem::eraseLocked(Pick pick)
{
    davLocksHeldInAll -= std::erase_if(m_locks, pick);
}

void DavLockSystem::expireLocked()
{
    const auto now = m_now();
    // Equal times count as expired, so a lock ends at its deadline and not after it.
    eraseLocked([now](const auto &entry) { return entry.second.expires <= now; });
}

std::optional<DavLock> DavLockSystem::create(const std::string &root,
    bool infinite,
    bool exclusive,
    const std::string &ownerXml,
    std::int64_t timeout,
    LockRefusal *why)
{
    const auto refuse = [why](LockRefusal reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (ownerXml.size() > kMaxOwnerBytes)
        return refuse(LockRefusal::OwnerTooLarge);
    std::lock_guard lock(m_mu);
    expireLocked();
    std::size_t onResource = 0;
    for (const auto &[token, held] : m_locks) {
        // A depth-infinity request also collides with locks below it: "/Docs" meets one held on
        // "/Docs/a.txt". Overlapping locks are let through only when both are shared.
        const bool overlaps = covers(held, root) || (infinite && pathWithin(held.root, root));
        if (overlaps && (exclusive || held.exclusive))
            return refuse(LockRefusal::Conflict);
        // An exclusive lock on this root has already caused a refusal above, so this counts shared
        // locks.
        onResource += held.root == root;
    }
    // Every lock on a resource is listed in each answer about it: bounded, so is that answer.
    if (onResource >= kMaxLocksPerResource)
        return refuse(LockRefusal::ResourceFull);
    if (m_locks.size() >= kMaxLocksPerDevice || davLocksHeldInAll.load() >= kMaxLocksInAll)
        return refuse(LockRefusal::Full);
    DavLock made;
    made.token = newToken();
    if (made.token.empty())
        return refuse(LockRefusal::Full);
    made.root = root;
    made.infinite = infinite;
    made.exclusive = exclusive;
    made.ownerXml = ownerXml;
    made.timeoutSeconds = clampTimeout(timeout);
    made.expires = m_now() + std::chrono::seconds(made.timeoutSeconds);
    m_locks[made.token] = made;
    ++davLocksHeldInAll;
    return made;
}

std::optional<DavLock> DavLockSystem::refresh(const std::string &token, const std::string &path, std::int64_t timeout)
{
    std::lock_guard lock(m_mu);
    // Expiry runs before the lookup, so a lock past its deadline cannot be revived.
    expireLocked();
    auto it = m_locks.find(token);
    if (it == m_locks.end() || !covers(it->second, path))
        return std::nullopt;
    it->second.timeoutSeconds = clampTimeout(timeout);
    it->second.expires = m_now() + std::chrono::seconds(it->second.timeoutSeconds);
    return it->second;
}

bool DavLockSystem::unlock(const std::string &token, const std::string &path)
{
    std::lock_guard lock(m_mu);
    expireLocked();
    auto it = m_locks.find(token);
    if (it == m_locks.end() || !covers(it->second, path))
        return false;
    m_locks.erase(it);
    --davLocksHeldInAll;
    return true;
}

std::vector<DavLock> DavLockSystem::covering(const std::string &path)
{
    std::lock_guard lock(m_mu);
    expireLocked();
    std::vector<DavLock> out;
    for (const auto &[token, held] : m_locks)
        if (covers(held, path))
            out.push_back(held);
    return out;
}

bool DavLockSystem::mayChange(const std::string &path, const std::vector<std::string> &tokens, bool recursive)
{
    std::lock_guard lock(m_mu);
    expireLocked();
    for (const auto &[token, held] : m_locks) {
        // A recursive change also meets locks held beneath the path. Each lock that applies needs
        // its own token in the list; one missing token refuses the change.
        const bool applies = covers(held, path) || (recursive && pathWithin(held.root, path));
        if (!applies)
            continue;
        if (std::find(tokens.begin(), tokens.end(), token) == tokens.end())
            return false;
    }
    return true;
}

void DavLockSystem::dropAt(const std::string &path)
{
    std::lock_guard lock(m_mu);
    // Locks rooted above the path stay, even when their depth covers it.
    eraseLocked([&](const auto &entry) { return pathWithin(entry.second.root, path); });
}

} // namespace ruzoda::webdav
