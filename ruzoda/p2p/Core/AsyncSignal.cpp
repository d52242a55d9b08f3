/*
 * Builds a wake-up from a timer that never expires: waiting means waiting on the timer, and
 * notifying cancels it.
 */
#include "p2p/Core/AsyncSignal.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ruzoda::p2p
{

AsyncSignal::AsyncSignal(const asio::any_io_executor &executor)
    : m_timer(executor, std::chrono::steady_clock::time_point::max())
{
}

asio::awaitable<void> AsyncSignal::wait()
{
    // The cancellation arrives as a value, not an exception, so a wake looks like a normal return.
    co_await m_timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

void AsyncSignal::notify()
{
    // Wakes all current waiters and leaves no trace: a wait that begins later sleeps until the
    // next notify.
    m_timer.cancel();
}

asio::awaitable<bool> cancelled()
{
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

} // namespace ruzoda::p2p
