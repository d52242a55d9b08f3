/*
 * Runs each job under a background copy of this program and ends the job's process group on
 * request. start forks and re-executes the program with the label and generation, then waits on a
 * pipe; the copy enters run, which launches the job, stores its pid and answers with one byte. run
 * then stays in a signal loop until the job and its group are gone, and records the exit status if
 * the generation still matches. On the command side, requestStop signals the supervisor named in
 * the record and waitForGroup polls until the group has vanished.
 */
#include "Supervisor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A job that ignores SIGTERM gets SIGKILL this long after it.
constexpr milliseconds kKillAfter { 20000 };
// How long kickstart -k and unload wait for the job to go before they return.
constexpr milliseconds kStopWait { 5000 };
// How long a command waits for a new supervisor to report the job started.
constexpr milliseconds kStartWait { 5000 };

// The session variables a job gets besides its own EnvironmentVariables.
constexpr const char *kSessionVariables[] = {
    "HOME",
    "USER",
    "LANG",
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XAUTHORITY",
    "XDG_RUNTIME_DIR",
    "DBUS_SESSION_BUS_ADDRESS",
};
// launchd's own PATH for jobs that set none.
constexpr const char *kDefaultPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// Outside test builds the fallback is the result. In test builds the whole value must be a
// non-negative decimal number: "250" gives 250 ms, while "250ms" and "-1" give the fallback.
milliseconds configured(const char *name, milliseconds fallback)
{
#ifdef VELMORA_TEST_BUILD
    // Test builds may shorten the waits so stop cases run quickly.
    if (const char *value = std::getenv(name)) {
        char *end = nullptr;
        const long number = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && number >= 0)
            return milliseconds(number);
    }
#endif
    return fallback;
}

// Signal 0 tests for existence without sending anything, and an error other than ESRCH, such as
// EPERM, still means the group is there. The test for a positive number matters because kill with
// 0 would address the caller's own group. Members that have ended but are not yet reaped still
// count.
bool groupExists(pid_t group)
{
    return group > 0 && (::kill(-group, 0) == 0 || errno != ESRCH);
}

std::vector<std::string> commandLineOf(pid_t pid)
{
    std::vector<std::string> arguments;
    FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "re");
    if (!file)
        return arguments;
    std::string current;
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) {
        // The kernel ends each argument with a zero byte, so empty arguments are kept as well. A
        // process that is gone gives an empty list.
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    std::fclose(file);
    return arguments;
}

// The session of a process, from /proc/<pid>/stat (after the command's closing parenthesis).
pid_t sessionOf(pid_t pid)
{
    FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!file)
        return 0;
    char buffer[1024] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    // The command name may itself hold spaces and parentheses, so the search takes the last one.
    // From "42 (a) b) S 1 42 40" the scan reads state S, parent 1, group 42 and session 40.
    const char *close = std::strrchr(buffer, ')');
    if (!close || static_cast<std::size_t>(close - buffer) >= n)
        return 0;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    if (std::sscanf(close + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4)
        return 0;
    return session;
}

// Compares against the argument list that start builds: program name, subcommand, label,
// generation. The two must change together. The generation tells this supervisor from an earlier
// one of the same label.
bool isOurSupervisor(const JobRecord &record)
{
    const std::vector<std::string> arguments = commandLineOf(record.supervisor);
    return arguments.size() == 4 && arguments[1] == Supervisor::kSubcommand && arguments[2] == record.definition.label
        && arguments[3] == record.generation;
}

// SIGTERM to the record's supervisor, held by a pidfd from the check to the signal: the record's
// pid may name another process once the supervisor has ended.
bool terminateIfOurSupervisor(const JobRecord &record)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, record.supervisor, 0));
    if (pidfd < 0)
        return false;
    // The identity check must come before the signal. The signal goes to the supervisor alone, and
    // run turns it into a stop of the whole group.
    const bool sent = isOurSupervisor(record) && ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0U) == 0;
    ::close(pidfd);
    return sent;
}

void closeFrom(int first)
{
    ::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U);
}

int openDevNull(int flags)
{
    return ::open("/dev/null", flags | O_CLOEXEC);
}

int openLog(const std::string &path)
{
    // A job without a log path writes to /dev/null, and so does one whose log cannot be opened, so
    // a bad path does not keep the job from starting. Appending keeps the output of earlier runs.
    if (path.empty())
        return openDevNull(O_WRONLY);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return fd >= 0 ? fd : openDevNull(O_WRONLY);
}

std::vector<std::string> jobEnvironment(const AgentDefinition &definition)
{
    std::map<std::string, std::string> values;
    for (const char *name : kSessionVariables) {
        if (const char *value = std::getenv(name))
            values[name] = value;
    }
    if (const passwd *user = ::getpwuid(::getuid())) {
        // try_emplace fills in just what the session left unset.
        values.try_emplace("HOME", user->pw_dir);
        values.try_emplace("USER", user->pw_name);
    }
    // The supervisor's own PATH is not passed on. The definition's variables come last, so they
    // override this default and the session values.
    values["PATH"] = kDefaultPath;
    for (const auto &[name, value] : definition.environment)
        values[name] = value;
    std::vector<std::string> entries;
    for (const auto &[name, value] : values)
        entries.push_back(name + "=" + value);
    return entries;
}

// The result points into the given strings, which must stay alive and unchanged while it is used.
// The closing null is the end mark that exec expects.
std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> list;
    for (std::string &text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// Follows the shell convention: exit status 3 stays 3, and death by signal 9 becomes 137.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

// Closes the descriptor after the byte, so it can be called once per pipe.
void notify(int fd, char outcome)
{
    if (fd < 0)
        return;
    while (::write(fd, &outcome, 1) < 0 && errno == EINTR) {}
    ::close(fd);
}

// Runs in the forked child: becomes the job.
[[noreturn]] void execJob(const AgentDefinition &definition,
    std::vector<char *> &argv,
    std::vector<char *> &envp,
    int out,
    int err,
    const sigset_t &original)
{
    ::setpgid(0, 0);
    // Jobs start with default signal handling whatever the caller ignored.
    for (int s = 1; s < NSIG; ++s)
        ::signal(s, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &original, nullptr);
    if (::chdir("/") != 0) {}
    const int in = openDevNull(O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // fork also copied the table lock and the report pipe. Closing them here keeps the job from
    // holding the lock after the supervisor has released it.
    closeFrom(3);
    // execvp searches the PATH found in environ, so this must come first for the job's own PATH to
    // apply.
    environ = envp.data();
    ::execvp(argv[0], argv.data());
    // Reached only when execvp fails. The message lands in the job's error log, and 127 becomes
    // its exit status; start may already have reported success by then.
    const std::string line =
        "launchctl: cannot run " + definition.programArguments.front() + ": " + std::strerror(errno) + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {}
    ::_exit(127);
}

} // namespace

namespace Supervisor
{

StartOutcome start(const std::string &label, const std::string &generation, std::string &error)
{
    int fds[2] = { -1, -1 };
    // Both ends close on exec, so the supervisor keeps just the copy placed at descriptor 3.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot start the job: ") + std::strerror(errno);
        return StartOutcome::Failed;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("cannot start the job: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return StartOutcome::Failed;
    }
    if (child == 0) {
        // Out of the caller's session and away from its pipes, so a runner waiting
        // for this command's output is not held open by the job.
        ::setsid();
        // The pipe may have received a low number if the caller ran with standard streams closed.
        // Moving it to 10 or above keeps the dup2 calls below from overwriting it.
        const int report = ::fcntl(fds[1], F_DUPFD, 10);
        const int null = openDevNull(O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::dup2(report, 3);
        closeFrom(4);
        // execv wants writable char pointers, hence the local copies. The order is the one
        // isOurSupervisor checks.
        std::string self = "launchctl", sub = kSubcommand, l = label, g = generation;
        char *argv[] = { self.data(), sub.data(), l.data(), g.data(), nullptr };
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    ::close(fds[1]);
    pollfd waitFor { fds[0], POLLIN, 0 };
    const int timeout = static_cast<int>(configured("VELMORA_LAUNCHCTL_START_WAIT_MS", kStartWait).count());
    char outcome = 0;
    int ready = 0;
    while ((ready = ::poll(&waitFor, 1, timeout)) < 0 && errno == EINTR) {}
    // If the supervisor dies without answering, its end of the pipe closes and poll wakes up, but
    // read returns 0, which counts as no answer.
    const bool answered = ready > 0 && ::read(fds[0], &outcome, 1) == 1;
    ::close(fds[0]);
    if (!answered) {
        error = "the job's supervisor did not report a start";
        return StartOutcome::Failed;
    }
    return outcome == '1' ? StartOutcome::Started : StartOutcome::Superseded;
}

// A record without a pid means nothing to stop, and 0 tells the caller there is nothing to wait
// for. If the supervisor cannot be signalled, the group is killed directly, provided the job still
// belongs to the session named after that supervisor; this keeps a reused pid from being hit.
pid_t requestStop(const JobRecord &record)
{
    if (record.pid <= 0)
        return 0;
    if (record.supervisor > 0 && terminateIfOurSupervisor(record))
        return record.pid;
    // The supervisor is gone; a group it left in its session is ended here.
    if (groupExists(record.pid) && record.supervisor > 0 && sessionOf(record.pid) == record.supervisor) {
        ::kill(-record.pid, SIGKILL);
        return record.pid;
    }
    return 0;
}

void waitForGroup(pid_t group)
{
    // The job is not a child of the waiting command, so it polls instead of using waitpid. Group 0
    // returns at once. The default wait is shorter than the 20 s before SIGKILL, so the group may
    // still exist on return.
    const Clock::time_point deadline = Clock::now() + configured("VELMORA_LAUNCHCTL_STOP_WAIT_MS", kStopWait);
    while (groupExists(group) && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
}

int run(const std::string &label, const std::string &generation)
{
    constexpr int kReportFd = 3;
    // The signals are blocked before the fork, so an early SIGCHLD stays pending until the loop
    // collects it. The original mask is kept for the job, since a blocked mask would survive exec.
    sigset_t handled, original;
    sigemptyset(&handled);
    for (int s : { SIGCHLD, SIGTERM, SIGINT, SIGHUP })
        sigaddset(&handled, s);
    ::sigprocmask(SIG_BLOCK, &handled, &original);
    // Descendants that outlive the job come back to us, so the whole group is reaped.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const milliseconds killAfter = configured("VELMORA_LAUNCHCTL_KILL_AFTER_MS", kKillAfter);

    std::string error;
    const std::optional<JobTable> table = JobTable::open(error);
    if (!table) {
        notify(kReportFd, '0');
        return 1;
    }

    pid_t job = 0;
    {
        // The lock is held from the lookup until the pid is stored. An unload or kickstart
        // therefore either changes the generation first, and no job starts, or finds a pid it can
        // stop.
        TableLock lock(*table);
        std::optional<JobRecord> record = table->find(label);
        if (!lock.locked() || !record || record->generation != generation) {
            notify(kReportFd, '0');
            return 0;
        }
        const AgentDefinition &definition = record->definition;
        // These texts back the pointer lists below and must live until the fork, after which the
        // child has its own copy.
        std::vector<std::string> argumentTexts = definition.programArguments;
        std::vector<std::string> environmentTexts = jobEnvironment(definition);
        std::vector<char *> argv = pointers(argumentTexts);
        std::vector<char *> envp = pointers(environmentTexts);
        const int out = openLog(definition.standardOutPath);
        // With one path for both streams, a duplicate shares a single open file. The minimum of 3
        // keeps it clear of the standard streams.
        const int err = definition.standardErrorPath == definition.standardOutPath
            ? ::fcntl(out, F_DUPFD_CLOEXEC, 3)
            : openLog(definition.standardErrorPath);
        job = ::fork();
        if (job == 0)
            execJob(definition, argv, envp, out, err, original);
        ::close(out);
        ::close(err);
        if (job < 0) {
            notify(kReportFd, '0');
            return 1;
        }
        ::setpgid(job, job);
        // Parent and child both call setpgid, so the group exists before its number is stored,
        // whichever of them runs first.
        record->supervisor = ::getpid();
        record->pid = job;
        table->store(*record, error);
    }
    notify(kReportFd, '1');

    // Set for a requested stop only, whereas terminating is also set when the job ends and leaves
    // others in its group. The difference decides whether the exit status is recorded.
    bool stopRequested = false;
    bool leaderDone = false;
    bool killed = false;
    bool terminating = false; // the group has been sent SIGTERM
    Clock::time_point killAt {};
    auto terminateGroup = [&] {
        if (terminating)
            return;
        // Runs once, so repeated stop signals cannot push the SIGKILL deadline back.
        terminating = true;
        ::kill(-job, SIGTERM);
        killAt = Clock::now() + killAfter;
    };

    while (!leaderDone || groupExists(job)) {
        siginfo_t info {};
        int signal = 0;
        // A time limit is needed only between SIGTERM and SIGKILL; before and after that the wait
        // is open-ended.
        if (terminating && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(killAt - Clock::now());
            timespec wait {};
            // With 1.5 s left the wait is 1 s and 500000000 ns. Past the deadline it stays zero,
            // and sigtimedwait returns at once with EAGAIN unless a signal is pending.
            if (left.count() > 0) {
                wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
                wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
            }
            signal = ::sigtimedwait(&handled, &info, &wait);
            if (signal < 0 && errno == EAGAIN) {
                ::kill(-job, SIGKILL);
                killed = true;
                continue;
            }
        } else {
            signal = ::sigwaitinfo(&handled, &info);
        }
        if (signal < 0)
            continue;
        if (signal != SIGCHLD) {
            stopRequested = true;
            terminateGroup();
            continue;
        }
        int status = 0;
        pid_t reaped = 0;
        // Several exits may merge into one SIGCHLD, so this reaps until nothing is left. Adopted
        // descendants are reaped too, as their remains would keep the group in existence.
        while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (reaped != job)
                continue;
            leaderDone = true;
            TableLock lock(*table);
            std::optional<JobRecord> record = table->find(label);
            // A stop this program was asked for is not the job's own end: it is not recorded.
            if (record && record->generation == generation) {
                // From here on commands see the job as not running, even while the rest of its
                // group is still ending.
                record->supervisor = 0;
                record->pid = 0;
                if (!stopRequested)
                    record->lastExitCode = exitCodeOf(status);
                table->store(*record, error);
            }
        }
        // Like launchd, processes the job leaves behind in its group end with it.
        if (leaderDone && groupExists(job))
            terminateGroup();
    }
    return 0;
}

} // namespace Supervisor
