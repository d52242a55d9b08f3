/*
 * Checks how WebDAV multistatus XML becomes a list of entries and how HTTP date text becomes a
 * time point. Small string helpers assemble response bodies, and a table pairs each body with the
 * entries and return value expected from a new parser. Further tests feed the parser nested
 * entities, a very long listing and very deep nesting. The last test serves a real folder with
 * rclone, fetches listings through curl and parses those bytes, both whole and cut short.
 */
#include "MultiStatusParser.h"

#include <chrono>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "HttpDate.h"
#include "LoopbackServers.h"
#include "Support/RealPeer.h"

namespace
{

using namespace std::chrono;
using TimePoint = Timestamp;

// Builds a UTC time from calendar fields with no range check, so callers must pass a real date:
// hour 24 would roll into the next day. The tests use years 0 and 9999, so the tick of Timestamp
// has to be coarse enough for both; 64-bit nanoseconds from 1970 reach only from about 1677 to
// 2262.
TimePoint at(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return TimePoint(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss));
}

// Declares the prefix D, which the fragments from the other helpers rely on. The text is pasted in
// unescaped, so a case can pass entity references or broken markup straight to the parser.
std::string multistatus(const std::string &responses)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><D:multistatus xmlns:D="DAV:">)" + responses + "</D:multistatus>";
}

// With no props the parser is expected to give a plain file of size 0 with etag "0" and no date.
// The href is inserted raw, so percent escapes and XML references must already be in the argument.
std::string response(const std::string &href, const std::string &props = "")
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props
        + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::string prop(const std::string &name, const std::string &value)
{
    return "<D:" + name + ">" + value + "</D:" + name + ">";
}

// The defaults mirror what the parser reports for a response that has just an href, so a case
// spells out only what differs. The etag default is "0" rather than empty because a missing tag is
// replaced by the size as text.
Entry entry(std::string path,
    std::string name,
    bool isDir = false,
    std::int64_t size = 0,
    std::string etag = "0",
    std::optional<TimePoint> modified = std::nullopt)
{
    // The values are positional, so their order has to follow that of Entry.
    return Entry { std::move(path), std::move(name), isDir, size, std::move(etag), modified };
}

struct Case {
    const char *name;
    std::string body;
    std::vector<Entry> expected;
    // Expected return value of parse. False does not mean an empty result: responses completed
    // before the error stay in the list, as in ErrorAfterTwo, where the first two survive a
    // mismatched end tag in the third.
    bool wellFormed = true;
};

// The collection element is what marks a directory. An empty resourcetype gives a file, and so
// does a trailing slash on the href alone.
const std::string kFolderType = "<D:resourcetype><D:collection/></D:resourcetype>";

// A length counts only if its whole trimmed text is a signed 64-bit decimal with at most one sign.
// "12.5", "1 2" and 9223372036854775808, one above the maximum, leave size 0, as if the property
// were absent. The etag loses its quotes, so W/"abc" becomes W/abc; if nothing is left, the parsed
// size stands in, which is why "+42" yields etag "42" without the sign.
std::vector<Case> cases()
{
    // The sizes 1, 2 and 3 differ so that a value landing on the wrong entry would show.
    const std::string three = response("/a", prop("getcontentlength", "1"))
        + response("/b", prop("getcontentlength", "2")) + response("/c", prop("getcontentlength", "3"));
    // CutInsideThirdResponse cuts this just before the third href, leaving that response opened
    // but never closed, so two entries are expected.
    const std::string full = multistatus(three);
    return {
        { "NoHref", multistatus("<D:response><D:propstat/></D:response>"), {} },
        { "EmptyHref", multistatus(response("  ")), {} },
        { "Collection", multistatus(response("/Docs/", kFolderType)), { entry("/Docs", "Docs", true) } },
        { "NoCollection", multistatus(response("/f", "<D:resourcetype/>")), { entry("/f", "f") } },
        { "PlusLength",
            multistatus(response("/f", prop("getcontentlength", "+42"))),
            { entry("/f", "f", false, 42, "42") } },
        { "NegativeLength",
            multistatus(response("/f", prop("getcontentlength", "-1"))),
            { entry("/f", "f", false, -1, "-1") } },
        { "EmptyLength", multistatus(response("/f", prop("getcontentlength", ""))), { entry("/f", "f") } },
        { "FractionLength", multistatus(response("/f", prop("getcontentlength", "12.5"))), { entry("/f", "f") } },
        { "ExponentLength", multistatus(response("/f", prop("getcontentlength", "1e3"))), { entry("/f", "f") } },
        { "InnerBlankLength", multistatus(response("/f", prop("getcontentlength", "1 2"))), { entry("/f", "f") } },
        { "TwoSignsLength", multistatus(response("/f", prop("getcontentlength", "+-1"))), { entry("/f", "f") } },
        { "BeyondRangeLength",
            multistatus(response("/f", prop("getcontentlength", "9223372036854775808"))),
            { entry("/f", "f") } },
        { "LargestLength",
            multistatus(response("/f", prop("getcontentlength", "9223372036854775807"))),
            { entry("/f", "f", false, INT64_MAX, "9223372036854775807") } },
        { "SmallestLength",
            multistatus(response("/f", prop("getcontentlength", "-9223372036854775808"))),
            { entry("/f", "f", false, INT64_MIN, "-9223372036854775808") } },
        { "LengthTrimmed",
            multistatus(response("/f", prop("getcontentlength", "\n\t 7 \r\n"))),
            { entry("/f", "f", false, 7, "7") } },
        { "LengthTrimmedOfUnicodeSpace",
            multistatus(response("/f", prop("getcontentlength", "\u00A07\u3000"))),
            { entry("/f", "f", false, 7, "7") } },
        { "QuotedTag", multistatus(response("/f", prop("getetag", "\"abc\""))), { entry("/f", "f", false, 0, "abc") } },
        { "WeakTag",
            multistatus(response("/f", prop("getetag", "W/\"abc\""))),
            { entry("/f", "f", false, 0, "W/abc") } },
        { "BareTag", multistatus(response("/f", prop("getetag", "abc"))), { entry("/f", "f", false, 0, "abc") } },
        { "OnlyQuotesTag",
            multistatus(response("/f", prop("getetag", "\"\"") + prop("getcontentlength", "5"))),
            { entry("/f", "f", false, 5, "5") } },
        { "NoTagTakesLength",
            multistatus(response("/f", prop("getcontentlength", "1234"))),
            { entry("/f", "f", false, 1234, "1234") } },
        { "FolderWithoutTagOrLength", multistatus(response("/d/", kFolderType)), { entry("/d", "d", true, 0, "0") } },
        { "HttpDate",
            multistatus(response("/f", prop("getlastmodified", "Sun, 06 Nov 1994 08:49:37 GMT"))),
            { entry("/f", "f", false, 0, "0", at(1994, 11, 6, 8, 49, 37)) } },
        { "IsoDate",
            multistatus(response("/f", prop("getlastmodified", "1994-11-06T08:49:37Z"))),
            { entry("/f", "f") } },
        { "EncodedBlank", multistatus(response("/My%20Docs/a%20b.txt")), { entry("/My Docs/a b.txt", "a b.txt") } },
        { "TrailingSlash", multistatus(response("/Docs/")), { entry("/Docs", "Docs") } },
        { "Root", multistatus(response("/", kFolderType)), { entry("/", "/", true) } },
        { "BadPercentTakenAsWritten", multistatus(response("/100%/x%zz")), { entry("/100%/x%zz", "x%zz") } },
        { "NotUtf8TakenAsWritten", multistatus(response("/a%FF")), { entry("/a%FF", "a%FF") } },
        { "FullUrlIsText", multistatus(response("https://127.0.0.1:1/f")), { entry("https://127.0.0.1:1/f", "f") } },
        { "LastHrefWins",
            multistatus("<D:response><D:href>/first</D:href><D:href>/second</D:href></D:response>"),
            { entry("/second", "second") } },
        { "HrefOutsideResponse", multistatus("<D:href>/stray</D:href>" + response("/f")), { entry("/f", "f") } },
        { "UpperAndMixedCase",
            R"(<d:MULTISTATUS xmlns:d="DAV:"><d:Response><d:HREF>/F</d:HREF><d:ResourceType><d:COLLECTION/></d:ResourceType>)"
            R"(<d:GetContentLength>3</d:GetContentLength></d:Response></d:MULTISTATUS>)",
            { entry("/F", "F", true, 3, "3") } },
        { "DefaultNamespace",
            R"(<multistatus xmlns="DAV:"><response><href>/f</href><getetag>"e"</getetag></response></multistatus>)",
            { entry("/f", "f", false, 0, "e") } },
        { "OtherNamespaceSameLocalName",
            R"(<m xmlns:x="urn:x"><x:response><x:href>/f</x:href></x:response></m>)",
            { entry("/f", "f") } },
        { "CdataNotCollected",
            multistatus("<D:response><D:href><![CDATA[/hidden]]></D:href></D:response>" + response("/f")),
            { entry("/f", "f") } },
        { "EntityReferencesDecoded", multistatus(response("/a&amp;b&#x20;c")), { entry("/a&b c", "a&b c") } },
        { "FailingPropstatTaken",
            multistatus("<D:response><D:href>/f</D:href><D:propstat><D:prop><D:getcontentlength/><D:getetag/>"
                        "</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>"),
            { entry("/f", "f") } },
        { "DotDotKeptAsWritten",
            multistatus(response("/Docs/../../etc/passwd") + response("/Docs/%2E%2E")),
            { entry("/Docs/../../etc/passwd", "passwd"), entry("/Docs/..", "..") } },
        { "EncodedSlashDecodes", multistatus(response("/Docs/a%2Fb")), { entry("/Docs/a/b", "b") } },
        { "OddNames",
            multistatus(response("/%E2%80%AEtxt.exe") + response("/line%0Afeed") + response("/%22q%22%24(x)")),
            { entry("/\u202Etxt.exe", "\u202Etxt.exe"),
                entry("/line\nfeed", "line\nfeed"),
                entry("/\"q\"$(x)", "\"q\"$(x)") } },
        { "CutInsideThirdResponse",
            full.substr(0, full.find("<D:href>/c")),
            { entry("/a", "a", false, 1, "1"), entry("/b", "b", false, 2, "2") },
            false },
        { "NotXml", "this is not xml", {}, false },
        { "ErrorAfterTwo",
            multistatus(response("/a") + response("/b") + "<D:response><D:href>/c</D:hr>"),
            { entry("/a", "a"), entry("/b", "b") },
            false },
        { "UndeclaredEntity", multistatus(response("/a") + response("/&nope;")), { entry("/a", "a") }, false },
        { "UnboundPrefix", "<x:multistatus><x:response><x:href>/a</x:href></x:response></x:multistatus>", {}, false },
        { "InternalEntityNotExpanded",
            R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY e "/expanded">]><D:m xmlns:D="DAV:">)" + response("/a&e;")
                + "</D:m>",
            { entry("/a", "a") } },
        { "ExternalEntityNotLoaded",
            R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY e SYSTEM "file:///etc/hostname">]><D:m xmlns:D="DAV:">)"
                + response("/a&e;") + "</D:m>",
            { entry("/a", "a") } },
    };
}

TEST(MultiStatusParser, Fixtures)
{
    for (const auto &c : cases()) {
        SCOPED_TRACE(c.name);
        // A new parser for each case keeps entries of one body from showing up in the next.
        MultiStatusParser parser;
        EXPECT_EQ(parser.parse(c.body), c.wellFormed);
        // Fatal on purpose: the loop below indexes both lists by the expected size. A mismatch
        // ends the whole test, so later cases do not run.
        ASSERT_EQ(parser.entries().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(parser.entries()[i].path, c.expected[i].path);
            EXPECT_EQ(parser.entries()[i].name, c.expected[i].name);
            // Path and name are compared separately first, so a failure in either is reported by
            // itself; this line then applies the equality of Entry as a whole.
            EXPECT_EQ(parser.entries()[i], c.expected[i]);
        }
    }
}

// Each entity refers ten times to the one below, so l9 would expand to 10^9 copies of l0. The
// reference is expected to add nothing, leaving the path "/a". The return value of parse is not
// checked here.
TEST(MultiStatusParser, EntityExpansionBombStaysSmall)
{
    std::string dtd = R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY l0 "lollollollollollollollollollol">)";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        // Writes ten references to the previous level; level 1 holds ten of l0, level 2 ten of l1,
        // and so on.
        for (int j = 0; j < 10; ++j)
            dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    dtd += "]>";
    MultiStatusParser parser;
    parser.parse(dtd + R"(<D:m xmlns:D="DAV:">)" + response("/a&l9;") + "</D:m>");
    ASSERT_EQ(parser.entries().size(), 1u);
    EXPECT_EQ(parser.entries()[0].path, "/a");
}

// Sizes equal the index, so the last entry must be /f99999 with size 99999. Checking the count and
// the last entry shows that a long listing is neither cut off nor shifted at its end.
TEST(MultiStatusParser, HugeListingKeepsEveryEntry)
{
    constexpr int kCount = 100000;
    std::string responses;
    for (int i = 0; i < kCount; ++i)
        responses += response("/f" + std::to_string(i), prop("getcontentlength", std::to_string(i)));
    const std::string body = multistatus(responses);
    MultiStatusParser parser;
    EXPECT_TRUE(parser.parse(body));
    ASSERT_EQ(parser.entries().size(), std::size_t(kCount));
    EXPECT_EQ(parser.entries().back().path, "/f" + std::to_string(kCount - 1));
    EXPECT_EQ(parser.entries().back().size, kCount - 1);
}

// Neither the 100000 nested elements nor the root are closed, so parse has to return false whether
// it stops at a depth limit or at the end of input. The response completed before the nesting must
// remain.
TEST(MultiStatusParser, DeepNestingFailsCleanly)
{
    std::string body = R"(<D:m xmlns:D="DAV:">)" + response("/a");
    for (int i = 0; i < 100000; ++i)
        body += "<D:x>";
    MultiStatusParser parser;
    EXPECT_FALSE(parser.parse(body));
    EXPECT_EQ(parser.entries().size(), 1u);
}

// One layout is accepted: short weekday, two-digit day, capitalised short month, four-digit year,
// and GMT or UTC. Fields must also form a real date and time, so 29 Feb passes for 2024 but not
// for 2023, and hour 24 is refused.
TEST(HttpDate, Forms)
{
    const struct {
        const char *name;
        const char *text;
        std::optional<TimePoint> expected;
    } cases[] = {
        { "Fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37) },
        { "Utc", "Fri, 18 Dec 2026 03:50:28 UTC", at(2026, 12, 18, 3, 50, 28) },
        { "LeapDay", "Thu, 29 Feb 2024 23:59:59 GMT", at(2024, 2, 29, 23, 59, 59) },
        { "BeforeEpoch", "Mon, 01 Jan 1900 00:00:00 GMT", at(1900, 1, 1, 0, 0, 0) },
        { "LastYear", "Fri, 31 Dec 9999 23:59:59 GMT", at(9999, 12, 31, 23, 59, 59) },
        { "YearZero", "Sat, 01 Jan 0000 00:00:00 GMT", at(0, 1, 1, 0, 0, 0) },
        { "NoLeapDay", "Thu, 29 Feb 2023 00:00:00 GMT", std::nullopt },
        { "Hour24", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt },
        { "OtherZone", "Sun, 06 Nov 1994 08:49:37 PST", std::nullopt },
        { "Offset", "Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt },
        { "LowerMonth", "Sun, 06 nov 1994 08:49:37 GMT", std::nullopt },
        { "FullWeekday", "Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt },
        { "Asctime", "Sun Nov  6 08:49:37 1994", std::nullopt },
        { "Iso", "1994-11-06T08:49:37Z", std::nullopt },
        { "OneDigitDay", "Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt },
        { "Empty", "", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so a case expecting nullopt fails if any time at all is returned.
        EXPECT_EQ(parseHttpDate(c.text), c.expected);
    }
}

// Real rclone 207 bodies, fetched with the curl program so the parser sees the bytes as sent.
TEST(MultiStatusParser, RealRcloneBodies)
{
    // The needed programs are checked before any folder or server is set up.
    REQUIRE_REAL_PEER(RealPeer::missingProgram("rclone"));
    REQUIRE_REAL_PEER(RealPeer::missingProgram("openssl"));
    REQUIRE_REAL_PEER(RealPeer::missingProgram("curl"));
    // Declared before the server, so it is destroyed after it.
    TestHome home;
    const auto root = home.root() / "served";
    // The names hold a space, #, ?, % and non-ASCII letters, which have to be escaped in an href.
    // A skipped decoding step would therefore change the names looked up below.
    std::filesystem::create_directories(root / "My Docs" / "inner #1");
    writeFile(root / "My Docs" / "a b#c?d%e.txt", "hello");
    writeFile(root / "My Docs" / "Čaj 日本.bin", std::string(1234, 'x'));
    const auto certificate = TestCertificate::make(home.root(), "server");
    RcloneWebDAV server;
    ASSERT_TRUE(server.start(root, certificate, "vl", "pw")) << server.output();
    // Reads the port when called, so the server must already be running, and the credentials must
    // match those given to start. The proxy exclusion keeps a proxy set in the environment from
    // taking the loopback request. The exit status is not looked at; a failed fetch shows up as a
    // body that does not parse as expected.
    const auto fetch = [&](const std::string &depth) {
        return ChildProcess::run({ "curl",
                                     "-s",
                                     "--noproxy",
                                     "*",
                                     "--cacert",
                                     certificate.certPath,
                                     "-u",
                                     "vl:pw",
                                     "-X",
                                     "PROPFIND",
                                     "-H",
                                     "Depth: " + depth,
                                     "https://127.0.0.1:" + std::to_string(server.port()) + "/My%20Docs/" })
            .second;
    };

    const std::string listing = fetch("1");
    MultiStatusParser parser;
    ASSERT_TRUE(parser.parse(listing)) << listing;
    const auto &entries = parser.entries();
    // Depth 1 returns the folder itself and its direct children: one folder, one subfolder and two
    // files.
    ASSERT_EQ(entries.size(), 4u) << listing;
    // Indexed by name so that the checks do not depend on the order in which the server lists
    // things. The four names are distinct, and at() throws if one is missing.
    std::map<std::string, Entry> byName;
    for (const auto &e : entries)
        byName[e.name] = e;
    EXPECT_TRUE(byName.at("My Docs").isDir);
    EXPECT_EQ(byName.at("My Docs").path, "/My Docs");
    EXPECT_TRUE(byName.at("inner #1").isDir);
    EXPECT_EQ(byName.at("inner #1").path, "/My Docs/inner #1");
    EXPECT_EQ(byName.at("a b#c?d%e.txt").size, 5);
    EXPECT_EQ(byName.at("Čaj 日本.bin").size, 1234);
    EXPECT_TRUE(byName.at("Čaj 日本.bin").modified.has_value());
    EXPECT_EQ(byName.at("Čaj 日本.bin").etag.find('"'), std::string::npos);

    // The same body cut inside its third response keeps the two before it.
    std::size_t cut = 0;
    // Each pass searches from just after the previous match, so three passes end at the start of
    // the third response. This relies on the server writing the tag with the prefix D.
    for (int i = 0; i < 3; ++i)
        cut = listing.find("<D:response>", cut + 1);
    MultiStatusParser cutParser;
    // Keeps the 12-character opening tag and 18 characters more, which leaves the third response
    // unfinished.
    EXPECT_FALSE(cutParser.parse(listing.substr(0, cut + 30)));
    ASSERT_EQ(cutParser.entries().size(), 2u);
    // Comparing by position is fine here, since both lists come from the same bytes.
    EXPECT_EQ(cutParser.entries()[0], entries[0]);
    EXPECT_EQ(cutParser.entries()[1], entries[1]);

    // Depth 0 describes just the requested folder. The same entry is also part of a depth 1
    // listing, so code that wants only children has to tell it apart by its path.
    MultiStatusParser self;
    ASSERT_TRUE(self.parse(fetch("0")));
    ASSERT_EQ(self.entries().size(), 1u);
    EXPECT_EQ(self.entries()[0].path, "/My Docs");
}

} // namespace
