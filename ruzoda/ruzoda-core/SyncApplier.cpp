#include "ruzoda-core/SyncApplier.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "p2p/Core/AsyncSignal.h"
#include "ruzoda-core/StateThread.h"

namespace ruzoda
{

struct SyncApplier::State {
    explicit State(const asio::any_io_executor &executor)
        : executor(executor)
        , signal(executor)
    {
    }

    void run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            work.wait(lock, [this] { return !queue.empty() || stopping; });
            if (stopping)
                return;
            auto [job, bytes] = std::move(queue.front());
            queue.pop_front();
            running = true;
            lock.unlock();
            job();
            job = nullptr; // what the job held goes before the waiter hears of it
            lock.lock();
            running = false;
            queuedBytes -= bytes;
            // One wake-up per job would cost the io thread a handler per file: only a waiter is told.
            if (waiting) {
                waiting = false;
                wakeOnExecutor(executor, self);
            }
        }
    }

    asio::any_io_executor executor;
    p2p::AsyncSignal signal; // io thread only
    std::weak_ptr<State> self;

    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::pair<std::function<void()>, std::size_t>> queue;
    std::size_t queuedBytes = 0; // of the queued jobs and the running one
    bool running = false;
    bool waiting = false;
    bool stopping = false;
    std::thread thread;
};

SyncApplier::SyncApplier(const asio::any_io_executor &executor)
    : m_state(std::make_shared<State>(executor))
{
    startStateThread(m_state);
}

SyncApplier::~SyncApplier()
{
    stopStateThread(*m_state);
    // Dropped here, on the owner's thread, once the worker is gone.
    m_state->queue.clear();
}

namespace
{

// Each job counts this much on top of its data, so that jobs without data stay bounded in number too.
constexpr std::size_t kJobWeight = 4096;

} // namespace

asio::awaitable<bool> SyncApplier::submit(std::function<void()> job, std::size_t bytes)
{
    return enqueue(m_state, std::make_shared<std::function<void()>>(std::move(job)), bytes + kJobWeight);
}

asio::awaitable<bool> SyncApplier::enqueue(
    std::shared_ptr<State> state, std::shared_ptr<std::function<void()>> job, std::size_t weight)
{
    while (true) {
        {
            std::lock_guard lock(state->mutex);
            // An empty queue takes any job, so one larger than the bound still goes through.
            if (state->queuedBytes == 0 || state->queuedBytes + weight <= kQueuedBytes) {
                state->queue.emplace_back(std::move(*job), weight);
                state->queuedBytes += weight;
                state->work.notify_one();
                co_return true;
            }
            state->waiting = true;
        }
        co_await state->signal.wait();
        if (co_await p2p::cancelled())
            co_return false;
    }
}

asio::awaitable<bool> SyncApplier::drained()
{
    auto state = m_state;
    while (true) {
        {
            std::lock_guard lock(state->mutex);
            if (state->queue.empty() && !state->running)
                co_return true;
            state->waiting = true;
        }
        co_await state->signal.wait();
        if (co_await p2p::cancelled())
            co_return false;
    }
}

} // namespace ruzoda
