/*
 * Runs tables of named cases through the normalize, encode and decode functions for server paths,
 * comparing each result with the expected text.
 */
#include "ServerPath.h"

#include <gtest/gtest.h>

namespace
{

struct Case {
    const char *name;
    std::string input;
    // Empty means the input must be refused, which only the decode table uses; the other two tests
    // dereference it, so their rows need a value.
    std::optional<std::string> expected;
};

TEST(ServerPath, Normalize)
{
    // Only trailing slashes go, and never the last one of the root: "//" and "" both give "/".
    const Case cases[] = {
        { "Root", "/", "/" },
        { "DoubleSlash", "//", "/" },
        { "TrailingSlashes", "/Docs//", "/Docs" },
        { "Empty", "", "/" },
        { "RelativeKeepsItsForm", "Docs/", "Docs" },
        { "InnerSlashesAndDotsStay", "/a//b/../c/.", "/a//b/../c/." },
        { "CaseStays", "/Home/Work/", "/Home/Work" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerPath::normalize(c.input), *c.expected);
    }
}

TEST(ServerPath, EncodeUsesUpperCaseHexOutsideTheAllowedSet)
{
    const Case cases[] = {
        { "Blank", "/a b", "/a%20b" },
        { "Hash", "/a#b", "/a%23b" },
        { "Question", "/a?b", "/a%3Fb" },
        { "Percent", "/100%", "/100%25" },
        { "NonAscii", "/Čaj", "/%C4%8Caj" },
        { "ControlAndQuote", "/a\n\"<>\\^`{|}", "/a%0A%22%3C%3E%5C%5E%60%7B%7C%7D" },
        { "AllowedStay", "/AZaz09-._~!$&'()*+,;=:@/", "/AZaz09-._~!$&'()*+,;=:@/" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerPath::encode(c.input), *c.expected);
    }
}

TEST(ServerPath, DecodeIsStrict)
{
    // One bad part refuses the whole path. %C0%AF is a two-byte spelling of "/", %ED%A0%80 is the
    // surrogate U+D800, and %E6%97 lacks its third byte.
    const Case cases[] = {
        { "Plain", "/a/b", "/a/b" },
        { "Blank", "/a%20b", "/a b" },
        { "LowerHex", "/%c4%8caj", "/Čaj" },
        { "PercentAlone", "/100%", std::nullopt },
        { "OneDigit", "/a%2", std::nullopt },
        { "NotHex", "/a%zz", std::nullopt },
        { "NotUtf8", "/a%FF", std::nullopt },
        { "Overlong", "/%C0%AF", std::nullopt },
        { "Surrogate", "/%ED%A0%80", std::nullopt },
        { "CutSequence", "/%E6%97", std::nullopt },
        { "EncodedSlashDecodes", "/a%2Fb", "/a/b" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerPath::decode(c.input), c.expected);
    }
}

} // namespace
