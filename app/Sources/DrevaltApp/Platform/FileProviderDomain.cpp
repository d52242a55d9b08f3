/*
 * Starts and stops helper programs that each serve a FUSE mount. add and remove pass their work to
 * runInTurn, which gives each call a ticket and a detached thread, so addNow and removeNow never
 * overlap within this process. addNow clears a stale record through tearDown, spawns the program,
 * records it and polls the mount table until the mount shows, the program ends or time runs out.
 * removeNow reads the record and calls tearDown, which handles both a program started here,
 * followed through its Child, and one known only by its recorded pid.
 */
#include "Platform/FileProviderDomain.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <variant>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "Platform/AtomicFile.h"
#include "Platform/MountTable.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessSignal.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"

extern char **environ;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace FileProviderDomain {
namespace {

// A program this process started, reaped by a thread of its own as soon as it ends.
struct Child {
    // Set before the reaper thread starts and only read afterwards, so it needs no lock. exited
    // and status are guarded by the mutex.
    pid_t pid = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool exited = false;
    int status = 0; // exit status, or 128 + signal
};

// Guards the map alone. A Child is shared with its reaper thread, so it can outlive its place in
// the map.
std::mutex s_childrenMutex;
std::map<QString, std::shared_ptr<Child>> s_children;

// Operations run in the order they were asked for: each takes a ticket and waits for its turn.
std::mutex s_turnMutex;
std::condition_variable s_turnChanged;
// s_serving is the ticket whose turn it is. Both counters start at 0 and rise by one per
// operation, so exactly one waiting thread matches at a time.
unsigned long s_nextTicket = 0;
unsigned long s_serving = 0;

void runInTurn(std::function<void()> work)
{
    unsigned long ticket;
    {
        // The ticket is drawn on the caller's thread: the new threads may start running in any
        // order, which would lose the order of the calls.
        std::lock_guard lock(s_turnMutex);
        ticket = s_nextTicket++;
    }
    std::thread([ticket, work = std::move(work)] {
        {
            std::unique_lock lock(s_turnMutex);
            s_turnChanged.wait(lock, [ticket] { return s_serving == ticket; });
        }
        // Runs without the lock, so a completion may call add or remove itself; that operation
        // takes a later ticket and starts after this one returns. A completion that waited for it
        // to finish would block for ever, and with it every later operation.
        work();
        {
            std::lock_guard lock(s_turnMutex);
            ++s_serving;
        }
        // All waiters are woken because only the holder of the next ticket can go on; waking a
        // single one could pick the wrong thread and stall the line.
        s_turnChanged.notify_all();
    }).detach();
}

Error error(int code, const QString &description)
{
    return Error { QString::fromUtf16(kErrorDomain), code, description };
}

// What is kept on disk for each domain: enough for another process to find the mount and to
// recognise the program behind the pid.
struct Record {
    pid_t pid = 0;
    QString mountPoint;
    QString program;
};

// The identifier becomes a file name in the records folder, so it may not contain a slash or a NUL
// or begin with a dot; "../x" would name a file outside that folder.
bool validIdentifier(const QString &identifier)
{
    return !identifier.isEmpty() && !identifier.startsWith(u'.') && !identifier.contains(u'/')
        && !identifier.contains(QChar(0));
}

QString recordPath(const QString &identifier)
{
    return recordsFolder() + u'/' + identifier + u".json"_s;
}

QString outputPath(const QString &identifier)
{
    return recordsFolder() + u'/' + identifier + u".log"_s;
}

std::optional<Record> readRecord(const QString &identifier)
{
    QFile file(recordPath(identifier));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    Record record;
    record.pid = pid_t(object.value(u"pid"_s).toInteger());
    record.mountPoint = object.value(u"mountPoint"_s).toString();
    record.program = object.value(u"program"_s).toString();
    // A missing or mistyped pid reads as 0 and a missing mount point as an empty string, so
    // damaged JSON counts as no record. Zero and negative pids must not get through, because kill
    // takes them to mean groups of processes.
    if (record.pid <= 0 || !record.mountPoint.startsWith(u'/'))
        return std::nullopt;
    return record;
}

bool writeRecord(const QString &identifier, const Record &record)
{
    const QJsonObject object { { u"pid"_s, qint64(record.pid) }, { u"mountPoint"_s, record.mountPoint },
        { u"program"_s, record.program } };
    return AtomicFile::write(recordPath(identifier), QJsonDocument(object).toJson(QJsonDocument::Compact)).ok();
}

std::shared_ptr<Child> childFor(const QString &identifier)
{
    std::lock_guard lock(s_childrenMutex);
    const auto found = s_children.find(identifier);
    return found == s_children.end() ? nullptr : found->second;
}

void forgetChild(const QString &identifier)
{
    std::lock_guard lock(s_childrenMutex);
    s_children.erase(identifier);
}

// True while `pid` runs `program`: a recorded pid that now belongs to someone else is left alone.
bool runsProgram(pid_t pid, const QString &program)
{
    QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    // cmdline holds the arguments separated by NUL bytes, and the first is the path spawn passed
    // as argv[0]. For a process that has ended but is not yet reaped it is empty, so that one
    // counts as gone.
    const QByteArray first = cmdline.readAll().split('\0').value(0);
    return !first.isEmpty() && QString::fromLocal8Bit(first) == program;
}

// For a child of this process the reaper's flag decides; without a Child only /proc can tell.
bool hasEnded(const std::shared_ptr<Child> &child, pid_t pid, const QString &program)
{
    if (child) {
        std::lock_guard lock(child->mutex);
        return child->exited;
    }
    return !runsProgram(pid, program);
}

// Waits up to `limit` for the program to end; true when it did.
bool waitForEnd(const std::shared_ptr<Child> &child, pid_t pid, const QString &program, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The state is tested before the deadline, so a program that has already ended gives true even
    // with no time left. A Child's end wakes the wait at once; a process that is only recorded has
    // to be polled every 50 ms.
    while (!hasEnded(child, pid, program)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (child) {
            std::unique_lock lock(child->mutex);
            child->changed.wait_for(lock, 50ms, [&child] { return child->exited; });
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
    return true;
}

// Our own child only while this process has not reaped it; a recorded pid only while it runs
// the program: its reaper, or the program's own end, may give the pid to another process at any
// moment, which is never signalled.
void signalProgram(const std::shared_ptr<Child> &child, pid_t pid, const QString &program, int signal)
{
    if (child)
        ProcessSignal::toOwnChild(child->pid, signal);
    else
        ProcessSignal::ifStillTheOne(pid, signal, [pid, &program] { return runsProgram(pid, program); });
}

// SIGTERM, then SIGKILL when it is still there after the grace time.
void endProgram(const std::shared_ptr<Child> &child, pid_t pid, const QString &program)
{
    if (hasEnded(child, pid, program))
        return;
    signalProgram(child, pid, program, SIGTERM);
    if (waitForEnd(child, pid, program, 5s))
        return;
    // The end after SIGKILL is not immediate, so it is waited for as well. The caller goes on even
    // when this second wait runs out.
    signalProgram(child, pid, program, SIGKILL);
    waitForEnd(child, pid, program, 5s);
}

// FUSE mounts are listed with the type fuse or fuse.<subtype>. Any other type on the folder
// belongs to someone else and is left mounted.
bool isFuseMount(const std::optional<Platform::MountRecord> &mount)
{
    return mount && (mount->type == u"fuse"_s || mount->type.startsWith(u"fuse."_s));
}

// fusermount3 -u, lazily when the mount is busy. True when nothing is mounted there any more.
bool unmount(const QString &path)
{
    // The mount table is read afresh before each try, so the lazy form runs only when the plain
    // one left the mount in place. The table alone decides the result; the exit status of the tool
    // is not looked at.
    for (const QStringList &arguments : { QStringList { u"-u"_s, path }, QStringList { u"-u"_s, u"-z"_s, path } }) {
        if (!isFuseMount(Platform::mountedOn(Platform::mountTable(), path)))
            return true;
        QProcess fusermount;
        fusermount.setProgram(PlatformTools::path(Tool::Fusermount3));
        fusermount.setArguments(arguments);
        fusermount.setStandardOutputFile(QProcess::nullDevice());
        fusermount.setStandardErrorFile(QProcess::nullDevice());
        fusermount.start();
        // If the time runs out, the QProcess destructor kills the tool at the end of this pass,
        // and the next look at the table decides what follows.
        if (fusermount.waitForStarted(10000))
            fusermount.waitForFinished(30000);
    }
    return !isFuseMount(Platform::mountedOn(Platform::mountTable(), path));
}

// The program's last line of output, which says why it ended.
QString lastOutputLine(const QString &identifier)
{
    QFile file(outputPath(identifier));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimmed before the split, or the newline at the end of the output would make the last
    // element empty.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last().trimmed());
}

// Starts the program in a session of its own with default signal handling and nothing
// blocked, its output in the records folder. The child on success, else the errno.
std::variant<std::shared_ptr<Child>, int> spawn(const QString &identifier, const QString &program, const QString &point)
{
    // argv and the file actions use these bytes, so the arrays have to live until posix_spawn has
    // returned.
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray pointBytes = QFile::encodeName(point);
    const QByteArray outputBytes = QFile::encodeName(outputPath(identifier));
    char *argv[] = { const_cast<char *>(programBytes.constData()), const_cast<char *>(pointBytes.constData()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The output file is emptied at each start. The dup2 has to follow this open, since it copies
    // the new stdout to stderr.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // The program would otherwise inherit the signal mask of this thread and any ignored signals.
    // With SIGTERM blocked or ignored, endProgram would have to wait out its grace time and kill
    // it.
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The mask and the defaults set above take effect only through these flags. The new session
    // separates the program from the terminal and process group of this one.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int failed = posix_spawn(&pid, programBytes.constData(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return failed;

    auto child = std::make_shared<Child>();
    child->pid = pid;
    // The thread holds its own reference, so the Child stays valid after forgetChild. Reaping here
    // also keeps an ended program from lingering as a zombie.
    std::thread([child] {
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(child->pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        {
            std::lock_guard lock(child->mutex);
            child->exited = true;
            // Even when waitpid fails the child is marked as exited, so nobody keeps waiting for
            // it. Otherwise a normal end gives the exit status, and an end by SIGKILL gives 128 +
            // 9 = 137.
            if (got < 0)
                child->status = -1;
            else
                child->status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        }
        child->changed.notify_all();
    }).detach();
    return child;
}

// Ends what a record names: its mount first, then its program; the record goes last.
void tearDown(const QString &identifier, const Record &record)
{
    const std::shared_ptr<Child> child = childFor(identifier);
    // Looked up before the unmount: only a program that had a mount can notice its loss and end by
    // itself. One without a mount goes straight to endProgram, with no 10 second wait.
    const bool wasMounted = isFuseMount(Platform::mountedOn(Platform::mountTable(), record.mountPoint));
    unmount(record.mountPoint);
    // The program ends by itself once its mount is gone.
    if (!wasMounted || !waitForEnd(child, record.pid, record.program, 10s))
        endProgram(child, record.pid, record.program);
    forgetChild(identifier);
    QFile::remove(recordPath(identifier));
    QFile::remove(outputPath(identifier));
    // Only an empty folder goes: a mount that would not leave keeps its place.
    QDir().rmdir(record.mountPoint);
}

std::optional<Error> addNow(const QString &identifier, const QString &displayName)
{
    // The display name becomes the last part of the mount path, hence no slash and no leading dot.
    if (!validIdentifier(identifier) || displayName.isEmpty() || displayName.contains(u'/')
        || displayName.startsWith(u'.'))
        return error(kCannotStart, u"The domain “%1” has no usable identifier or name."_s.arg(identifier));
    const QString point = mountPoint(displayName);
    const QString program = programPath();

    // Added already and still there: nothing to do. A record whose mount is gone is cleared.
    if (const std::optional<Record> earlier = readRecord(identifier)) {
        // The running program is kept only if it is alive, was started for this same folder and
        // still has its mount. The same identifier with a new display name is therefore torn down
        // and started again.
        const bool alive = !hasEnded(childFor(identifier), earlier->pid, earlier->program);
        if (alive && earlier->mountPoint == point && isFuseMount(Platform::mountedOn(Platform::mountTable(), point)))
            return std::nullopt;
        tearDown(identifier, *earlier);
    }
    // Asked after the clean-up, so a mount that tearDown removed no longer counts. Any type of
    // mount makes the folder busy here, not just FUSE.
    if (Platform::mountedOn(Platform::mountTable(), point))
        return error(kMountPointBusy, u"Something else is mounted at %1."_s.arg(point));
    if (!QFileInfo(program).isExecutable())
        return error(kCannotStart, u"The file-provider extension is not in the application bundle."_s);
    if (!AtomicFile::createFolders(recordsFolder()).ok() || !QDir().mkpath(point) || !QFileInfo(point).isDir())
        return error(kCannotStart, u"The folder %1 could not be made."_s.arg(point));

    const auto spawned = spawn(identifier, program, point);
    if (const int *failure = std::get_if<int>(&spawned)) {
        return error(kCannotStart,
            u"The file-provider extension could not start: %1"_s.arg(QString::fromLocal8Bit(std::strerror(*failure))));
    }
    const std::shared_ptr<Child> child = std::get<std::shared_ptr<Child>>(spawned);
    {
        // Later calls in this process find the Child here and rely on its reaper instead of on
        // /proc.
        std::lock_guard lock(s_childrenMutex);
        s_children[identifier] = child;
    }
    const Record record { child->pid, point, program };
    // Written as soon as the program runs, before its mount shows, so that another process can end
    // it if this one dies while waiting.
    writeRecord(identifier, record);

    const auto deadline = std::chrono::steady_clock::now() + TestHooks::scaled(std::chrono::seconds(kMountLimitSeconds));
    while (true) {
        {
            std::unique_lock lock(child->mutex);
            // The exit is checked before the mount, so a program that mounted and ended at once is
            // a failure. The mount is checked before the deadline, so one that shows on the last
            // pass still counts.
            if (child->exited) {
                const int status = child->status;
                // tearDown locks this mutex again through hasEnded, and it is not recursive, so it
                // must be released first.
                lock.unlock();
                // Read before tearDown, which deletes the output file.
                const QString said = lastOutputLine(identifier);
                tearDown(identifier, record);
                return error(status,
                    u"The file-provider extension ended with status %1 before its mount showed%2"_s.arg(status).arg(
                        said.isEmpty() ? u"."_s : u": "_s + said));
            }
        }
        if (isFuseMount(Platform::mountedOn(Platform::mountTable(), point)))
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::unique_lock lock(child->mutex);
        // The mount table is only polled here, hence the short sleep; an exit of the program cuts
        // it short.
        child->changed.wait_for(lock, 50ms, [&child] { return child->exited; });
    }
    tearDown(identifier, record);
    return error(kTimedOut,
        u"The file-provider extension did not mount %1 within %2 seconds."_s.arg(point).arg(kMountLimitSeconds));
}

std::optional<Error> removeNow(const QString &identifier)
{
    // An unusable identifier is answered like an unknown one and never becomes a path.
    const std::optional<Record> record = validIdentifier(identifier) ? readRecord(identifier) : std::nullopt;
    if (!record)
        return error(kNotRegistered, u"The domain “%1” is not registered."_s.arg(identifier));
    tearDown(identifier, *record);
    return std::nullopt;
}

QString outcome(const std::optional<Error> &failure)
{
    if (!failure)
        return u"OK"_s;
    return u"FAILED (%1) %2"_s.arg(failure->code).arg(failure->description);
}

} // namespace

void add(const QString &identifier, const QString &displayName, Completion completion)
{
    // Everything is captured by value, because the work runs after add has returned.
    runInTurn([identifier, displayName, completion = std::move(completion)] {
        const std::optional<Error> failure = addNow(identifier, displayName);
        SystemLog::write(u"Velmora: FileProviderDomain add %1 at %2: %3"_s.arg(identifier, mountPoint(displayName), outcome(failure)));
        if (completion)
            completion(failure);
    });
}

void remove(const QString &identifier, Completion completion)
{
    runInTurn([identifier, completion = std::move(completion)] {
        const std::optional<Error> failure = removeNow(identifier);
        SystemLog::write(u"Velmora: FileProviderDomain remove %1: %2"_s.arg(identifier, outcome(failure)));
        if (completion)
            completion(failure);
    });
}

QString mountPoint(const QString &displayName)
{
    return QDir::homePath() + u"/Library/CloudStorage/"_s + displayName;
}

QString programPath()
{
    return PlatformPaths::pluginsPath() + u"/VelmoraFileProvider.appex/Contents/MacOS/VelmoraFileProvider"_s;
}

QString recordsFolder()
{
    return PlatformPaths::runtimeFolder() + u"/file-provider"_s;
}

} // namespace FileProviderDomain
