/*
 * Makes, stores and uses Ed25519 identity keys with OpenSSL, and reads and writes the protobuf
 * envelope that public and private keys share. Incoming bytes pass through readKeyMessage(), which
 * checks the envelope alone; the unmarshal() methods then judge the type and the key data. Private
 * keys from generate() and unmarshal() both go through fromSeed(), so the public half is derived
 * from the seed in each case. Public keys of other types are kept as raw bytes with their type and
 * handed to otherKeyValid() and otherKeyVerify().
 */
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Crypto/PublicKey.h"
#include "p2p/Encoding/Protobuf.h"

namespace ruzoda::p2p
{

namespace
{
struct PkeyFree {
    void operator()(EVP_PKEY *key) const
    {
        EVP_PKEY_free(key);
    }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const
    {
        EVP_MD_CTX_free(ctx);
    }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The data member is a view that owns nothing, so callers copy the bytes while the input buffer
// still lives.
struct KeyFields {
    std::uint64_t type = 0;
    bool hasType = false;
    BytesView data;
};

// Reads fields until the reader yields an empty one. Unknown fields, and known numbers with
// another wire type, are skipped; when a field repeats, the last one wins.
P2pResult<KeyFields> readKeyMessage(BytesView protobuf)
{
    ProtoReader reader(protobuf);
    KeyFields fields;
    bool hasData = false;
    while (true) {
        auto field = reader.next();
        if (!field)
            return P2pResult<KeyFields>::failure(field.error().wrap("key does not decode"));
        if (!field.value())
            break;
        const auto &f = *field.value();
        if (f.number == 1 && f.wireType == ProtoReader::kVarint) {
            fields.type = f.value;
            fields.hasType = true;
        } else if (f.number == 2 && f.wireType == ProtoReader::kLengthDelimited) {
            fields.data = f.bytes;
            hasData = true;
        }
    }
    // Type 0 is RSA, so a missing type needs its own flag: judged by the value alone it would pass
    // for an RSA key.
    if (!fields.hasType || !hasData)
        return fail<KeyFields>("key does not decode: type or data missing");
    return fields;
}

// Type goes before data, and this order must stay, because peer ids hash these bytes. A 32-byte
// Ed25519 public key gives 36 bytes: 08 01 for the type, 12 20 for the data's tag and length, then
// the key.
Bytes keyMessage(BytesView data, std::uint64_t type = PublicKey::kTypeEd25519)
{
    ProtoWriter writer;
    writer.varint(1, type);
    writer.bytes(2, data);
    return writer.take();
}
} // namespace

P2pResult<PublicKey> PublicKey::fromRaw(BytesView raw)
{
    if (raw.size() != kSize)
        return fail<PublicKey>("Ed25519 public key must be 32 bytes");
    PublicKey key;
    key.m_raw.assign(raw.begin(), raw.end());
    return key;
}

P2pResult<PublicKey> PublicKey::unmarshal(BytesView protobuf)
{
    auto fields = readKeyMessage(protobuf);
    if (!fields)
        return P2pResult<PublicKey>::failure(fields.error());
    const auto type = fields.value().type;
    // Ed25519 data takes its length check from fromRaw(). The other types are parsed once here, so
    // that a malformed key fails on arrival and not at its first signature.
    if (type == kTypeEd25519)
        return fromRaw(fields.value().data);
    if (type != kTypeRsa && type != kTypeSecp256k1 && type != kTypeEcdsa)
        return fail<PublicKey>("unsupported key type");
    if (!otherKeyValid(type, fields.value().data))
        return fail<PublicKey>("public key does not decode for its type");
    PublicKey key;
    key.m_type = type;
    key.m_raw.assign(fields.value().data.begin(), fields.value().data.end());
    return key;
}

Bytes PublicKey::marshal() const
{
    return keyMessage(m_raw, m_type);
}

// False covers a bad signature and a failed OpenSSL setup alike; callers cannot tell them apart.
bool PublicKey::verify(BytesView message, BytesView signature) const
{
    if (m_type != kTypeEd25519)
        return otherKeyVerify(m_type, m_raw, message, signature);
    if (signature.size() != 64)
        return false;
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, m_raw.data(), m_raw.size()));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself, so OpenSSL wants a null digest here and the whole message
    // in one call.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL may also return a negative value for an error, which would
    // count as true.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

P2pResult<PrivateKey> PrivateKey::generate()
{
    std::array<std::uint8_t, kSeedSize> seed {};
    if (RAND_priv_bytes(seed.data(), static_cast<int>(seed.size())) != 1)
        return fail<PrivateKey>("no secure random bytes for a new key");
    return fromSeed(seed);
}

P2pResult<PrivateKey> PrivateKey::fromSeed(BytesView seed)
{
    if (seed.size() != kSeedSize)
        return fail<PrivateKey>("Ed25519 seed must be 32 bytes");
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key)
        return fail<PrivateKey>("Ed25519 key cannot be made");
    std::array<std::uint8_t, PublicKey::kSize> pub {};
    std::size_t pubLen = pub.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &pubLen) != 1 || pubLen != pub.size())
        return fail<PrivateKey>("Ed25519 public key cannot be derived");
    PrivateKey out;
    // The seed is what gets stored; marshal() and sign() both start from it.
    std::copy(seed.begin(), seed.end(), out.m_seed.begin());
    // Taking value() unchecked holds because pub has exactly the size fromRaw() asks for.
    out.m_public = PublicKey::fromRaw(pub).value();
    return out;
}

P2pResult<PrivateKey> PrivateKey::unmarshal(BytesView protobuf)
{
    auto fields = readKeyMessage(protobuf);
    if (!fields)
        return P2pResult<PrivateKey>::failure(fields.error());
    if (fields.value().type != PublicKey::kTypeEd25519)
        return fail<PrivateKey>("unsupported key type");
    const BytesView data = fields.value().data;
    // This check also keeps the split below in range: bytes 0 to 31 are the seed, 32 to 63 the
    // public key.
    if (data.size() != kSeedSize + PublicKey::kSize)
        return fail<PrivateKey>("Ed25519 private key must be 64 bytes");
    auto key = fromSeed(data.first(kSeedSize));
    if (!key)
        return key;
    // The stored public half is compared, not adopted. On a mismatch the key is refused, since the
    // derived one would be a different identity from the one the data names.
    if (!std::equal(data.begin() + kSeedSize, data.end(), key.value().m_public.raw().begin()))
        return fail<PrivateKey>("Ed25519 private key's public half does not match its seed");
    return key;
}

Bytes PrivateKey::marshal() const
{
    Bytes data(m_seed.begin(), m_seed.end());
    append(data, m_public.raw());
    return keyMessage(data);
}

// The OpenSSL key is rebuilt from the seed on each call, so the object holds plain bytes and can
// be copied freely.
P2pResult<Bytes> PrivateKey::sign(BytesView message) const
{
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, m_seed.data(), m_seed.size()));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail<Bytes>("Ed25519 signing failed");
    Bytes signature(64);
    // Passed in as the room available and overwritten with the length written; an Ed25519
    // signature fills all 64 bytes.
    std::size_t len = signature.size();
    if (EVP_DigestSign(ctx.get(), signature.data(), &len, message.data(), message.size()) != 1)
        return fail<Bytes>("Ed25519 signing failed");
    return signature;
}

} // namespace ruzoda::p2p
