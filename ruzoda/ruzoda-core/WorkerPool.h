#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace ruzoda
{

// A few threads for work that blocks on the disk for long (zipping a folder, walking one), so the
// daemon's one io_context thread keeps serving the control channel and every stream meanwhile. The
// awaiting coroutine resumes on its own executor with the result.
class WorkerPool
{
public:
    explicit WorkerPool(std::size_t threads = 2)
        : m_pool(threads)
    {
    }
    ~WorkerPool()
    {
        m_pool.stop();
        m_pool.join();
    }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // `work` must own what it touches: it may still run when the caller has gone. The result comes in
    // an optional (asio needs a result it can default-construct), always set. Not a coroutine itself:
    // GCC 12 destroys a coroutine's by-value lambda parameter twice.
    template <typename F> auto run(F work) -> asio::awaitable<std::optional<decltype(work())>>
    {
        using R = decltype(work());
        return asio::co_spawn(
            m_pool.get_executor(),
            [work = std::move(work)]() mutable -> asio::awaitable<std::optional<R>> { co_return work(); },
            asio::use_awaitable);
    }
    // Work not started yet is dropped; running work finishes on its thread without being waited for.
    void stop()
    {
        m_pool.stop();
    }

private:
    asio::thread_pool m_pool;
};

} // namespace ruzoda
