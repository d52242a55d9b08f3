/*
 * Watches a folder tree through inotify and hands changed paths to a callback in batches. start,
 * stop and setOnOverflow post commands to a Queue, whose single thread waits in poll, runs the
 * commands, reads events and then acts on due deadlines. Paths pass two steps: takeIn limits how
 * often they move on, and batch gathers them in the pending set until a quiet period has passed,
 * when deliver calls the handler. A generation number raised by start and stop lets the thread
 * drop a batch that belongs to an earlier watch. Both callbacks run on the queue's thread.
 */
#include "Platform/FolderWatcher.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QFile>
#include <QPromise>
#include <QThread>

#include "Platform/UniqueFd.h"
#include "Platform/PlatformLog.h"

#include <dirent.h>
#include <pthread.h>

using namespace Qt::StringLiterals;

namespace
{

using Clock = std::chrono::steady_clock;

// A file being written raises many of these events; they fold into one path in the pending set.
constexpr uint32_t kChangeMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
// Below the root nothing is followed: a planted link to a folder elsewhere is reported as the
// link, never watched through.
constexpr uint32_t kFolderMask = kChangeMask | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

Clock::duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

bool isFolder(int parent, const dirent *entry)
{
    // Some file systems leave the type unknown, and only then is the extra fstatat made. Links are
    // not followed, so a link to a folder is not a folder.
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st {
    };
    return ::fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The watcher's serial queue: one thread that owns the inotify descriptor, the watch table and
// the pending set, and runs the commands the owner posts in order.
class FolderWatcher::Queue
{
public:
    Queue(double debounce, ChangeHandler onChanged)
        : m_debounce(seconds(debounce))
        , m_onChanged(std::move(onChanged))
        , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    void run()
    {
        QThread::currentThread()->setObjectName(QString::fromLatin1(kQueueLabel));
        // The kernel keeps 15 bytes of a thread's name.
        char shortName[16] = {};
        // At most 15 bytes go into the zeroed array, so the name stays terminated.
        // pthread_setname_np refuses a longer name instead of cutting it.
        std::memcpy(shortName, kQueueLabel, std::min(std::strlen(kQueueLabel), sizeof shortName - 1));
        ::pthread_setname_np(::pthread_self(), shortName);
        while (!m_quit) {
            waitForWork();
            // Commands come before events, so after a stop the events still waiting in the old
            // descriptor are no longer read.
            runCommands();
            readEvents();
            runDueSteps();
        }
        closeWatches();
    }

    void post(std::function<void()> command)
    {
        {
            const std::lock_guard guard(m_commandsLock);
            m_commands.push_back(std::move(command));
        }
        // Written after the command is in the list, so the woken thread is sure to find it. The
        // eventfd keeps its count, so a post made while the thread is not in poll still wakes the
        // next poll.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
    }

    // Changed by the owner's start() and stop() before they post their command, so a batch
    // gathered before either is never delivered after it.
    std::atomic<uint64_t> generation { 0 };

    void startWatching(const QByteArray &root, uint64_t forGeneration)
    {
        // A second start begins from nothing: old watches and paths not yet delivered are dropped.
        stopWatching();
        m_generation = forGeneration;
        m_root = root;
        m_inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (m_inotify.get() < 0)
            return;
        // The root itself may be a link the user chose; what it leads to is watched.
        const int rootWatch = ::inotify_add_watch(m_inotify.get(), root.constData(), kChangeMask | IN_ONLYDIR);
        if (rootWatch < 0) {
            m_inotify = UniqueFd();
            return;
        }
        m_watches[rootWatch] = root;
        // Folders that are already there get a watch but are not reported as changes, hence the
        // null list.
        addTreeBelow(root, nullptr, true);
    }

    void stopWatching()
    {
        closeWatches();
        m_latencyBuffer.clear();
        m_latencyDeadline.reset();
        m_debounceDeadline.reset();
        const std::lock_guard guard(m_pendingLock);
        m_pending.clear();
    }

    void quit()
    {
        m_quit = true;
    }

    void setOnOverflow(OverflowHandler onOverflow)
    {
        m_onOverflow = std::move(onOverflow);
    }

    void handleRecords(const char *data, std::size_t size)
    {
        std::vector<QByteArray> changed;
        std::size_t offset = 0;
        // Records lie back to back, each a fixed header followed by header.len bytes of name. The
        // header is copied out, as data need not be aligned for it. A record whose name would run
        // past the end stops the loop; the comparison subtracts from what is left, so a huge len
        // cannot wrap around.
        while (size - offset >= sizeof(inotify_event)) {
            inotify_event header;
            std::memcpy(&header, data + offset, sizeof header);
            const std::size_t length = sizeof header + header.len;
            if (header.len > size - offset - sizeof header)
                break;
            const char *nameStart = data + offset + sizeof header;
            // The kernel pads names with NULs up to len; strnlen finds the real end and gives an
            // empty name when len is 0.
            const QByteArray name(nameStart, qsizetype(::strnlen(nameStart, header.len)));
            handleEvent(header, name, changed);
            offset += length;
        }
        takeIn(changed);
    }

    QSet<QString> pendingCopy() const
    {
        // Paths still held in the latency buffer are not included.
        const std::lock_guard guard(m_pendingLock);
        QSet<QString> copy;
        for (const QByteArray &path : m_pending)
            copy.insert(QFile::decodeName(path));
        return copy;
    }

private:
    void waitForWork()
    {
        // The thread sleeps until the earlier of the two deadlines, or without limit when neither
        // is set.
        std::optional<Clock::time_point> due = m_latencyDeadline;
        if (m_debounceDeadline && (!due || *m_debounceDeadline < *due))
            due = m_debounceDeadline;
        int timeoutMs = -1;
        if (due) {
            // Rounded up, so 0.4 ms becomes 1 ms. Rounding down would give 0 and make the loop
            // spin until the deadline. A deadline already past gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
            timeoutMs = int(std::max<long long>(0, left));
        }
        pollfd fds[2] = { { m_wake.get(), POLLIN, 0 }, { m_inotify.get(), POLLIN, 0 } };
        ::poll(fds, m_inotify.get() >= 0 ? 2 : 1, timeoutMs);
    }

    void runCommands()
    {
        // One read clears the count of all posts so far, and it does not block when there were
        // none. It comes before the swap: a post in between costs one extra pass at worst, whereas
        // the other order could clear the wake-up of a command still in the list.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &count, sizeof count);
        std::deque<std::function<void()>> commands;
        {
            const std::lock_guard guard(m_commandsLock);
            // Taken out in one go, so commands run without the lock and other threads can post
            // meanwhile.
            commands.swap(m_commands);
        }
        for (std::function<void()> &command : commands)
            command();
    }

    void readEvents()
    {
        if (m_inotify.get() < 0)
            return;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_inotify.get(), buffer, sizeof buffer);
            // The descriptor does not block, so this is reached once all waiting events are read.
            if (got <= 0)
                return;
            handleRecords(buffer, std::size_t(got));
            if (m_inotify.get() < 0)
                return;
        }
    }

    void handleEvent(const inotify_event &event, const QByteArray &name, std::vector<QByteArray> &changed)
    {
        // An overflow record has the watch number -1, so it must be handled before the lookup,
        // which would discard it.
        if (event.mask & IN_Q_OVERFLOW) {
            overflowed();
            return;
        }
        // forgetTree may have dropped this watch while events for it were still waiting; those are
        // skipped.
        const auto found = m_watches.find(event.wd);
        if (found == m_watches.end())
            return;
        // The kernel's last event for a watch that has ended, for example because its folder was
        // deleted.
        if (event.mask & IN_IGNORED) {
            m_watches.erase(found);
            return;
        }
        // The folder's own deletion or move is reported by its parent, under its name there.
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
            return;
        // Without a name the event is about the watched folder itself. Otherwise a watch on /a/b
        // with the name c gives /a/b/c.
        const QByteArray path = name.isEmpty() ? found->second : found->second + '/' + name;
        changed.push_back(path);
        if (!(event.mask & IN_ISDIR))
            return;
        // A folder moved in brings contents that raise no events of their own, and a new one may
        // be filled before its watch exists, so whatever is found inside is reported too.
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            // Watched before it is read, so nothing made in it falls between the two.
            if (const int watch = addWatch(path); watch >= 0)
                addTreeBelow(path, &changed);
        } else if (event.mask & IN_MOVED_FROM) {
            // Gone from here: its watches would keep reporting it under its old name.
            forgetTree(path);
        }
    }

    int addWatch(const QByteArray &folder)
    {
        const int watch = ::inotify_add_watch(m_inotify.get(), folder.constData(), kFolderMask);
        if (watch >= 0) {
            // For a folder that is already watched the kernel returns the same number, so this
            // renews the path and adds no second entry.
            m_watches[watch] = folder;
        } else if (errno == ENOSPC && !m_loggedWatchLimit) {
            // Logged once in the life of the queue, since a full limit would refuse folder after
            // folder.
            m_loggedWatchLimit = true;
            qCWarning(lcPlatform).noquote()
                << u"Folder watcher: the system's limit of watched folders refused %1; changes below it are not seen"_s
                       .arg(QFile::decodeName(folder));
        }
        return watch;
    }

    // Watches every folder below `top` (already watched) without following links (`top` itself
    // only with `followTop`); with `found`, every entry met is reported too.
    void addTreeBelow(const QByteArray &top, std::vector<QByteArray> *found, bool followTop = false)
    {
        // Folders still to be read are kept in a list instead of by recursion, so a deep tree
        // costs no call stack and only one directory is open at a time.
        std::vector<QByteArray> folders { top };
        while (!folders.empty()) {
            const QByteArray folder = std::move(folders.back());
            folders.pop_back();
            const bool follow = followTop && folder == top;
            const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
            // The folder may be gone, unreadable or replaced by a link since it was listed; the
            // walk goes on with the others.
            if (fd < 0)
                continue;
            // On success the stream owns the descriptor and closedir closes it; only on failure
            // does it have to be closed by hand.
            DIR *stream = ::fdopendir(fd);
            if (!stream) {
                ::close(fd);
                continue;
            }
            while (const dirent *entry = ::readdir(stream)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                const QByteArray child = folder + '/' + entry->d_name;
                if (found)
                    found->push_back(child);
                // A folder whose watch was refused is not entered, so nothing below it is watched
                // or reported.
                if (isFolder(::dirfd(stream), entry) && addWatch(child) >= 0)
                    folders.push_back(child);
            }
            ::closedir(stream);
        }
    }

    void forgetTree(const QByteArray &top)
    {
        // The slash keeps neighbours apart: forgetting /a/b must not drop /a/bc.
        const QByteArray below = top + '/';
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            if (it->second == top || it->second.startsWith(below)) {
                ::inotify_rm_watch(m_inotify.get(), it->first);
                it = m_watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    void overflowed()
    {
        // Events were lost, among them perhaps folders made meanwhile: renew the watches (the
        // kernel keeps one watch per folder, so the known ones are only confirmed).
        if (m_inotify.get() >= 0)
            addTreeBelow(m_root, nullptr, true);
        // Stays silent, like deliver, when the owner has called start or stop since these watches
        // were set up.
        if (m_onOverflow && generation.load() == m_generation)
            m_onOverflow();
    }

    void closeWatches()
    {
        // Closing an inotify descriptor ends all its watches in the kernel, so they need not be
        // removed one by one.
        m_inotify = UniqueFd();
        m_watches.clear();
    }

    // The first coalescing step: the first paths after a calm go on at once, later ones
    // every latency period.
    void takeIn(std::vector<QByteArray> &changed)
    {
        if (changed.empty())
            return;
        // A set deadline means paths moved on within the current period, so these wait for
        // runDueSteps.
        if (m_latencyDeadline) {
            m_latencyBuffer.insert(m_latencyBuffer.end(), changed.begin(), changed.end());
            return;
        }
        batch(changed);
        m_latencyDeadline = Clock::now() + seconds(kLatencySeconds);
    }

    // The second step: every new path pushes the delivery back by the quiet period.
    void batch(const std::vector<QByteArray> &paths)
    {
        {
            const std::lock_guard guard(m_pendingLock);
            for (const QByteArray &path : paths)
                m_pending.insert(path);
        }
        // With a quiet period of 2 s, batches at 0 s and 1.5 s are delivered together at 3.5 s.
        m_debounceDeadline = Clock::now() + m_debounce;
    }

    void runDueSteps()
    {
        const Clock::time_point now = Clock::now();
        if (m_latencyDeadline && now >= *m_latencyDeadline) {
            // A whole period without new paths ends the throttling, so the next change goes on at
            // once again.
            if (m_latencyBuffer.empty()) {
                m_latencyDeadline.reset();
            } else {
                batch(m_latencyBuffer);
                m_latencyBuffer.clear();
                m_latencyDeadline = now + seconds(kLatencySeconds);
            }
        }
        // Tested after the latency step, because a batch just passed on has pushed this deadline
        // back.
        if (m_debounceDeadline && Clock::now() >= *m_debounceDeadline)
            deliver();
    }

    void deliver()
    {
        m_debounceDeadline.reset();
        QSet<QByteArray> taken;
        {
            const std::lock_guard guard(m_pendingLock);
            // Emptied under the lock but delivered without it, so the handler may call pending()
            // without blocking itself.
            taken.swap(m_pending);
        }
        // The owner may have raised the generation while its command is still waiting to run; the
        // batch is then dropped, not kept for later.
        if (taken.isEmpty() || generation.load() != m_generation || !m_onChanged)
            return;
        QStringList paths;
        paths.reserve(taken.size());
        // The paths come out of a hash set, so their order means nothing.
        for (const QByteArray &path : taken)
            paths << QFile::decodeName(path);
        m_onChanged(paths);
    }

    const Clock::duration m_debounce;
    const ChangeHandler m_onChanged;
    OverflowHandler m_onOverflow;
    UniqueFd m_wake;
    std::mutex m_commandsLock;
    std::deque<std::function<void()>> m_commands;
    bool m_quit = false;

    // The generation the current watches were started for, compared with the public counter before
    // a callback.
    uint64_t m_generation = 0;
    QByteArray m_root;
    UniqueFd m_inotify;
    // From watch number to the folder's path, which handleEvent joins with the name in an event.
    std::unordered_map<int, QByteArray> m_watches;
    bool m_loggedWatchLimit = false;
    std::vector<QByteArray> m_latencyBuffer;
    std::optional<Clock::time_point> m_latencyDeadline;
    std::optional<Clock::time_point> m_debounceDeadline;
    // Guards m_pending, which pending() reads from other threads; the rest of the watch state
    // stays on the queue's thread.
    mutable std::mutex m_pendingLock;
    QSet<QByteArray> m_pending;
};

FolderWatcher::FolderWatcher(QString root, double debounce, ChangeHandler onChanged)
    : m_root(std::move(root))
    , m_debounce(debounce)
    , m_queue(std::make_shared<Queue>(debounce, std::move(onChanged)))
{
    // The thread shares ownership of the queue. Posted commands can hold a plain pointer to it,
    // since this thread is the one that runs them.
    m_thread = std::thread([queue = m_queue] { queue->run(); });
}

FolderWatcher::~FolderWatcher()
{
    // The new generation comes first, so a batch not yet handed over is dropped instead of holding
    // up the end. Once join has returned, no callback runs any more.
    stop();
    m_queue->post([queue = m_queue.get()] { queue->quit(); });
    // Released from its own callback: the thread ends on its own once that returns; it holds
    // the queue as long as it needs it.
    if (std::this_thread::get_id() == m_thread.get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void FolderWatcher::setOnOverflow(OverflowHandler onOverflow)
{
    // Commands run in order, so a handler set before start() is in place when watching begins.
    m_queue->post([queue = m_queue.get(), onOverflow = std::move(onOverflow)]() mutable {
        queue->setOnOverflow(std::move(onOverflow));
    });
}

QFuture<void> FolderWatcher::start()
{
    const uint64_t generation = ++m_queue->generation;
    // std::function needs captures it can copy and a QPromise can only be moved, hence the shared
    // pointer.
    auto started = std::make_shared<QPromise<void>>();
    started->start();
    m_queue->post([queue = m_queue.get(), root = QFile::encodeName(m_root), generation, started] {
        queue->startWatching(root, generation);
        // Reached after the existing tree has been walked, and also when the root could not be
        // watched, so a finished future does not prove that events will come.
        started->finish();
    });
    return started->future();
}

void FolderWatcher::stop()
{
    ++m_queue->generation;
    m_queue->post([queue = m_queue.get()] { queue->stopWatching(); });
}

QString FolderWatcher::root() const
{
    return m_root;
}

double FolderWatcher::debounce() const
{
    return m_debounce;
}

QSet<QString> FolderWatcher::pending() const
{
    return m_queue->pendingCopy();
}

#ifdef VELMORA_TEST_BUILD
void FolderWatcher::injectEventsForTesting(const QByteArray &records)
{
    // Goes through the queue like real events, so handleRecords still runs on the one thread that
    // owns the watch table. The records are copied into the command.
    m_queue->post(
        [queue = m_queue.get(), records] { queue->handleRecords(records.constData(), std::size_t(records.size())); });
}
#endif
