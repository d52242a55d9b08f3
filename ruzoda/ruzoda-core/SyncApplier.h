#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace ruzoda
{

// Runs the disk work of a sync stream's received files (create, write, hash, rename, baseline) on a
// thread of its own, one job after another in the order given, so that the io thread reads the next
// file off the stream meanwhile. Jobs standing for at most `kQueuedBytes` wait: a faster stream than
// disk waits in `submit`, so memory stays bounded. Whoever answers the other side about the folder
// waits in `drained` first, so a listing shows every file received before it.
class SyncApplier
{
public:
    static constexpr std::size_t kQueuedBytes = 8 * 1024 * 1024;

    explicit SyncApplier(const asio::any_io_executor &executor);
    // Waits for the running job; jobs not started are dropped (each one's own state cleans up after it).
    ~SyncApplier();
    SyncApplier(const SyncApplier &) = delete;
    SyncApplier &operator=(const SyncApplier &) = delete;

    // Queues `job`, which holds `bytes` of received data, waiting while the queue is full. False when the
    // waiting coroutine was cancelled (the job is dropped then). Not a coroutine itself: GCC 12 destroys a
    // coroutine's by-value function parameter twice.
    asio::awaitable<bool> submit(std::function<void()> job, std::size_t bytes);
    // Waits until every job submitted so far has run; false when the waiting coroutine was cancelled.
    asio::awaitable<bool> drained();

private:
    struct State;
    static asio::awaitable<bool> enqueue(
        std::shared_ptr<State> state, std::shared_ptr<std::function<void()>> job, std::size_t weight);
    std::shared_ptr<State> m_state;
};

} // namespace ruzoda
