// Other peers' keys of the types libp2p allows besides Ed25519: RSA, secp256k1 and ECDSA, for Noise
// and identify (public DHT peers use them). Verification only; all sign over SHA-256.
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "p2p/Crypto/PublicKey.h"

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
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Keys shorter than this are refused: libp2p requires RSA keys of at least 2048 bits.
constexpr int kMinRsaBits = 2048;
constexpr int kMaxRsaBits = 8192;

PkeyPtr pkixKey(BytesView der, int wantedType)
{
    const unsigned char *p = der.data();
    PkeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    if (!key || p != der.data() + der.size() || EVP_PKEY_get_base_id(key.get()) != wantedType)
        return nullptr;
    if (wantedType == EVP_PKEY_RSA) {
        const int bits = EVP_PKEY_get_bits(key.get());
        if (bits < kMinRsaBits || bits > kMaxRsaBits)
            return nullptr;
    }
    return key;
}

// A compressed secp256k1 point in the SubjectPublicKeyInfo that names the curve, so OpenSSL reads it
// (and checks it lies on the curve) as any PKIX key.
PkeyPtr secp256k1Key(BytesView point)
{
    static const std::uint8_t kPrefix[] = { 0x30, 0x36, 0x30, 0x10, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
        0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x0a, 0x03, 0x22, 0x00 };
    if (point.size() != 33 || (point[0] != 0x02 && point[0] != 0x03))
        return nullptr;
    Bytes der(std::begin(kPrefix), std::end(kPrefix));
    der.insert(der.end(), point.begin(), point.end());
    return pkixKey(der, EVP_PKEY_EC);
}

PkeyPtr keyOf(std::uint64_t type, BytesView data)
{
    switch (type) {
    case PublicKey::kTypeRsa:
        return pkixKey(data, EVP_PKEY_RSA);
    case PublicKey::kTypeEcdsa:
        return pkixKey(data, EVP_PKEY_EC);
    case PublicKey::kTypeSecp256k1:
        return secp256k1Key(data);
    default:
        return nullptr;
    }
}

} // namespace

bool otherKeyValid(std::uint64_t type, BytesView data)
{
    return keyOf(type, data) != nullptr;
}

bool otherKeyVerify(std::uint64_t type, BytesView data, BytesView message, BytesView signature)
{
    auto key = keyOf(type, data);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace ruzoda::p2p
