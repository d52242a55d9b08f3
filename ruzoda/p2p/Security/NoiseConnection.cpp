/*
 * Carries plaintext over a raw stream as length-prefixed encrypted frames. On the way in, fill
 * gathers ciphertext and readSome decrypts one frame, keeping what the caller has no room for
 * until the next readSome or takeBuffered. On the way out, writePieces plans the message sizes,
 * encrypts them into one block and hands that to the raw stream. The buffers and nonces live
 * across calls, so at most one read and one write may be in progress at a time.
 */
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

// Makes at least `needed` unread bytes available from m_inStart on. It may move or reallocate
// m_in, so views into the buffer do not survive a call.
asio::awaitable<P2pResult<void>> NoiseConnection::fill(std::size_t needed)
{
    constexpr std::size_t kReadAhead = 256 * 1024;
    if (m_inEnd - m_inStart >= needed)
        co_return ok();
    // Moving the unread bytes to the front makes m_inEnd their count, which the loop below depends
    // on.
    if (m_inStart > 0) {
        std::memmove(m_in.data(), m_in.data() + m_inStart, m_inEnd - m_inStart);
        m_inEnd -= m_inStart;
        m_inStart = 0;
    }
    if (m_in.size() < std::max(needed, kReadAhead))
        m_in.resize(std::max(needed, kReadAhead));
    while (m_inEnd < needed) {
        auto n = co_await m_raw->readSome(std::span(m_in).subspan(m_inEnd));
        if (!n) {
            // With nothing buffered, the end falls between frames and is passed on as it is;
            // leftover bytes mean the stream stopped inside one. Both keep the Eof kind.
            if (n.error().kind == Error::Kind::Eof && m_inEnd > 0)
                co_return failWith(Error("noise frame: message is truncated", Error::Kind::Eof));
            co_return failWith(n.error());
        }
        m_inEnd += n.value();
    }
    co_return ok();
}

asio::awaitable<P2pResult<std::size_t>> NoiseConnection::readSome(std::span<std::uint8_t> buffer)
{
    // Leftover plaintext goes first, and without touching the raw stream, or bytes would arrive
    // out of order.
    if (m_plainPos < m_plain.size()) {
        const std::size_t n = std::min(buffer.size(), m_plain.size() - m_plainPos);
        std::memcpy(buffer.data(), m_plain.data() + m_plainPos, n);
        m_plainPos += n;
        co_return n;
    }
    while (true) {
        if (auto r = co_await fill(2); !r)
            co_return failWith<std::size_t>(r.error());
        const std::size_t length = (m_in[m_inStart] << 8) | m_in[m_inStart + 1];
        if (auto r = co_await fill(2 + length); !r)
            co_return failWith<std::size_t>(r.error());
        const BytesView frame(m_in.data() + m_inStart + 2, length);
        // The frame is consumed before it is decrypted; its bytes stay in place until the next
        // fill.
        m_inStart += 2 + length;
        if (length < NoiseCipherState::kTagSize)
            co_return fail<std::size_t>("noise message is shorter than its tag");
        const std::size_t body = length - NoiseCipherState::kTagSize;
        if (body == 0) {
            // An empty frame carries nothing, but its nonce counts; read the next.
            if (auto r = m_receive.decryptInto({}, frame, nullptr); !r)
                co_return failWith<std::size_t>(r.error());
            continue;
        }
        // What the caller has room for (a frame header, say) is decrypted straight into its buffer,
        // the rest kept for the next read or for takeBuffered.
        const std::size_t direct = std::min(buffer.size(), body);
        m_plain.resize(body - direct);
        m_plainPos = 0;
        if (auto r = m_receive.decryptSplit({}, frame, buffer.data(), direct, m_plain.data()); !r) {
            // Bytes that failed the tag check must not be served by the next read.
            m_plain.clear();
            co_return failWith<std::size_t>(r.error());
        }
        co_return direct;
    }
}

asio::awaitable<P2pResult<void>> NoiseConnection::write(BytesView data)
{
    // A size that does not fit 32 bits is cut here and then refused by the sum check in
    // writePieces.
    const std::uint32_t whole = static_cast<std::uint32_t>(data.size());
    co_return co_await writePieces(data, std::span(&whole, data.empty() ? 0 : 1));
}

asio::awaitable<P2pResult<void>> NoiseConnection::writePieces(BytesView data, std::span<const std::uint32_t> pieces)
{
    m_messages.clear();
    std::size_t open = 0, total = 0;
    for (std::size_t piece : pieces) {
        total += piece;
        // Pieces of 65000 and 1000 bytes do not fit the 65519 of one message together, so the
        // first is closed alone and the second opens a new one.
        if (open > 0 && open + piece > kMaxPlaintext) {
            m_messages.push_back(open);
            open = 0;
        }
        // A piece of 70000 bytes becomes a full message of 65519, with 4481 left open for
        // following pieces to join.
        for (; piece > kMaxPlaintext; piece -= kMaxPlaintext)
            m_messages.push_back(kMaxPlaintext);
        open += piece;
    }
    if (open > 0 || m_messages.empty())
        m_messages.push_back(open); // an empty write is one empty message
    // Checked before a nonce is spent: a refused write leaves the connection as it was.
    if (total != data.size())
        co_return fail<void>("noise write: the pieces do not add up to the data");
    // Each message costs 18 bytes more than its plaintext: 70000 bytes in two messages take 70036.
    m_out.resize(data.size() + m_messages.size() * (2 + NoiseCipherState::kTagSize));
    std::size_t pos = 0;
    std::uint8_t *at = m_out.data();
    for (const std::size_t n : m_messages) {
        const std::size_t length = n + NoiseCipherState::kTagSize;
        at[0] = static_cast<std::uint8_t>(length >> 8);
        at[1] = static_cast<std::uint8_t>(length);
        if (auto r = m_send.encryptInto({}, data.subspan(pos, n), at + 2); !r)
            co_return r;
        at += 2 + length;
        pos += n;
    }
    co_return co_await m_raw->write(BytesView(m_out.data(), static_cast<std::size_t>(at - m_out.data())));
}

std::optional<RawBytes> NoiseConnection::takeBuffered(std::size_t n)
{
    // A partly read remainder is refused as well, since handing over the vector would repeat the
    // bytes already read.
    if (n == 0 || m_plainPos != 0 || m_plain.size() != n)
        return std::nullopt;
    return std::exchange(m_plain, {});
}

asio::awaitable<P2pResult<void>> NoiseConnection::closeWrite()
{
    // No closing frame is sent; ending the stream is left to the raw stream.
    co_return co_await m_raw->closeWrite();
}

void NoiseConnection::reset()
{
    m_raw->reset();
}

} // namespace ruzoda::p2p
