/*
 * Checks that CanonicalJson::serialize gives a value one fixed text: keys in byte order, no
 * whitespace, slashes escaped and non-ASCII characters as raw UTF-8. A table of input and expected
 * texts feeds one parameterized test, which also parses the result back and compares it with the
 * value. Two plain tests cover an object built in insertion order and values for which serialize
 * returns an empty optional.
 */
#include "Foundation/CanonicalJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

struct Case {
    const char *name;
    const char *input; // JSON text, parsed first
    const char *expected;
    // GoogleTest finds this by argument-dependent lookup and shows the name instead of the
    // struct's raw bytes when a case fails.
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Keys compare byte by byte: release_notes_url precedes released_at because '_' (0x5F) is below
// 'd' (0x64), and B (0x42) precedes both _ and a (0x61).
const Case kCases[] = {
    { "KeysSortedAtEveryLevel",
        R"({"b":1,"a":{"d":[3,{"z":0,"y":1}],"c":2}})",
        R"({"a":{"c":2,"d":[3,{"y":1,"z":0}]},"b":1})" },
    { "PrefixKeyBeforeLongerKey",
        R"({"collab_sync":true,"collab":false,"released_at":"x","release_notes_url":"y"})",
        R"({"collab":false,"collab_sync":true,"release_notes_url":"y","released_at":"x"})" },
    { "KeysInByteOrderNotLetterOrder", R"({"b":1,"B":2,"a":3,"_":4})", R"({"B":2,"_":4,"a":3,"b":1})" },
    { "SlashEscapedEverywhere",
        R"({"download_url":"https://h.example/a/b","k/ey":"/"})",
        R"({"download_url":"https:\/\/h.example\/a\/b","k\/ey":"\/"})" },
    { "QuoteAndBackslash", R"({"s":"say \"hi\" \\ there"})", R"({"s":"say \"hi\" \\ there"})" },
    { "NonAsciiAsRawUtf8",
        R"({"email":"J\u00f6rg@exampl\u00e9.ch","emoji":"\ud83d\ude00"})",
        "{\"email\":\"J\xC3\xB6rg@exampl\xC3\xA9.ch\",\"emoji\":\"\xF0\x9F\x98\x80\"}" },
    { "ControlCharactersEscaped", R"({"c":"a\nb\tc\u0001\u001f\r\b\f"})", R"({"c":"a\nb\tc\u0001\u001f\r\b\f"})" },
    { "DeleteCharacterIsNotControl", "{\"c\":\"\x7F\"}", "{\"c\":\"\x7F\"}" },
    { "IntegersPlainDecimal",
        R"({"a":-12,"b":0,"c":18446744073709551615,"d":9007199254740993})",
        R"({"a":-12,"b":0,"c":18446744073709551615,"d":9007199254740993})" },
    { "BooleansAndNull", R"([true,false,null])", R"([true,false,null])" },
    { "WhitespaceDropped", "{ \"a\" :\n [ 1 , 2 ] ,\t\"b\" : { } , \"c\" : [ ] }", R"({"a":[1,2],"b":{},"c":[]})" },
    { "ArrayOrderKept", R"([3,1,2])", R"([3,1,2])" },
};

class CanonicalJsonCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(CanonicalJsonCases, WritesTheCanonicalText)
{
    const Case &c = GetParam();
    // With exceptions off, bad text yields a discarded value, so a mistyped row stops at the
    // assert below.
    const nlohmann::json value = nlohmann::json::parse(c.input, nullptr, false);
    ASSERT_FALSE(value.is_discarded());
    const std::optional<std::string> text = CanonicalJson::serialize(value);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.expected);
    // The text is JSON that reads back as the same value.
    EXPECT_EQ(nlohmann::json::parse(*text, nullptr, false), value);
}

INSTANTIATE_TEST_SUITE_P(
    Canonical, CanonicalJsonCases, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case> &info) {
        return std::string(info.param.name);
    });

TEST(CanonicalJson, SortsAnInsertionOrderedObject)
{
    nlohmann::ordered_json ordered;
    ordered["z"] = 1;
    ordered["a"] = 2;
    // ordered_json keeps insertion order, so its dump is parsed into a plain json, whose objects
    // sort by key, before it is serialized.
    EXPECT_EQ(CanonicalJson::serialize(nlohmann::json::parse(ordered.dump())).value(), R"({"a":2,"z":1})");
    EXPECT_EQ(ordered.dump(), R"({"z":1,"a":2})");
}

TEST(CanonicalJson, RefusesValuesWithoutACanonicalForm)
{
    // Both numbers are held as floating point; integers have a canonical form up to
    // 18446744073709551615, as the table shows.
    EXPECT_FALSE(CanonicalJson::serialize(nlohmann::json { { "f", 1.5 } }).has_value());
    EXPECT_FALSE(CanonicalJson::serialize(nlohmann::json { { "e", 1e300 } }).has_value());
    // Invalid UTF-8 in a value or a key (lone continuation byte, overlong "/", surrogate).
    for (const char *bad : { "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82" }) {
        SCOPED_TRACE(bad);
        // The library does not check UTF-8 when a string is stored, so the bytes reach serialize.
        // The last two rows are a code point above U+10FFFF and a three-byte sequence cut after
        // two.
        EXPECT_FALSE(CanonicalJson::serialize(nlohmann::json { { "s", std::string(bad) } }).has_value());
        EXPECT_FALSE(CanonicalJson::serialize(nlohmann::json { { std::string(bad), 1 } }).has_value());
    }
}

} // namespace
