/*
 * Checks how the configuration file in the group folder becomes a WebDAV client, and when it is
 * refused. Each loading case builds a fresh home with or without the folder and the file, loads
 * the client, then compares the parsed values and the line logged on failure. The other tests
 * cover where the group folder is looked for and how the certificate text becomes the pinned
 * bytes.
 */
#include "Config.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "Foundation/ProductSettings.h"
#include "LoopbackServers.h"
#include "WebDAVClient.h"

namespace
{

// Holds real line feeds, while the JSON in the tests holds the two-character escape \n; they are
// equal only after JSON decoding. The body QUJD decodes to the bytes ABC.
constexpr char kPem[] = "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n";

// An unset file writes none, which differs from a file with no text in it; an unset expected means
// that no client may be made.
struct Case {
    const char *name;
    bool groupFolder;
    std::optional<std::string> file;
    std::optional<FPRuzoda::Config> expected;
};

TEST(Config, Loading)
{
    // A raw string, so the backslashes reach the JSON parser as they are. The Truncated case cuts
    // the last two characters, the closing quote and brace.
    const std::string good =
        R"({"port":8443,"user":"vl","pass":"pw","certPEM":"-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n"})";
    // A port must be a JSON integer from 1 to 65535: 8443.0 is refused although its value is
    // whole. 18446744073709551615 is the largest unsigned 64-bit number and the case beside it is
    // one more, so both sides of that limit are covered.
    const Case cases[] = {
        { "NoGroupFolder", false, std::nullopt, std::nullopt },
        { "NoFile", true, std::nullopt, std::nullopt },
        { "Loads", true, good, FPRuzoda::Config { 8443, "vl", "pw", kPem } },
        { "PortAsString", true, R"({"port":"8443","user":"vl","pass":"pw","certPEM":""})", std::nullopt },
        { "ExtraKeyIgnored",
            true,
            R"({"port":8443,"user":"vl","pass":"pw","certPEM":"","extra":[1]})",
            FPRuzoda::Config { 8443, "vl", "pw", "" } },
        { "EmptyPass",
            true,
            R"({"port":1,"user":"vl","pass":"","certPEM":"x"})",
            FPRuzoda::Config { 1, "vl", "", "x" } },
        { "EmptyCertPEM",
            true,
            R"({"port":65535,"user":"vl","pass":"p","certPEM":""})",
            FPRuzoda::Config { 65535, "vl", "p", "" } },
        { "EscapedSlash",
            true,
            R"({"port":2,"user":"v\/l","pass":"p","certPEM":""})",
            FPRuzoda::Config { 2, "v/l", "p", "" } },
        { "MissingKey", true, R"({"port":8443,"user":"vl","certPEM":""})", std::nullopt },
        { "UserNotText", true, R"({"port":8443,"user":7,"pass":"p","certPEM":""})", std::nullopt },
        { "NotJson", true, "port=8443", std::nullopt },
        { "Array", true, R"([{"port":8443,"user":"vl","pass":"pw","certPEM":""}])", std::nullopt },
        { "FractionalPort", true, R"({"port":8443.5,"user":"vl","pass":"pw","certPEM":""})", std::nullopt },
        { "PortWithFraction", true, R"({"port":8443.0,"user":"vl","pass":"pw","certPEM":""})", std::nullopt },
        { "HugePort", true, R"({"port":99999999999,"user":"vl","pass":"pw","certPEM":""})", std::nullopt },
        { "BeyondSigned64Port",
            true,
            R"({"port":18446744073709551616,"user":"vl","pass":"pw","certPEM":""})",
            std::nullopt },
        { "Unsigned64Port",
            true,
            R"({"port":18446744073709551615,"user":"vl","pass":"pw","certPEM":""})",
            std::nullopt },
        { "ZeroPort", true, R"({"port":0,"user":"vl","pass":"pw","certPEM":""})", std::nullopt },
        { "NegativePort", true, R"({"port":-443,"user":"vl","pass":"pw","certPEM":""})", std::nullopt },
        { "NotUtf8", true, "{\"port\":8443,\"user\":\"v\xFFl\",\"pass\":\"pw\",\"certPEM\":\"\"}", std::nullopt },
        { "Truncated", true, good.substr(0, good.size() - 2), std::nullopt },
        { "Empty", true, "", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no folder or file of an earlier case can be found.
        TestHome home;
        const auto folder = home.dataHome() / "Velmora" / "group" / ProductSettings::kAppGroup;
        if (c.groupFolder)
            std::filesystem::create_directories(folder);
        if (c.file)
            writeFile(folder / FPRuzoda::kConfigFileName, *c.file);
        // The folder's presence alone decides this; a missing or malformed file does not matter.
        EXPECT_EQ(FPRuzoda::groupURL().has_value(), c.groupFolder);

        testing::internal::CaptureStderr();
        const auto client = FPRuzoda::loadClient();
        const std::string logged = testing::internal::GetCapturedStderr();
        // Whatever the reason for the refusal, the same line is logged exactly once, and a
        // successful load does not log it.
        EXPECT_EQ(occurrences(logged, FPRuzoda::kNoConfigLine), c.expected ? 0 : 1) << logged;
        // Fatal on a mismatch, so that below a client implies an expected configuration to
        // dereference.
        ASSERT_EQ(client != nullptr, c.expected.has_value());
        if (client) {
            EXPECT_EQ(client->config(), *c.expected);
        }
    }
}

TEST(Config, GroupFolderFollowsTheDataHome)
{
    TestHome home;
    const auto folder = home.dataHome() / "Velmora" / "group" / ProductSettings::kAppGroup;
    std::filesystem::create_directories(folder);
    EXPECT_EQ(FPRuzoda::groupURL(), folder.string() + "/");
    // An unset or relative XDG_DATA_HOME falls back to ~/.local/share.
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    // The folder made above no longer counts, and the one under the fallback does not exist yet.
    EXPECT_EQ(FPRuzoda::groupURL(), std::nullopt);
    const auto fallback = home.root() / ".local" / "share" / "Velmora" / "group" / ProductSettings::kAppGroup;
    std::filesystem::create_directories(fallback);
    EXPECT_EQ(FPRuzoda::groupURL(), fallback.string() + "/");
    // A file where the folder should be is no container.
    std::filesystem::remove(fallback);
    // The folder was empty, so remove() could delete it and free its name for this file.
    writeFile(fallback, "not a folder");
    EXPECT_EQ(FPRuzoda::groupURL(), std::nullopt);
}

TEST(Config, PinFollowsTheCertificateText)
{
    // The pin is the decoded body of the text, here ABC.
    EXPECT_EQ(WebDAVClient({ 1, "vl", "p", kPem }).pinnedDER(), std::string("ABC"));
    EXPECT_EQ(WebDAVClient({ 1, "vl", "p", "" }).pinnedDER(), std::string());
    // Text that cannot be decoded gives nullopt, so a caller can tell it from a pin that is merely
    // empty.
    EXPECT_EQ(WebDAVClient({ 1, "vl", "p", "-----BEGIN CERTIFICATE-----\nQU JD\n" }).pinnedDER(), std::nullopt);
}

} // namespace
