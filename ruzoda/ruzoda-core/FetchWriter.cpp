/*
 * Moves a fetch's disk writes from the io thread to one writer thread through a bounded queue in a
 * shared `State`. `write` queues a chunk or suspends on the signal, `run` takes chunks in order
 * and writes them, and the emptied buffers come back through `spare`. The mutex guards the queue,
 * the spares and the flags, and is released around disk calls so that the io thread never waits on
 * the disk for it. `finish` comes after the last `write`: it asks for one fsync, whose outcome is
 * kept for good.
 */
#include "ruzoda-core/FetchWriter.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "p2p/Core/AsyncSignal.h"
#include "ruzoda-core/StateThread.h"
#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

namespace
{

// The kernel is asked to start writing the file out every this many bytes, so that the disk works
// while the network does and the closing fsync finds little left to write.
constexpr std::int64_t kWriteBehind = 16 * 1024 * 1024;

void startWriteOut(int fd, std::int64_t from, std::int64_t length)
{
#ifdef __linux__
    // Only starts the write-out, never waits for it; a failure here is the fsync's to report.
    (void)::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)from, (void)length;
#endif
}

} // namespace

struct FetchWriter::State {
    State(const asio::any_io_executor &executor, int fd, std::int64_t at)
        : executor(executor)
        , signal(executor)
        , fd(fd)
        , at(at)
        , writtenOut(at)
    {
    }

    // Tells the io thread's waiter that the queue moved; a waiter gone meanwhile is not woken.
    void wake()
    {
        wakeOnExecutor(executor, self);
    }

    // The order of the checks is the contract: queued chunks first, then a requested sync, and
    // stopping last. So a sync covers everything queued before it, and a stop still drains the
    // queue.
    void run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            work.wait(lock, [this] { return !queue.empty() || stopping || (syncAsked && !synced); });
            if (!queue.empty()) {
                p2p::Bytes chunk = std::move(queue.front());
                queue.pop_front();
                ++writing;
                // After a failed write, later chunks are still taken off the queue but not
                // written, so the file gets no gap and waiters still move on.
                const bool skip = error != 0;
                lock.unlock();
                int failed = 0;
                if (!skip) {
                    if (!writeAll(fd, std::string_view(reinterpret_cast<const char *>(chunk.data()), chunk.size()))) {
                        // 0 means success to callers, so a failure that left errno at 0 becomes
                        // EIO.
                        failed = errno ? errno : EIO;
                    } else {
                        at += static_cast<std::int64_t>(chunk.size());
                        // Starting at 5 MiB, the first write-out begins once `at` reaches 21 MiB
                        // and covers all bytes from 5 MiB up to `at`; the next counts from there.
                        if (at - writtenOut >= kWriteBehind) {
                            startWriteOut(fd, writtenOut, at - writtenOut);
                            writtenOut = at;
                        }
                    }
                }
                lock.lock();
                --writing;
                // The first error is kept; `write` and `finish` both return it.
                if (failed != 0 && error == 0)
                    error = failed;
                if (spares.size() < kQueued)
                    spares.push_back(std::move(chunk));
                wake();
                continue;
            }
            if (syncAsked && !synced) {
                lock.unlock();
                const int failed = ::fsync(fd) != 0 ? errno : 0;
                lock.lock();
                syncError = failed;
                synced = true;
                wake();
                continue;
            }
            if (stopping)
                return;
        }
    }

    asio::any_io_executor executor;
    p2p::AsyncSignal signal; // io thread only
    std::weak_ptr<State> self;
    const int fd;
    std::int64_t at; // writer thread only, as is writtenOut
    std::int64_t writtenOut;

    std::mutex mutex;
    std::condition_variable work;
    std::deque<p2p::Bytes> queue;
    std::vector<p2p::Bytes> spares;
    // Chunks taken off the queue but not yet written; they still count towards the limit.
    std::size_t writing = 0;
    int error = 0;
    bool syncAsked = false;
    bool synced = false;
    int syncError = 0;
    bool stopping = false;
    std::thread thread;
};

FetchWriter::FetchWriter(const asio::any_io_executor &executor, int fd, std::int64_t at)
    : m_state(std::make_shared<State>(executor, fd, at))
{
    startStateThread(m_state);
}

FetchWriter::~FetchWriter()
{
    stopStateThread(*m_state);
}

p2p::Bytes FetchWriter::spare(std::size_t size)
{
    p2p::Bytes buffer;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->spares.empty()) {
            buffer = std::move(m_state->spares.back());
            m_state->spares.pop_back();
        }
    }
    // A reused buffer keeps its old bytes: only a size change costs a fill.
    buffer.resize(size);
    return buffer;
}

asio::awaitable<int> FetchWriter::write(p2p::Bytes chunk)
{
    // Keeps the state alive while this coroutine is suspended, even if the writer object goes
    // first.
    auto state = m_state;
    while (true) {
        {
            std::lock_guard lock(state->mutex);
            if (state->error != 0)
                co_return state->error;
            // With 15 chunks queued and one being written the sum is 16, so the caller waits
            // although the queue itself has room.
            if (state->queue.size() + state->writing < kQueued) {
                state->queue.push_back(std::move(chunk));
                state->work.notify_one();
                co_return 0;
            }
        }
        co_await state->signal.wait();
        if (co_await p2p::cancelled())
            co_return ECANCELED;
    }
}

asio::awaitable<int> FetchWriter::finish()
{
    auto state = m_state;
    {
        std::lock_guard lock(state->mutex);
        state->syncAsked = true;
    }
    state->work.notify_one();
    while (true) {
        {
            std::lock_guard lock(state->mutex);
            // A write error outranks the sync's own: an fsync that succeeds after a failed write
            // must not report the file as complete.
            if (state->synced)
                co_return state->error != 0 ? state->error : state->syncError;
        }
        co_await state->signal.wait();
        if (co_await p2p::cancelled())
            co_return ECANCELED;
    }
}

} // namespace ruzoda
