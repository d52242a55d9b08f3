/*
 * Turns bursts of save requests into ordered file work. A single-shot timer ends in firePending,
 * which runs the prepare step and passes its write to a one-thread pool through enqueue; flushNow
 * takes the same path without the wait. Only the write itself leaves the calling thread.
 */
#include "Foundation/DeferredSaver.h"

#include <QTimer>

DeferredSaver::DeferredSaver(std::chrono::milliseconds delay, Writes writes, QObject *parent)
    : QObject(parent)
    , m_delay(delay)
    , m_writes(writes)
    , m_latestWrite(std::make_shared<std::atomic<quint64>>(0))
    , m_timer(new QTimer(this))
{
    m_worker.setMaxThreadCount(1);
    // An idle worker thread stays, so a burst of saves does not start a thread for each.
    m_worker.setExpiryTimeout(-1);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DeferredSaver::firePending);
}

DeferredSaver::~DeferredSaver()
{
    m_worker.waitForDone();
}

void DeferredSaver::request(Prepare prepare)
{
    if (m_pending) {
        m_timer->stop();
        firePending();
    }
    m_pending = std::move(prepare);
    m_timer->start(m_delay);
}

bool DeferredSaver::hasPendingRequest() const
{
    return m_pending.has_value();
}

QFuture<void> DeferredSaver::enqueue(Write write)
{
    if (m_writes == Writes::Append)
        return QtConcurrent::run(&m_worker, std::move(write));
    const quint64 number = m_latestWrite->fetch_add(1) + 1;
    return QtConcurrent::run(&m_worker, [write = std::move(write), number, latest = m_latestWrite] {
        // With writes 2 and 3 queued behind a running 1, number 2 finds 3 here and returns
        // unwritten; its future still finishes.
        if (number == latest->load())
            write();
    });
}

bool DeferredSaver::flushNow(const Prepare &finalPrepare, std::chrono::milliseconds budget)
{
    m_timer->stop();
    m_pending.reset();
    if (Write write = finalPrepare())
        enqueue(std::move(write));
    return waitForWorker(budget);
}

bool DeferredSaver::waitForWorker(std::chrono::milliseconds budget)
{
    return m_worker.waitForDone(int(budget.count()));
}

void DeferredSaver::firePending()
{
    if (!m_pending)
        return;
    const Prepare prepare = std::move(*m_pending);
    // Cleared before prepare runs, so a request made from inside prepare starts a new wait instead
    // of being wiped afterwards.
    m_pending.reset();
    if (Write write = prepare())
        enqueue(std::move(write));
}
