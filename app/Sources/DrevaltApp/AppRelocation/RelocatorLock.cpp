#include "AppRelocation/RelocatorLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <QFile>
#include <QtConcurrent>

#include "AppRelocation/EngineWorkers.h"
#include "Platform/AtomicFile.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/StrictUtf8.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr std::chrono::milliseconds kPollInterval { 50 };
// A PID and a line feed; anything longer is no holder's text.
constexpr qint64 kMaximumLockText = 64;
constexpr double kLongestWaitSeconds = 86400;

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString folder()
{
    return stateURL(u"apps-relocator"_s);
}

void writeIdentifier(int fd)
{
    // A failed or short write only leaves a stale name; waiters then retry, which is safe.
    if (::ftruncate(fd, 0) != 0)
        return;
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
}

bool tryLock(int fd, int *error)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    *error = errno;
    return false;
}

} // namespace

QString RelocatorLockError::message() const
{
    switch (kind) {
    case Kind::OpenFailed:
        return u"Apps Relocator: cannot open lock file (%1)."_s.arg(systemText);
    case Kind::FlockFailed:
        return u"Apps Relocator: flock failed (%1)."_s.arg(systemText);
    case Kind::TimedOut:
        // Truncated toward zero; a limit with no whole number reads as 0.
        return u"Apps Relocator: another relocate operation is in progress (waited %1s)."_s.arg(
            std::isfinite(seconds) ? qint64(std::clamp(seconds, -1e15, 1e15)) : 0);
    }
    return QString();
}

RelocatorLock &RelocatorLock::shared()
{
    static RelocatorLock *lock = new RelocatorLock;
    // The home folder can change between calls (each test has its own); a failure shows at
    // the first acquisition as an open failure.
    AtomicFile::createFolders(folder(), 0700);
    return *lock;
}

QString RelocatorLock::lockPath()
{
    return folder() + u"/.lock"_s;
}

Result<void, RelocatorLockError> RelocatorLock::acquire(double timeoutSeconds)
{
    using Steady = std::chrono::steady_clock;
    const std::lock_guard acquiring(m_acquiring);
    Clock now;
    {
        const std::lock_guard state(m_state);
        if (m_heldFd >= 0) {
            ++m_holders;
            return {};
        }
        now = m_clock ? m_clock : Clock(&Steady::now);
    }
    const QString path = lockPath();
    // Never through a link planted at the lock's name: the holder truncates the file it opens.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result<void, RelocatorLockError>::failure({ RelocatorLockError::Kind::OpenFailed, errnoText(errno), 0 });
    const auto fail = [fd](RelocatorLockError error) {
        ::close(fd);
        return Result<void, RelocatorLockError>::failure(std::move(error));
    };
    const RelocatorLockError timedOut { RelocatorLockError::Kind::TimedOut,
        QString(),
        timeoutSeconds > 0 ? std::min(timeoutSeconds, kLongestWaitSeconds) : timeoutSeconds };
    // No limit (0, negative or not a number) is no wait; an endless one is a day, which the
    // clock's arithmetic can hold.
    if (!(timeoutSeconds > 0))
        return fail(timedOut);
    const Steady::time_point deadline = now()
        + std::chrono::duration_cast<Steady::duration>(
            std::chrono::duration<double>(std::min(timeoutSeconds, kLongestWaitSeconds)));
    const auto take = [&] {
        writeIdentifier(fd);
        const std::lock_guard state(m_state);
        m_heldFd = fd;
        m_holders = 1;
    };
    for (;;) {
        int error = 0;
        if (tryLock(fd, &error)) {
            take();
            return {};
        }
        // Contention is told by its name: EWOULDBLOCK is 11 here, 35 elsewhere.
        if (error != EWOULDBLOCK)
            return fail({ RelocatorLockError::Kind::FlockFailed, errnoText(error), 0 });
        if (const std::optional<qint32> holder = readHolderPID(); holder && ::kill(*holder, 0) != 0) {
            if (tryLock(fd, &error)) {
                take();
                return {};
            }
        }
        std::this_thread::sleep_for(kPollInterval);
        if (!(now() < deadline))
            return fail(timedOut);
    }
}

void RelocatorLock::setClock(Clock clock)
{
    const std::lock_guard state(m_state);
    m_clock = std::move(clock);
}

QFuture<Result<void, RelocatorLockError>> RelocatorLock::acquireInBackground(double timeoutSeconds)
{
    return QtConcurrent::run(&engineWorkers(), [this, timeoutSeconds] { return acquire(timeoutSeconds); });
}

void RelocatorLock::release()
{
    const std::lock_guard state(m_state);
    if (m_heldFd < 0)
        return;
    if (--m_holders > 0)
        return;
    ::flock(m_heldFd, LOCK_UN);
    ::close(m_heldFd);
    m_heldFd = -1;
    m_holders = 0;
}

bool RelocatorLock::isHeld() const
{
    const std::lock_guard state(m_state);
    return m_heldFd >= 0;
}

bool RelocatorLock::isHeldByAnyProcess() const
{
    if (isHeld())
        return true;
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false; // no lock file: no one has ever held it in this home
    // A lock of this open file of our own conflicts with any holder's, this process's included.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return !free;
}

std::optional<qint32> RelocatorLock::readHolderPID() const
{
    Result<QByteArray, FileError> bytes = StoreFileReader::read(lockPath(), kMaximumLockText);
    if (!bytes)
        return std::nullopt;
    const std::optional<QString> text = decodeStrictUtf8(bytes.value());
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    qsizetype digits = 0;
    if (trimmed.startsWith(u'+') || trimmed.startsWith(u'-'))
        digits = 1;
    if (digits == trimmed.size())
        return std::nullopt;
    for (qsizetype i = digits; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int pid = trimmed.toInt(&ok, 10);
    // kill(0) and kill(-n) would probe process groups, not a holder.
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}
