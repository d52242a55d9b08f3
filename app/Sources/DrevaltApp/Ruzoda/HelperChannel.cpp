/*
 * Launches the ravelind daemon and exchanges lines of JSON with it. Sends, launches and restarts
 * are queued on a pool of one thread, while stop() works on its caller's thread. Each daemon has a
 * detached reader thread that turns its output into events and replies. Replies are matched by
 * order and not by an id, so there is one pending request at a time and late replies are counted
 * in Daemon::owed. Core holds the shared state under its lock, and jobs and readers keep it alive
 * by shared_ptr.
 */
#include "Ruzoda/HelperChannel.h"

#include "Foundation/CompactJson.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/AppVersion.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformPaths.h"
#include "Platform/ProcessSignal.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// The daemon accepts request lines up to this size; a reply line beyond it is dropped.
constexpr qsizetype kMaxLine = qsizetype(256) * 1024 * 1024;
// How long stop() sleeps between checks for the daemon's exit.
constexpr std::chrono::milliseconds kStopPoll { 20 };

// True only for a stored boolean equal to value. A missing key or another type gives false for
// both values, so asking for true means "off unless set" and asking for false means "on unless
// cleared".
bool storedBool(const QString &key, bool value)
{
    const QVariant stored = UserDefaults::shared().value(key);
    return stored.typeId() == QMetaType::Bool && stored.toBool() == value;
}

// The application's environment with the bridge settings of this moment.
std::vector<std::string> daemonEnvironment()
{
    // A process gets its environment when it is spawned, so a changed setting reaches the daemon
    // through these variables only with the next launch.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"RUZODA_STATE_DIR"_s, QDir::homePath() + u"/.velmora/state/ruzoda"_s);
    env.insert(u"RUZODA_APP_VERSION"_s, AppVersion::currentAppVersion());
    if (storedBool(u"RuzodaLocalNetworkOnly"_s, true))
        env.insert(u"RUZODA_LOCAL_ONLY"_s, u"1"_s);
    // Only a stored false turns discovery off; anything else counts as on.
    if (!storedBool(u"RuzodaAutoDetect"_s, false))
        env.insert(u"RUZODA_AUTODETECT"_s, u"1"_s);
    if (storedBool(u"RuzodaDebugActive"_s, true))
        env.insert(u"RUZODA_DEBUG"_s, u"1"_s);
    std::vector<std::string> entries;
    for (const QString &entry : env.toStringList())
        entries.push_back(entry.toStdString());
    return entries;
}

// Writes the whole buffer; false on any failure. A broken pipe returns EPIPE here instead of
// raising SIGPIPE: the write queue's thread blocks the signal and takes the pending one.
bool writeAll(int fd, const std::string &data)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // write() may take only part of the buffer, so the loop goes on from done. An interrupted call
    // has written nothing and is simply repeated.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (errno == EPIPE) {
                // The zero timeout collects the pending SIGPIPE without waiting for one.
                const timespec now {};
                sigtimedwait(&pipeSignal, nullptr, &now);
            }
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace

namespace HelperChannelDetail
{

// One launched daemon process. Its descriptors are closed when the last holder lets go.
struct Daemon {
    // Names this process only until it is reaped; running() and sendSignal() hold reapLock for
    // that reason.
    pid_t pid = 0;
    // Write end of the daemon's stdin pipe. The read end of its output is not kept here:
    // readLoop() owns and closes it.
    int input = -1;
    std::atomic<bool> reaped { false };
    std::mutex reapLock;
    int exitStatus = 0;
    // Replies still owed to requests that timed out (under Core::lock).
    qint64 owed = 0;
    // Its output has ended: it answers nothing more (under Core::lock).
    bool outputEnded = false;

    ~Daemon()
    {
        if (input >= 0)
            ::close(input);
    }

    // Checks without blocking and reaps the process if it has exited. waitpid() can report an exit
    // only once, so the result is remembered in reaped and later calls return false without asking
    // again.
    bool running()
    {
        std::lock_guard guard(reapLock);
        if (reaped)
            return false;
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0)
            return true;
        reaped = true;
        exitStatus = status;
        return false;
    }

    // Sends `signal` while the daemon is not yet reaped, with the reaping held off meanwhile: once
    // reaped, its pid may name another process. False when it has ended.
    bool sendSignal(int signo)
    {
        std::lock_guard guard(reapLock);
        if (reaped)
            return false;
        return ProcessSignal::toOwnChild(pid, signo);
    }

    // Ends the daemon's input. The descriptor number stays valid (it now names the null
    // device), so a write still under way on the write queue can never reach a reused one.
    void closeInput()
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        ::dup3(null, input, O_CLOEXEC);
        ::close(null);
    }
};

// Hands one reply from the reader thread to the waiting request. An empty reply with completed set
// means that none will come.
struct ReplyBox {
    std::mutex lock;
    std::condition_variable done;
    bool completed = false;
    std::optional<HelperChannel::Object> reply;

    // The first call wins and later ones change nothing. The caller must hold its own shared_ptr
    // to the box, because the woken request may let go of its copy before notify_all() returns.
    void complete(std::optional<HelperChannel::Object> value)
    {
        {
            std::lock_guard guard(lock);
            if (completed)
                return;
            completed = true;
            reply = std::move(value);
        }
        done.notify_all();
    }
};

} // namespace HelperChannelDetail

using HelperChannelDetail::Daemon;
using HelperChannelDetail::ReplyBox;

// Lock order: reapLock may be taken while lock is held, as in reapRetired(), but not the reverse.
// Reply boxes are completed after lock is released.
struct HelperChannel::Core {
    std::mutex lock;
    // The daemon last launched; written on the write queue and by stop().
    std::shared_ptr<Daemon> proc;
    // Terminated by a restart and not reaped yet.
    std::vector<std::shared_ptr<Daemon>> retired;
    // The request in flight: the daemon it was written to and where its reply goes.
    std::shared_ptr<Daemon> pendingDaemon;
    // Set and cleared together with pendingDaemon. Whoever takes the box out under the lock
    // decides how the request ends.
    std::shared_ptr<ReplyBox> pending;
    EventHook onEvent;
    QPointer<QObject> eventContext;

    // Returns a shared copy, so the daemon and its input descriptor outlive a stop() that clears
    // proc meanwhile.
    std::shared_ptr<Daemon> current()
    {
        std::lock_guard guard(lock);
        return proc;
    }

    // Asking whether a daemon runs also reaps it, so those that have exited leave no zombie and
    // drop out of the list.
    void reapRetired()
    {
        std::lock_guard guard(lock);
        std::erase_if(retired, [](const std::shared_ptr<Daemon> &d) { return !d->running(); });
    }

    void deliverEvent(Object event)
    {
        // Moves the event from the reader thread to the relay's thread. The hook is copied now,
        // but the context is checked when the call runs, so events still queued after it is
        // destroyed are dropped.
        QMetaObject::invokeMethod(
            ThenWhileAliveDetail::relay(),
            [context = eventContext, hook = onEvent, event = std::move(event)] {
                if (context && hook)
                    hook(event);
            },
            Qt::QueuedConnection);
    }

    void deliverReply(const std::shared_ptr<Daemon> &daemon, Object reply)
    {
        std::shared_ptr<ReplyBox> box;
        {
            std::lock_guard guard(lock);
            // Suppose request A timed out, so owed is 1, and B is now pending. The next reply is
            // A's: it brings owed back to 0 and is dropped, and the one after it completes B.
            if (daemon->owed > 0) {
                --daemon->owed;
                return;
            }
            // A reply from a daemon replaced in the meantime must not complete a request written
            // to its successor.
            if (pending && pendingDaemon == daemon) {
                box = std::move(pending);
                pending.reset();
                pendingDaemon.reset();
            }
        }
        if (box)
            box->complete(std::move(reply));
    }

    void outputEnded(const std::shared_ptr<Daemon> &daemon)
    {
        std::shared_ptr<ReplyBox> box;
        {
            std::lock_guard guard(lock);
            // The flag is set in the same locked section that takes the pending box. A request
            // registers under this lock too, so it either sees the flag or is completed here, and
            // never waits for a reader that has gone.
            daemon->outputEnded = true;
            if (pending && pendingDaemon == daemon) {
                box = std::move(pending);
                pending.reset();
                pendingDaemon.reset();
            }
        }
        if (box)
            box->complete(std::nullopt);
    }

    // Running and still talking: a daemon whose output has ended is on its way out.
    bool usable(const std::shared_ptr<Daemon> &daemon)
    {
        // Asked before the lock is taken, as running() uses only the daemon's own lock.
        if (!daemon || !daemon->running())
            return false;
        std::lock_guard guard(lock);
        return !daemon->outputEnded;
    }

    void handleLine(const std::shared_ptr<Daemon> &daemon, const char *begin, const char *end)
    {
        // Parses without exceptions. Malformed lines and values that are not objects are skipped
        // and do not count as replies.
        Object parsed = Object::parse(begin, end, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return;
        // An object with an "event" key is an event; it leaves both the pending request and the
        // owed count untouched.
        if (parsed.contains("event"))
            deliverEvent(std::move(parsed));
        else
            deliverReply(daemon, std::move(parsed));
    }

    static void readLoop(std::shared_ptr<Core> core, std::shared_ptr<Daemon> daemon, int output)
    {
        std::string buffer;
        bool skippingLongLine = false;
        std::vector<char> chunk(64 * 1024);
        for (;;) {
            const ssize_t n = ::read(output, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            buffer.append(chunk.data(), size_t(n));
            size_t start = 0;
            for (;;) {
                // One read may hold several lines or part of one. From {"a":1}, a newline and {"b"
                // the first line is handled, start becomes 8 and the erase leaves {"b" for the
                // next read.
                const size_t newline = buffer.find('\n', start);
                if (newline == std::string::npos)
                    break;
                if (!skippingLongLine)
                    core->handleLine(daemon, buffer.data() + start, buffer.data() + newline);
                skippingLongLine = false;
                start = newline + 1;
            }
            buffer.erase(0, start);
            // Only an unfinished line is left here. If it is too long, its start is dropped and
            // the flag discards the rest up to the next newline, so the line after it is read
            // normally.
            if (qsizetype(buffer.size()) > kMaxLine) {
                buffer.clear();
                skippingLongLine = true;
            }
        }
        ::close(output);
        core->outputEnded(daemon);
    }

    // Returns nothing on failure; callers find out by checking usable() afterwards. Runs before
    // each request, so a daemon that has exited is replaced by the next one sent.
    void launchIfNeeded()
    {
        reapRetired();
        std::shared_ptr<Daemon> known = current();
        if (usable(known))
            return;
        if (known)
            known->closeInput();
        // Looked up at each launch, so a program installed later is found without a new channel.
        const std::optional<QString> program = locateDaemon();
        if (!program)
            return;

        int in[2];
        int out[2];
        // Close-on-exec keeps these ends out of other programs the application starts. A stray
        // copy of the write end would keep the daemon's input open after closeInput().
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copy, so the daemon keeps just its standard streams;
        // closefrom then closes descriptor 3 and everything above.
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Blocked signals and ignored ones survive an exec. Clearing the mask and restoring the
        // defaults lets SIGTERM and SIGPIPE work in the daemon whatever this thread has set.
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        const std::string path = program->toStdString();
        // envp points into these strings, so the vector must stay alive and unchanged until
        // posix_spawn() has returned.
        std::vector<std::string> environment = daemonEnvironment();
        std::vector<char *> envp;
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string name = "ravelind";
        char *argv[] = { name.data(), nullptr };
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
        // The daemon's ends are closed here whether or not the spawn worked. If this process kept
        // the write end of the output, the reader would never see it end.
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(in[1]);
            ::close(out[0]);
            return;
        }
        auto daemon = std::make_shared<Daemon>();
        daemon->pid = pid;
        daemon->input = in[1];
        {
            std::lock_guard guard(lock);
            if (proc)
                retired.push_back(std::move(proc));
            proc = daemon;
        }
        // Detached, and holding its own references to Core and the daemon, so it can outlive the
        // channel. It ends when the output does.
        std::thread(&Core::readLoop, shared_from(), daemon, out[0]).detach();
    }

    // Starts the new daemon without waiting for the old one, which stays in retired until it is
    // reaped. With onlyWhenKnown nothing happens while proc is empty; a daemon that exited by
    // itself still counts as known.
    void restartNow(bool onlyWhenKnown)
    {
        std::shared_ptr<Daemon> old;
        {
            std::lock_guard guard(lock);
            old = std::move(proc);
            proc.reset();
            if (old)
                retired.push_back(old);
        }
        if (!old && onlyWhenKnown)
            return;
        if (old) {
            old->closeInput();
            old->sendSignal(SIGTERM);
        }
        launchIfNeeded();
    }

    std::optional<Object> request(const Object &message, std::chrono::milliseconds timeout)
    {
        launchIfNeeded();
        std::shared_ptr<Daemon> daemon = current();
        if (!usable(daemon))
            return std::nullopt;
        std::string line;
        try {
            line = CompactJson::text(message);
        } catch (const Object::exception &) {
            return std::nullopt;
        }
        line.push_back('\n');

        // Registered before the line is written: a quick reply would otherwise find nothing
        // pending and be dropped.
        auto box = std::make_shared<ReplyBox>();
        {
            std::lock_guard guard(lock);
            // Its reader has ended: nothing would ever complete this request.
            if (daemon->outputEnded)
                return std::nullopt;
            pending = box;
            pendingDaemon = daemon;
        }
        if (!writeAll(daemon->input, line)) {
            std::lock_guard guard(lock);
            // The reader may already have taken the box because the output ended, so the slot is
            // cleared only if it still holds this request.
            if (pending == box) {
                pending.reset();
                pendingDaemon.reset();
            }
            return std::nullopt;
        }
        std::unique_lock waiting(box->lock);
        // The time runs from the end of the write, so waiting in the queue and writing do not
        // count. The predicate also catches a reply that arrived before the wait began.
        if (!box->done.wait_for(waiting, timeout, [&] { return box->completed; })) {
            // Released before Core::lock is taken, so the two are never held together here.
            waiting.unlock();
            bool stillPending = false;
            {
                std::lock_guard guard(lock);
                if (pending == box) {
                    pending.reset();
                    pendingDaemon.reset();
                    // Its reply may still come: it belongs to this request, not to the next.
                    ++daemon->owed;
                    stillPending = true;
                }
            }
            if (stillPending)
                return std::nullopt;
            // The reader took it in the meantime and completes it at once.
            waiting.lock();
            box->done.wait(waiting, [&] { return box->completed; });
        }
        return box->reply;
    }

    // Weak, because a shared_ptr to itself would keep Core alive for good. The constructor sets it
    // before any launch needs shared_from().
    std::weak_ptr<Core> self;
    std::shared_ptr<Core> shared_from()
    {
        return self.lock();
    }
};

HelperChannel::HelperChannel(QObject *eventContext)
    : m_core(std::make_shared<Core>())
{
    m_core->self = m_core;
    m_core->eventContext = eventContext;
    // One thread takes the queued jobs in turn, which is why Core needs only one pending slot.
    m_writeQueue.setMaxThreadCount(1);
    m_writeQueue.setExpiryTimeout(-1);
}

HelperChannel::~HelperChannel()
{
    // Queued jobs finish first, so none can launch another daemon after the last one's input is
    // closed.
    m_writeQueue.waitForDone();
    // The daemon's input ends with its channel, as it would with the process.
    if (std::shared_ptr<Daemon> daemon = m_core->current())
        daemon->closeInput();
}

void HelperChannel::setOnEvent(EventHook hook)
{
    m_core->onEvent = std::move(hook);
}

std::optional<QString> HelperChannel::locateDaemon()
{
    const QString path = PlatformPaths::binPath() + u"/ravelind"_s;
    const QFileInfo info(path);
    if (info.isFile() && info.isExecutable())
        return path;
    return std::nullopt;
}

// The job holds Core itself, not the channel. The future yields no value if the daemon cannot be
// started, the write fails, the output ends or the time runs out.
QFuture<std::optional<HelperChannel::Object>> HelperChannel::send(Object request, std::chrono::milliseconds timeout)
{
    return QtConcurrent::run(&m_writeQueue,
        [core = m_core, request = std::move(request), timeout] { return core->request(request, timeout); });
}

QFuture<void> HelperChannel::ensureRunningQueued()
{
    return QtConcurrent::run(&m_writeQueue, [core = m_core] { core->launchIfNeeded(); });
}

QFuture<void> HelperChannel::restartQueued()
{
    return QtConcurrent::run(&m_writeQueue, [core = m_core] { core->restartNow(false); });
}

void HelperChannel::ensureRunning()
{
    ensureRunningQueued().waitForFinished();
}

void HelperChannel::restart()
{
    restartQueued().waitForFinished();
}

void HelperChannel::restartIfRunning()
{
    QtConcurrent::run(&m_writeQueue, [core = m_core] { core->restartNow(true); }).waitForFinished();
}

// Skips the queue, so it does not wait behind a slow request. A request in flight keeps its own
// reference and gets an empty reply once the daemon's output ends. A later send launches a new
// daemon.
void HelperChannel::stop(std::chrono::milliseconds grace)
{
    std::shared_ptr<Daemon> daemon;
    {
        std::lock_guard guard(m_core->lock);
        daemon = std::move(m_core->proc);
        m_core->proc.reset();
        if (daemon)
            m_core->retired.push_back(daemon);
    }
    if (!daemon)
        return;
    daemon->closeInput();
    if (!daemon->sendSignal(SIGTERM))
        return;
    // running() reaps the daemon as soon as it exits. If it outlasts the grace time, it stays in
    // retired for reapRetired() to collect later.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (daemon->running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kStopPoll);
}

qint64 HelperChannel::daemonProcessId() const
{
    std::shared_ptr<Daemon> daemon = m_core->current();
    // Gives 0 when there is no daemon or it has ended, so the id of a reaped process is not handed
    // out.
    return daemon && daemon->running() ? daemon->pid : 0;
}
