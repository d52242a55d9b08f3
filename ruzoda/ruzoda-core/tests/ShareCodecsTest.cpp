// The wire codecs of the shared-folder servers: HTTP heads and bodies, WebDAV paths, If headers, XML
// bodies and locks, and SFTP packets answered over a real folder.
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "SilentStream.h"
#include "TempDir.h"
#include "ruzoda-core/Protocols/Sftp/SftpSession.h"
#include "ruzoda-core/Protocols/WebDav/DavIf.h"
#include "ruzoda-core/Protocols/WebDav/DavLocks.h"
#include "ruzoda-core/Protocols/WebDav/DavPaths.h"
#include "ruzoda-core/Protocols/WebDav/DavXml.h"
#include "ruzoda-core/Protocols/WebDav/HttpBody.h"
#include "ruzoda-core/Protocols/WebDav/HttpHead.h"

namespace
{

using namespace ruzoda::webdav;
namespace sftp = ruzoda::sftp;

// The method and target are compared just for a Complete head, so rows with another status leave
// them empty.
struct HeadCase {
    std::string name;
    std::string input;
    HeadStatus status;
    std::string method;
    std::string target;
};

TEST(HttpHeadTest, RequestHeads)
{
    // A head past the size limit is TooLarge whether or not its end has arrived, so a reader can
    // stop buffering instead of waiting on Incomplete. The row with the NUL passes an explicit
    // length because a std::string built from a plain literal would stop at that byte and test a
    // shorter head.
    const std::vector<HeadCase> cases {
        { "Plain", "GET /a HTTP/1.1\r\nHost: x\r\n\r\nbody", HeadStatus::Complete, "GET", "/a" },
        { "BareLineFeeds", "PUT /b HTTP/1.0\nHost: x\n\n", HeadStatus::Complete, "PUT", "/b" },
        { "LeadingEmptyLines", "\r\n\r\nOPTIONS * HTTP/1.1\r\n\r\n", HeadStatus::Complete, "OPTIONS", "*" },
        { "NotYetEnded", "GET /a HTTP/1.1\r\nHost: x\r\n", HeadStatus::Incomplete, "", "" },
        { "Empty", "", HeadStatus::Incomplete, "", "" },
        { "TooLarge", "GET /a HTTP/1.1\r\nX: " + std::string(70000, 'a'), HeadStatus::TooLarge, "", "" },
        { "TooLargeEvenWhenEnded", "GET /a HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
            HeadStatus::TooLarge, "", "" },
        { "WrongVersion", "GET /a HTTP/2.0\r\n\r\n", HeadStatus::Bad, "", "" },
        { "DoubleSpace", "GET  /a HTTP/1.1\r\n\r\n", HeadStatus::Bad, "", "" },
        { "NulInHead", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 22), HeadStatus::Bad, "", "" },
        { "FoldedField", "GET /a HTTP/1.1\r\nX: a\r\n b\r\n\r\n", HeadStatus::Bad, "", "" },
        { "SpaceBeforeColon", "GET /a HTTP/1.1\r\nX : a\r\n\r\n", HeadStatus::Bad, "", "" },
        { "NoColon", "GET /a HTTP/1.1\r\nnonsense\r\n\r\n", HeadStatus::Bad, "", "" },
        { "BadMethod", "G(T /a HTTP/1.1\r\n\r\n", HeadStatus::Bad, "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseRequestHead(c.input);
        EXPECT_EQ(parsed.status, c.status);
        if (c.status == HeadStatus::Complete) {
            EXPECT_EQ(parsed.head.method, c.method);
            EXPECT_EQ(parsed.head.target, c.target);
            // The length covers everything up to and including the blank line, with any empty
            // lines skipped in front. For "Plain" that is 17 bytes of request line, 7 of field and
            // 4 of line ends, 28 in all, so "body" stays for the body reader.
            EXPECT_EQ(c.input.substr(parsed.length), c.name == "Plain" ? "body" : "");
        }
    }
    // Field names match in any letter case and the spaces around a value are trimmed, so "Depth:
    // 1 " is found as "depth" with the value "1". Repeated fields are joined in the order they
    // came, and an absent field gives no value rather than an empty string.
    const auto fields = parseRequestHead("GET / HTTP/1.1\r\nDepth:  1 \r\nX-A: 1\r\nx-a: 2\r\n\r\n").head;
    EXPECT_EQ(fields.header("depth").value(), "1");
    EXPECT_EQ(fields.joined("X-A").value(), "1, 2");
    EXPECT_FALSE(fields.header("Destination"));
}

// Neither done nor failed means the decoder wants more input. The data is checked in that state
// and after a failure too, since bytes decoded before the fault have already been handed out.
struct ChunkCase {
    std::string name;
    std::string input;
    bool done;
    bool failed;
    std::string data;
};

TEST(HttpBodyTest, ChunkedBodiesFedByteByByteAndWhole)
{
    // An empty size line must fail and not count as zero, because a zero size is what ends the
    // body. "MissingCrlfAfterData" gives out its two bytes "ab" and fails on the "X" that stands
    // where the line end belongs. Extensions after the size and trailer fields are passed over and
    // do not reach the output.
    const std::vector<ChunkCase> cases {
        { "TwoChunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", true, false, "hello world" },
        { "ExtensionsAndTrailers", "3;x=y\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", true, false, "abc" },
        { "UpperHex", "A\r\n0123456789\r\n0\r\n\r\n", true, false, "0123456789" },
        { "NotEnded", "5\r\nhel", false, false, "hel" },
        { "BadSize", "zz\r\n", false, true, "" },
        { "MissingCrlfAfterData", "2\r\nabXY\r\n", false, true, "ab" },
        { "HugeSize", "fffffffffffffffff\r\n", false, true, "" },
        { "EmptySize", "\r\n", false, true, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same input must give the same result however it is cut, so the decoder has to carry
        // its state across calls, even between a carriage return and its line feed or in the
        // middle of a size.
        for (bool byteByByte : { false, true }) {
            ChunkedDecoder decoder;
            std::string out;
            if (byteByByte) {
                // Feeding stops once the decoder is done or has failed. The returned count can be
                // dropped here because the room of 1 << 20 is far more than these bodies need, so
                // no byte is held back.
                for (char ch : c.input)
                    if (!decoder.done() && !decoder.failed())
                        decoder.decode(std::string(1, ch), out, 1 << 20);
            } else {
                decoder.decode(c.input, out, 1 << 20);
            }
            EXPECT_EQ(decoder.done(), c.done);
            EXPECT_EQ(decoder.failed(), c.failed);
            EXPECT_EQ(out, c.data);
        }
    }
    // The room limit holds data back until the caller has space.
    ChunkedDecoder decoder;
    std::string out;
    const std::string input = "5\r\nhello\r\n0\r\n\r\n";
    // The result is how much input was taken, not how much was written. The caller has to offer
    // the rest again from that point, or bytes of the chunk would be lost or read twice.
    const auto used = decoder.decode(input, out, 2);
    EXPECT_EQ(out, "he");
    // The second call continues inside the same chunk: 2 of its 5 bytes are out, so "llo" is still
    // due. Output is appended, which is why the earlier "he" is still in front.
    decoder.decode(std::string_view(input).substr(used), out, 100);
    EXPECT_EQ(out, "hello");
    EXPECT_TRUE(decoder.done());
}

TEST(HttpBodyTest, ContentLengths)
{
    // A length of zero is a value, distinct from the empty result for bad text. Only bare digits
    // pass: no sign, space, list or hex prefix, and a number too large to hold is refused instead
    // of wrapping to a small one.
    EXPECT_EQ(parseContentLength("0"), 0);
    EXPECT_EQ(parseContentLength("1234"), 1234);
    for (const char *bad : { "", "-1", "+1", " 1", "1,1", "0x10", "99999999999999999999" })
        EXPECT_FALSE(parseContentLength(bad)) << bad;
}

struct PathCase {
    std::string name;
    std::string target;
    int status; // 0: decoded
    std::string path;
};

TEST(DavPathsTest, TargetsAndDestinations)
{
    // An encoded slash is refused because, once decoded, it could not be told from a separator:
    // "a%2Fb" would turn from one name into two levels. Other escapes become raw bytes, so
    // "%C3%A9" gives the two UTF-8 bytes of one letter.
    const std::vector<PathCase> cases {
        { "Plain", "/Docs/a.txt", 0, "/Docs/a.txt" },
        { "Escapes", "/Docs/a%20b%C3%A9", 0, "/Docs/a b\xC3\xA9" },
        { "QueryDropped", "/Docs/x?y=1", 0, "/Docs/x" },
        // The target that once removed the folder before the fragment.
        { "FragmentRefused", "/Docs/frag/#ment", 400, "" },
        { "FragmentAfterQueryRefused", "/Docs/x?y=1#frag", 400, "" },
        { "AbsoluteForm", "http://host:1/Docs/x", 0, "/Docs/x" },
        { "EncodedNul", "/Docs/a%00b", 400, "" },
        { "EncodedSlash", "/Docs/a%2Fb", 400, "" },
        { "EncodedSlashLower", "/Docs/a%2fb", 400, "" },
        { "BadEscape", "/Docs/%zz", 400, "" },
        { "CutEscape", "/Docs/%4", 400, "" },
        { "NotAPath", "Docs", 400, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decodeTargetPath(c.target);
        // A failed decode carries the HTTP status to answer with; 0 stands for success in this
        // table alone.
        EXPECT_EQ(r ? 0 : r.error(), c.status);
        if (r) {
            EXPECT_EQ(r.value(), c.path);
        }
    }
    // A full URL has to name this server, port included, while a bare path has no host to compare,
    // so the second argument does not matter for it. Another host gives 502, the WebDAV answer for
    // a destination on a different server.
    EXPECT_EQ(destinationPath("http://127.0.0.1:8080/Docs/b", "127.0.0.1:8080").value(), "/Docs/b");
    EXPECT_EQ(destinationPath("/Docs/b", "anything").value(), "/Docs/b");
    EXPECT_EQ(destinationPath("http://evil.example/Docs/b", "127.0.0.1:8080").error(), 502);
    // Slashes stay as separators, but "#", "?" and "%" inside a name must be escaped, or a client
    // would read them as the start of a fragment, a query or an escape.
    EXPECT_EQ(encodeHref("/Docs/a b/é#?%"), "/Docs/a%20b/%C3%A9%23%3F%25");
    EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    // The older date form has a two-digit year, and 94 must come out as 1994 for both spellings to
    // give the same second.
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_FALSE(parseHttpDate("yesterday"));
}

TEST(DavIfTest, ListsTagsAndNegations)
{
    const auto lists = parseIfHeader(
        R"(<http://h/Docs/a> (<opaquelocktoken:1> ["e1"]) (Not <DAV:no-lock>) (<opaquelocktoken:2>))");
    ASSERT_TRUE(lists);
    // The size is asserted first because the lines below index into the lists, and going on with
    // fewer would read past the end.
    ASSERT_EQ(lists->size(), 3u);
    EXPECT_EQ((*lists)[0].resourceTag, "http://h/Docs/a");
    EXPECT_EQ((*lists)[2].resourceTag, "http://h/Docs/a") << "a tag applies to the lists after it";
    EXPECT_TRUE((*lists)[0].conditions[0].isToken);
    // A token loses its angle brackets, but an entity tag keeps its quotes, as they are part of
    // the tag and needed when it is compared.
    EXPECT_EQ((*lists)[0].conditions[0].value, "opaquelocktoken:1");
    EXPECT_FALSE((*lists)[0].conditions[1].isToken);
    EXPECT_EQ((*lists)[0].conditions[1].value, "\"e1\"");
    EXPECT_TRUE((*lists)[1].conditions[0].negated);
    // Each of these breaks the grammar at one point: an unclosed or empty list, a "Not" with no
    // condition after it, a tag with no list. All give no result, so a caller can tell a malformed
    // header from one whose conditions do not hold.
    for (const char *bad : { "", "(", "()", "(<a>", "([x)", "garbage", "(Not)", "<tag>" })
        EXPECT_FALSE(parseIfHeader(bad)) << bad;
}

TEST(DavXmlTest, BodiesParsedWithNamespacesAndRefusedWithDeclarations)
{
    // Prefixes are resolved to their namespace URIs, so callers compare "DAV:" and not whatever
    // prefix the client chose. "x" is declared on the very element that uses it, and "D" is
    // inherited from the root.
    const auto parsed = parseXml(
        R"(<?xml version="1.0"?><D:propfind xmlns:D="DAV:"><D:prop><x:a xmlns:x="urn:x"/><D:getetag/></D:prop></D:propfind>)");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.value().ns, "DAV:");
    EXPECT_EQ(parsed.value().name, "propfind");
    const auto *prop = parsed.value().child("prop");
    ASSERT_TRUE(prop);
    ASSERT_EQ(prop->children.size(), 2u);
    EXPECT_EQ(prop->children[0].ns, "urn:x");
    EXPECT_EQ(prop->children[1].name, "getetag");
    // A document type declaration is refused as such, whatever it declares, so entities need no
    // expanding and no external file has to be fetched. The last body is well formed and passes
    // the limit by just the 7 bytes of its tags, so size is the reason for its 413.
    const std::vector<std::pair<std::string, int>> refused {
        { R"(<!DOCTYPE d [<!ENTITY a "aaaa">]><D:propfind xmlns:D="DAV:">&a;</D:propfind>)", 400 },
        { R"(<!DOCTYPE d SYSTEM "file:///etc/passwd"><d/>)", 400 },
        { R"(<D:propfind xmlns:D="DAV:"><E:x/></D:propfind>)", 400 }, // undeclared prefix
        { "<a><b></a>", 400 },
        { "not xml", 400 },
        { "<a>" + std::string(kMaxXmlBytes, ' ') + "</a>", 413 },
    };
    for (const auto &[body, status] : refused) {
        // The trace is cut to 60 characters because one of the bodies is longer than kMaxXmlBytes.
        SCOPED_TRACE(body.substr(0, 60));
        const auto r = parseXml(body);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), status);
    }
    // Each character is escaped once: the ampersand that starts "&lt;" must not be escaped again.
    EXPECT_EQ(escapeXml("<a & \"b\">"), "&lt;a &amp; &quot;b&quot;&gt;");
}

TEST(DavLocksTest, LocksAreBoundedPerResourcePerDeviceAndInAll)
{
    // The count is shared by all lock systems in the process, so the checks are made relative to
    // what was held at the start instead of assuming zero.
    const std::size_t before = DavLockSystem::heldInAll();
    LockRefusal why = LockRefusal::Conflict;
    {
        DavLockSystem locks;
        // The two flags are infinite depth and then exclusive; the last number is the timeout in
        // seconds. An owner text one byte over the limit is refused, and exactly at the limit it
        // is accepted.
        EXPECT_FALSE(locks.create("/Docs/a", false, false, std::string(DavLockSystem::kMaxOwnerBytes + 1, 'o'), 60, &why));
        EXPECT_EQ(why, LockRefusal::OwnerTooLarge);
        EXPECT_TRUE(locks.create("/Docs/a", false, false, std::string(DavLockSystem::kMaxOwnerBytes, 'o'), 60));
        // The lock just granted with the longest owner text is the first on this resource, so the
        // count starts at 1. Shared locks are used because an exclusive one would keep the others
        // out.
        for (std::size_t i = 1; i < DavLockSystem::kMaxLocksPerResource; ++i)
            ASSERT_TRUE(locks.create("/Docs/a", false, false, "", 60)) << i;
        EXPECT_FALSE(locks.create("/Docs/a", false, false, "", 60, &why));
        EXPECT_EQ(why, LockRefusal::ResourceFull);
        // With the resource full, an exclusive request still reports Conflict and not
        // ResourceFull, so the clash with existing locks takes precedence over the lack of room.
        EXPECT_FALSE(locks.create("/Docs/a", false, true, "", 60, &why));
        EXPECT_EQ(why, LockRefusal::Conflict);
        // The locks on "/Docs/a" already count towards the device, so filling starts from their
        // number. Every name is new, which rules out a conflict and leaves the device bound as the
        // thing that stops the next request.
        for (std::size_t i = DavLockSystem::kMaxLocksPerResource; i < DavLockSystem::kMaxLocksPerDevice; ++i)
            ASSERT_TRUE(locks.create("/Docs/n" + std::to_string(i), false, true, "", 60)) << i;
        EXPECT_FALSE(locks.create("/Docs/one-more", false, true, "", 60, &why));
        EXPECT_EQ(why, LockRefusal::Full);
        EXPECT_EQ(DavLockSystem::heldInAll(), before + DavLockSystem::kMaxLocksPerDevice);
        // Dropping a folder also drops the locks on the paths inside it and gives their places
        // back to the shared count.
        locks.dropAt("/Docs");
        EXPECT_EQ(DavLockSystem::heldInAll(), before);
    }
    // Devices together: past the bound over all of them, every device is refused for room.
    std::vector<std::unique_ptr<DavLockSystem>> devices;
    std::size_t granted = 0;
    while (granted + before < DavLockSystem::kMaxLocksInAll) {
        // A new device is started whenever the current one is full, the first at zero, so the
        // bound over all devices is reached without hitting the bound of a single one.
        if (granted % DavLockSystem::kMaxLocksPerDevice == 0)
            devices.push_back(std::make_unique<DavLockSystem>());
        ASSERT_TRUE(devices.back()->create("/Docs/f" + std::to_string(granted), false, true, "", 60));
        ++granted;
    }
    // This device holds no locks, so a refusal for room can come only from the shared count.
    DavLockSystem another;
    EXPECT_FALSE(another.create("/Docs/x", false, true, "", 60, &why));
    EXPECT_EQ(why, LockRefusal::Full);
    devices.clear();
    EXPECT_EQ(DavLockSystem::heldInAll(), before) << "a device's locks go with its lock system";
    EXPECT_TRUE(another.create("/Docs/x", false, true, "", 60));
}

TEST(DavLocksTest, ConflictsTokensAndTimeouts)
{
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    // The lock system reads time through this function, and the reference capture lets the test
    // move the clock by changing the variable, without sleeping.
    DavLockSystem locks([&] { return now; });
    const auto coll = locks.create("/Docs/c", true, true, "", 60);
    ASSERT_TRUE(coll);
    EXPECT_EQ(coll->token.rfind("opaquelocktoken:", 0), 0u);
    EXPECT_FALSE(locks.create("/Docs/c/inner.txt", false, false, "", 60)) << "inside an exclusive infinity lock";
    EXPECT_FALSE(locks.create("/Docs", true, false, "", 60)) << "an infinity lock above an exclusive one";
    EXPECT_TRUE(locks.create("/Docs/other", false, false, "", 60));
    EXPECT_TRUE(locks.create("/Docs/other", false, false, "", 60)) << "shared locks share";
    EXPECT_FALSE(locks.create("/Docs/other", false, true, "", 60));

    // The arguments are the path, the tokens the client presented, and whether the change reaches
    // everything below. A lock with infinite depth covers the inner file, so its token is needed
    // there too.
    EXPECT_FALSE(locks.mayChange("/Docs/c/inner.txt", {}, false));
    EXPECT_TRUE(locks.mayChange("/Docs/c/inner.txt", { coll->token }, false));
    EXPECT_FALSE(locks.mayChange("/Docs", {}, true)) << "a recursive change reaches the lock below";
    EXPECT_TRUE(locks.mayChange("/Docs", {}, false));
    EXPECT_TRUE(locks.mayChange("/Docs/cc", {}, false)) << "a sibling with a longer name is not inside";

    // A requested timeout of 0 gets the maximum instead of expiring at once, and 99999 is cut down
    // to the same maximum.
    EXPECT_EQ(locks.create("/Docs/t", false, true, "", 0)->timeoutSeconds, DavLockSystem::kMaxTimeoutSeconds);
    EXPECT_EQ(locks.create("/Docs/u", false, true, "", 99999)->timeoutSeconds, DavLockSystem::kMaxTimeoutSeconds);
    // A refresh may name a path inside the locked folder, not just its root. The new 120 seconds
    // run from now and replace the original 60, so at 119 seconds the lock still holds and at 121
    // it is gone.
    EXPECT_TRUE(locks.refresh(coll->token, "/Docs/c/inner.txt", 120));
    EXPECT_FALSE(locks.refresh("opaquelocktoken:nope", "/Docs/c", 120));
    now += std::chrono::seconds(119);
    EXPECT_FALSE(locks.mayChange("/Docs/c", {}, false)) << "refreshed for 120 s";
    now += std::chrono::seconds(2);
    EXPECT_TRUE(locks.mayChange("/Docs/c", {}, false)) << "expired";
    // An expired token is as good as unknown, so it can no longer be unlocked, and the path is
    // free for the new lock below.
    EXPECT_FALSE(locks.unlock(coll->token, "/Docs/c"));

    const auto again = locks.create("/Docs/c", false, true, "", 60);
    EXPECT_FALSE(locks.unlock(again->token, "/Docs/elsewhere")) << "unlock names the locked resource";
    locks.dropAt("/Docs");
    EXPECT_TRUE(locks.covering("/Docs/c").empty());
}

// SFTP packets answered over a real folder; a payload is the type byte and the fields after it.
class SftpAnswers : public testing::Test
{
protected:
    // Every test gets its own fixture and so a fresh folder. The temporary stream closes at the
    // end of its statement, which puts "hello" on disk before a session opens the file.
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path() + "/docs");
        std::ofstream(dir.path() + "/docs/a.txt") << "hello";
    }
    // The writer puts a four-byte length in front, which the session expects to be gone already.
    // Replies still carry theirs, which is why statusOf and handleOf skip four bytes as well.
    static std::string payload(std::string packet)
    {
        return packet.substr(4); // the writer's length prefix
    }
    // The reply is read in wire order: type byte, request id, status code. A wrong type is noted
    // with EXPECT, since ASSERT cannot be used in a function that returns a value, and reading
    // then goes on.
    static sftp::Status statusOf(const std::string &reply)
    {
        sftp::Reader r(std::string_view(reply).substr(4));
        EXPECT_EQ(static_cast<sftp::Type>(r.byte()), sftp::Type::Status);
        r.u32();
        return static_cast<sftp::Status>(r.u32());
    }
    static std::string handleOf(const std::string &reply)
    {
        sftp::Reader r(std::string_view(reply).substr(4));
        EXPECT_EQ(static_cast<sftp::Type>(r.byte()), sftp::Type::Handle);
        r.u32();
        return r.string();
    }
    // The fields are request id, path, open flags and attribute flags, where 0 says that no
    // attributes follow. The order is fixed by the protocol, as fields carry no names.
    std::string openRead(sftp::SftpSession &session, const std::string &path)
    {
        return session.answer(payload(sftp::Writer(sftp::Type::Open).u32(1).string(path).u32(sftp::kOpenRead).u32(0).finish()));
    }

    TempDir dir;
};

TEST_F(SftpAnswers, BadAndUnknownPacketsAreAnsweredNotFatal)
{
    SilentStream stream;
    sftp::SftpSession session(stream, { { "Docs", dir.path() + "/docs", false } });
    // Unknown types, READLINK, SYMLINK and extensions: operation unsupported.
    for (std::uint8_t type : { std::uint8_t(19), std::uint8_t(20), std::uint8_t(200), std::uint8_t(77) }) {
        SCOPED_TRACE(int(type));
        std::string p(1, static_cast<char>(type));
        // This adds request id 5 and the one-character path "/" with its length in front. Both
        // literals hold NUL bytes, so their sizes must be given or they would end up empty.
        p += std::string("\0\0\0\x05", 4) + std::string("\0\0\0\x01/", 5);
        EXPECT_EQ(statusOf(session.answer(p)), sftp::Status::OpUnsupported);
    }
    // Cut-off fields.
    EXPECT_EQ(statusOf(session.answer(std::string("\x03\0\0\0\x07\0\0\0\x50", 9))), sftp::Status::BadMessage);
    EXPECT_EQ(statusOf(session.answer(std::string("\x05", 1))), sftp::Status::BadMessage);
    // Unknown handles.
    const auto readUnknown = sftp::Writer(sftp::Type::Read).u32(2).string("nope").u64(0).u32(10).finish();
    EXPECT_EQ(statusOf(session.answer(payload(readUnknown))), sftp::Status::Failure);
    const auto closeUnknown = sftp::Writer(sftp::Type::Close).u32(3).string("nope").finish();
    EXPECT_EQ(statusOf(session.answer(payload(closeUnknown))), sftp::Status::Failure);
    // Writing into a read-only folder, or opening the root, is refused.
    const auto openWrite = sftp::Writer(sftp::Type::Open)
                               .u32(5)
                               .string("/Docs/new.txt")
                               .u32(sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate)
                               .u32(0)
                               .finish();
    EXPECT_EQ(statusOf(session.answer(payload(openWrite))), sftp::Status::PermissionDenied);
    // The refusal has to come before the file is touched, as opening with create and truncate
    // would leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/docs/new.txt"));
    EXPECT_EQ(statusOf(openRead(session, "/")), sftp::Status::PermissionDenied);
    // The client sees the share name "Docs", not the folder "docs" it maps to on disk, so the real
    // name must not work as a path.
    EXPECT_EQ(statusOf(openRead(session, "/docs/a.txt")), sftp::Status::NoSuchFile) << "folder names match exactly";
    // At most 64 handles, 16 of them reading (each holds its file open); closing one makes room again.
    const auto openDir = [&](const std::string &path) {
        return session.answer(payload(sftp::Writer(sftp::Type::Opendir).u32(6).string(path).finish()));
    };
    std::string last;
    for (std::size_t i = 0; i < sftp::SftpSession::kMaxOpenFiles; ++i)
        last = handleOf(openRead(session, "/Docs/a.txt"));
    // Further handles are still free at this point; the smaller limit on open files is what
    // refuses the request.
    EXPECT_EQ(statusOf(openRead(session, "/Docs/a.txt")), sftp::Status::Failure);
    // Open files count towards the total as well, so 16 of the 64 places are taken and 48 folder
    // handles fill the rest.
    for (std::size_t i = sftp::SftpSession::kMaxOpenFiles; i < sftp::SftpSession::kMaxHandles; ++i)
        EXPECT_FALSE(handleOf(openDir("/Docs")).empty());
    EXPECT_EQ(statusOf(openDir("/Docs")), sftp::Status::Failure);
    // Closing a file handle gives back both a file place and a handle place; a folder handle would
    // free just the latter, and the next open for reading would still fail.
    EXPECT_EQ(statusOf(session.answer(payload(sftp::Writer(sftp::Type::Close).u32(4).string(last).finish()))),
        sftp::Status::Ok);
    EXPECT_FALSE(handleOf(openRead(session, "/Docs/a.txt")).empty());
}

// A size a client sets is the size the file gets, or the request fails: never OK with the file unchanged.
TEST_F(SftpAnswers, ASetSizeIsAppliedOrRefused)
{
    std::filesystem::create_directories(dir.path() + "/ro");
    std::ofstream(dir.path() + "/ro/r.txt") << "hello";
    SilentStream stream;
    sftp::SftpSession session(stream, { { "Docs", dir.path() + "/docs", true }, { "Ro", dir.path() + "/ro", false } });
    constexpr std::uint32_t kAttrSize = 0x01; // the protocol's size flag
    // The rows run in order on the same files. The second starts from the "he" that the first left
    // and grows it to 4 bytes, with zero bytes filling the gap, so swapping the two would change
    // the expected content.
    const struct {
        const char *path;
        std::uint64_t size;
        sftp::Status status;
        const char *file;
        std::string content;
    } cases[] = {
        { "/Docs/a.txt", 2, sftp::Status::Ok, "/docs/a.txt", "he" },
        { "/Docs/a.txt", 4, sftp::Status::Ok, "/docs/a.txt", std::string("he\0\0", 4) },
        { "/Ro/r.txt", 1, sftp::Status::PermissionDenied, "/ro/r.txt", "hello" },
        { "/Docs/missing.txt", 1, sftp::Status::NoSuchFile, "/docs/missing.txt", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " to " + std::to_string(c.size));
        const auto request = sftp::Writer(sftp::Type::Setstat).u32(9).string(c.path).u32(kAttrSize).u64(c.size).finish();
        EXPECT_EQ(statusOf(session.answer(payload(request))), c.status);
        // The content is read from disk and not through the session, so an Ok status without a
        // real change would show. A missing file reads as an empty string, which is why the check
        // after the loop asks whether it exists.
        std::ifstream in(dir.path() + c.file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/docs/missing.txt")) << "a size creates no file";
}

} // namespace
