#include "treecopy/TreeCopier.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <dirent.h>

namespace
{

constexpr int kMaxDepth = 512;
constexpr const char *kQuarantine = "user.com.apple.quarantine";
constexpr const char *kAccessAcl = "system.posix_acl_access";
constexpr const char *kDefaultAcl = "system.posix_acl_default";
// Copies wait on the disk more than on a core: a few more in flight than there are cores.
const std::size_t kCopyThreads = std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 4, 8);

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

// Removes what is in the way of a new item (not a folder: those are merged into). What went
// meanwhile is out of the way too.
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
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
        error = failure(to, errno);
        return false;
    }
    return true;
}

// Makes a new item at `to` with `make`, replacing what is in the way (a folder never is). On a
// drive that folds case, names of one folder that differ only in case are one item there, and
// two threads may make them at once: the later replaces the earlier, as one after another.
template <typename Make> bool makeInPlace(const std::string &to, std::string &error, Make make)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (make())
            return true;
        if (errno != EEXIST) {
            error = failure(to, errno);
            return false;
        }
        if (!clearWay(to, error))
            return false;
    }
    error = failure(to, EEXIST);
    return false;
}

// One item as its metadata is read and written: through its descriptor when it has one, else
// by path without following a link.
struct Side {
    const std::string &path;
    int fd = -1;

    ssize_t list(char *buffer, std::size_t size) const
    {
        return fd >= 0 ? ::flistxattr(fd, buffer, size) : ::llistxattr(path.c_str(), buffer, size);
    }
    ssize_t get(const char *name, void *value, std::size_t size) const
    {
        return fd >= 0 ? ::fgetxattr(fd, name, value, size) : ::lgetxattr(path.c_str(), name, value, size);
    }
    int set(const char *name, const void *value, std::size_t size) const
    {
        return fd >= 0 ? ::fsetxattr(fd, name, value, size, 0) : ::lsetxattr(path.c_str(), name, value, size, 0);
    }
};

// The names of the item's extended attributes; most items have none, which one call tells.
std::vector<std::string> attributeNames(const Side &side, int &error)
{
    error = 0;
    char small[1024];
    std::vector<char> large;
    for (int attempt = 0; attempt < 4; ++attempt) {
        char *buffer = small;
        std::size_t capacity = sizeof small;
        if (attempt > 0) {
            const ssize_t size = side.list(nullptr, 0);
            if (size < 0)
                break;
            large.resize(static_cast<std::size_t>(size) + 1);
            buffer = large.data();
            capacity = large.size();
        }
        const ssize_t read = side.list(buffer, capacity);
        if (read < 0 && errno == ERANGE)
            continue;
        if (read < 0)
            break;
        std::vector<std::string> names;
        for (std::size_t start = 0; start < static_cast<std::size_t>(read);) {
            const std::size_t length = ::strnlen(buffer + start, static_cast<std::size_t>(read) - start);
            names.emplace_back(buffer + start, length);
            start += length + 1;
        }
        return names;
    }
    error = errno == ENOTSUP ? 0 : (errno != 0 ? errno : ERANGE);
    return {};
}

bool readAttribute(const Side &side, const char *name, std::string &value)
{
    value.resize(4096);
    ssize_t read = side.get(name, value.data(), value.size());
    if (read < 0 && errno == ERANGE) {
        const ssize_t size = side.get(name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        read = side.get(name, value.data(), value.size());
    }
    if (read < 0)
        return false;
    value.resize(static_cast<std::size_t>(read));
    return true;
}

// Items of one folder that one thread copies in a row: source and copy.
using Job = std::vector<std::pair<std::string, std::string>>;
constexpr std::size_t kGroupLength = 32;
constexpr std::size_t kMaxGroups = 64;

// The group of a name among `groups`: by its letters with ASCII case folded; a name with any
// other byte goes to the first, with every name a drive could fold to it.
std::size_t groupOf(const std::string &name, std::size_t groups)
{
    std::size_t hash = 14695981039346656037ull;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            return 0;
        hash = (hash ^ static_cast<unsigned char>(std::tolower(byte))) * 1099511628211ull;
    }
    return hash % groups;
}

// One run of a copy: the walk, the threads that copy, what waits for the end.
class CopyRun
{
public:
    CopyRun(const TreeCopier::Options &options)
        : m_options(options)
    {
    }

    bool copyTree(const std::string &from, const std::string &to, std::string &error)
    {
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < kCopyThreads; ++i)
            workers.emplace_back([this] { work(); });
        walk(from, to, 0);
        {
            std::lock_guard lock(m_mutex);
            m_listed = true;
        }
        m_ready.notify_all();
        for (std::thread &worker : workers)
            worker.join();
        // A hard link and the copy it joins change their folder: both before the folders' times.
        for (const auto &[first, to] : m_laterLinks) {
            if (stopped())
                break;
            if (!makeInPlace(
                    to, m_scratch, [&first = first, &to = to] { return ::link(first.c_str(), to.c_str()) == 0; }))
                fail(m_scratch);
        }
        for (const auto &[from, to] : m_folders) {
            if (stopped())
                break;
            std::string reason;
            struct stat info {
            };
            if (::lstat(from.c_str(), &info) != 0)
                reason = failure(from, errno);
            else if (finishFolder(from, to, info, reason))
                continue;
            fail(reason);
        }
        return result(error);
    }

    bool copyOne(const std::string &from, const std::string &to, std::string &error)
    {
        copyLeaf(from, to);
        return result(error);
    }

private:
    bool stopped() const
    {
        return m_stop.load(std::memory_order_relaxed);
    }

    void fail(const std::string &reason)
    {
        std::lock_guard lock(m_mutex);
        if (m_error.empty())
            m_error = reason;
        m_stop.store(true);
    }

    bool result(std::string &error)
    {
        std::lock_guard lock(m_mutex);
        if (m_error.empty())
            return true;
        error = m_error;
        return false;
    }

    // Lists the folders in order, making each at the destination before what goes in it.
    void walk(const std::string &from, const std::string &to, int depth)
    {
        if (stopped())
            return;
        if (depth > kMaxDepth) {
            fail(from + ": nested too deeply");
            return;
        }
        if (::mkdir(to.c_str(), 0700) != 0) {
            if (errno != EEXIST) {
                fail(failure(to, errno));
                return;
            }
            std::string reason;
            if (!isDirectory(to) && !clearWay(to, reason)) {
                fail(reason);
                return;
            }
            if (!isDirectory(to) && ::mkdir(to.c_str(), 0700) != 0) {
                fail(failure(to, errno));
                return;
            }
        }
        DIR *dir = ::opendir(from.c_str());
        if (!dir) {
            fail(failure(from, errno));
            return;
        }
        std::vector<std::pair<std::string, unsigned char>> entries;
        while (dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            entries.emplace_back(name, entry->d_type);
        }
        ::closedir(dir);
        std::sort(entries.begin(), entries.end());
        // The folder's files go to the copying threads first, then its folders are walked.
        // Names that a drive folding case takes for one go to one thread, in order, so the
        // later replaces the earlier there as it would one after another.
        std::vector<std::string> folders;
        std::vector<std::string> leaves;
        for (const auto &[name, type] : entries) {
            bool folder = type == DT_DIR;
            if (type == DT_UNKNOWN) {
                struct stat info {
                };
                folder = ::lstat((from + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            (folder ? folders : leaves).push_back(name);
        }
        const std::size_t groups = std::min<std::size_t>(leaves.size() / kGroupLength + 1, kMaxGroups);
        std::vector<Job> jobs(groups);
        for (const std::string &name : leaves)
            jobs[groupOf(name, groups)].emplace_back(from + "/" + name, to + "/" + name);
        {
            std::lock_guard lock(m_mutex);
            for (Job &job : jobs) {
                if (!job.empty())
                    m_jobs.push_back(std::move(job));
            }
        }
        m_ready.notify_all();
        for (const std::string &name : folders) {
            walk(from + "/" + name, to + "/" + name, depth + 1);
            if (stopped())
                return;
        }
        m_folders.emplace_back(from, to);
    }

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_listed || stopped(); });
                if (m_jobs.empty() || stopped())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            for (const auto &[from, to] : job) {
                if (stopped())
                    return;
                copyLeaf(from, to);
            }
        }
    }

    // Copies one item that is not a folder.
    void copyLeaf(const std::string &from, const std::string &to)
    {
        std::string reason;
        struct stat info {
        };
        if (::lstat(from.c_str(), &info) != 0) {
            fail(failure(from, errno));
            return;
        }
        bool done = false;
        if (S_ISREG(info.st_mode)) {
            if (info.st_nlink > 1) {
                std::lock_guard lock(m_mutex);
                const auto [first, inserted] = m_linked.emplace(std::make_pair(info.st_dev, info.st_ino), to);
                if (!inserted) {
                    m_laterLinks.emplace_back(first->second, to);
                    return;
                }
            }
            done = copyFile(from, to, info, reason);
        } else if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX + 1] = {};
            const ssize_t length = ::readlink(from.c_str(), target, PATH_MAX);
            if (length < 0)
                reason = failure(from, errno);
            else
                done = makeInPlace(to, reason, [&] { return ::symlink(target, to.c_str()) == 0; })
                    && copyMetadata(Side { from }, Side { to }, info, reason);
        } else if (S_ISFIFO(info.st_mode)) {
            done = makeInPlace(to, reason, [&] { return ::mkfifo(to.c_str(), 0600) == 0; })
                && copyMetadata(Side { from }, Side { to }, info, reason);
        } else {
            reason = from + ": devices and sockets are not copied on this system";
        }
        if (!done)
            fail(reason);
    }

    bool copyFile(const std::string &from, const std::string &to, const struct stat &info, std::string &error)
    {
        const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) {
            error = failure(from, errno);
            return false;
        }
        int out = -1;
        const bool made = makeInPlace(to, error, [&] {
            out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            return out >= 0;
        });
        if (!made) {
            ::close(in);
            return false;
        }
        bool ok = copyData(in, out, from, to, info, error);
        ok = ok && copyMetadata(Side { from, in }, Side { to, out }, info, error);
        ::close(in);
        if (::close(out) != 0 && ok) {
            error = failure(to, errno);
            ok = false;
        }
        return ok;
    }

    static bool copyData(
        int in, int out, const std::string &from, const std::string &to, const struct stat &info, std::string &error)
    {
        off_t remaining = info.st_size;
        // The kernel copies (and on some file systems shares) the data; a plain read and write
        // does it where it cannot, and for files that grow while they are copied.
        for (;;) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, remaining > 0 ? remaining : 1 << 20, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                break;
            if (n < 0) {
                error = failure(to, errno);
                return false;
            }
            if (n == 0)
                return true;
            remaining -= n;
        }
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = failure(from, errno);
                return false;
            }
            if (n == 0)
                return true;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0) {
                    error = failure(to, errno);
                    return false;
                }
                done += w;
            }
        }
    }

    bool finishFolder(const std::string &from, const std::string &to, const struct stat &info, std::string &error)
    {
        return copyMetadata(Side { from }, Side { to }, info, error);
    }

    bool copyMetadata(const Side &from, const Side &to, const struct stat &info, std::string &error)
    {
        std::vector<std::string> acls;
        return copyAttributes(from, to, S_ISLNK(info.st_mode), acls, error) && finish(from, to, info, acls, error);
    }

    // The user attributes (and, with them, the ACLs, after the mode) of `from` onto `to`. One
    // listing tells both; a link has no ACLs, and Linux keeps no user attributes on one.
    bool copyAttributes(const Side &from, const Side &to, bool link, std::vector<std::string> &acls, std::string &error)
    {
        if (!m_options.attributes && (!m_options.acls || link))
            return true;
        int listError = 0;
        const std::vector<std::string> names = attributeNames(from, listError);
        if (listError != 0) {
            error = failure(from.path, listError);
            return false;
        }
        std::string value;
        for (const std::string &name : names) {
            const bool user = name.rfind("user.", 0) == 0;
            const bool acl = !link && (name == kAccessAcl || name == kDefaultAcl);
            if (acl && m_options.acls) {
                // Setting an access ACL sets the group bits from its mask: after the mode.
                acls.push_back(name);
                continue;
            }
            // Only the user namespace: the others belong to the system (security, ACLs) or to root.
            if (!user || !m_options.attributes || (m_options.dropQuarantine && name == kQuarantine))
                continue;
            if (!readAttribute(from, name.c_str(), value)) {
                error = failure(from.path, errno);
                return false;
            }
            if (to.set(name.c_str(), value.data(), value.size()) != 0) {
                if (errno == EPERM && link)
                    continue;
                error = errno == ENOTSUP ? to.path + ": the destination keeps no extended attributes"
                                         : failure(to.path, errno);
                return false;
            }
        }
        return true;
    }

    // Owner, mode, ACLs and times, in that order: chown clears set-id bits, and every change
    // before the times would move them.
    bool finish(const Side &from,
        const Side &to,
        const struct stat &info,
        const std::vector<std::string> &acls,
        std::string &error)
    {
        // A drive that keeps no owners or modes at all (FAT through FUSE) says so; the copy holds
        // what it can, as on a FAT drive anywhere.
        const auto unkept = [](int code) {
            return code == ENOSYS || code == ENOTSUP;
        };
        if (m_options.owners) {
            const bool chowned = to.fd >= 0 ? ::fchown(to.fd, info.st_uid, info.st_gid) == 0
                                            : ::lchown(to.path.c_str(), info.st_uid, info.st_gid) == 0;
            if (!chowned && !unkept(errno)) {
                error = failure(to.path, errno);
                return false;
            }
        }
        // Links have no mode of their own here.
        if (!S_ISLNK(info.st_mode)) {
            const bool changed = to.fd >= 0 ? ::fchmod(to.fd, info.st_mode & 07777) == 0
                                            : ::chmod(to.path.c_str(), info.st_mode & 07777) == 0;
            if (!changed && !unkept(errno)) {
                error = failure(to.path, errno);
                return false;
            }
        }
        if (!copyAcls(from, to, info, acls, error))
            return false;
        const struct timespec times[2] = { info.st_atim, info.st_mtim };
        const bool timed = to.fd >= 0 ? ::futimens(to.fd, times) == 0
                                      : ::utimensat(AT_FDCWD, to.path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
        if (!timed) {
            error = failure(to.path, errno);
            return false;
        }
        return true;
    }

    static bool copyAcls(const Side &from,
        const Side &to,
        const struct stat &info,
        const std::vector<std::string> &acls,
        std::string &error)
    {
        std::string value;
        for (const std::string &name : acls) {
            if (!S_ISDIR(info.st_mode) && name == kDefaultAcl)
                continue;
            if (!readAttribute(from, name.c_str(), value)) {
                if (errno == ENODATA)
                    continue;
                error = failure(from.path, errno);
                return false;
            }
            if (to.set(name.c_str(), value.data(), value.size()) != 0) {
                error = errno == ENOTSUP ? to.path + ": the destination keeps no access control lists"
                                         : failure(to.path, errno);
                return false;
            }
        }
        return true;
    }

    const TreeCopier::Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    bool m_listed = false;
    std::atomic_bool m_stop { false };
    std::string m_error;
    // Source (device, inode) of files with more than one link, to the first copy made.
    std::map<std::pair<dev_t, ino_t>, std::string> m_linked;
    // The later names of those files, with the first copy: linked once every copy is done.
    std::vector<std::pair<std::string, std::string>> m_laterLinks;
    // Source and copy of each folder, children before parents.
    std::vector<std::pair<std::string, std::string>> m_folders;
    std::string m_scratch;
};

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
    struct stat info {
    };
    if (::lstat(from.c_str(), &info) != 0) {
        error = failure(from, errno);
        return false;
    }
    if (inside && S_ISDIR(info.st_mode)) {
        error = to + ": the destination lies inside the source";
        return false;
    }
    CopyRun run(m_options);
    return S_ISDIR(info.st_mode) ? run.copyTree(from, to, error) : run.copyOne(from, to, error);
}
