#pragma once

#include <functional>
#include <memory>
#include <thread>

#include <QByteArray>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

// Watches one folder tree and reports the paths that changed in batches, after a quiet
// period. Backed by recursive inotify: every folder of the tree has a watch (creations,
// writes, attribute changes, moves and deletions); folders that appear later are watched and
// scanned at once, so files made in them before their watch existed are reported too. Changes
// made by this process are reported like any other.
//
// Each watcher has a thread of its own, its queue, named kQueueLabel: events are read, batched
// and delivered there, never on the caller's thread. Two coalescing steps keep the work small:
// the first event after a calm is taken at once and the ones after it every kLatencySeconds, and
// the batch is delivered only once `debounce` seconds pass without an event, so steady writes
// postpone it. Paths are absolute, each once, in no particular order.
//
// A root that is missing or cannot be watched leaves the watcher silent. A folder the kernel's
// watch limit refuses stays unwatched, with one log line. When the kernel's event queue
// overflows (events were lost), the tree's watches are renewed and onOverflow is called, so the
// owner can compare the whole tree instead.
class FolderWatcher final
{
public:
    using ChangeHandler = std::function<void(const QStringList &paths)>;
    using OverflowHandler = std::function<void()>;

    static constexpr const char *kQueueLabel = "com.velmora.collabsync.watcher";
    static constexpr double kLatencySeconds = 0.5;

    // Watches nothing until start().
    FolderWatcher(QString root, double debounce, ChangeHandler onChanged);
    // Runs stop() first.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher &) = delete;
    FolderWatcher &operator=(const FolderWatcher &) = delete;

    // Set before start(); called on the queue.
    void setOnOverflow(OverflowHandler onOverflow);

    // Begins watching; a second call restarts, dropping what was pending. Returns at once; the
    // future finishes once every folder of the tree is watched, so from then on no change is
    // missed (waiting for it is for callers that must know, never the main thread).
    QFuture<void> start();
    // Ends watching and drops what is pending: once it returns no new batch is delivered (one
    // already being delivered is not recalled). Safe when not started.
    void stop();

    QString root() const;
    double debounce() const;
    // The changed paths not yet delivered.
    QSet<QString> pending() const;

    // Test builds only: records laid out as the kernel's struct inotify_event, handled on the
    // queue as if read from the watches (an IN_Q_OVERFLOW record with watch -1 is an overflow).
    void injectEventsForTesting(const QByteArray &records);

private:
    class Queue;
    QString m_root;
    double m_debounce;
    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};
