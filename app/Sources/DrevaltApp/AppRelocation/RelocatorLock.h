#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include <QFuture>
#include <QString>

#include "Platform/Result.h"

// Why the relocator lock could not be taken; `message()` is the sentence shown to the user.
struct RelocatorLockError {
    enum class Kind { OpenFailed, FlockFailed, TimedOut };

    Kind kind = Kind::OpenFailed;
    // The system's text for the error number (OpenFailed, FlockFailed).
    QString systemText;
    // The time limit (TimedOut); shown truncated to whole seconds.
    double seconds = 0;

    QString message() const;
};

// Keeps two processes from relocating apps at the same time: an exclusive flock on
// ~/.velmora/state/apps-relocator/.lock, which names its last holder's PID. Inside one
// process the lock is shared: an acquisition while held succeeds at once and holders are
// counted, so the lock goes only when the last of them releases. The system drops it when
// the holding process ends. Thread-safe; `acquire` blocks, so the main thread uses
// `acquireInBackground`.
class RelocatorLock
{
public:
    static constexpr double kDefaultTimeoutSeconds = 60;
    // What the waits are measured on: the steady clock unless a test sets its own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Makes the lock's folder (in the home folder of the moment) and returns the lock.
    static RelocatorLock &shared();

    // The lock file of the current home folder.
    static QString lockPath();

    // Returns once this process holds the lock, polling every 0.05 s while another live
    // process holds it, up to `timeoutSeconds` (0 or less: one look, then TimedOut).
    Result<void, RelocatorLockError> acquire(double timeoutSeconds);
    // The same wait on an engine worker; continue on the main thread with thenWhileAlive.
    QFuture<Result<void, RelocatorLockError>> acquireInBackground(double timeoutSeconds);
    // One holder fewer; the last one unlocks. Nothing when not held.
    void release();

    bool isHeld() const;
    // This process or another one holds the lock now. A look only: nothing is written.
    bool isHeldByAnyProcess() const;
    // The PID the lock file names; none when it cannot be read, is not UTF-8 text of a
    // decimal number in the 32-bit range, or names no single process (0 or negative).
    std::optional<qint32> readHolderPID() const;
    // Waits that start from now on measure their limit on `clock` (none: the steady clock);
    // they still look every 0.05 s of real time.
    void setClock(Clock clock);

private:
    RelocatorLock() = default;

    // Serialises the waits of this process's own acquirers, so a second one finds the lock held.
    std::mutex m_acquiring;
    mutable std::mutex m_state;
    int m_heldFd = -1;
    int m_holders = 0;
    Clock m_clock;
};
