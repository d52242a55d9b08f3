#include "ruzoda-core/FetchReader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include "p2p/Core/AsyncSignal.h"
#include "ruzoda-core/StateThread.h"

namespace ruzoda
{

struct FetchReader::State {
    State(const asio::any_io_executor &executor, int fd, std::int64_t at, std::int64_t end, std::size_t chunkSize)
        : executor(executor)
        , signal(executor)
        , fd(fd)
        , at(at)
        , end(end)
        , chunkSize(std::max<std::size_t>(chunkSize, 1))
    {
    }

    // Tells the io thread's waiter that a chunk is ready; a waiter gone meanwhile is not woken.
    void wake()
    {
        wakeOnExecutor(executor, self);
    }

    // Reads the chunk at `at` into a buffer of its own (the stream may keep it): the constructor's for
    // the first chunk, the thread's after. The second: whether it is the last (a failure or the file's
    // early end is, as is reaching `end`).
    std::pair<Chunk, bool> readNext()
    {
        p2p::Bytes buffer(static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunkSize), end - at)));
        ssize_t n;
        do
            n = ::pread(fd, buffer.data(), buffer.size(), at);
        while (n < 0 && errno == EINTR);
        Chunk chunk;
        if (n > 0) {
            buffer.resize(static_cast<std::size_t>(n));
            at += n;
            chunk.data = std::move(buffer);
        } else {
            chunk.error = n < 0 ? (errno ? errno : EIO) : 0;
        }
        return { std::move(chunk), n <= 0 || at >= end };
    }

    void run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            work.wait(lock, [this] { return stopping || (!ended && ready.size() < kQueued); });
            if (stopping)
                return;
            lock.unlock();
            auto [chunk, last] = readNext();
            lock.lock();
            ended = last;
            ready.push_back(std::move(chunk));
            wake();
        }
    }

    asio::any_io_executor executor;
    p2p::AsyncSignal signal; // io thread only
    std::weak_ptr<State> self;
    const int fd;
    std::int64_t at; // reader thread only
    const std::int64_t end;
    const std::size_t chunkSize;

    std::mutex mutex;
    std::condition_variable work;
    std::deque<Chunk> ready;
    bool ended = false;
    bool stopping = false;
    std::thread thread;
};

FetchReader::FetchReader(const asio::any_io_executor &executor, int fd, std::int64_t at, std::int64_t end, std::size_t chunkSize)
    : m_state(std::make_shared<State>(executor, fd, at, end, chunkSize))
{
    // The first chunk is read at once: a file of one chunk needs no thread, and the first bytes follow
    // the request without waiting on one.
    m_state->ended = at >= end;
    if (!m_state->ended) {
        auto [chunk, last] = m_state->readNext();
        m_state->ended = last;
        m_state->ready.push_back(std::move(chunk));
    }
    if (!m_state->ended)
        startStateThread(m_state);
}

FetchReader::~FetchReader()
{
    stopStateThread(*m_state);
}

asio::awaitable<FetchReader::Chunk> FetchReader::next()
{
    auto state = m_state;
    while (true) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->ready.empty()) {
                Chunk chunk = std::move(state->ready.front());
                state->ready.pop_front();
                state->work.notify_one();
                co_return chunk;
            }
            if (state->ended)
                co_return Chunk {}; // asked past the end: as a file that ended there
        }
        co_await state->signal.wait();
        if (co_await p2p::cancelled())
            co_return Chunk { {}, ECANCELED };
    }
}

} // namespace ruzoda
