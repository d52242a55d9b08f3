#pragma once

#include <optional>
#include <utility>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Crypto/Hash.h"
#include "p2p/Crypto/X25519Key.h"
#include "p2p/Security/NoiseCipherState.h"

namespace ruzoda::p2p
{

// The XX pattern of Noise_XX_25519_ChaChaPoly_SHA256 with an empty prologue, as a pure state machine:
//   -> e
//   <- e, ee, s, es
//   -> s, se
class NoiseHandshake
{
public:
    enum class Role { Initiator, Responder };

    NoiseHandshake(Role role, X25519Key staticKey, std::optional<X25519Key> ephemeral = std::nullopt);

    // The next message of this side, carrying payload (encrypted from the second message on).
    P2pResult<Bytes> writeMessage(BytesView payload);
    // The peer's next message; returns its payload.
    P2pResult<Bytes> readMessage(BytesView message);

    bool finished() const
    {
        return m_step == 3;
    }
    const X25519Key::Raw &remoteStatic() const
    {
        return m_remoteStatic;
    }
    const Digest &handshakeHash() const
    {
        return m_h;
    }
    // After the third message: the sending and the receiving cipher of this side.
    std::pair<NoiseCipherState, NoiseCipherState> split();

private:
    void mixHash(BytesView data);
    void mixKey(BytesView ikm);
    P2pResult<void> encryptAndHash(BytesView plaintext, Bytes &out);
    P2pResult<Bytes> decryptAndHash(BytesView ciphertext);
    P2pResult<void> dhAndMix(const X25519Key &mine, const X25519Key::Raw &theirs);
    bool writesStep() const;

    Role m_role;
    X25519Key m_static;
    std::optional<X25519Key> m_ephemeral;
    X25519Key::Raw m_remoteEphemeral {};
    X25519Key::Raw m_remoteStatic {};
    Digest m_h {};
    Digest m_ck {};
    NoiseCipherState m_cipher;
    int m_step = 0;
};

} // namespace ruzoda::p2p
