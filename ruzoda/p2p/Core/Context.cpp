/*
 * Carries a deadline and a cancel signal down a chain of calls. Contexts derived by time share
 * their parent's cancel state, while withCancel() adds a state of its own below it, so cancelling
 * travels from parent to children and not back. Waiting coroutines register a timer with the
 * state, and cancel() wakes them through it.
 */
#include "p2p/Core/Context.h"

#include <algorithm>
#include <functional>
#include <list>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ruzoda::p2p
{

struct Context::CancelState {
    bool cancelled = false;
    // Not owned: each timer lives in a wait() coroutine, which removes its entry after waking.
    std::list<asio::steady_timer *> waiters;
    std::list<std::weak_ptr<CancelState>> children;

    void cancel()
    {
        if (cancelled)
            return;
        // Set before anything is woken, so a second call returns at once and woken waiters find
        // the flag up.
        cancelled = true;
        for (auto *timer : waiters)
            timer->cancel();
        for (auto &weak : children)
            if (auto child = weak.lock())
                child->cancel();
        children.clear();
    }
};

Context Context::background()
{
    return Context();
}

Context Context::withTimeout(Clock::duration limit) const
{
    const auto now = Clock::now();
    // Comparing the remaining time first avoids overflow: with a huge limit, now + limit could
    // wrap, but then the existing deadline is nearer and is taken.
    const auto cap = m_deadline - now < limit ? m_deadline : now + limit;
    return withDeadline(cap);
}

Context Context::withDeadline(Clock::time_point deadline) const
{
    Context child = *this;
    // A child can shorten the deadline but never extend it.
    child.m_deadline = std::min(m_deadline, deadline);
    return child;
}

Context Context::withCancel() const
{
    Context child = *this;
    child.m_cancel = std::make_shared<CancelState>();
    if (m_cancel) {
        if (m_cancel->cancelled) {
            // A child of a cancelled parent starts out cancelled, since the parent's cancel() will
            // not run its loop again.
            child.m_cancel->cancelled = true;
        } else {
            // Children that are gone leave the list, so a long-lived parent does not grow with every
            // child made under it.
            m_cancel->children.remove_if([](const std::weak_ptr<CancelState> &c) { return c.expired(); });
            m_cancel->children.push_back(child.m_cancel);
        }
    }
    return child;
}

void Context::cancel() const
{
    if (m_cancel)
        m_cancel->cancel();
}

bool Context::cancelled() const
{
    return m_cancel && m_cancel->cancelled;
}

bool Context::expired() const
{
    return m_deadline != Clock::time_point::max() && Clock::now() >= m_deadline;
}

std::string Context::reason() const
{
    // Cancellation wins when both apply; call it only once one of them does, as the deadline is
    // not checked here.
    return cancelled() ? "cancelled" : "deadline exceeded";
}

asio::awaitable<void> Context::wait() const
{
    asio::steady_timer timer(co_await asio::this_coro::executor, m_deadline);
    // This copy keeps the state, and with it the waiter list, alive while the coroutine sleeps.
    auto state = m_cancel;
    std::list<asio::steady_timer *>::iterator registered;
    if (state) {
        if (state->cancelled)
            co_return;
        registered = state->waiters.insert(state->waiters.end(), &timer);
    }
    // Returns on the deadline or on cancel without saying which; callers ask cancelled() or
    // expired().
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (state)
        state->waiters.erase(registered);
}

} // namespace ruzoda::p2p
