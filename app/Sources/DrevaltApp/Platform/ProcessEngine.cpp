/*
 * Runs child programs from one background thread and hands each result to a callback. start()
 * checks and flattens the request on the caller's thread, queues it and wakes the loop through an
 * eventfd; the loop thread clones the child, then waits in epoll for its output, exit and time
 * limit. A job ends once the child has exited and its pipes are closed or its limit has passed.
 * The mutex covers the queue and the stop flag, while the running jobs belong to the loop thread
 * alone. Handlers run on that thread too, so a slow one delays the other children.
 */
#include "Platform/ProcessEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/UniqueFd.h"

#include <pthread.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace
{

constexpr double kDefaultKillGrace = 10.0;
// Beyond this a limit means "none": timerfd takes it, but nothing waits that long.
constexpr double kLongestLimit = 1e9;
// P_PIDFD, which glibc's headers do not name yet.
constexpr idtype_t kIdPidfd = static_cast<idtype_t>(3);
constexpr std::size_t kChildStackSize = 64 * 1024;
constexpr qsizetype kReadChunk = 256 * 1024;
// Reads per readiness event, so one busy child cannot starve the others.
constexpr int kReadsPerEvent = 8;
constexpr int kPipeSize = 1024 * 1024;
constexpr int kEventBatch = 32;

// Which descriptor an epoll event came from. A value must fit in kSourceBits, so 3 bits leave room
// for 0 to 7. Wake belongs to the loop itself, the others to a job.
enum Source : uint64_t {
    Wake = 0,
    Pipe = 1,
    Exit = 2,
    Timer = 3,
    ErrorPipe = 4,
};

constexpr int kSourceBits = 3;
constexpr uint64_t kSourceMask = (1U << kSourceBits) - 1;

// Packs job id and source into the one 64-bit value that epoll hands back. Job 5 with Pipe gives
// (5 << 3) | 1 = 41, from which run() recovers 41 & 7 = 1 and 41 >> 3 = 5. Using an id instead of
// a pointer lets run() notice that a job is already gone.
uint64_t tagOf(uint64_t id, Source source)
{
    return (id << kSourceBits) | source;
}

// glibc 2.36 declares pidfd_send_signal without C linkage, so call the kernel directly.
void signalThroughPidfd(int pidfd, int sig)
{
    syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0U);
}

QString errnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// What the child reads between clone and exec. It shares our memory then (CLONE_VM, and we
// are suspended until it execs or exits: CLONE_VFORK), so it may only read this, make
// system calls and write execError.
struct ChildSetup {
    const char *path;
    char *const *argv;
    char *const *envp;
    int output;
    bool mergeStderr;
    int errorOutput; // where standard error goes when not merged; -1: ours
    int input; // standard input; -1: ours
    pid_t parent;
    int execError;
};

// Runs in the child, on the loop's spare stack and in the parent's memory, until execve replaces
// it. The child has its own copies of the signal handler table and the descriptor table, so the
// changes made here do not reach the application. A failure is reported through execError, which
// launch() reads once it resumes.
int childMain(void *arg)
{
    auto *setup = static_cast<ChildSetup *>(arg);
    // Our handlers mean nothing in the new program; ignored SIGPIPE would break its pipes.
    struct sigaction byDefault {
    };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {
        };
        // SIGKILL and SIGSTOP cannot be changed, and numbers that sigaction refuses to report on
        // are passed over.
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &old) != 0)
            continue;
        // A signal that is ignored stays ignored across execve, so apart from SIGPIPE the child
        // inherits what the application ignores.
        if (old.sa_handler == SIG_DFL || (old.sa_handler == SIG_IGN && sig != SIGPIPE))
            continue;
        sigaction(sig, &byDefault, nullptr);
    }
    // The kernel sends this when the thread that cloned the child ends, not just the process. That
    // is the loop thread here, so launching from a short-lived thread would end the child early.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before the prctl call, no signal would ever come, so the child checks for
    // a changed parent and leaves by itself.
    if (getppid() != setup->parent)
        _exit(127);
    // dup2 leaves the copy without the close-on-exec flag, so streams 0 to 2 survive execve
    // although the pipe ends themselves do not.
    if (dup2(setup->output, STDOUT_FILENO) < 0 || (setup->mergeStderr && dup2(setup->output, STDERR_FILENO) < 0)
        || (!setup->mergeStderr && setup->errorOutput >= 0 && dup2(setup->errorOutput, STDERR_FILENO) < 0)
        || (setup->input >= 0 && dup2(setup->input, STDIN_FILENO) < 0)) {
        setup->execError = errno;
        _exit(127);
    }
    // Whatever else the application has open stays out of the child.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The child starts with the loop thread's mask, which blocks every signal and would survive
    // execve, leaving the new program deaf to onTimer()'s SIGTERM. The mask is opened only after
    // the handlers were reset, so no application handler can run in the shared memory.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(setup->path, setup->argv, setup->envp);
    // Reached only when execve failed. _exit is used because exit would run the application's own
    // exit handlers in memory the parent still uses.
    setup->execError = errno;
    _exit(127);
}

// Moves a descriptor above 0-2, so dup2 onto standard output never meets itself.
int aboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Arms a one-shot timer from fractional seconds: 2.5 becomes 2 s and 500000000 ns. The callers
// clamp negative values to zero and leave out limits beyond kLongestLimit, so the conversion to
// time_t stays in range.
bool armTimer(int timer, double seconds)
{
    itimerspec spec {};
    const double whole = std::floor(seconds);
    spec.it_value.tv_sec = static_cast<time_t>(whole);
    spec.it_value.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1; // zero would disarm
    return timerfd_settime(timer, 0, &spec, nullptr) == 0;
}

// One request on its way from prepare() to finish(). The fields above id are filled on the
// caller's thread before the job is queued; those from id on are used by the loop thread.
struct Job {
    ProcessEngine::Handler handler;
    QString refusal; // why it is not started at all
    QByteArray path;
    std::vector<QByteArray> argStore;
    std::vector<QByteArray> envStore;
    double timeout = ProcessEngine::kNoLimit;
    // NaN means that the request set no grace of its own, so onTimer() takes the engine's value at
    // that moment.
    double killGrace = std::numeric_limits<double>::quiet_NaN();
    bool mergeStderr = true;
    bool discardStderr = false;
    bool captureStderr = false;
    std::optional<QByteArray> input;

    uint64_t id = 0;
    UniqueFd pipe;
    UniqueFd errorPipe;
    UniqueFd pidfd;
    UniqueFd timer;
    bool exited = false;
    // Set when the time limit fires, even if the child has exited by then. From that point
    // finishIfDone() no longer waits for open pipes.
    bool limitPassed = false;
    ProcessEngine::Finished result;
};

bool holdsNul(const QString &text)
{
    return text.contains(QChar(0));
}

// Validates and flattens a request on the caller's thread; the environment is the
// application's at this moment.
std::unique_ptr<Job> prepare(ProcessEngine::Request request, ProcessEngine::Handler handler)
{
    auto job = std::make_unique<Job>();
    job->handler = std::move(handler);
    job->mergeStderr = request.mergeStderr;
    job->discardStderr = request.discardStderr;
    // Separate capture makes sense only when the two streams are not merged, so merging wins when
    // both are asked for.
    job->captureStderr = request.captureStderr && !request.mergeStderr;
    job->input = std::move(request.input);
    job->killGrace = request.killGraceSeconds;
    // launch() takes a limit that fails its comparison as "none", which NaN would do. Zero makes a
    // NaN limit expire at once instead.
    job->timeout = std::isnan(request.timeoutSeconds) ? 0.0 : request.timeoutSeconds;

    if (request.launchPath.isEmpty()) {
        // A refused job is queued like any other. The handler therefore learns of the refusal on
        // the loop thread, as it does of other launch errors, and runToEnd() still gets its
        // answer.
        job->refusal = u"No program path was given."_s;
        return job;
    }
    if (!request.launchPath.startsWith(u'/')) {
        job->refusal = u"The program path \"%1\" is not absolute."_s.arg(request.launchPath);
        return job;
    }
    if (job->input && job->input->size() > ProcessEngine::kMaxInput) {
        job->refusal = u"The standard input for the program is larger than %1 bytes."_s.arg(ProcessEngine::kMaxInput);
        return job;
    }
    // execve takes C strings, which end at the first NUL, so the program would otherwise receive a
    // silently shortened argument.
    if (holdsNul(request.launchPath) || std::any_of(request.args.cbegin(), request.args.cend(), holdsNul)) {
        job->refusal = u"An argument contains a NUL character."_s;
        return job;
    }
    for (auto it = request.env.cbegin(); it != request.env.cend(); ++it) {
        // The first "=" ends a name in the environment, so a name "A=B" with the value "c" would
        // reach the child as A with the value "B=c".
        if (it.key().isEmpty() || it.key().contains(u'=') || holdsNul(it.key()) || holdsNul(it.value())) {
            job->refusal = u"The environment variable name \"%1\" is not valid."_s.arg(it.key());
            return job;
        }
    }

    job->path = request.launchPath.toUtf8();
    // By convention the first argument is the program itself, so request.args starts at index 1.
    job->argStore.push_back(job->path);
    for (const QString &arg : request.args)
        job->argStore.push_back(arg.toUtf8());

    QMap<QByteArray, QByteArray> overrides;
    for (auto it = request.env.cbegin(); it != request.env.cend(); ++it)
        overrides.insert(it.key().toUtf8(), it.value().toUtf8());
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        const qsizetype eq = line.indexOf('=');
        // An inherited variable that the request overrides is left out, so the child never sees
        // the same name twice with two values. Entries without a name before "=" are copied as
        // they are.
        if (eq > 0 && overrides.contains(line.left(eq)))
            continue;
        job->envStore.push_back(line);
    }
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        job->envStore.push_back(it.key() + '=' + it.value());
    return job;
}

// Makes the null-terminated pointer array execve expects. The pointers lead into the store's own
// bytes, so the store must outlive them and stay unchanged until the child has called execve.
std::vector<char *> pointersTo(std::vector<QByteArray> &store)
{
    std::vector<char *> pointers;
    pointers.reserve(store.size() + 1);
    for (QByteArray &item : store)
        pointers.push_back(item.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

class ProcessEngine::Loop
{
public:
    Loop();
    ~Loop();
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    void submit(std::unique_ptr<Job> job);

    // Atomic because any thread may set it while the loop thread reads it in onTimer().
    std::atomic<double> killGrace { kDefaultKillGrace };

private:
    void run();
    void takePending();
    void launch(std::unique_ptr<Job> job);
    void watch(int fd, uint64_t tag);
    static void readPipe(UniqueFd &pipe, QByteArray &output, int maxReads);
    void reap(Job &job);
    void onTimer(Job &job);
    void finishIfDone(Job &job);
    void finish(uint64_t id);

    int m_epoll = -1;
    int m_wake = -1;
    // One stack is enough for all children: CLONE_VFORK holds the loop thread until the child has
    // left it, so no two launches overlap.
    void *m_stack = nullptr;
    std::mutex m_mutex;
    std::deque<std::unique_ptr<Job>> m_pending;
    bool m_stopping = false;
    // Touched by the loop thread only, hence without the mutex.
    std::map<uint64_t, std::unique_ptr<Job>> m_jobs;
    uint64_t m_nextId = 1;
    std::thread m_thread;
};

// The descriptors and the stack must exist before the thread starts, because run() uses them at
// once.
ProcessEngine::Loop::Loop()
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watch(m_wake, tagOf(0, Wake));
    m_stack = mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    // The thread keeps every signal blocked: the application's handlers run elsewhere, and
    // nothing interrupts its waits.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // A new thread inherits the mask of its creator. Blocking before the start and restoring
    // afterwards leaves no moment in which the loop thread could take a signal.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    m_thread = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Sets the flag before the wake-up, so the loop sees it when it reads the eventfd. The stack and
// descriptors are released only after join(), as the loop may be using them until then. Jobs still
// queued or running at this point are dropped without a call to their handlers.
ProcessEngine::Loop::~Loop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    m_thread.join();
    munmap(m_stack, kChildStackSize);
    close(m_wake);
    close(m_epoll);
}

void ProcessEngine::Loop::submit(std::unique_ptr<Job> job)
{
    {
        // The job goes into the queue before the eventfd is written, so the wake-up cannot arrive
        // ahead of the job it announces.
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(job));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
}

void ProcessEngine::Loop::watch(int fd, uint64_t tag)
{
    epoll_event event {};
    // Without EPOLLET the watch is level-triggered: a descriptor that still has data is reported
    // again on the next wait. readPipe() relies on this when it stops early.
    event.events = EPOLLIN;
    event.data.u64 = tag;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void ProcessEngine::Loop::run()
{
    epoll_event events[kEventBatch];
    for (;;) {
        const int count = epoll_wait(m_epoll, events, kEventBatch, -1);
        // An interrupted wait leaves count at -1, so the loop below does nothing and the wait
        // starts again.
        if (count < 0 && errno != EINTR)
            return;
        for (int i = 0; i < count; ++i) {
            const uint64_t tag = events[i].data.u64;
            const auto source = static_cast<Source>(tag & kSourceMask);
            if (source == Wake) {
                uint64_t value = 0;
                // Reading sets the counter back to zero; otherwise epoll would report the eventfd
                // again at once. Several submits may share one wake-up, which is why takePending()
                // takes the whole queue.
                [[maybe_unused]] const ssize_t got = read(m_wake, &value, sizeof value);
                {
                    std::lock_guard lock(m_mutex);
                    if (m_stopping)
                        return;
                }
                takePending();
                continue;
            }
            const auto found = m_jobs.find(tag >> kSourceBits);
            if (found == m_jobs.end())
                continue; // finished earlier in this batch
            Job &job = *found->second;
            if (source == Pipe)
                readPipe(job.pipe, job.result.output, kReadsPerEvent);
            else if (source == ErrorPipe)
                readPipe(job.errorPipe, job.result.errorOutput, kReadsPerEvent);
            else if (source == Exit)
                reap(job);
            else
                onTimer(job);
            // This may destroy the job, so the reference must not be used after it.
            finishIfDone(job);
        }
    }
}

void ProcessEngine::Loop::takePending()
{
    std::deque<std::unique_ptr<Job>> pending;
    {
        std::lock_guard lock(m_mutex);
        // Taking the queue in one swap lets the launches run without the lock. A refused job calls
        // its handler during launch(), and that handler may call start(), which needs the same
        // mutex.
        pending.swap(m_pending);
    }
    for (auto &job : pending)
        launch(std::move(job));
}

void ProcessEngine::Loop::launch(std::unique_ptr<Job> owned)
{
    // The reference stays good when ownership moves into the map, since the Job itself does not
    // move. finish() destroys it, so each failure path below returns right after that call.
    Job &job = *owned;
    job.id = m_nextId++;
    m_jobs.emplace(job.id, std::move(owned));

    if (!job.refusal.isEmpty()) {
        job.result.launchError = job.refusal;
        finish(job.id);
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        job.result.launchError = errnoText(errno);
        finish(job.id);
        return;
    }
    const int readEnd = aboveStandardStreams(fds[0]);
    const int writeEnd = aboveStandardStreams(fds[1]);
    // A bigger pipe means fewer wake-ups for chatty programs; the default size is fine too.
    fcntl(writeEnd, F_SETPIPE_SZ, kPipeSize);

    UniqueFd errorWriteEnd;
    if (!job.mergeStderr && job.captureStderr) {
        int errorFds[2];
        if (pipe2(errorFds, O_CLOEXEC) != 0) {
            job.result.launchError = errnoText(errno);
            close(readEnd);
            close(writeEnd);
            finish(job.id);
            return;
        }
        job.errorPipe.reset(aboveStandardStreams(errorFds[0]));
        errorWriteEnd.reset(aboveStandardStreams(errorFds[1]));
        fcntl(errorWriteEnd.get(), F_SETPIPE_SZ, kPipeSize);
    } else if (!job.mergeStderr && job.discardStderr) {
        errorWriteEnd.reset(aboveStandardStreams(open("/dev/null", O_WRONLY | O_CLOEXEC)));
    }
    // The whole input waits in the pipe before the child starts, so nothing here blocks on it.
    UniqueFd inputReadEnd;
    if (job.input) {
        int inputFds[2];
        bool filled = pipe2(inputFds, O_CLOEXEC | O_NONBLOCK) == 0;
        if (filled) {
            inputReadEnd.reset(aboveStandardStreams(inputFds[0]));
            UniqueFd inputWriteEnd(aboveStandardStreams(inputFds[1]));
            if (job.input->size() > 0)
                fcntl(inputWriteEnd.get(), F_SETPIPE_SZ, static_cast<int>(ProcessEngine::kMaxInput));
            const ssize_t put = job.input->isEmpty()
                ? 0
                : write(inputWriteEnd.get(), job.input->constData(), static_cast<std::size_t>(job.input->size()));
            // A short or failed write means that the pipe could not take the whole input. The
            // launch is then given up, because the loop cannot wait here for a reader. When the
            // write end goes out of scope, the child will find end of input after the last byte.
            filled = put == job.input->size();
            // The child reads its input blocking, as programs expect.
            fcntl(inputReadEnd.get(), F_SETFL, fcntl(inputReadEnd.get(), F_GETFL) & ~O_NONBLOCK);
        }
        if (!filled) {
            job.result.launchError = u"The standard input for the program could not be prepared."_s;
            close(readEnd);
            close(writeEnd);
            finish(job.id);
            return;
        }
    }

    std::vector<char *> argv = pointersTo(job.argStore);
    std::vector<char *> envp = pointersTo(job.envStore);
    ChildSetup setup {
        job.path.constData(),
        argv.data(),
        envp.data(),
        writeEnd,
        job.mergeStderr,
        errorWriteEnd.get(),
        inputReadEnd.get(),
        getpid(),
        0,
    };
    int pidfd = -1;
    char *stackTop = static_cast<char *>(m_stack) + kChildStackSize;
    // CLONE_VM avoids copying the application's memory, and CLONE_VFORK suspends this thread until
    // the child has called execve or exited, so setup is settled on return. CLONE_PIDFD gives a
    // descriptor that stays bound to this very child. The stack grows downwards, hence its upper
    // end is passed.
    const pid_t pid = clone(childMain, stackTop, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &setup, &pidfd);
    // Saved at once because the closes that follow may change errno.
    const int cloneError = errno;
    // The parent must give up its copies of the write ends, or the read ends would never report
    // end of output.
    close(writeEnd);
    errorWriteEnd.reset();
    inputReadEnd.reset();
    if (pid < 0) {
        close(readEnd);
        job.result.launchError = errnoText(cloneError);
        finish(job.id);
        return;
    }
    if (setup.execError != 0) {
        close(readEnd);
        siginfo_t info {};
        // The child has already exited with 127; collecting it here keeps it from staying behind
        // as a zombie, as no job will watch it.
        waitid(kIdPidfd, static_cast<id_t>(pidfd), &info, WEXITED);
        close(pidfd);
        job.result.launchError = errnoText(setup.execError);
        finish(job.id);
        return;
    }
    job.result.launched = true;
    // The two ends of a pipe have separate status flags, so only our reads become non-blocking and
    // the child's writes still block as programs expect.
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    job.pipe.reset(readEnd);
    job.pidfd.reset(pidfd);
    watch(job.pipe.get(), tagOf(job.id, Pipe));
    if (job.errorPipe.valid()) {
        fcntl(job.errorPipe.get(), F_SETFL, fcntl(job.errorPipe.get(), F_GETFL) | O_NONBLOCK);
        watch(job.errorPipe.get(), tagOf(job.id, ErrorPipe));
    }
    watch(job.pidfd.get(), tagOf(job.id, Exit));
    // Limits above 1e9 seconds, infinity included, get no timer. A negative limit is raised to
    // zero and expires at once.
    if (job.timeout <= kLongestLimit) {
        job.timer.reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (job.timer.valid()) {
            armTimer(job.timer.get(), std::max(job.timeout, 0.0));
            watch(job.timer.get(), tagOf(job.id, Timer));
        }
    }
}

// Appends what is available, stopping at maxReads, at an empty pipe or at its end; a negative
// maxReads sets no limit. A pipe that is already closed is left alone, so finishIfDone() may call
// this without checking.
void ProcessEngine::Loop::readPipe(UniqueFd &pipe, QByteArray &output, int maxReads)
{
    for (int reads = 0; pipe.valid() && (maxReads < 0 || reads < maxReads); ++reads) {
        const qsizetype before = output.size();
        // Reads straight into the array's tail and then trims it: with 1000 bytes held and 300
        // read, the size goes from 1000 to 263144 and back to 1300. The inner resize also undoes
        // the growth when the read fails.
        output.resize(before + kReadChunk);
        const ssize_t got = read(pipe.get(), output.data() + before, kReadChunk);
        output.resize(before + std::max<ssize_t>(got, 0));
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        pipe.reset(); // end of output (or an error we cannot read past)
    }
}

// Collects the exit status without blocking. The job counts as exited once a status was taken or
// the kernel says there is no such child any more; any other outcome leaves it watched.
void ProcessEngine::Loop::reap(Job &job)
{
    siginfo_t info {};
    if (waitid(kIdPidfd, static_cast<id_t>(job.pidfd.get()), &info, WEXITED | WNOHANG) != 0) {
        if (errno != ECHILD)
            return;
        job.result.status = -1; // reaped behind our back: no status to report
    } else if (info.si_pid == 0) {
        return; // not yet
    } else {
        job.result.status = info.si_status; // exit code, or the signal for CLD_KILLED/CLD_DUMPED
    }
    job.exited = true;
    job.pidfd.reset();
}

// Fires up to twice for one job. The first time it asks the child to end and arms the same timer
// with the grace; the second time it kills. The exit itself is still noticed through the pidfd, so
// neither step finishes a running child's job.
void ProcessEngine::Loop::onTimer(Job &job)
{
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t got = read(job.timer.get(), &expirations, sizeof expirations);
    if (job.limitPassed) {
        // The grace after the terminate request is over.
        if (!job.exited)
            signalThroughPidfd(job.pidfd.get(), SIGKILL);
        job.timer.reset();
        return;
    }
    job.limitPassed = true;
    // The child is gone but something it started still holds a pipe open. The limit ends that wait
    // without marking the run as timed out.
    if (job.exited) {
        job.timer.reset();
        return;
    }
    // Through the pidfd: an exited child is not reachable by pid reuse.
    signalThroughPidfd(job.pidfd.get(), SIGTERM);
    job.result.timedOut = true;
    const double grace = std::isnan(job.killGrace) ? killGrace.load() : job.killGrace;
    // The negated comparison also catches NaN. With no usable grace the timer is dropped, and the
    // child gets SIGTERM but no SIGKILL.
    if (!(grace <= kLongestLimit) || !armTimer(job.timer.get(), std::max(grace, 0.0)))
        job.timer.reset();
}

void ProcessEngine::Loop::finishIfDone(Job &job)
{
    if (!job.exited)
        return;
    // An exited child may leave a background process that holds its output open. Before the limit
    // the job waits for that output, so nothing is cut off; after it, the job takes what the pipe
    // holds and ends.
    const bool pipesOpen = job.pipe.valid() || job.errorPipe.valid();
    if (pipesOpen && !job.limitPassed)
        return;
    // What is already there, then stop waiting for the rest.
    readPipe(job.pipe, job.result.output, kReadsPerEvent);
    readPipe(job.errorPipe, job.result.errorOutput, kReadsPerEvent);
    finish(job.id);
}

// Takes the job out of the map and closes its descriptors before the handler runs, so later events
// in the same batch find no job. The id must still be in the map, which holds because each path
// calls this once.
void ProcessEngine::Loop::finish(uint64_t id)
{
    const auto found = m_jobs.find(id);
    std::unique_ptr<Job> job = std::move(found->second);
    m_jobs.erase(found);
    job->pipe.reset();
    job->errorPipe.reset();
    job->pidfd.reset();
    job->timer.reset();
    try {
        // Runs on the loop thread with no lock held. The handler may call start(), but runToEnd()
        // on the same engine would wait for the thread it is blocking.
        job->handler(std::move(job->result));
    } catch (...) {
        // A handler's fault must not take down every other child's watch.
    }
}

ProcessEngine::ProcessEngine()
    : m_loop(std::make_unique<Loop>())
{
}

ProcessEngine::~ProcessEngine() = default;

ProcessEngine &ProcessEngine::shared()
{
    // Never destroyed: children and completions may still be in flight at exit.
    static ProcessEngine *engine = new ProcessEngine;
    return *engine;
}

// The environment is copied here, on the caller's thread, so later changes to it do not affect
// this child.
void ProcessEngine::start(Request request, Handler onFinished)
{
    m_loop->submit(prepare(std::move(request), std::move(onFinished)));
}

ProcessEngine::Finished ProcessEngine::runToEnd(Request request)
{
    std::promise<Finished> promise;
    std::future<Finished> finished = promise.get_future();
    // The promise is captured by reference, which works because this function waits in get() until
    // the handler has set the value.
    start(std::move(request), [&promise](Finished result) { promise.set_value(std::move(result)); });
    return finished.get();
}

double ProcessEngine::killGrace() const
{
    return m_loop->killGrace.load();
}

// Also applies to children already running, as long as their time limit has not passed and their
// request set no grace of its own.
void ProcessEngine::setKillGrace(double seconds)
{
    m_loop->killGrace.store(seconds);
}
