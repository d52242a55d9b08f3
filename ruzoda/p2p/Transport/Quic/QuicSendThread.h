#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/ip/udp.hpp>

namespace ruzoda::p2p
{

// Datagrams for one destination laid end to end in `data`, `sizes[i]` bytes each.
struct QuicDatagrams {
    asio::ip::udp::endpoint to;
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> sizes;
};

// Makes an endpoint's send system calls on a thread of its own, in the order the batches were handed
// over: the io thread goes on building and encrypting the next packets while the kernel takes the last
// ones (and, on a local path, delivers them to the receiving socket within the same call). At most
// kQueued batches wait; handing over one more waits for the thread, so memory stays bounded.
class QuicSendThread
{
public:
    static constexpr std::size_t kQueued = 4;
    using Send = std::function<void(const QuicDatagrams &)>;

    explicit QuicSendThread(Send send);
    // Sends what is still queued, then ends the thread.
    ~QuicSendThread();
    QuicSendThread(const QuicSendThread &) = delete;
    QuicSendThread &operator=(const QuicSendThread &) = delete;

    // Queues `batch` behind those handed over before.
    void hand(QuicDatagrams batch);
    // A batch to fill next: one already sent, its buffer kept at the size it had.
    QuicDatagrams spare();
    // Returns once everything handed over has been sent.
    void drain();

private:
    void run();

    Send m_send;
    std::mutex m_mutex;
    std::condition_variable m_work; // the thread waits for a batch
    std::condition_variable m_room; // hand and drain wait for the thread
    std::deque<QuicDatagrams> m_queue;
    std::vector<QuicDatagrams> m_spares;
    bool m_sending = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace ruzoda::p2p
