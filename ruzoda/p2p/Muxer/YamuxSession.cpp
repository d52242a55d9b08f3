#include "p2p/Muxer/YamuxSession.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Core/TaskLog.h"
#include "p2p/Muxer/YamuxStream.h"

namespace ruzoda::p2p
{

namespace
{
// How long a closed session waits for the peer's end before dropping the socket.
constexpr auto kLinger = std::chrono::seconds(5);
constexpr std::size_t kMaxBatch = 1024 * 1024;

} // namespace

YamuxSession::YamuxSession(
    std::unique_ptr<NoiseConnection> connection, bool client, const asio::any_io_executor &executor)
    : m_connection(std::move(connection))
    , m_executor(executor)
    , m_client(client)
    , m_nextId(client ? 1 : 2)
    , m_queued(executor)
{
}

YamuxSession::~YamuxSession() = default;

void YamuxSession::start(StreamHandler onStream, CloseHandler onClose)
{
    m_onStream = std::move(onStream);
    m_onClose = std::move(onClose);
    asio::co_spawn(m_executor, readLoop(), logTaskFailure);
    asio::co_spawn(m_executor, writeLoop(), logTaskFailure);
}

P2pResult<std::shared_ptr<YamuxStream>> YamuxSession::openStream()
{
    if (m_closed)
        return fail<std::shared_ptr<YamuxStream>>("connection closed: " + m_closeReason);
    if (m_nextId > 0xfffffffdu)
        return fail<std::shared_ptr<YamuxStream>>("yamux stream ids exhausted");
    const std::uint32_t id = m_nextId;
    m_nextId += 2;
    auto stream = std::make_shared<YamuxStream>(shared_from_this(), id, m_executor);
    m_streams[id] = stream;
    enqueue(YamuxFrame::windowUpdate(id, YamuxFrame::kSyn, 0));
    return stream;
}

void YamuxSession::close()
{
    if (m_closed)
        return;
    enqueue(YamuxFrame::goAway(YamuxFrame::kGoAwayNormal));
    m_goAwaySent = true;
    finish("connection closed", false);
}

void YamuxSession::abort(const std::string &why)
{
    finish(why, false);
    m_connection->reset();
}

void YamuxSession::enqueue(const YamuxFrame &frame, BytesView payload)
{
    RawBytes bytes(YamuxFrame::kHeaderLength + payload.size());
    frame.encodeHeader(bytes.data());
    std::copy(payload.begin(), payload.end(), bytes.begin() + YamuxFrame::kHeaderLength);
    m_queue.push_back(std::move(bytes));
    m_queued.notify();
}

void YamuxSession::forget(std::uint32_t id)
{
    if (m_streams.erase(id) && ((id % 2 == 1) != m_client) && m_inbound > 0)
        --m_inbound;
}

void YamuxSession::finish(const std::string &why, bool goAway)
{
    if (m_closed)
        return;
    m_closed = true;
    m_closeReason = why;
    if (goAway && !m_goAwaySent) {
        enqueue(YamuxFrame::goAway(YamuxFrame::kGoAwayProtocolError));
        m_goAwaySent = true;
    }
    auto streams = std::move(m_streams);
    m_streams.clear();
    for (auto &[id, stream] : streams)
        stream->sessionClosed(why);
    m_queued.notify();
    if (auto onClose = std::move(m_onClose)) {
        m_onClose = nullptr;
        onClose(why);
    }
    m_onStream = nullptr;
}

asio::awaitable<void> YamuxSession::readLoop()
{
    auto self = shared_from_this();
    while (!m_closed) {
        auto header = co_await readExact(*m_connection, YamuxFrame::kHeaderLength);
        if (!header) {
            finish(header.error().kind == Error::Kind::Eof ? "connection closed by peer" : header.error().text, false);
            break;
        }
        auto frame = YamuxFrame::parseHeader(header.value());
        if (!frame) {
            finish(frame.error().text, true);
            break;
        }
        RawBytes payload;
        if (frame.value().type == YamuxFrame::Type::Data && frame.value().length > 0) {
            if (frame.value().length > kMaxDataFrame) {
                finish("yamux data frame of " + std::to_string(frame.value().length) + " bytes is too large", true);
                break;
            }
            payload.resize(frame.value().length);
            std::size_t got = 0;
            std::string failure;
            while (got < payload.size()) {
                auto n = co_await m_connection->readSome(std::span(payload).subspan(got));
                if (!n) {
                    failure = n.error().kind == Error::Kind::Eof ? "yamux frame is truncated" : n.error().text;
                    break;
                }
                got += n.value();
            }
            if (!failure.empty()) {
                finish(failure, false);
                break;
            }
        }
        if (auto handled = handleFrame(frame.value(), std::move(payload)); !handled) {
            finish(handled.error().text, true);
            break;
        }
    }
}

P2pResult<void> YamuxSession::handleFrame(const YamuxFrame &frame, RawBytes payload)
{
    switch (frame.type) {
    case YamuxFrame::Type::Ping:
        if (frame.flags & YamuxFrame::kSyn)
            enqueue(YamuxFrame::ping(YamuxFrame::kAck, frame.length));
        return ok();
    case YamuxFrame::Type::GoAway:
        finish(frame.length == YamuxFrame::kGoAwayNormal
                ? std::string("peer closed the connection")
                : "peer closed the connection with error " + std::to_string(frame.length),
            false);
        return ok();
    case YamuxFrame::Type::Data:
    case YamuxFrame::Type::WindowUpdate:
        break;
    }
    const std::uint32_t id = frame.streamId;
    if (id == 0)
        return fail<void>("yamux stream frame for stream 0");
    std::shared_ptr<YamuxStream> stream;
    bool fresh = false;
    if (frame.flags & YamuxFrame::kSyn) {
        const bool remoteParity = (id % 2 == 1) != m_client;
        if (!remoteParity)
            return fail<void>("yamux stream id " + std::to_string(id) + " has the wrong parity");
        if (id <= m_lastInboundId || m_streams.count(id))
            return fail<void>("yamux stream id " + std::to_string(id) + " is reused");
        m_lastInboundId = id;
        if (m_inbound >= kMaxInboundStreams) {
            enqueue(YamuxFrame::windowUpdate(id, YamuxFrame::kRst, 0));
            return ok();
        }
        stream = std::make_shared<YamuxStream>(shared_from_this(), id, m_executor);
        m_streams[id] = stream;
        ++m_inbound;
        enqueue(YamuxFrame::windowUpdate(id, YamuxFrame::kAck, 0));
        fresh = true;
    } else {
        auto it = m_streams.find(id);
        if (it == m_streams.end())
            return ok(); // closed or reset here already; late frames are dropped
        stream = it->second;
    }
    if (frame.type == YamuxFrame::Type::WindowUpdate)
        stream->receiveWindow(frame.length);
    else if (!payload.empty())
        if (auto r = stream->receiveData(std::move(payload)); !r)
            return r;
    if (frame.flags & YamuxFrame::kRst)
        stream->receiveReset();
    else if (frame.flags & YamuxFrame::kFin)
        stream->receiveFin();
    if (fresh && m_onStream && !(frame.flags & YamuxFrame::kRst))
        m_onStream(stream);
    return ok();
}

asio::awaitable<void> YamuxSession::writeLoop()
{
    auto self = shared_from_this();
    while (true) {
        while (m_queue.empty() && !m_closed)
            co_await m_queued.wait();
        if (m_queue.empty())
            break;
        // Everything queued goes out in one write (one Noise pass, one system call).
        m_batch.clear();
        while (!m_queue.empty() && (m_batch.empty() || m_batch.size() + m_queue.front().size() <= kMaxBatch)) {
            m_batch.insert(m_batch.end(), m_queue.front().begin(), m_queue.front().end());
            m_queue.pop_front();
        }
        if (auto w = co_await m_connection->write(BytesView(m_batch.data(), m_batch.size())); !w) {
            m_queue.clear();
            finish(w.error().text, false);
            break;
        }
    }
    m_writerDone = true;
    co_await m_connection->closeWrite();
    asio::steady_timer linger(m_executor, kLinger);
    co_await linger.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    m_connection->reset();
}

} // namespace ruzoda::p2p
