#include "p2p/Security/NoiseConnection.h"

#include <cstring>

namespace ruzoda::p2p
{

NoiseConnection::NoiseConnection(std::unique_ptr<ByteStream> raw,
    NoiseCipherState send,
    NoiseCipherState receive,
    PeerId remotePeer,
    PublicKey remoteKey)
    : m_raw(std::move(raw))
    , m_send(std::move(send))
    , m_receive(std::move(receive))
    , m_remotePeer(std::move(remotePeer))
    , m_remoteKey(remoteKey)
{
}

asio::awaitable<P2pResult<std::size_t>> NoiseConnection::readSome(std::span<std::uint8_t> buffer)
{
    while (m_plainPos >= m_plain.size()) {
        auto header = co_await readExact(*m_raw, 2);
        if (!header)
            co_return failWith<std::size_t>(header.error());
        const std::size_t length = (header.value()[0] << 8) | header.value()[1];
        auto frame = co_await readExact(*m_raw, length);
        if (!frame)
            co_return failWith<std::size_t>(frame.error().wrap("noise frame"));
        m_plain.clear();
        m_plainPos = 0;
        if (auto r = m_receive.decrypt({}, frame.value(), m_plain); !r)
            co_return failWith<std::size_t>(r.error());
        // An empty frame carries nothing; read the next.
    }
    const std::size_t n = std::min(buffer.size(), m_plain.size() - m_plainPos);
    std::memcpy(buffer.data(), m_plain.data() + m_plainPos, n);
    m_plainPos += n;
    co_return n;
}

asio::awaitable<P2pResult<void>> NoiseConnection::write(BytesView data)
{
    m_out.clear();
    m_out.reserve(data.size() + (data.size() / kMaxPlaintext + 1) * (2 + NoiseCipherState::kTagSize));
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min(kMaxPlaintext, data.size() - pos);
        const std::size_t lengthAt = m_out.size();
        m_out.push_back(0);
        m_out.push_back(0);
        if (auto r = m_send.encrypt({}, data.subspan(pos, n), m_out); !r)
            co_return r;
        const std::size_t length = n + NoiseCipherState::kTagSize;
        m_out[lengthAt] = static_cast<std::uint8_t>(length >> 8);
        m_out[lengthAt + 1] = static_cast<std::uint8_t>(length);
        pos += n;
    } while (pos < data.size());
    co_return co_await m_raw->write(m_out);
}

asio::awaitable<P2pResult<void>> NoiseConnection::closeWrite()
{
    co_return co_await m_raw->closeWrite();
}

void NoiseConnection::reset()
{
    m_raw->reset();
}

} // namespace ruzoda::p2p
