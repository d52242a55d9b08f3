/*
 * Reads files on a worker thread and passes them as pieces through a bounded queue to a coroutine
 * on the io thread. The worker walks the paths in `run`; `readFile` gives each piece to `hand`,
 * which blocks while the queue is too heavy, and `next` takes pieces out or sleeps on the signal
 * when there are none. Both sides meet under `mutex`, where `waiting` and `full` tell which of
 * them needs a wake-up.
 */
#include "ruzoda-core/SyncPushReader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Crypto/Hash.h"
#include "ruzoda-core/StateThread.h"
#include "ruzoda-core/Sync.h"
#include "ruzoda-core/SyncStream.h"
#include "ruzoda-core/UniqueFd.h"

namespace ruzoda
{

namespace
{

// Each piece counts this much on top of its bytes, so that pieces of small files stay bounded in number.
constexpr std::size_t kPieceWeight = 4096;

// Must give the same result when a piece is queued and when it is taken, or `queuedBytes` drifts.
// A full 256 KiB chunk weighs 266240, so 31 of them fit in 8 MiB; pieces without bytes weigh 4096,
// so 2048 fit.
std::size_t weightOf(const SyncPushReader::Piece &piece)
{
    return piece.size + kPieceWeight;
}

} // namespace

struct SyncPushReader::State {
    State(const asio::any_io_executor &executor, BeneathFolder root, std::vector<std::string> rels)
        : executor(executor)
        , signal(executor)
        , root(std::move(root))
        , rels(std::move(rels))
    {
    }

    // Hands a piece over, waiting while too much waits already; false once stopping.
    bool hand(Piece piece)
    {
        const std::size_t weight = weightOf(piece);
        std::unique_lock lock(mutex);
        // An empty queue takes a piece of any weight, so one heavier than the bound could not
        // block for ever.
        const auto room = [&] { return stopping || queuedBytes == 0 || queuedBytes + weight <= kAheadBytes; };
        if (!room()) {
            // Told again only once half has gone out: one wake-up per few MiB, not one per piece.
            full = true;
            work.wait(lock, room);
            full = false;
        }
        if (stopping)
            return false;
        queuedBytes += weight;
        queue.push_back(std::move(piece));
        // Cleared with the wake-up, so only the first piece after an empty `take` causes one;
        // `next` finds the later ones in its loop.
        if (waiting) {
            waiting = false;
            wakeOnExecutor(executor, self);
        }
        return true;
    }

    // Returns what `hand` returns: a failed file gives true, and `run` goes on to the next path.
    bool failed(std::string error)
    {
        Piece piece;
        piece.kind = Piece::Kind::Failed;
        piece.error = std::move(error);
        return hand(std::move(piece));
    }

    // One file, piece by piece; false once stopping.
    bool readFile(const std::string &rel)
    {
        if (!isSafeRel(rel))
            return failed("push " + syncstream::quoted(rel) + ": not a path inside the folder");
        // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the check for a
        // regular file then refuses it. A negative result is the negated errno, which UniqueFd
        // keeps but does not close.
        UniqueFd fd(root.openBeneath(rel, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
        if (fd.get() < 0)
            return failed("open " + rel + ": " + std::strerror(-fd.get()));
        Piece opened;
        opened.kind = Piece::Kind::Opened;
        if (::fstat(fd.get(), &opened.st) != 0 || !S_ISREG(opened.st.st_mode))
            return failed("open " + rel + ": not a regular file");
        // The size is fixed here: bytes appended later are not sent, and a file that shrinks ends
        // in `Failed`.
        const std::int64_t size = opened.st.st_size;
        if (!hand(std::move(opened)))
            return false;
        p2p::Sha256 digest;
        std::int64_t done = 0;
        while (done < size) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, syncstream::kChunk));
            Piece chunk;
            chunk.kind = Piece::Kind::Chunk;
            chunk.bytes = syncstream::chunkBuffer(want);
            // A short read just makes a smaller chunk, and the next one starts at `done`. With
            // full reads, 600 KiB go out as 256, 256 and 88 KiB.
            const ssize_t n = ::pread(fd.get(), chunk.bytes.get(), want, done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return failed(n < 0 ? "read " + rel + ": " + std::strerror(errno)
                                    : "read " + rel + ": the file became shorter while it was sent");
            chunk.size = static_cast<std::size_t>(n);
            // Must come before the piece is moved into the queue, which takes the buffer with it.
            digest.update(p2p::BytesView(chunk.bytes.get(), chunk.size));
            done += n;
            if (!hand(std::move(chunk)))
                return false;
        }
        // An empty file skips the loop and gives `Opened`, then `End` with the digest of no bytes.
        Piece end;
        end.kind = Piece::Kind::End;
        const auto hash = digest.final();
        end.digest = p2p::toHex(p2p::BytesView(hash.data(), hash.size()));
        return hand(std::move(end));
    }

    // The next piece for the io thread; none yet, and it is told when one comes.
    std::optional<Piece> take()
    {
        std::lock_guard lock(mutex);
        if (queue.empty()) {
            // Set under the same lock that found the queue empty, so a piece handed over right
            // afterwards is not missed.
            waiting = true;
            return std::nullopt;
        }
        std::optional<Piece> piece(std::move(queue.front()));
        queue.pop_front();
        queuedBytes -= weightOf(*piece);
        if (full && queuedBytes <= kAheadBytes / 2)
            work.notify_one();
        return piece;
    }

    void run()
    {
        for (const auto &rel : rels)
            if (!readFile(rel))
                return;
    }

    asio::any_io_executor executor;
    p2p::AsyncSignal signal; // io thread only
    // Weak, as a shared pointer to itself would keep the state alive for ever.
    std::weak_ptr<State> self;
    BeneathFolder root; // reader thread only, as are rels
    std::vector<std::string> rels;

    std::mutex mutex;
    std::condition_variable work;
    std::deque<Piece> queue;
    std::size_t queuedBytes = 0;
    bool waiting = false;
    bool full = false; // the reader waits for room
    bool stopping = false;
    std::thread thread;
};

SyncPushReader::SyncPushReader(const asio::any_io_executor &executor, BeneathFolder root, std::vector<std::string> rels)
    : m_state(std::make_shared<State>(executor, std::move(root), std::move(rels)))
{
    startStateThread(m_state);
}

SyncPushReader::~SyncPushReader()
{
    stopStateThread(*m_state);
}

// Nothing marks the end of the list: a caller counts one `End` or `Failed` per path and then stops
// asking, or it would wait until cancelled.
asio::awaitable<std::optional<SyncPushReader::Piece>> SyncPushReader::next()
{
    // A copy of its own keeps the state alive while the coroutine is suspended.
    auto state = m_state;
    for (;;) {
        if (auto piece = state->take())
            co_return piece;
        co_await state->signal.wait();
        if (co_await p2p::cancelled())
            co_return std::nullopt;
    }
}

} // namespace ruzoda
