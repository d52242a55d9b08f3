#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// The one deadline and cancellation type of the stack: "within N seconds, less when the caller's
// context ends sooner". Contexts are values; children share their parent's cancellation and never
// outlive its deadline. Used on the host's executor.
class Context
{
public:
    using Clock = std::chrono::steady_clock;

    // No deadline, never cancelled unless made with `withCancel`.
    static Context background();
    Context withTimeout(Clock::duration limit) const;
    Context withDeadline(Clock::time_point deadline) const;
    // A child that `cancel()` ends, along with its own children; the parent is unaffected.
    Context withCancel() const;
    void cancel() const;

    bool cancelled() const;
    bool expired() const;
    Clock::time_point deadline() const
    {
        return m_deadline;
    }
    // Completes when the deadline passes or the context is cancelled.
    asio::awaitable<void> wait() const;
    std::string reason() const;

    struct CancelState;

private:
    Clock::time_point m_deadline = Clock::time_point::max();
    std::shared_ptr<CancelState> m_cancel;
};

// Runs op until it finishes or the context ends; then op is cancelled and the result is a Kind::Timeout
// error "<what>: deadline exceeded" (or "…: cancelled").
template <typename T>
asio::awaitable<P2pResult<T>> within(const Context &context, asio::awaitable<P2pResult<T>> op, std::string what)
{
    using namespace asio::experimental::awaitable_operators;
    if (context.expired() || context.cancelled())
        co_return failWith<T>(Error(what + ": " + context.reason(), Error::Kind::Timeout));
    auto result = co_await (std::move(op) || context.wait());
    if (result.index() == 0)
        co_return std::move(std::get<0>(result));
    co_return failWith<T>(Error(what + ": " + context.reason(), Error::Kind::Timeout));
}

} // namespace ruzoda::p2p
