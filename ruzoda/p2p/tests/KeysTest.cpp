/*
 * Checks keys and peer ids against a fixed vector and against fresh keys. The vector is decoded
 * from hex, encoded again and turned into both id texts, while generated keys go through signing
 * and a marshal round trip. A table of malformed encodings drives one parameterized test that
 * compares the error text exactly, so a reworded message in the key decoder fails here.
 */
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Peer/PeerId.h"

using namespace ruzoda::p2p;

namespace
{

using test::hex;

// The Ed25519 vector of the libp2p peer-id specification; id texts as the js implementation prints them.
constexpr const char *kPrivate =
    "080112407e0830617c4a7de83925dfb2694556b12936c477a0e1feb2e148ec9da60fee7d1ed1e8fae2c4a1"
    "44b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27e";
constexpr const char *kPublic = "080112201ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27e";
constexpr const char *kIdText = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";
constexpr const char *kIdCid = "bafzaajaiaejcahwr5d5ofrfbis4l5d6uwr57hu5tjodrypfm6yaq6dsc2r2pzyt6";

TEST(Keys, SpecVectorGivesItsPublicKeyAndPeerId)
{
    auto key = PrivateKey::unmarshal(hex(kPrivate));
    ASSERT_TRUE(key) << key.error().text;
    EXPECT_EQ(toHex(key.value().publicKey().marshal()), kPublic);
    EXPECT_EQ(toHex(key.value().marshal()), kPrivate);
    const PeerId id = PeerId::fromPublicKey(key.value().publicKey());
    EXPECT_EQ(id.toString(), kIdText);
    EXPECT_EQ(id.toCid(), kIdCid);
    // The id carries the key itself, so it can be taken back out without the private key; the
    // dereference below needs this check first.
    ASSERT_TRUE(id.publicKey());
    EXPECT_EQ(*id.publicKey(), key.value().publicKey());
}

TEST(Keys, SignaturesVerifyOnlyForTheSignedMessage)
{
    auto key = PrivateKey::generate().value();
    const Bytes message = toBytes("noise-libp2p-static-key:abc");
    auto sig = key.sign(message).value();
    EXPECT_TRUE(key.publicKey().verify(message, sig));
    Bytes tampered = sig;
    // One flipped bit keeps the length, so the refusal has to come from the signature check and
    // not from a size check as in the 63-byte case below.
    tampered[10] ^= 1;
    EXPECT_FALSE(key.publicKey().verify(message, tampered));
    EXPECT_FALSE(key.publicKey().verify(toBytes("other"), sig));
    EXPECT_FALSE(key.publicKey().verify(message, BytesView(sig).first(63)));
}

TEST(Keys, GeneratedKeyRoundTripsThroughItsFileForm)
{
    auto key = PrivateKey::generate().value();
    auto again = PrivateKey::unmarshal(key.marshal());
    ASSERT_TRUE(again);
    EXPECT_EQ(PeerId::fromPublicKey(again.value().publicKey()), PeerId::fromPublicKey(key.publicKey()));
}

struct BadKey {
    const char *name;
    std::string protobuf; // hex
    const char *error;
    // Found by gtest through the argument type, so a failing case prints its name and not the raw
    // bytes of the struct.
    friend void PrintTo(const BadKey &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// In public_half_differs, 134 of the 136 hex digits are kept and the last byte, 7e, becomes 00:
// the length still fits and only the comparison of the halves can refuse it.
const BadKey kBadKeys[] = {
    // This device's own key is Ed25519; other types are for other peers' public keys only.
    { "rsa", "08001204deadbeef", "unsupported key type" },
    { "secp256k1", "0802120103", "unsupported key type" },
    { "public_half_differs",
        std::string(kPrivate).substr(0, 134) + "00",
        "Ed25519 private key's public half does not match its seed" },
    { "short_data", "0801122000", "key does not decode: protobuf field is truncated" },
    { "no_data", "0801", "key does not decode: type or data missing" },
    { "garbage", "ff", "key does not decode: protobuf varint is malformed" },
    { "seed_only", "08011220" + std::string(64, '1'), "Ed25519 private key must be 64 bytes" },
};

class PrivateKeyRefused : public testing::TestWithParam<BadKey>
{
};

TEST_P(PrivateKeyRefused, WithItsReason)
{
    auto key = PrivateKey::unmarshal(hex(GetParam().protobuf));
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().text, GetParam().error);
}

// The names become part of the test names, so each has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PrivateKeyRefused, testing::ValuesIn(kBadKeys), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(PeerIdText, ParsesBothFormsAndRefusesTheRest)
{
    auto fromText = PeerId::parse(kIdText);
    auto fromCid = PeerId::parse(kIdCid);
    ASSERT_TRUE(fromText);
    ASSERT_TRUE(fromCid) << fromCid.error().text;
    EXPECT_EQ(fromText.value(), fromCid.value());
    // A sha2-256 id (an RSA peer's) parses; its key is not inline.
    auto rsa = PeerId::parse("QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N");
    ASSERT_TRUE(rsa) << rsa.error().text;
    EXPECT_FALSE(rsa.value().publicKey());
    // 0OIl holds the four characters that base58btc leaves out, and the last text is the good id
    // with one letter added.
    for (const char *bad : { "",
             "12D3KooW",
             "0OIl",
             "bafyreigh2akiscaildcqabsyg3dfr6chu3fgpregiymsck7e7aqa4s52zy",
             "zzzz",
             "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pqX" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PeerId::parse(bad));
    }
}

} // namespace
