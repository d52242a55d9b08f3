#pragma once

#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

namespace ruzoda
{

// From a thread of a state's own: wakes the state's waiter (its `signal`) on the io thread's executor; a
// state gone meanwhile is left alone.
template <typename State> void wakeOnExecutor(const asio::any_io_executor &executor, const std::weak_ptr<State> &state)
{
    asio::post(executor, [state] {
        if (auto s = state.lock())
            s->signal.notify();
    });
}

} // namespace ruzoda
