#include "ruzoda-core/Sync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "p2p/Crypto/Hash.h"
#include "ruzoda-core/SyncTemporaries.h"
#include "ruzoda-core/UniqueFd.h"
#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

namespace
{

// Code points of UTF-8 text, so `?` and classes take one character, not one byte; a byte that is not
// part of valid UTF-8 stands for itself, apart from every character.
std::u32string codePoints(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; n > 1 && k < n; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                n = 0;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (n == 0) {
            out.push_back(0x110000 + b); // outside Unicode: never equal to a real character
            ++i;
        } else {
            out.push_back(cp);
            i += n;
        }
    }
    return out;
}

// The character class starting at p (pattern[p] == '['): where it ends (past ']') and whether `c` is
// in it; none when the class is malformed.
std::optional<std::pair<std::size_t, bool>> matchClass(const std::u32string &pattern, std::size_t p, char32_t c)
{
    ++p;
    bool negated = false;
    if (p < pattern.size() && (pattern[p] == U'^' || pattern[p] == U'!')) {
        negated = true;
        ++p;
    }
    bool matched = false;
    std::size_t items = 0;
    // One character of a class: escaped with '\'; a bare '-' or ']' where a character must stand is
    // malformed (as "[]" and "[-a]" are).
    const auto takeChar = [&](char32_t &out) -> bool {
        if (p >= pattern.size() || pattern[p] == U'-' || pattern[p] == U']')
            return false;
        if (pattern[p] == U'\\') {
            if (++p >= pattern.size())
                return false;
        }
        out = pattern[p++];
        return true;
    };
    for (;;) {
        if (p >= pattern.size())
            return std::nullopt;
        if (pattern[p] == U']' && items > 0)
            return std::make_pair(p + 1, matched != negated);
        char32_t lo = 0;
        if (!takeChar(lo))
            return std::nullopt;
        char32_t hi = lo;
        if (p < pattern.size() && pattern[p] == U'-') {
            ++p;
            if (!takeChar(hi))
                return std::nullopt;
        }
        if (lo <= c && c <= hi)
            matched = true;
        ++items;
    }
}

bool wellFormed(const std::u32string &pattern)
{
    for (std::size_t p = 0; p < pattern.size();) {
        if (pattern[p] == U'\\') {
            if (p + 1 >= pattern.size())
                return false;
            p += 2;
        } else if (pattern[p] == U'[') {
            auto cls = matchClass(pattern, p, 0);
            if (!cls)
                return false;
            p = cls->first;
        } else {
            ++p;
        }
    }
    return true;
}

bool elementExcluded(std::string_view element, const std::vector<std::string> &patterns)
{
    if (element.empty())
        return false;
    if (element.front() == '.' || matchElement("*.conflict-*", element) || isSyncTemporaryName(element))
        return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string &p) { return matchElement(p, element); });
}

void walk(int dirFd, const std::string &prefix, const std::vector<std::string> &patterns, LocalManifest &out)
{
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        out.incomplete = true;
        return;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d) {
            if (errno != 0)
                out.incomplete = true;
            break;
        }
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    const int fd = ::dirfd(dir);
    for (const auto &name : names) {
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        // A partial left by a receive that never finished (the process was killed) is noted for removal.
        if (isSyncTemporaryName(name)) {
            out.temporaries.push_back(rel);
            continue;
        }
        if (elementExcluded(name, patterns))
            continue;
        struct stat st {
        };
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) // gone meanwhile is no gap in the list
                out.incomplete = true;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (errno != ENOENT)
                    out.incomplete = true;
                continue;
            }
            walk(child, rel, patterns, out);
        } else if (S_ISREG(st.st_mode)) {
            out.entries.push_back({ rel, static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec), {} });
        }
    }
    ::closedir(dir);
}

} // namespace

bool matchElement(std::string_view patternText, std::string_view nameText)
{
    const std::u32string pattern = codePoints(patternText);
    const std::u32string name = codePoints(nameText);
    if (!wellFormed(pattern))
        return false;
    std::size_t p = 0, n = 0;
    std::size_t starP = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char32_t pc = pattern[p];
            if (pc == U'*') {
                starP = p++;
                starN = n;
                continue;
            }
            if (pc == U'?') {
                ++p;
                ++n;
                continue;
            }
            if (pc == U'[') {
                const auto cls = matchClass(pattern, p, name[n]);
                if (cls && cls->second) {
                    p = cls->first;
                    ++n;
                    continue;
                }
            } else {
                const bool escaped = pc == U'\\';
                if (pattern[p + (escaped ? 1 : 0)] == name[n]) {
                    p += escaped ? 2 : 1;
                    ++n;
                    continue;
                }
            }
        }
        if (starP == std::u32string::npos)
            return false;
        p = starP + 1;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

bool isHiddenOrExcluded(const std::string &rel, const std::vector<std::string> &patterns)
{
    std::size_t from = 0;
    for (;;) {
        const auto slash = rel.find('/', from);
        const std::string_view element =
            std::string_view(rel).substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (elementExcluded(element, patterns))
            return true;
        if (slash == std::string::npos)
            return false;
        from = slash + 1;
    }
}

std::string readableFolderError(const std::string &root)
{
    if (root.empty() || root.find('\0') != std::string::npos)
        return "open " + root + ": " + std::strerror(EINVAL);
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return "open " + root + ": " + std::strerror(errno);
    // Its listing must be readable too: an empty list from a folder that can't be read would read as
    // "everything was deleted here".
    DIR *probe = ::fdopendir(fd.release());
    if (!probe)
        return "read " + root + ": " + std::strerror(errno);
    errno = 0;
    const bool failed = !::readdir(probe) && errno != 0;
    const int cause = errno;
    ::closedir(probe);
    return failed ? "read " + root + ": " + std::strerror(cause) : "";
}

LocalManifest buildManifest(const std::string &root, const std::vector<std::string> &patterns)
{
    LocalManifest out;
    out.rootError = readableFolderError(root);
    if (!out.rootError.empty())
        return out;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        out.rootError = "open " + root + ": " + std::strerror(errno);
        return out;
    }
    walk(fd, "", patterns, out);
    return out;
}

bool shouldPush(const SyncManifestEntry &local, const SyncManifestEntry *remote, bool clocksTrusted, std::int64_t skew)
{
    if (!remote)
        return true;
    if (!clocksTrusted)
        return local.size != remote->size;
    const std::int64_t corrected = remote->mtimeUnix - skew;
    const std::int64_t apart = local.mtimeUnix - corrected;
    if (local.size == remote->size && apart >= -2 && apart <= 2)
        return false;
    return apart >= -2;
}

bool sameOnlyBySizeAndTime(
    const SyncManifestEntry &local, const SyncManifestEntry *remote, bool clocksTrusted, std::int64_t skew)
{
    if (!remote || !clocksTrusted || local.size != remote->size)
        return false;
    const std::int64_t apart = local.mtimeUnix - (remote->mtimeUnix - skew);
    return apart >= -2 && apart <= 2;
}

bool isConflict(const std::optional<std::string> &baseline,
    const std::string &localDigest,
    const std::string &incomingDigest,
    std::int64_t localMtime,
    std::int64_t incomingMtime)
{
    if (localDigest == incomingDigest)
        return false;
    if (baseline)
        return localDigest != *baseline && incomingDigest != *baseline;
    const std::int64_t apart = localMtime - incomingMtime;
    return apart >= -300 && apart <= 300;
}

std::string conflictCopyName(const std::string &path, const std::string &hostName, std::time_t now)
{
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    std::string host = hostName;
    for (std::size_t at; (at = host.find(".local")) != std::string::npos;)
        host.erase(at, 6);
    if (host.empty())
        host = "thismac";
    std::tm local {};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return dir + stem + ".conflict-" + host + "-" + stamp + ext;
}

std::string conflictHost()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

p2p::P2pResult<std::string> hashFd(int fd)
{
    p2p::Sha256 hash;
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return p2p::fail<std::string>(std::string("read: ") + std::strerror(errno));
        }
        if (n == 0)
            break;
        hash.update(p2p::BytesView(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
    const auto digest = hash.final();
    return p2p::toHex(p2p::BytesView(digest.data(), digest.size()));
}

p2p::P2pResult<std::string> hashFileAt(int dirFd, const std::string &name)
{
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return p2p::fail<std::string>("open " + name + ": " + std::strerror(errno));
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return p2p::fail<std::string>("open " + name + ": not a regular file");
    return hashFd(fd.get());
}

p2p::P2pResult<void> copyFilePreservingAt(int dirFd, const std::string &from, const std::string &to)
{
    UniqueFd source(::openat(dirFd, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0)
        return p2p::fail<void>("open " + from + ": " + std::strerror(errno));
    struct stat st {
    };
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return p2p::fail<void>("open " + from + ": not a regular file");
    UniqueFd target(::openat(dirFd, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (target.get() < 0)
        return p2p::fail<void>("create " + to + ": " + std::strerror(errno));
    std::vector<std::uint8_t> buffer(256 * 1024);
    const auto failed = [&](const std::string &what) {
        const std::string cause = std::strerror(errno);
        ::unlinkat(dirFd, to.c_str(), 0);
        return p2p::fail<void>(what + ": " + cause);
    };
    for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed("read " + from);
        }
        if (n == 0)
            break;
        if (!writeAll(target.get(), std::string_view(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n))))
            return failed("write " + to);
    }
    const struct timespec times[2] = { st.st_mtim, st.st_mtim };
    if (::futimens(target.get(), times) != 0 || ::close(target.release()) != 0)
        return failed("finish " + to);
    return p2p::ok();
}

} // namespace ruzoda
