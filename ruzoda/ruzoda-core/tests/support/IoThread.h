#pragma once

#include <future>
#include <thread>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

// The daemon's one io_context on a thread of its own, so a test can drive a node from the test thread:
// `call` runs a function there and returns its result, `await` runs a coroutine there to its end.
class IoThread
{
public:
    IoThread()
        : m_work(asio::make_work_guard(m_io))
        , m_thread([this] { m_io.run(); })
    {
    }
    ~IoThread()
    {
        m_work.reset();
        m_io.stop();
        m_thread.join();
    }
    IoThread(const IoThread &) = delete;
    IoThread &operator=(const IoThread &) = delete;

    asio::any_io_executor executor()
    {
        return m_io.get_executor();
    }

    template <typename F> auto call(F &&f) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        std::packaged_task<R()> task(std::forward<F>(f));
        auto future = task.get_future();
        asio::post(m_io, [&task] { task(); });
        return future.get();
    }

    template <typename T> T await(asio::awaitable<T> op)
    {
        return asio::co_spawn(m_io, std::move(op), asio::use_future).get();
    }

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::thread m_thread;
};
