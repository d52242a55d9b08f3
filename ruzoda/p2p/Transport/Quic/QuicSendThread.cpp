#include "p2p/Transport/Quic/QuicSendThread.h"

namespace ruzoda::p2p
{

QuicSendThread::QuicSendThread(Send send)
    : m_send(std::move(send))
    , m_thread([this] { run(); })
{
}

QuicSendThread::~QuicSendThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_one();
    m_thread.join();
}

void QuicSendThread::hand(QuicDatagrams batch)
{
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < kQueued; });
        m_queue.push_back(std::move(batch));
    }
    m_work.notify_one();
}

QuicDatagrams QuicSendThread::spare()
{
    std::lock_guard lock(m_mutex);
    if (m_spares.empty())
        return {};
    QuicDatagrams batch = std::move(m_spares.back());
    m_spares.pop_back();
    return batch;
}

void QuicSendThread::drain()
{
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [this] { return m_queue.empty() && !m_sending; });
}

void QuicSendThread::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_work.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty())
            return; // stopping, and everything handed over is sent
        QuicDatagrams batch = std::move(m_queue.front());
        m_queue.pop_front();
        m_sending = true;
        lock.unlock();
        m_send(batch);
        lock.lock();
        m_sending = false;
        if (m_spares.size() < kQueued)
            m_spares.push_back(std::move(batch));
        m_room.notify_all();
    }
}

} // namespace ruzoda::p2p
