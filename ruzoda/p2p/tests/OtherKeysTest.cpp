// Other peers' RSA, secp256k1 and ECDSA public keys: decoding, verification and the peer ids they give.
#include <memory>

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "p2p/Crypto/PublicKey.h"
#include "p2p/Encoding/Protobuf.h"
#include "p2p/Peer/PeerId.h"

using namespace ruzoda::p2p;

namespace
{

struct Made {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key { nullptr, EVP_PKEY_free };
    Bytes data; // the protobuf's data field
};

Made make(std::uint64_t type)
{
    Made m;
    if (type == PublicKey::kTypeRsa)
        m.key.reset(EVP_RSA_gen(2048));
    else
        m.key.reset(EVP_EC_gen(type == PublicKey::kTypeSecp256k1 ? "secp256k1" : "P-256"));
    if (type == PublicKey::kTypeSecp256k1) {
        EVP_PKEY_set_utf8_string_param(m.key.get(), "point-format", "compressed");
        std::size_t n = 0;
        EVP_PKEY_get_octet_string_param(m.key.get(), "pub", nullptr, 0, &n);
        m.data.resize(n);
        EVP_PKEY_get_octet_string_param(m.key.get(), "pub", m.data.data(), n, &n);
    } else {
        unsigned char *der = nullptr;
        const int n = i2d_PUBKEY(m.key.get(), &der);
        m.data.assign(der, der + n);
        OPENSSL_free(der);
    }
    return m;
}

Bytes sign(EVP_PKEY *key, BytesView message)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
    std::size_t n = 0;
    EVP_DigestSign(ctx.get(), nullptr, &n, message.data(), message.size());
    Bytes out(n);
    EVP_DigestSign(ctx.get(), out.data(), &n, message.data(), message.size());
    out.resize(n);
    return out;
}

Bytes protobuf(std::uint64_t type, BytesView data)
{
    ProtoWriter w;
    w.varint(1, type);
    w.bytes(2, data);
    return w.take();
}

struct Case {
    const char *name;
    std::uint64_t type;
    bool hashedId; // its protobuf is over 42 bytes
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class OtherKeys : public testing::TestWithParam<Case>
{
};

TEST_P(OtherKeys, DecodeVerifyAndGiveTheirPeerId)
{
    const Made made = make(GetParam().type);
    ASSERT_TRUE(made.key);
    const Bytes proto = protobuf(GetParam().type, made.data);
    auto key = PublicKey::unmarshal(proto);
    ASSERT_TRUE(key) << key.error().text;
    EXPECT_EQ(key.value().type(), GetParam().type);
    EXPECT_EQ(key.value().marshal(), proto);

    const Bytes message = toBytes("noise-libp2p-static-key:0123456789");
    const Bytes signature = sign(made.key.get(), message);
    EXPECT_TRUE(key.value().verify(message, signature));
    EXPECT_FALSE(key.value().verify(toBytes("another message"), signature));
    Bytes flipped = signature;
    flipped[flipped.size() / 2] ^= 0x01;
    EXPECT_FALSE(key.value().verify(message, flipped));
    // Another key of the same type does not verify it.
    const Made other = make(GetParam().type);
    EXPECT_FALSE(PublicKey::unmarshal(protobuf(GetParam().type, other.data)).value().verify(message, signature));

    const PeerId id = PeerId::fromPublicKey(key.value());
    EXPECT_EQ(id.bytes()[0], GetParam().hashedId ? 0x12 : 0x00) << toHex(id.bytes());
    EXPECT_EQ(id.bytes().size(), GetParam().hashedId ? 34u : 2u + proto.size());
    auto parsed = PeerId::parse(id.toString());
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(parsed.value(), id);
    // An inlined key can be read back from the id; a hashed one cannot.
    EXPECT_EQ(id.publicKey().has_value(), !GetParam().hashedId);
}

TEST_P(OtherKeys, BytesThatMakeNoKeyOfTheTypeFail)
{
    const Made made = make(GetParam().type);
    Bytes cut = made.data;
    cut.resize(cut.size() - 5);
    for (const Bytes &data : { Bytes {}, cut, Bytes(made.data.size(), 0x00) }) {
        auto key = PublicKey::unmarshal(protobuf(GetParam().type, data));
        EXPECT_FALSE(key);
        if (!key) {
            EXPECT_EQ(key.error().text, "public key does not decode for its type");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types,
    OtherKeys,
    testing::Values(Case { "rsa", PublicKey::kTypeRsa, true }, Case { "secp256k1", PublicKey::kTypeSecp256k1, false },
        Case { "ecdsa", PublicKey::kTypeEcdsa, true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OtherKeys, ShortRsaKeysAndUnknownTypesAreRefused)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> small(EVP_RSA_gen(1024), EVP_PKEY_free);
    unsigned char *der = nullptr;
    const int n = i2d_PUBKEY(small.get(), &der);
    const Bytes data(der, der + n);
    OPENSSL_free(der);
    EXPECT_FALSE(PublicKey::unmarshal(protobuf(PublicKey::kTypeRsa, data)));
    // An ECDSA key named RSA is refused too.
    EXPECT_FALSE(PublicKey::unmarshal(protobuf(PublicKey::kTypeRsa, make(PublicKey::kTypeEcdsa).data)));
    auto unknown = PublicKey::unmarshal(protobuf(7, Bytes(32, 1)));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text, "unsupported key type");
}

} // namespace
