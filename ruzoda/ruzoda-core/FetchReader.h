#pragma once

#include <cstdint>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "p2p/Core/Bytes.h"

namespace ruzoda
{

// Reads a served file ahead of its stream on a thread of its own, so that the io thread spends its time
// on the connection (packets, encryption, acks) rather than copying from the page cache or waiting on
// the disk. At most `kQueued` chunks are read ahead, handed over in file order; the first is read at
// once, and a range of one chunk starts no thread.
class FetchReader
{
public:
    static constexpr std::size_t kQueued = 4;

    struct Chunk {
        p2p::Bytes data; // empty: the file ended before `end`, or `error`
        int error = 0; // the errno of the read that failed; ECANCELED when the waiting coroutine was cancelled
    };

    // Reads `fd` from `at` up to `end` in chunks of at most `chunkSize`; `fd` stays the caller's and open
    // until this reader is gone.
    FetchReader(const asio::any_io_executor &executor, int fd, std::int64_t at, std::int64_t end, std::size_t chunkSize);
    // Ends the thread once its read in progress returns.
    ~FetchReader();
    FetchReader(const FetchReader &) = delete;
    FetchReader &operator=(const FetchReader &) = delete;

    // The next chunk, waiting while it is read; not to be asked for past `end`. Its buffer is the
    // caller's to keep (a stream may queue it as it is).
    asio::awaitable<Chunk> next();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ruzoda
