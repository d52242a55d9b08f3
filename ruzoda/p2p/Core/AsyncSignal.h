#pragma once

#include <chrono>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace ruzoda::p2p
{

// A wake-up for coroutines on one executor: waiters re-check their condition after every wake, so a
// notify with nobody waiting is harmless. A wait also ends when the waiting coroutine is cancelled;
// callers check `cancelled()` then.
class AsyncSignal
{
public:
    explicit AsyncSignal(const asio::any_io_executor &executor);
    asio::awaitable<void> wait();
    void notify();

private:
    asio::steady_timer m_timer;
};

// Whether the calling coroutine has been asked to stop (the other side of a `||` won, or a deadline).
asio::awaitable<bool> cancelled();

} // namespace ruzoda::p2p
