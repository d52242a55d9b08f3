#pragma once

#include <array>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// A peer's public key; its protobuf form is what peer ids hash.
class PublicKey
{
public:
    static constexpr std::size_t kSize = 32;
    static constexpr std::uint64_t kTypeRsa = 0;
    static constexpr std::uint64_t kTypeEd25519 = 1;
    static constexpr std::uint64_t kTypeSecp256k1 = 2;
    static constexpr std::uint64_t kTypeEcdsa = 3;

    // An Ed25519 key from its 32 bytes.
    static P2pResult<PublicKey> fromRaw(BytesView raw);
    // The libp2p PublicKey protobuf: Ed25519, RSA (PKIX DER), secp256k1 (compressed point) or ECDSA
    // (PKIX DER); a key whose bytes do not make a key of its type fails, other types fail with
    // "unsupported key type". Other peers' keys only: this device's own key is Ed25519.
    static P2pResult<PublicKey> unmarshal(BytesView protobuf);

    Bytes marshal() const;
    std::uint64_t type() const
    {
        return m_type;
    }
    // The key bytes of the protobuf's data field (32 bytes for Ed25519).
    BytesView raw() const
    {
        return m_raw;
    }
    // Ed25519 signatures; RSA PKCS#1 v1.5, secp256k1 and ECDSA (DER) signatures over SHA-256.
    bool verify(BytesView message, BytesView signature) const;
    bool operator==(const PublicKey &other) const = default;

private:
    std::uint64_t m_type = kTypeEd25519;
    Bytes m_raw = Bytes(kSize);
};

// The verification of the key types other than Ed25519 (Crypto/OtherKeys.cpp).
bool otherKeyValid(std::uint64_t type, BytesView data);
bool otherKeyVerify(std::uint64_t type, BytesView data, BytesView message, BytesView signature);

} // namespace ruzoda::p2p
