/*
 * Checks the varint, Base58, Base32 and Base64 codecs against fixed tables whose bytes are written
 * as hex text. Each table feeds a parameterised fixture, and its row names become test names.
 * Valid rows run in both directions, so encoder and decoder are each held to the table and not
 * merely to each other. Input that must be refused is tested apart.
 */
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "p2p/Encoding/Base32.h"
#include "p2p/Encoding/Base58.h"
#include "p2p/Encoding/Base64.h"
#include "p2p/Encoding/Varint.h"

using namespace ruzoda::p2p;

namespace
{

using test::hex;

struct VarintCase {
    const char *name;
    std::uint64_t value;
    const char *wire;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
    // row would show as a dump of its raw bytes.
    friend void PrintTo(const VarintCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The multiformats unsigned-varint examples.
const VarintCase kVarints[] = {
    { "zero", 0, "00" },
    { "one", 1, "01" },
    { "max_one_byte", 127, "7f" },
    { "min_two_bytes", 128, "8001" },
    { "b255", 255, "ff01" },
    { "b300", 300, "ac02" },
    { "b16384", 16384, "808001" },
    { "max_nine_bytes", 0x7fffffffffffffffULL, "ffffffffffffffff7f" },
};

class VarintRoundTrip : public testing::TestWithParam<VarintCase>
{
};

TEST_P(VarintRoundTrip, EncodesAndDecodes)
{
    const auto &c = GetParam();
    EXPECT_EQ(toHex(Varint::encode(c.value)), c.wire);
    const Bytes wire = hex(c.wire);
    auto decoded = Varint::decode(wire);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded.value().value, c.value);
    // The length must cover the whole input: ac02 is read as 0x2c + (2 << 7) = 300, with length 2.
    EXPECT_EQ(decoded.value().length, wire.size());
}

// The names must be unique within the table and hold only letters, digits and underscores, or
// GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(
    Table, VarintRoundTrip, testing::ValuesIn(kVarints), [](const auto &info) { return std::string(info.param.name); });

struct BadVarint {
    const char *name;
    const char *wire;
    const char *error;
    friend void PrintTo(const BadVarint &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// A final zero byte adds no bits, so 8100 is a longer spelling of 01 and is refused. Nine ff bytes
// count as too long, not as truncated, although the ninth still announces another byte.
const BadVarint kBadVarints[] = {
    { "non_minimal_two_bytes", "8000", "varint is not minimally encoded" },
    { "non_minimal_one", "8100", "varint is not minimally encoded" },
    { "ten_bytes", "ffffffffffffffffff01", "varint is longer than 9 bytes" },
    { "nine_continuations", "ffffffffffffffffff", "varint is longer than 9 bytes" },
    { "truncated", "80", "varint is truncated" },
    { "empty", "", "varint is truncated" },
};

class VarintRefused : public testing::TestWithParam<BadVarint>
{
};

TEST_P(VarintRefused, FailsWithItsReason)
{
    auto decoded = Varint::decode(hex(GetParam().wire));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Table, VarintRefused, testing::ValuesIn(kBadVarints), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(Varint, TrailingBytesAreLeftForTheCaller)
{
    // The number ends at 02, whose top bit is clear, so ff is not part of it; length 2 tells the
    // caller where the rest starts.
    auto decoded = Varint::decode(hex("ac02ff"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().value, 300u);
    EXPECT_EQ(decoded.value().length, 2u);
}

struct BaseCase {
    const char *name;
    const char *input; // hex
    const char *base58;
    const char *base32;
    const char *base64;
    const char *base64url;
    friend void PrintTo(const BaseCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// RFC 4648 section 10 and the multibase base58btc examples.
const BaseCase kBases[] = {
    { "empty", "", "", "", "", "" },
    { "f", "66", "2m", "my", "Zg==", "Zg" },
    { "fo", "666f", "8o8", "mzxq", "Zm8=", "Zm8" },
    { "foo", "666f6f", "bQbp", "mzxw6", "Zm9v", "Zm9v" },
    { "foob", "666f6f62", "3csAg9", "mzxw6yq", "Zm9vYg==", "Zm9vYg" },
    { "fooba", "666f6f6261", "CZJRhmz", "mzxw6ytb", "Zm9vYmE=", "Zm9vYmE" },
    { "foobar", "666f6f626172", "t1Zv2yaZ", "mzxw6ytboi", "Zm9vYmFy", "Zm9vYmFy" },
    { "hello_world",
        "68656c6c6f20776f726c64",
        "StV1DL6CwTryKyV",
        "nbswy3dpeb3w64tmmq",
        "aGVsbG8gd29ybGQ=",
        "aGVsbG8gd29ybGQ" },
    { "leading_zeros", "0000287fb4cd", "11233QC4", "aaacq75uzu", "AAAof7TN", "AAAof7TN" },
    { "url_alphabet", "fbff", "LBG", "7p7q", "+/8=", "-_8" },
};

class BaseRoundTrip : public testing::TestWithParam<BaseCase>
{
};

TEST_P(BaseRoundTrip, EveryAlphabet)
{
    // Two rows matter beyond plain text. Base58 writes each leading zero byte as 1, so
    // 0000287fb4cd starts with 11. The bytes fbff start with the 6-bit values 62 and 63, the two
    // that Base64 and its URL form spell differently.
    const auto &c = GetParam();
    const Bytes input = hex(c.input);
    EXPECT_EQ(Base58::encode(input), c.base58);
    EXPECT_EQ(Base32::encode(input), c.base32);
    EXPECT_EQ(Base64::encode(input), c.base64);
    EXPECT_EQ(Base64::encodeUrl(input), c.base64url);
    EXPECT_EQ(Base58::decode(c.base58).value(), input);
    EXPECT_EQ(Base32::decode(c.base32).value(), input);
    EXPECT_EQ(Base64::decode(c.base64).value(), input);
    EXPECT_EQ(Base64::decodeUrl(c.base64url).value(), input);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BaseRoundTrip, testing::ValuesIn(kBases), [](const auto &info) { return std::string(info.param.name); });

TEST(Bases, RefuseForeignCharactersAndDanglingBits)
{
    EXPECT_FALSE(Base58::decode("0OIl"));
    EXPECT_FALSE(Base32::decode("mzxw1"));
    EXPECT_FALSE(Base32::decode("mzxw6z")); // six characters leave non-zero leftover bits
    EXPECT_FALSE(Base64::decode("Zm9v-_"));
    EXPECT_FALSE(Base64::decodeUrl("Zm9v+/"));
    // Four characters make three bytes; a fifth alone brings 6 bits, too few for another byte.
    EXPECT_FALSE(Base64::decode("Zm9vY"));
    // Upper case is accepted on input, though encode writes lower case.
    EXPECT_TRUE(Base32::decode("MZXW6").ok());
}

} // namespace
