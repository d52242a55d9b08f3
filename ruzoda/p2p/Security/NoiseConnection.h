#pragma once

#include <memory>
#include <optional>

#include "p2p/Core/ByteStream.h"
#include "p2p/Peer/PeerId.h"
#include "p2p/Security/NoiseCipherState.h"

namespace ruzoda::p2p
{

// The connection after the Noise handshake: each write is cut into frames of a 2-byte length and at
// most 65535 bytes of ciphertext; each read decrypts one frame.
class NoiseConnection final : public ByteStream
{
public:
    static constexpr std::size_t kMaxFrame = 65535;
    static constexpr std::size_t kMaxPlaintext = kMaxFrame - NoiseCipherState::kTagSize;

    NoiseConnection(std::unique_ptr<ByteStream> raw,
        NoiseCipherState send,
        NoiseCipherState receive,
        PeerId remotePeer,
        PublicKey remoteKey);

    asio::awaitable<P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) override;
    asio::awaitable<P2pResult<void>> write(BytesView data) override;
    // Writes data, made of pieces of the given sizes in order, in messages that end where pieces end
    // while they fit (several small pieces share one; a piece past a message is cut): a reader that
    // takes the data piece by piece finds most pieces whole in one message.
    asio::awaitable<P2pResult<void>> writePieces(BytesView data, std::span<const std::uint32_t> pieces);
    // The next n bytes of plaintext without a copy, when they are exactly what the last message left
    // unread; nothing otherwise (readSome then copies them).
    std::optional<RawBytes> takeBuffered(std::size_t n);
    asio::awaitable<P2pResult<void>> closeWrite() override;
    void reset() override;

    const PeerId &remotePeer() const
    {
        return m_remotePeer;
    }
    const PublicKey &remoteKey() const
    {
        return m_remoteKey;
    }
    ByteStream &raw()
    {
        return *m_raw;
    }

private:
    std::unique_ptr<ByteStream> m_raw;
    NoiseCipherState m_send;
    NoiseCipherState m_receive;
    PeerId m_remotePeer;
    PublicKey m_remoteKey;
    // Ciphertext read ahead from the socket, so one read serves several frames.
    asio::awaitable<P2pResult<void>> fill(std::size_t needed);
    RawBytes m_in;
    std::size_t m_inStart = 0;
    std::size_t m_inEnd = 0;
    RawBytes m_plain;
    std::size_t m_plainPos = 0;
    RawBytes m_out;
    std::vector<std::size_t> m_messages; // plaintext sizes of the messages of one write
};

} // namespace ruzoda::p2p
