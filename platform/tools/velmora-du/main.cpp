// velmora-du -sk [--] <path>…
//   The figure `du -sk` prints for each path ("<kibibytes>\t<path>"): the blocks the tree
//   holds, links not followed, a file with several hard links counted once, an unreadable
//   folder counted by itself with an error and exit status 1. The walk reads each folder once
//   (getdents64, then statx of only the type, link count, inode and blocks of each entry) and
//   keeps several folders in flight, which a disk answers faster than one after another.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "StandInLine.h"

namespace
{

constexpr unsigned kMask = STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS;
constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
const unsigned kThreads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);

struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// An open folder whose subfolders are still to be opened from it.
struct FolderFd {
    explicit FolderFd(int descriptor)
        : fd(descriptor)
    {
    }
    FolderFd(const FolderFd &) = delete;
    FolderFd &operator=(const FolderFd &) = delete;
    ~FolderFd()
    {
        ::close(fd);
    }
    const int fd;
};

// The folders above one being read: a folder that is its own ancestor (a bind mount of a
// parent) is a cycle, which du neither enters nor counts.
struct Ancestor {
    dev_t device;
    ino_t inode;
    std::shared_ptr<const Ancestor> up;
};

struct Job {
    std::shared_ptr<const FolderFd> parent; // none for the root: `path` is opened as it is
    std::shared_ptr<const Ancestor> ancestors;
    std::string path;
    std::size_t nameAt = 0;
};

struct InodeHash {
    std::size_t operator()(const std::pair<dev_t, ino_t> &key) const
    {
        return std::hash<ino_t>()(key.second) * 31 + std::hash<dev_t>()(key.first);
    }
};

class Walk
{
public:
    // Measures the tree at `root` and hands the blocks below (and of) it, in 512-byte units,
    // and whether any part could not be read, to `report`, which ends the process. The thread
    // that reads the last folder reports: no thread waits for another to wake, which on a busy
    // machine costs more than a small tree's whole walk.
    [[noreturn]] void measure(const std::string &root, const struct statx &facts, void (*report)(unsigned long long, bool))
    {
        m_blocks = facts.stx_blocks;
        m_report = report;
        if (!S_ISDIR(facts.stx_mode))
            m_report(m_blocks.load(), false);
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back({ {}, std::make_shared<Ancestor>(Ancestor { deviceOf(facts), facts.stx_ino, {} }), root, 0 });
            m_threads = 1;
        }
        work();
    }

private:
    static dev_t deviceOf(const struct statx &facts)
    {
        return makedev(facts.stx_dev_major, facts.stx_dev_minor);
    }

    void complain(const char *what, const std::string &path, int error)
    {
        m_failed.store(true);
        const std::string line =
            std::string("velmora-du: ") + what + " '" + oneLine(path) + "': " + std::strerror(error);
        std::lock_guard lock(m_mutex);
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    // Queues a folder; a helper starts only when there is more queued than the threads that
    // wait for work can take, up to the limit, so a small tree is read by one or two threads.
    void push(Job job)
    {
        bool start = false;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (m_jobs.size() > m_threads - m_busy && m_threads < kThreads) {
                ++m_threads;
                start = true;
            }
        }
        if (!start) {
            m_ready.notify_one();
            return;
        }
        try {
            std::thread([this] { work(); }).detach();
        } catch (const std::system_error &) {
            // The threads already running take the folder.
            std::lock_guard lock(m_mutex);
            --m_threads;
        }
    }

    // Takes folders until none is left and none is being read (which could add more); the
    // thread that sees that reports the figure.
    [[noreturn]] void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return !m_jobs.empty(); });
            // Newest first: depth first keeps few folders open at a time.
            const Job job = std::move(m_jobs.back());
            m_jobs.pop_back();
            ++m_busy;
            lock.unlock();
            read(job);
            lock.lock();
            if (--m_busy == 0 && m_jobs.empty())
                m_report(m_blocks.load(), m_failed.load());
        }
    }

    bool firstLink(dev_t device, ino_t inode)
    {
        std::lock_guard lock(m_mutex);
        return m_linked.insert({ device, inode }).second;
    }

    void read(const Job &job)
    {
        const int fd = job.parent
            ? ::openat(job.parent->fd, job.path.c_str() + job.nameAt, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
            : ::open(job.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            complain("cannot read directory", job.path, errno);
            return;
        }
        const auto folder = std::make_shared<const FolderFd>(fd);
        unsigned long long blocks = 0;
        alignas(linux_dirent64) char buffer[64 * 1024];
        for (;;) {
            const long length = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                complain("cannot read directory", job.path, errno);
                break;
            }
            if (length == 0)
                break;
            for (long at = 0; at < length;) {
                const auto *entry = reinterpret_cast<const linux_dirent64 *>(buffer + at);
                at += entry->d_reclen;
                const char *name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                struct statx facts {
                };
                if (::statx(fd, name, kFlags, kMask, &facts) != 0) {
                    complain("cannot access", job.path + '/' + name, errno);
                    continue;
                }
                if (S_ISDIR(facts.stx_mode)) {
                    const dev_t device = deviceOf(facts);
                    bool cycle = false;
                    for (const Ancestor *up = job.ancestors.get(); up && !cycle; up = up->up.get())
                        cycle = up->device == device && up->inode == facts.stx_ino;
                    // A folder mounted inside itself: du leaves it out, silently.
                    if (cycle)
                        continue;
                    blocks += facts.stx_blocks;
                    push({ folder,
                        std::make_shared<Ancestor>(Ancestor { device, facts.stx_ino, job.ancestors }),
                        job.path + '/' + name,
                        job.path.size() + 1 });
                    continue;
                }
                if (facts.stx_nlink > 1 && !firstLink(deviceOf(facts), facts.stx_ino))
                    continue;
                blocks += facts.stx_blocks;
            }
        }
        m_blocks += blocks;
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<Job> m_jobs;
    unsigned m_busy = 0;
    unsigned m_threads = 0;
    void (*m_report)(unsigned long long, bool) = nullptr;
    std::atomic<unsigned long long> m_blocks { 0 };
    std::atomic_bool m_failed { false };
    std::unordered_set<std::pair<dev_t, ino_t>, InodeHash> m_linked;
};

const std::string *g_path = nullptr;

// Prints du's line and ends the process, whichever thread read the last folder.
[[noreturn]] void report(unsigned long long blocks, bool failed)
{
    // du rounds a part of a kibibyte up.
    std::printf("%llu\t%s\n", (blocks + 1) / 2, g_path->c_str());
    // A figure the reader never got is a failure, as for du.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "velmora-du: write error: %s\n", std::strerror(errno));
        failed = true;
    }
    std::_Exit(failed ? 1 : 0);
}

int refuse(const std::string &what)
{
    std::fprintf(stderr, "velmora-du: %s is not available on this system\n", oneLine(what).c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    bool summary = false;
    bool kibibytes = false;
    bool operandsOnly = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            operandsOnly = true;
        } else {
            for (std::size_t c = 1; c < arg.size(); ++c) {
                if (arg[c] == 's')
                    summary = true;
                else if (arg[c] == 'k')
                    kibibytes = true;
                else
                    return refuse(arg);
            }
        }
    }
    if (!summary || !kibibytes)
        return refuse("a measure other than -sk");
    if (operands.empty())
        return refuse("measuring the working folder");
    if (operands.size() > 1)
        return refuse("measuring several paths at once");
    // Each folder waiting for its subfolders to be opened holds its descriptor.
    struct rlimit files {
    };
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const std::string &path = operands.front();
    struct statx facts {
    };
    if (::statx(AT_FDCWD, path.c_str(), kFlags, kMask, &facts) != 0) {
        std::fprintf(stderr, "velmora-du: cannot access '%s': %s\n", oneLine(path).c_str(), std::strerror(errno));
        return 1;
    }
    g_path = &path;
    Walk walk;
    walk.measure(path, facts, report);
}
