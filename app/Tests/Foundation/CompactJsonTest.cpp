/*
 * Holds CompactJson::text and CompactJson::size to nlohmann's own dump(): the same bytes, the same
 * length, and an exception for text that is not UTF-8. Each row of the table is compared with a
 * dump made on the spot, so no expected text is written down.
 */
#include "Foundation/CompactJson.h"

#include <gtest/gtest.h>

using json = nlohmann::json;

namespace
{

// The text and its length are the library's own compact dump, whatever the value holds.
TEST(CompactJsonTest, WritesWhatTheLibraryWrites)
{
    const struct {
        const char *name;
        // Braces make an object when every element is a pair that starts with a string, and an
        // array otherwise.
        json value;
    } rows[] = {
        { "null", nullptr },
        { "numbers", { 1, -2, 3.25, 1e300, 0.1, 18446744073709551615ull } },
        { "booleans", { true, false } },
        { "empty containers", { { "a", json::object() }, { "b", json::array() } } },
        { "plain long text", std::string(100000, 'Q') },
        { "quotes and backslashes", "say \"hi\" \\ there" },
        { "controls", std::string("line\nbreak\ttab\x01\x1f\x7f") },
        { "non-ASCII", "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80" },
        { "keys that need escaping", { { "k\"ey", 1 }, { "caf\xC3\xA9", "v" } } },
        { "nested request", { { "cmd", "clipboard-share" }, { "peer", "P1" },
                                { "files", { { { "name", "a b.txt" }, { "isDir", false }, { "data", "QUJD" } } } } } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CompactJson::text(row.value), row.value.dump());
        EXPECT_EQ(CompactJson::size(row.value), row.value.dump().size());
    }
}

TEST(CompactJsonTest, TextThatIsNoUTF8ThrowsAsTheLibraryDoes)
{
    // 0xFF occurs nowhere in UTF-8. The library stores it and throws only in dump(), which the
    // first check confirms as the baseline.
    const json broken = { { "text", std::string("\xFF\xFE") } };
    EXPECT_THROW(broken.dump(), json::exception);
    EXPECT_THROW(CompactJson::text(broken), json::exception);
    EXPECT_THROW(CompactJson::size(broken), json::exception);
}

} // namespace
