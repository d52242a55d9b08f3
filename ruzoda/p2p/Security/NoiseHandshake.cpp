/*
 * Runs the Noise XX message pattern as a state machine without any I/O. writeMessage and
 * readMessage take turns by role and step, mixing what is sent into the hash m_h and each
 * Diffie-Hellman result into the chaining key m_ck. Both sides must make the same mixes in the
 * same order, or the next decryption fails. After the third message, split derives the transport
 * ciphers. An error can leave the state half advanced, so a failed handshake has to be dropped,
 * not retried.
 */
#include "p2p/Security/NoiseHandshake.h"

#include <cstring>

namespace ruzoda::p2p
{

namespace
{
constexpr std::string_view kProtocolName = "Noise_XX_25519_ChaChaPoly_SHA256";

// HKDF as Noise defines it: two or three 32-byte outputs from the chaining key.
std::pair<Digest, Digest> hkdf2(const Digest &ck, BytesView ikm)
{
    // The first HMAC condenses the input into a temporary key; the outputs are then chained from
    // it.
    const Digest temp = hmacSha256(ck, ikm);
    const std::uint8_t one = 1;
    const Digest out1 = hmacSha256(temp, BytesView(&one, 1));
    // The second output covers the first one followed by the byte 2, which keeps the two apart.
    Bytes second(out1.begin(), out1.end());
    second.push_back(2);
    return { out1, hmacSha256(temp, second) };
}
} // namespace

NoiseHandshake::NoiseHandshake(Role role, X25519Key staticKey, std::optional<X25519Key> ephemeral)
    : m_role(role)
    , m_static(std::move(staticKey))
    , m_ephemeral(std::move(ephemeral))
{
    static_assert(kProtocolName.size() == 32, "the name fills the hash exactly, no padding or hashing");
    std::memcpy(m_h.data(), kProtocolName.data(), 32);
    m_ck = m_h;
    // Not a no-op: the hash is replaced by the hash of itself, and a peer that did this would
    // disagree with one that did not.
    mixHash({}); // empty prologue
}

bool NoiseHandshake::writesStep() const
{
    // Initiator writes messages 1 and 3, the responder message 2.
    return (m_role == Role::Initiator) == (m_step % 2 == 0);
}

void NoiseHandshake::mixHash(BytesView data)
{
    Bytes input(m_h.begin(), m_h.end());
    append(input, data);
    m_h = sha256(input);
}

// The new key also restarts the nonce. In message 2 the static key and the payload both use nonce
// 0, under different keys; the static key in message 3 then uses nonce 1 under the key that
// payload had.
void NoiseHandshake::mixKey(BytesView ikm)
{
    auto [ck, key] = hkdf2(m_ck, ikm);
    m_ck = ck;
    m_cipher.initializeKey(key);
}

P2pResult<void> NoiseHandshake::encryptAndHash(BytesView plaintext, Bytes &out)
{
    const std::size_t start = out.size();
    // The hash so far goes in as associated data, tying each ciphertext to everything exchanged
    // before it.
    if (auto r = m_cipher.encrypt(m_h, plaintext, out); !r)
        return r;
    mixHash(BytesView(out).subspan(start));
    return ok();
}

P2pResult<Bytes> NoiseHandshake::decryptAndHash(BytesView ciphertext)
{
    Bytes plain;
    if (auto r = m_cipher.decrypt(m_h, ciphertext, plain); !r)
        return failWith<Bytes>(r.error());
    // The ciphertext is mixed, not the plaintext, to match the writer, and only after decryption,
    // which needs the hash as it was before.
    mixHash(ciphertext);
    return plain;
}

P2pResult<void> NoiseHandshake::dhAndMix(const X25519Key &mine, const X25519Key::Raw &theirs)
{
    auto shared = mine.dh(theirs);
    if (!shared)
        return failWith(shared.error());
    mixKey(shared.value());
    return ok();
}

P2pResult<Bytes> NoiseHandshake::writeMessage(BytesView payload)
{
    // The step limit is needed beside the turn check: at step 3 the turn rule alone would let the
    // responder write again.
    if (m_step >= 3 || !writesStep())
        return fail<Bytes>("noise handshake message out of turn");
    Bytes out;
    if (m_step == 0 || m_step == 1) {
        // An ephemeral key given to the constructor is used as it is; otherwise one is made at the
        // first write.
        if (!m_ephemeral) {
            auto e = X25519Key::generate();
            if (!e)
                return failWith<Bytes>(e.error());
            m_ephemeral = std::move(e).value();
        }
        append(out, m_ephemeral->publicKey());
        mixHash(m_ephemeral->publicKey());
    }
    if (m_step == 1) {
        // e, ee, s, es
        if (auto r = dhAndMix(*m_ephemeral, m_remoteEphemeral); !r)
            return failWith<Bytes>(r.error());
        // The static key goes out under the key from the exchange just mixed, so it is encrypted;
        // mixing in the static key first would leave the reader unable to decrypt it.
        if (auto r = encryptAndHash(m_static.publicKey(), out); !r)
            return failWith<Bytes>(r.error());
        if (auto r = dhAndMix(m_static, m_remoteEphemeral); !r)
            return failWith<Bytes>(r.error());
    } else if (m_step == 2) {
        // s, se
        if (auto r = encryptAndHash(m_static.publicKey(), out); !r)
            return failWith<Bytes>(r.error());
        if (auto r = dhAndMix(m_static, m_remoteEphemeral); !r)
            return failWith<Bytes>(r.error());
    }
    // In message 1 no key is set and an empty payload adds nothing, so the message is 32 bytes.
    // Later payloads carry a 16-byte tag even when empty.
    if (auto r = encryptAndHash(payload, out); !r)
        return failWith<Bytes>(r.error());
    ++m_step;
    return out;
}

P2pResult<Bytes> NoiseHandshake::readMessage(BytesView message)
{
    if (m_step >= 3 || writesStep())
        return fail<Bytes>("noise handshake message out of turn");
    std::size_t pos = 0;
    auto take = [&](std::size_t n) -> std::optional<BytesView> {
        // pos never passes the end, so the subtraction cannot wrap.
        if (message.size() - pos < n)
            return std::nullopt;
        auto part = message.subspan(pos, n);
        pos += n;
        return part;
    };
    if (m_step == 0 || m_step == 1) {
        auto e = take(X25519Key::kSize);
        if (!e)
            return fail<Bytes>("noise handshake message is too short");
        std::copy(e->begin(), e->end(), m_remoteEphemeral.begin());
        mixHash(*e);
    }
    auto readStatic = [&]() -> P2pResult<void> {
        // 48 bytes: the encrypted 32-byte key and its tag.
        auto s = take(X25519Key::kSize + NoiseCipherState::kTagSize);
        if (!s)
            return fail<void>("noise handshake message is too short");
        auto plain = decryptAndHash(*s);
        if (!plain)
            return failWith(plain.error().wrap("static key"));
        std::copy(plain.value().begin(), plain.value().end(), m_remoteStatic.begin());
        return ok();
    };
    if (m_step == 1) {
        // Initiator reads e, ee, s, es.
        if (auto r = dhAndMix(*m_ephemeral, m_remoteEphemeral); !r)
            return failWith<Bytes>(r.error());
        if (auto r = readStatic(); !r)
            return failWith<Bytes>(r.error());
        // The same secret the responder got from its static key and our ephemeral one, reached
        // from the other halves.
        if (auto r = dhAndMix(*m_ephemeral, m_remoteStatic); !r)
            return failWith<Bytes>(r.error());
    } else if (m_step == 2) {
        // Responder reads s, se.
        if (auto r = readStatic(); !r)
            return failWith<Bytes>(r.error());
        if (auto r = dhAndMix(*m_ephemeral, m_remoteStatic); !r)
            return failWith<Bytes>(r.error());
    }
    // Whatever is left is the payload. Once a key is set, fewer than 16 bytes here fail as too
    // short for a tag.
    auto payload = decryptAndHash(message.subspan(pos));
    if (!payload)
        return failWith<Bytes>(payload.error().wrap("payload"));
    ++m_step;
    return payload;
}

// Returns the sending cipher first, then the receiving one. Call it only after all three messages,
// as the keys come from the chaining key as it stands.
std::pair<NoiseCipherState, NoiseCipherState> NoiseHandshake::split()
{
    auto [k1, k2] = hkdf2(m_ck, {});
    NoiseCipherState first, second;
    first.initializeKey(k1);
    second.initializeKey(k2);
    // The first key serves initiator to responder, so the responder swaps the pair and each side's
    // sending key is the other's receiving key.
    if (m_role == Role::Initiator)
        return { std::move(first), std::move(second) };
    return { std::move(second), std::move(first) };
}

} // namespace ruzoda::p2p
