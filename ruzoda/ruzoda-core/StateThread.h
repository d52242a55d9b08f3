#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

namespace ruzoda
{

// For a state that a thread of its own works on (its `run`), guarded by its `mutex`, told of work by
// its `work` condition and of the end by `stopping`, and whose io-thread waiter waits on its `signal`.

// Starts the state's thread; the state keeps a weak reference to itself for its wake-ups.
template <typename State> void startStateThread(const std::shared_ptr<State> &state)
{
    state->self = state;
    state->thread = std::thread([s = state.get()] { s->run(); });
}

// Tells the thread, when one was started, to end and waits for it.
template <typename State> void stopStateThread(State &state)
{
    if (!state.thread.joinable())
        return;
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
    }
    state.work.notify_one();
    state.thread.join();
}

// From the state's thread: wakes its waiter on the io thread's executor; a state gone meanwhile is left
// alone.
template <typename State> void wakeOnExecutor(const asio::any_io_executor &executor, const std::weak_ptr<State> &state)
{
    asio::post(executor, [state] {
        if (auto s = state.lock())
            s->signal.notify();
    });
}

} // namespace ruzoda
