#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include <QFuture>
#include <QString>
#include <QThreadPool>

class QObject;

// The control link to the bridge daemon: starts `ravelind` from the bundle as a child with the
// bridge settings in its environment, writes one JSON request per line on its standard input
// and reads its standard output line by line, replies to the one request in flight and events
// to `onEvent` on the main thread.
//
// Launches, restarts and requests run one at a time on the write queue, a single worker thread
// that lives as long as the channel. Each daemon process has its own reader thread and its own
// count of replies still owed to requests that timed out: the daemon answers every request
// once and in order, so that many late lines are dropped instead of being taken for the answer
// to a later request, and the end of an old process's output never fails a request written to
// a newer one. A daemon is never killed forcibly.
class HelperChannel final
{
public:
    using Object = nlohmann::json;
    using EventHook = std::function<void(const Object &event)>;

    // `eventContext` is the main-thread object events are delivered through; events after
    // it is gone are dropped.
    explicit HelperChannel(QObject *eventContext);
    // Forgets the daemon without stopping it (stop() does that); waits for the write queue.
    ~HelperChannel();
    HelperChannel(const HelperChannel &) = delete;
    HelperChannel &operator=(const HelperChannel &) = delete;

    // Set once, before the first launch.
    void setOnEvent(EventHook hook);

    // `binPath()` + "/ravelind" when that is an executable file; none otherwise. No
    // developer-build copy is looked for.
    static std::optional<QString> locateDaemon();

    // Queues the request on the write queue: launches the daemon when none runs, writes the
    // request as one compact line and waits at most `timeout` from the write for its reply.
    // The future ends with the reply object, or none when there is no daemon, the request
    // cannot be encoded (nothing is written) or written, the daemon's output ends first or
    // the time passes. Never throws.
    QFuture<std::optional<Object>> send(Object request, std::chrono::milliseconds timeout);

    // On the write queue, behind queued requests; the future ends when it has been done.
    QFuture<void> ensureRunningQueued();
    // Terminates the known daemon (not waiting for it) and launches a new one, which reads
    // the settings of that moment.
    QFuture<void> restartQueued();

    // The same as synchronous hops: the caller waits for its turn on the write queue.
    void ensureRunning();
    void restart();
    // As restart(), but nothing when no daemon has been launched.
    void restartIfRunning();

    // Closes the daemon's input and forgets it; when it is still running, sends it the
    // terminate signal and waits, checking every 20 ms, until it has exited or `grace` has
    // passed. Not queued: it runs at once on the caller's thread.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

    // The process id of the daemon last launched, while it runs; 0 otherwise.
    qint64 daemonProcessId() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
    QThreadPool m_writeQueue;
};
