#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

class QTimer;

// The deferred saving of the record stores. A store keeps one pending save: every request
// replaces it and waits `delay` again; the replaced one is not dropped but ends its wait at
// once and saves. File work runs on one worker thread, one piece at a time, in the order it
// was handed over, so the newest snapshot is always the last one written.
//
// A save has two halves: `Prepare` runs on the main thread when the wait ends (it takes the
// snapshot or the batch) and returns the `Write`, which runs on the worker; an empty Write
// means there is nothing to do.
class DeferredSaver final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeferredSaver)

public:
    using Write = std::function<void()>;
    using Prepare = std::function<Write()>;

    // Append: every write adds to the file and runs. Replace: every write replaces the whole
    // file, so one still queued behind a newer one is skipped; the file ends the same, and a
    // burst of saves does not queue a full rewrite for each.
    enum class Writes { Append, Replace };

    DeferredSaver(std::chrono::milliseconds delay, Writes writes, QObject *parent = nullptr);
    // Waits for the work already handed to the worker.
    ~DeferredSaver() override;

    // Starts a new wait for `prepare`; a save still waiting prepares and queues its write now.
    void request(Prepare prepare);
    bool hasPendingRequest() const;

    // Queues `write` behind the earlier work; the future ends when it has run.
    QFuture<void> enqueue(Write write);

    // Runs `work` on the worker, behind the earlier work.
    template <typename Work> auto run(Work work)
    {
        return QtConcurrent::run(&m_worker, std::move(work));
    }

    // For the quit path: forgets the waiting request (the caller's `finalPrepare` covers it),
    // queues what `finalPrepare` returns and waits for the worker to finish everything, at most
    // `budget`. True when all was written in time.
    bool flushNow(const Prepare &finalPrepare, std::chrono::milliseconds budget);

    // Waits at most `budget` for the worker to finish what it has; true when it did.
    bool waitForWorker(std::chrono::milliseconds budget);

private:
    void firePending();

    std::chrono::milliseconds m_delay;
    Writes m_writes;
    // Replace mode: the number of the latest write handed to the worker.
    std::shared_ptr<std::atomic<quint64>> m_latestWrite;
    QTimer *m_timer = nullptr;
    std::optional<Prepare> m_pending;
    QThreadPool m_worker;
};
