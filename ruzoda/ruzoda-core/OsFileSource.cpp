/*
 * Serves file operations on one folder of the local disk, addressed by paths relative to it. An
 * operation first folds its path as text with clean, then opens the root afresh and reaches the
 * target through openBeneath. Making folders, removing and renaming instead act on a bare last
 * name in the parent's descriptor. Where a type matters, fstat checks the opened descriptor, so
 * the object checked is the object used. A negative result of openBeneath is a negated errno,
 * which failErrno turns into the caller's error. The object itself holds just the root path, so no
 * operation depends on an earlier one.
 */
#include "ruzoda-core/OsFileSource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace ruzoda
{

namespace
{

template <typename T> using Out = FileSource::Out<T>;

std::error_code errnoCode(int code)
{
    // Leading out of the folder (EXDEV from RESOLVE_BENEATH, ELOOP from a magic link) is a permission
    // error towards the peer, whichever way it was tried.
    if (code == EXDEV || code == ELOOP)
        code = EACCES;
    return std::error_code(code, std::generic_category());
}

template <typename T = void> Out<T> failErrno(int code)
{
    return Out<T>::failure(errnoCode(code));
}

// Runs once, at construction, so m_root stays the same string even if links on the way to it
// change later. When realpath fails, for example because the folder doesn't exist, ".." is folded
// as text: "/srv/../../data" pushes "srv", pops it, ignores the second ".." and gives "/data".
std::string cleanRootPath(const std::string &path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    // Unresolvable: the path cleaned lexically (an absolute path stays absolute).
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto slash = path.find('/', pos);
        const auto part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    std::string out = path.starts_with('/') ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    return out.empty() ? "." : out;
}

// Expects `st` to be filled in already. Folders report size 0, as their st_size says nothing about
// their contents. The mask drops the file type bits and keeps permissions, set-id and sticky:
// 0100644 becomes 0644.
FileEntry entryOf(const std::string &name, const struct stat &st)
{
    FileEntry e;
    e.name = name;
    e.isDir = S_ISDIR(st.st_mode);
    e.size = e.isDir ? 0 : static_cast<std::int64_t>(st.st_size);
    e.modUnix = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    e.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    return e;
}

std::string lastElement(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "." for the root, as openat2 wants a non-empty path.
const char *pathArg(const std::string &cleaned)
{
    // The pointer borrows from `cleaned`, so the string has to outlive the call that uses it.
    return cleaned.empty() ? "." : cleaned.c_str();
}

// A file held open by its descriptor: the version a transfer started with.
class OsOpenedFile final : public OpenedFile
{
public:
    OsOpenedFile(UniqueFd fd, std::string name)
        : m_fd(std::move(fd))
        , m_name(std::move(name))
    {
    }
    // Asks the descriptor, so it keeps describing the opened file after its name was removed or
    // given to another file. The reported name stays the one it was opened under.
    Out<FileEntry> stat() const override
    {
        struct stat st {
        };
        if (::fstat(m_fd.get(), &st) != 0)
            return failErrno<FileEntry>(errno);
        return entryOf(m_name, st);
    }
    // Reads up to `n` bytes, looping because pread may return fewer than asked. The end of the
    // file is a short or empty result, not an error: with 10 bytes in the file, offset 8 and n 4,
    // the first pread gives 2, the next 0, and the buffer shrinks to 2. pread leaves the
    // descriptor's own position alone, so reads at different offsets don't disturb one another.
    Out<p2p::Bytes> read(std::int64_t offset, std::size_t n) const override
    {
        if (offset < 0)
            return failErrno<p2p::Bytes>(EINVAL);
        p2p::Bytes buffer(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_fd.get(), buffer.data() + got, n - got, static_cast<off_t>(offset) + got);
            if (r < 0) {
                // A signal interrupted the call before it read a byte, so the same range is asked
                // for again.
                if (errno == EINTR)
                    continue;
                return failErrno<p2p::Bytes>(errno);
            }
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        buffer.resize(got);
        return buffer;
    }

private:
    UniqueFd m_fd;
    std::string m_name;
};

} // namespace

// Doesn't check that the folder exists. A missing one shows up as an error from the operations,
// which open the root themselves.
std::unique_ptr<FileSource> newOSSource(const std::string &root)
{
    return std::make_unique<OsFileSource>(root);
}

OsFileSource::OsFileSource(std::string root)
    : m_root(cleanRootPath(root))
{
}

Out<std::string> OsFileSource::clean(const std::string &rel)
{
    // System calls stop at the first NUL, so they would act on a shorter path than the one checked
    // here.
    if (rel.find('\0') != std::string::npos)
        return failErrno<std::string>(EINVAL);
    // The parts are views into `rel` and stay valid because the result is built before returning.
    std::vector<std::string_view> parts;
    std::string_view rest(rel);
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    while (true) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        // Folding is done on the text, before the disk is looked at: "/a/./b/../c" becomes "a/c",
        // and "a/../.." fails with EACCES because the second ".." finds nothing left to pop. After
        // a link, ".." therefore means the folder holding the link, not the parent of its target.
        if (part == "..") {
            if (parts.empty())
                return failErrno<std::string>(EACCES);
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

// Cleans before opening, so a refused path costs no system call. The result owns the opened root;
// callers keep it in a local while they use references into it.
Out<OsFileSource::Resolved> OsFileSource::resolve(const std::string &rel) const
{
    auto path = clean(rel);
    if (!path)
        return Out<Resolved>::failure(path.error());
    auto root = openRoot();
    if (!root)
        return Out<Resolved>::failure(root.error());
    return Resolved { std::move(root).value(), path.value() };
}

Out<BeneathFolder> OsFileSource::openRoot() const
{
    // The folder is opened by path for each operation, so one replaced or mounted at m_root later
    // is picked up by the next call. ENOENT stands in when the failure left errno at 0, since a
    // code of 0 would read as success.
    auto root = BeneathFolder::open(m_root);
    if (!root)
        return failErrno<BeneathFolder>(errno ? errno : ENOENT);
    return std::move(root).value();
}

Out<OsFileSource::Parent> OsFileSource::parentOf(const BeneathFolder &root, const std::string &cleaned)
{
    if (cleaned.empty())
        return failErrno<Parent>(EACCES); // the shared folder itself is never created, removed or renamed
    // "docs/a/b.txt" gives the folder "docs/a" and the name "b.txt"; a plain "b.txt" gives "." and
    // "b.txt". The name has no slash left, so an *at call on it can't walk through another folder.
    const auto slash = cleaned.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : cleaned.substr(0, slash);
    // O_PATH is enough for a descriptor that merely anchors *at calls, and it needs no read
    // permission on the folder. O_DIRECTORY refuses a file in the parent's place.
    const int fd = root.openBeneath(dir, O_PATH | O_DIRECTORY);
    if (fd < 0)
        return failErrno<Parent>(-fd);
    return Parent { UniqueFd(fd), lastElement(cleaned) };
}

// Returns a JSON array of the folder's entries, "[]" when it has none.
Out<std::string> OsFileSource::list(const std::string &rel)
{
    auto at = resolve(rel);
    if (!at)
        return Out<std::string>::failure(at.error());
    const BeneathFolder &root = at.value().root;
    const std::string &path = at.value().path;
    const int fd = root.openBeneath(pathArg(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return failErrno<std::string>(-fd);
    // On success the stream owns `fd` and closedir closes it. On failure it is still ours to
    // close, and errno is saved first because close may overwrite it.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return failErrno<std::string>(error);
    }
    std::vector<FileEntry> entries;
    while (const dirent *d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {
        };
        // Links are described as themselves, so a link that leads outside reveals nothing about
        // its target. stat, in contrast, follows a link that stays inside.
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile, or unreadable: left out
        entries.push_back(entryOf(name, st));
    }
    ::closedir(dir);
    // readdir has no defined order. Names compare byte by byte, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(), [](const FileEntry &a, const FileEntry &b) { return a.name < b.name; });
    // File names are arbitrary bytes. With the default strict handler one name that isn't valid
    // UTF-8 would make dump throw; here its bad bytes are replaced.
    return nlohmann::json(entries).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Out<std::string> OsFileSource::stat(const std::string &rel)
{
    auto at = resolve(rel);
    if (!at)
        return Out<std::string>::failure(at.error());
    const BeneathFolder &root = at.value().root;
    const std::string &path = at.value().path;
    // O_PATH gives a descriptor good enough for fstat without read permission on the file, and
    // without the blocking that opening a FIFO can bring.
    UniqueFd fd(root.openBeneath(pathArg(path), O_PATH));
    if (fd.get() < 0)
        return failErrno<std::string>(-fd.get());
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0)
        return failErrno<std::string>(errno);
    // The root has no last element in the cleaned path, so its name comes from m_root.
    const std::string name = path.empty() ? lastElement(m_root) : lastElement(path);
    return nlohmann::json(entryOf(name, st)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Opens the file anew for each call, so two reads may see different files if the name was replaced
// in between. A caller that needs one version throughout uses openRead and reads from the result.
Out<p2p::Bytes> OsFileSource::read(const std::string &rel, std::int64_t offset, std::size_t n)
{
    if (offset < 0)
        return failErrno<p2p::Bytes>(EINVAL);
    auto file = openRead(rel);
    if (!file)
        return Out<p2p::Bytes>::failure(file.error());
    return file.value()->read(offset, n);
}

Out<std::unique_ptr<OpenedFile>> OsFileSource::openRead(const std::string &rel)
{
    using Opened = Out<std::unique_ptr<OpenedFile>>;
    auto at = resolve(rel);
    if (!at)
        return Opened::failure(at.error());
    const BeneathFolder &root = at.value().root;
    const std::string &path = at.value().path;
    // Non-blocking and regular files only: a FIFO planted in the folder must not hold the server.
    UniqueFd fd(root.openBeneath(pathArg(path), O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0)
        return failErrno<std::unique_ptr<OpenedFile>>(-fd.get());
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0)
        return failErrno<std::unique_ptr<OpenedFile>>(errno);
    // Opening a folder with O_RDONLY succeeds, so it has to be refused here. It gets its own
    // error, EISDIR; FIFOs, devices and the like get EACCES.
    if (S_ISDIR(st.st_mode))
        return failErrno<std::unique_ptr<OpenedFile>>(EISDIR);
    if (!S_ISREG(st.st_mode))
        return failErrno<std::unique_ptr<OpenedFile>>(EACCES);
    const std::string name = path.empty() ? lastElement(m_root) : lastElement(path);
    return Opened(std::make_unique<OsOpenedFile>(std::move(fd), name));
}

// Writes in place and never shortens the file: bytes outside the written range stay, and an offset
// past the end leaves a gap that reads as zeros. Empty `data` still creates a missing file and
// returns 0.
Out<std::size_t> OsFileSource::write(const std::string &rel, std::int64_t offset, p2p::BytesView data)
{
    if (offset < 0)
        return failErrno<std::size_t>(EINVAL);
    auto at = resolve(rel);
    if (!at)
        return Out<std::size_t>::failure(at.error());
    const BeneathFolder &root = at.value().root;
    const std::string &path = at.value().path;
    if (path.empty())
        return failErrno<std::size_t>(EISDIR);
    // An existing file is reached through links that stay inside; a missing one is created with its
    // last element not followed, so a dangling link at the name is never written through.
    UniqueFd fd(root.openBeneath(path, O_RDWR | O_NONBLOCK));
    // ENOENT means a missing name, a dangling link or a missing parent folder. The second open
    // tells them apart: O_EXCL creates the file, fails with EEXIST on the link (or on a name that
    // appeared meanwhile), or gives ENOENT again for the parent.
    if (fd.get() == -ENOENT) {
        fd.reset(root.openBeneath(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0644));
        if (fd.get() == -EEXIST)
            return failErrno<std::size_t>(EACCES);
    }
    if (fd.get() < 0)
        return failErrno<std::size_t>(-fd.get());
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return failErrno<std::size_t>(EACCES);
    std::size_t done = 0;
    // pwrite may take fewer bytes than offered, so the rest is offered again from where it
    // stopped. An error midway is returned without the count, though the bytes written before it
    // stay in the file.
    while (done < data.size()) {
        const ssize_t w = ::pwrite(fd.get(), data.data() + done, data.size() - done, static_cast<off_t>(offset) + done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return failErrno<std::size_t>(errno);
        }
        done += static_cast<std::size_t>(w);
    }
    return done;
}

Out<void> OsFileSource::truncate(const std::string &rel)
{
    // Emptying a file that doesn't exist counts as success and doesn't create it; resize reports
    // ENOENT for the same case.
    return setSize(rel, 0, true);
}

Out<void> OsFileSource::resize(const std::string &rel, std::uint64_t size)
{
    return setSize(rel, size, false);
}

Out<void> OsFileSource::setSize(const std::string &rel, std::uint64_t size, bool missingIsDone)
{
    // Without this check the cast to off_t below would turn a huge size negative: with a 64-bit
    // off_t, 2^63 is the first value refused.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return failErrno(EFBIG);
    auto at = resolve(rel);
    if (!at)
        return Out<void>::failure(at.error());
    const BeneathFolder &root = at.value().root;
    const std::string &path = at.value().path;
    if (path.empty())
        return failErrno(EISDIR);
    // For a FIFO without a reader, O_NONBLOCK makes this open fail at once where it would
    // otherwise wait for one.
    UniqueFd fd(root.openBeneath(path, O_WRONLY | O_NONBLOCK));
    if (fd.get() == -ENOENT && missingIsDone)
        return {};
    if (fd.get() < 0)
        return failErrno(-fd.get());
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return failErrno(EACCES);
    // Growing the file fills the new part with zeros; shrinking it drops the tail.
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return failErrno(errno);
    return {};
}

// Makes missing parents too and succeeds when the folder already exists, the root included.
// Folders made before a failure are left in place.
Out<void> OsFileSource::mkdir(const std::string &rel)
{
    auto at = resolve(rel);
    if (!at)
        return Out<void>::failure(at.error());
    const BeneathFolder &root = at.value().root;
    const std::string &path = at.value().path;
    if (path.empty())
        return {};
    // Element by element: each existing one is reached beneath the root, each missing one made in its
    // parent's descriptor (mkdirat never follows the new name).
    std::size_t from = 0;
    // For "a/b/c" the prefixes are "a", "a/b" and "a/b/c"; without a further slash, substr takes
    // the whole path and the loop ends there. By the time a prefix is made, the pass before has
    // confirmed its parent.
    for (;;) {
        const auto slash = path.find('/', from);
        const std::string prefix = path.substr(0, slash);
        UniqueFd existing(root.openBeneath(prefix, O_PATH | O_DIRECTORY));
        if (existing.get() == -ENOENT) {
            auto parent = parentOf(root, prefix);
            if (!parent)
                return Out<void>::failure(parent.error());
            // EEXIST is let through because someone else may have made the name meanwhile. The
            // reopen below decides: a folder is accepted, while a file or a dangling link there
            // ends in an error.
            if (::mkdirat(parent.value().fd.get(), parent.value().name.c_str(), 0755) != 0 && errno != EEXIST)
                return failErrno(errno);
            existing.reset(root.openBeneath(prefix, O_PATH | O_DIRECTORY));
        }
        if (existing.get() < 0)
            return failErrno(-existing.get());
        if (slash == std::string::npos)
            return {};
        from = slash + 1;
    }
}

// Removes a file, a link itself rather than its target, or an empty folder. A folder with contents
// fails, as nothing here descends into it.
Out<void> OsFileSource::remove(const std::string &rel)
{
    auto at = resolve(rel);
    if (!at)
        return Out<void>::failure(at.error());
    const BeneathFolder &root = at.value().root;
    const std::string &path = at.value().path;
    auto parent = parentOf(root, path);
    if (!parent)
        return Out<void>::failure(parent.error());
    const int dir = parent.value().fd.get();
    // Points into `parent`, which has to stay alive until the last unlinkat.
    const char *name = parent.value().name.c_str();
    if (::unlinkat(dir, name, 0) == 0)
        return {};
    // Linux answers EISDIR when unlinkat without AT_REMOVEDIR meets a folder, so just that error
    // leads to the second try.
    if (errno != EISDIR)
        return failErrno(errno);
    if (::unlinkat(dir, name, AT_REMOVEDIR) != 0)
        return failErrno(errno);
    return {};
}

// An existing target is replaced in one step where the system allows it, but the target's parent
// folder must already exist. Both parents are opened beneath the same root descriptor, so the two
// names belong to one tree even if m_root is replaced in between. A link is renamed itself, not
// followed.
Out<void> OsFileSource::rename(const std::string &from, const std::string &to)
{
    auto source = clean(from);
    if (!source)
        return Out<void>::failure(source.error());
    auto target = clean(to);
    if (!target)
        return Out<void>::failure(target.error());
    auto root = openRoot();
    if (!root)
        return Out<void>::failure(root.error());
    auto sourceParent = parentOf(root.value(), source.value());
    if (!sourceParent)
        return Out<void>::failure(sourceParent.error());
    auto targetParent = parentOf(root.value(), target.value());
    if (!targetParent)
        return Out<void>::failure(targetParent.error());
    if (::renameat(sourceParent.value().fd.get(),
            sourceParent.value().name.c_str(),
            targetParent.value().fd.get(),
            targetParent.value().name.c_str())
        != 0)
        return failErrno(errno);
    return {};
}

// O_PATH wouldn't do here, since fchmod and futimens refuse such descriptors. The real open needs
// read permission, so a file this process can't read can't be changed through here either.
Out<UniqueFd> OsFileSource::openToChange(const std::string &rel) const
{
    auto at = resolve(rel);
    if (!at)
        return Out<UniqueFd>::failure(at.error());
    const std::string &path = at.value().path;
    if (path.empty())
        return failErrno<UniqueFd>(EACCES); // the shared folder itself stays as its owner set it
    // Opened beneath the root (links that lead out refused), then changed through the descriptor: a
    // name swapped for a link meanwhile can't turn the change onto something outside.
    UniqueFd fd(at.value().root.openBeneath(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0)
        return failErrno<UniqueFd>(-fd.get() == ELOOP ? EACCES : -fd.get());
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0)
        return failErrno<UniqueFd>(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return failErrno<UniqueFd>(EACCES);
    return fd;
}

Out<void> OsFileSource::chmod(const std::string &rel, std::uint32_t mode)
{
    auto fd = openToChange(rel);
    if (!fd)
        return Out<void>::failure(fd.error());
    // Set-id and sticky bits are never set on a peer's word.
    if (::fchmod(fd.value().get(), static_cast<mode_t>(mode & 0777)) != 0)
        return failErrno(errno);
    return {};
}

Out<void> OsFileSource::setTimes(const std::string &rel, std::int64_t accessUnix, std::int64_t modUnix)
{
    auto fd = openToChange(rel);
    if (!fd)
        return Out<void>::failure(fd.error());
    // futimens takes the access time first, then the modification time. Whole seconds suit
    // entryOf, which reports the modification time in seconds too.
    const struct timespec times[2] = { { static_cast<time_t>(accessUnix), 0 }, { static_cast<time_t>(modUnix), 0 } };
    if (::futimens(fd.value().get(), times) != 0)
        return failErrno(errno);
    return {};
}

} // namespace ruzoda
