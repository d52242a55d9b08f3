/*
 * Turns a raw byte stream into an encrypted NoiseConnection by running the three-message handshake
 * in either role. Both entry points go through run, which signs a fresh static key with the
 * identity key and then alternates writeFrame and readFrame while NoiseHandshake keeps the
 * cryptographic state. The remote's payload has to pass verifyPayload before the transport ciphers
 * are split off. The coroutine owns the raw stream, so a failed handshake destroys it.
 */
#include "p2p/Security/Noise.h"

#include "p2p/Security/NoiseHandshake.h"

namespace ruzoda::p2p
{

namespace
{
using SecureResult = P2pResult<std::unique_ptr<NoiseConnection>>;

asio::awaitable<P2pResult<void>> writeFrame(ByteStream &raw, BytesView message)
{
    // The length travels in two bytes, so a longer message could not be described by its header.
    if (message.size() > NoiseConnection::kMaxFrame)
        co_return fail<void>("noise handshake message is too long");
    // High byte first: a 300-byte message gets the header 0x01 0x2C.
    Bytes frame { static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size()) };
    append(frame, message);
    co_return co_await raw.write(frame);
}

asio::awaitable<P2pResult<Bytes>> readFrame(ByteStream &raw)
{
    // Takes exactly one frame and nothing past it: bytes behind the last handshake message belong
    // to NoiseConnection, which fills its own buffer and would miss them.
    auto header = co_await readExact(raw, 2);
    if (!header)
        co_return header;
    co_return co_await readExact(raw, (header.value()[0] << 8) | header.value()[1]);
}

// Signer and verifier both build their input here, so the two sides agree on it byte for byte: the
// 24-character prefix, then the raw key.
Bytes signedData(const X25519Key::Raw &staticKey)
{
    Bytes data = toBytes(Noise::kSignaturePrefix);
    append(data, staticKey);
    return data;
}

P2pResult<Bytes> ownPayload(const PrivateKey &identity, const X25519Key &staticKey)
{
    auto sig = identity.sign(signedData(staticKey.publicKey()));
    if (!sig)
        return sig;
    return Noise::encodePayload({ identity.publicKey().marshal(), std::move(sig).value() });
}

struct Verified {
    PeerId peer;
    PublicKey key;
};

// The static key passed in must be the one the handshake itself decrypted, as the signature ties
// the identity to this very session through it.
P2pResult<Verified> verifyPayload(BytesView data, const X25519Key::Raw &remoteStatic)
{
    auto payload = Noise::decodePayload(data);
    if (!payload)
        return failWith<Verified>(payload.error());
    auto key = PublicKey::unmarshal(payload.value().identityKey);
    if (!key)
        return failWith<Verified>(key.error().wrap("identity key"));
    // Without this the payload would merely name a public key, with no proof that the remote holds
    // the private half.
    if (!key.value().verify(signedData(remoteStatic), payload.value().identitySignature))
        return fail<Verified>("identity signature does not verify");
    return Verified { PeerId::fromPublicKey(key.value()), key.value() };
}

// identity is held by reference and must stay alive while the awaitable runs.
asio::awaitable<SecureResult> run(std::unique_ptr<ByteStream> raw,
    const PrivateKey &identity,
    NoiseHandshake::Role role,
    std::optional<PeerId> expectedPeer)
{
    auto staticKey = X25519Key::generate();
    if (!staticKey)
        co_return failWith<std::unique_ptr<NoiseConnection>>(staticKey.error());
    auto payload = ownPayload(identity, staticKey.value());
    if (!payload)
        co_return failWith<std::unique_ptr<NoiseConnection>>(payload.error());
    NoiseHandshake hs(role, staticKey.value());
    std::optional<Verified> remote;
    const bool initiator = role == NoiseHandshake::Role::Initiator;
    // Messages 1..3; the initiator writes the odd ones. Payloads: none, responder's, initiator's.
    for (int step = 0; step < 3; ++step) {
        // The initiator writes at steps 0 and 2 and reads at 1; the responder does the reverse. At
        // step 1 an initiator compares true with false, so it reads.
        const bool writing = initiator == (step != 1);
        if (writing) {
            // No key exists yet at step 0 and the payload would go out in the clear, so it is held
            // back until a later message.
            auto message = hs.writeMessage(step == 0 ? BytesView() : BytesView(payload.value()));
            if (!message)
                co_return failWith<std::unique_ptr<NoiseConnection>>(message.error());
            if (auto w = co_await writeFrame(*raw, message.value()); !w)
                co_return failWith<std::unique_ptr<NoiseConnection>>(w.error());
            continue;
        }
        auto frame = co_await readFrame(*raw);
        if (!frame)
            co_return failWith<std::unique_ptr<NoiseConnection>>(frame.error());
        auto received = hs.readMessage(frame.value());
        if (!received)
            co_return failWith<std::unique_ptr<NoiseConnection>>(received.error());
        // Message 1 brings just an ephemeral key; there is no static key to check a signature
        // against yet.
        if (step == 0)
            continue;
        auto verified = verifyPayload(received.value(), hs.remoteStatic());
        if (!verified)
            co_return failWith<std::unique_ptr<NoiseConnection>>(verified.error());
        // For the initiator this comes after message 2 and before message 3, so its own identity
        // is not sent to the wrong peer.
        if (expectedPeer && verified.value().peer != *expectedPeer)
            co_return fail<std::unique_ptr<NoiseConnection>>("peer id mismatch: expected " + expectedPeer->toString()
                + ", remote key matches " + verified.value().peer.toString());
        remote = std::move(verified).value();
    }
    // remote is set by now: the initiator filled it at step 1, the responder at step 2.
    auto [send, receive] = hs.split();
    co_return std::make_unique<NoiseConnection>(
        std::move(raw), std::move(send), std::move(receive), remote->peer, remote->key);
}
} // namespace

asio::awaitable<SecureResult> Noise::secureOutbound(
    std::unique_ptr<ByteStream> raw, const PrivateKey &identity, std::optional<PeerId> expectedPeer)
{
    auto r = co_await run(std::move(raw), identity, NoiseHandshake::Role::Initiator, std::move(expectedPeer));
    if (!r)
        co_return failWith<std::unique_ptr<NoiseConnection>>(r.error().wrap("noise handshake"));
    co_return r;
}

asio::awaitable<SecureResult> Noise::secureInbound(std::unique_ptr<ByteStream> raw, const PrivateKey &identity)
{
    // With no expected peer, the caller learns who connected from remotePeer() of the result.
    auto r = co_await run(std::move(raw), identity, NoiseHandshake::Role::Responder, std::nullopt);
    if (!r)
        co_return failWith<std::unique_ptr<NoiseConnection>>(r.error().wrap("noise handshake"));
    co_return r;
}

} // namespace ruzoda::p2p
