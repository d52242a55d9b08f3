#pragma once

#include <cstdint>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "p2p/Core/Bytes.h"

namespace ruzoda
{

// Writes a fetch's received chunks to its file on a thread of its own, so that a slow disk (page-cache
// throttling, the write-out it starts) never holds up the io thread, whose connections must keep
// reading and acknowledging. At most `kQueued` chunks wait for the disk: a faster network than disk
// waits in `write`, so memory stays bounded. Chunks are written in order, each whole, and all are
// written before the writer is gone (WorkerPool's work may outlive its caller and runs in any order,
// while a resumed fetch must find the partial complete and still).
class FetchWriter
{
public:
    static constexpr std::size_t kQueued = 16;

    // `fd` stays the caller's and open until this writer is gone; `at` is where the file ends now.
    FetchWriter(const asio::any_io_executor &executor, int fd, std::int64_t at);
    // Writes what is still queued (a resumed fetch must find every byte it was told of) and ends the
    // thread.
    ~FetchWriter();
    FetchWriter(const FetchWriter &) = delete;
    FetchWriter &operator=(const FetchWriter &) = delete;

    // A buffer to fill for the next `write`, of the chunk's size (reused once written).
    p2p::Bytes spare(std::size_t size);
    // Queues `chunk`, waiting while the queue is full. 0, or the errno of the first write that failed
    // (nothing after it is written); ECANCELED when the waiting coroutine was cancelled.
    asio::awaitable<int> write(p2p::Bytes chunk);
    // Waits until every queued chunk is written and the file synced: 0 or the errno that failed.
    asio::awaitable<int> finish();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ruzoda
