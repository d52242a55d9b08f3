// The clipboard stream's codec, frames and rate limit over in-memory pipes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AsyncTest.h"
#include "p2p/Crypto/PrivateKey.h"
#include "ruzoda-core/Clipboard.h"

using namespace std::chrono_literals;

namespace
{

using ruzoda::ClipboardItem;
using ruzoda::ClipFile;
using ruzoda::TransferProgress;
namespace p2p = ruzoda::p2p;
using p2p::test::MemoryPipe;

// Fills a whole seed with one byte, so the same number gives the same peer id on each call and ids
// made separately can be compared.
p2p::PeerId peerOf(int seed)
{
    p2p::Bytes bytes(p2p::PrivateKey::kSeedSize, static_cast<std::uint8_t>(seed));
    return p2p::PeerId::fromPublicKey(p2p::PrivateKey::fromSeed(bytes).value().publicKey());
}

// Names run f0.txt, f1.txt and so on. The files hold no bytes, and a count of 0 leaves a "files"
// item with an empty list.
ClipboardItem filesItem(std::size_t count)
{
    ClipboardItem item;
    item.kind = "files";
    for (std::size_t i = 0; i < count; ++i)
        item.files.push_back({ "f" + std::to_string(i) + ".txt", false, {}, "", 0 });
    return item;
}

// One file is labelled by its name and several by their count; a "files" item without files falls
// back to its kind, and an unknown kind to "text".
TEST(ClipLabel, NamesWhatTravels)
{
    struct Case {
        const char *name;
        ClipboardItem item;
        std::string label;
    };
    ClipboardItem image;
    image.kind = "image";
    ClipboardItem text;
    text.kind = "text";
    ClipboardItem other;
    other.kind = "rtf";
    const std::vector<Case> cases = {
        { "one_file", filesItem(1), "f0.txt" },
        { "three_files", filesItem(3), "3 items" },
        { "no_files", filesItem(0), "files" },
        { "image", image, "an image" },
        { "text", text, "text" },
        { "unknown_kind", other, "text" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruzoda::clipLabel(c.item), c.label);
    }
}

// The JSON is compared byte for byte, so key order and the omission of empty fields are part of
// what is checked.
TEST(ClipboardWire, KeysInOrderEmptyOnesLeftOutPeerIdNeverSent)
{
    ClipboardItem full;
    full.kind = "files";
    full.text = "t";
    // Three bytes make four Base64 digits without padding: the values 63, 48, 0 and 16 give
    // "/wAQ", whose "/" belongs to the standard alphabet and not the URL one.
    full.data = { 0xff, 0x00, 0x10 };
    // The first name is nine characters once unescaped. With its two data bytes and the
    // one-character second name it adds 12 to the content size of 16 checked at the end; the id
    // and the declared size of 42 add nothing.
    full.files = { { "a \"b\".png", true, { 'x', 'y' }, "id-1", 42 }, { "c", false, {}, "", 0 } };
    full.from = "Mac";
    full.unixTime = -7;
    // Set so that its absence from the JSON shows the field is withheld, not merely empty.
    full.fromPeer = peerOf(3).toString();
    // With nothing else to send, the kind is still written, as an empty string.
    ClipboardItem bare;
    bare.fromPeer = "set by the receiver";
    ClipboardItem control;
    control.kind = "text";
    // The explicit length of 7 keeps the literal's terminating NUL as a character after the six
    // visible ones; without it the string would end at the backslash.
    control.text = std::string("a\nb\t\x01\\", 7);
    ClipboardItem badUtf8;
    badUtf8.kind = "text";
    // The literal is split because a hex escape takes in all hex digits that follow, and "b" is
    // one. The byte ff can't start a sequence and e2 82 is an unfinished three-byte one; the
    // expected text has one replacement character for the first and two for the second.
    badUtf8.text = "a\xff" "b\xe2\x82";
    struct Case {
        const char *name;
        ClipboardItem item;
        std::string json;
    };
    const std::vector<Case> cases = {
        { "full",
            full,
            R"({"kind":"files","text":"t","data":"/wAQ","files":[{"name":"a \"b\".png","isDir":true,"data":"eHk=","id":"id-1","size":42},{"name":"c","isDir":false}],"from":"Mac","unix":-7})" },
        { "bare", bare, R"({"kind":""})" },
        { "escapes", control, R"({"kind":"text","text":"a\nb\t\u0001\\\u0000"})" },
        { "invalid_utf8_replaced", badUtf8, "{\"kind\":\"text\",\"text\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\"}" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = ruzoda::encodeClipboardItem(c.item);
        EXPECT_EQ(json, c.json);
        EXPECT_FALSE(nlohmann::json::parse(json, nullptr, false).is_discarded());
    }
    // What the wire carries comes back unchanged, without the sender's peer id.
    const auto back = ruzoda::decodeClipboardItem(ruzoda::encodeClipboardItem(full));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, full.kind);
    EXPECT_EQ(back->text, full.text);
    EXPECT_EQ(back->data, full.data);
    ASSERT_EQ(back->files.size(), 2u);
    EXPECT_EQ(back->files[0].name, full.files[0].name);
    EXPECT_TRUE(back->files[0].isDir);
    EXPECT_EQ(back->files[0].data, full.files[0].data);
    EXPECT_EQ(back->files[0].id, "id-1");
    EXPECT_EQ(back->files[0].size, 42);
    EXPECT_EQ(back->from, "Mac");
    EXPECT_EQ(back->unixTime, -7);
    EXPECT_EQ(back->fromPeer, "");
    // Content size: text, image bytes, and each file's name and bytes.
    EXPECT_EQ(ruzoda::clipContentSize(full), 1 + 3 + 9 + 2 + 1);
}

TEST(ClipboardWire, UndecodableItemsAreRefusedWhole)
{
    struct Case {
        const char *name;
        std::string json;
        bool decodes;
    };
    // "data_unpadded" lacks only the "=" of "eHk=", the Base64 of "xy", so the missing padding
    // alone decides that case.
    const std::vector<Case> cases = {
        { "unknown_kind_travels", R"({"kind":"rtf","text":"x"})", true },
        { "unknown_keys_skipped", R"({"kind":"text","extra":[1]})", true },
        { "not_json", R"({"kind":)", false },
        { "array", R"([])", false },
        { "kind_number", R"({"kind":1})", false },
        { "data_not_base64", R"({"kind":"image","data":"@@@@"})", false },
        { "data_unpadded", R"({"kind":"image","data":"eHk"})", false },
        { "files_object", R"({"kind":"files","files":{}})", false },
        { "file_not_object", R"({"kind":"files","files":["a"]})", false },
        { "file_isDir_text", R"({"kind":"files","files":[{"name":"a","isDir":"yes"}]})", false },
        { "file_data_not_base64", R"({"kind":"files","files":[{"name":"a","isDir":false,"data":"!"}]})", false },
        { "unix_text", R"({"kind":"text","unix":"1"})", false },
        { "unix_fraction", R"({"kind":"text","unix":1.5})", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruzoda::decodeClipboardItem(c.json).has_value(), c.decodes);
    }
}

// One frame sent over a pipe, read on the other end; every report of both sides kept.
struct FrameRun {
    p2p::P2pResult<void> sent;
    // Starts as a failure, so a receive that never ran can't pass for a received item.
    p2p::P2pResult<ClipboardItem> received = p2p::fail<ClipboardItem>("not run");
    std::vector<TransferProgress> sender;
    std::vector<TransferProgress> receiver;
};

// Runs both ends on one io_context and keeps each side's reports apart. Each end is given the
// other's id, which is the peer its reports then name. The length limit applies to the receiver
// alone.
FrameRun sendOver(const ClipboardItem &item, std::size_t maxLength = ruzoda::kMaxClipRecvFrame)
{
    asio::io_context io;
    auto [a, b] = MemoryPipe::make(io.get_executor());
    FrameRun run;
    const auto from = peerOf(1);
    const auto to = peerOf(2);
    // A coroutine lambda reads its captures through the closure object, so the closure is a named
    // local that outlives the run; one destroyed earlier would leave the captures dangling.
    auto both = [&, &a = a, &b = b]() -> asio::awaitable<bool> {
        using namespace asio::experimental::awaitable_operators;
        // The write side is closed whether or not the send worked, so a receiver still waiting for
        // bytes meets the end of the stream.
        auto send = [&]() -> asio::awaitable<void> {
            run.sent = co_await ruzoda::sendClipboardFrame(
                *a, to, item, [&](const TransferProgress &p) { run.sender.push_back(p); });
            (void)co_await a->closeWrite();
        };
        auto receive = [&]() -> asio::awaitable<void> {
            run.received = co_await ruzoda::recvClipboardFrame(
                *b, maxLength, from, [&](const TransferProgress &p) { run.receiver.push_back(p); });
        };
        // The operator starts both and resumes when both have finished. A failed send is a
        // returned value, not an exception, so it doesn't cancel the receive.
        co_await (send() && receive());
        co_return true;
    };
    p2p::test::run(io, both());
    return run;
}

TEST(ClipboardFrame, LargeImageReportsEveryPieceOnBothSides)
{
    ClipboardItem image;
    image.kind = "image";
    image.data.assign(3 * 1024 * 1024, 0);
    // As 31 is odd, the bytes run through all 256 values before repeating, so each value makes the
    // trip through Base64 and back.
    for (std::size_t i = 0; i < image.data.size(); ++i)
        image.data[i] = static_cast<std::uint8_t>(i * 31);
    const auto run = sendOver(image);
    ASSERT_TRUE(run.sent) << run.sent.error().text;
    ASSERT_TRUE(run.received) << run.received.error().text;
    EXPECT_EQ(run.received.value().data, image.data);

    // Progress counts the encoded JSON, not the image: 3 MiB become 4 MiB of Base64 plus the keys
    // around them. The four-byte length header is left out.
    const auto total = static_cast<std::int64_t>(ruzoda::encodeClipboardItem(image).size());
    // Rounds up so that a short last piece counts: with pieces of 4 and a total of 9, (9 + 3) / 4
    // is 3.
    const std::size_t pieces = (std::size_t(total) + ruzoda::kClipPiece - 1) / ruzoda::kClipPiece;
    // Sender: start, one per piece, the successful end.
    ASSERT_EQ(run.sender.size(), pieces + 2);
    EXPECT_EQ(run.sender.front().sent, 0);
    EXPECT_FALSE(run.sender.front().done);
    for (const auto &p : run.sender) {
        EXPECT_EQ(p.peer, peerOf(2));
        EXPECT_EQ(p.name, "an image");
        EXPECT_EQ(p.direction, "send");
        EXPECT_EQ(p.total, total);
    }
    // Index 0 is the start report, so index 1 follows the first piece, a full one because the
    // frame is longer than a piece.
    EXPECT_EQ(run.sender[1].sent, std::int64_t(ruzoda::kClipPiece));
    EXPECT_TRUE(run.sender.back().done && run.sender.back().ok);
    EXPECT_EQ(run.sender.back().sent, total);
    // Receiver: "incoming file" from the start through every piece, then the item's own label.
    ASSERT_EQ(run.receiver.size(), pieces + 2);
    // Stops before the last report: the item's label depends on its decoded content, so it can
    // only appear there.
    for (std::size_t i = 0; i + 1 < run.receiver.size(); ++i) {
        EXPECT_EQ(run.receiver[i].name, "incoming file");
        EXPECT_FALSE(run.receiver[i].done);
        EXPECT_EQ(run.receiver[i].direction, "receive");
        EXPECT_EQ(run.receiver[i].peer, peerOf(1));
    }
    EXPECT_EQ(run.receiver.back().name, "an image");
    EXPECT_TRUE(run.receiver.back().done && run.receiver.back().ok);
    EXPECT_EQ(run.receiver.back().sent, total);
}

TEST(ClipboardFrame, SmallItemsReportAtMostTheirStartAndEnd)
{
    ClipboardItem text;
    text.kind = "text";
    text.text.assign(1024, 'x');
    const auto quiet = sendOver(text);
    ASSERT_TRUE(quiet.received);
    EXPECT_EQ(quiet.received.value().text, text.text);
    EXPECT_TRUE(quiet.sender.empty());
    EXPECT_TRUE(quiet.receiver.empty());

    ClipboardItem files = filesItem(1);
    files.files[0].data.assign(1000, 'z');
    const auto small = sendOver(files);
    ASSERT_TRUE(small.received);
    ASSERT_EQ(small.sender.size(), 2u);
    EXPECT_FALSE(small.sender[0].done);
    EXPECT_TRUE(small.sender[1].done && small.sender[1].ok);
    // No start report here, unlike on the sending side: the receiver tells of a small file only
    // once it has arrived.
    ASSERT_EQ(small.receiver.size(), 1u);
    EXPECT_EQ(small.receiver[0].name, "f0.txt");
    EXPECT_TRUE(small.receiver[0].done && small.receiver[0].ok);
}

// Frames as a hostile peer writes them, read by the receiver.
TEST(ClipboardFrame, ReceiverRefusesBadFramesWithoutTrustingTheirLength)
{
    // The length goes out as four bytes, most significant first: 100 gives 0, 0, 0, 100.
    const auto header = [](std::uint32_t n) {
        return p2p::Bytes { std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) };
    };
    const auto frame = [&](const std::string &body) {
        auto out = header(static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // Announces 3 MiB but carries 1 MiB, so the stream ends after progress has already been
    // reported.
    p2p::Bytes largeTruncated = header(3 * 1024 * 1024);
    largeTruncated.resize(largeTruncated.size() + 1024 * 1024, '{');
    // The body is as long as announced, so the failure comes from decoding and not from reading.
    p2p::Bytes largeGarbage = header(2 * 1024 * 1024);
    largeGarbage.resize(largeGarbage.size() + 2 * 1024 * 1024, '!');
    struct Case {
        const char *name;
        p2p::Bytes wire;
        std::string error; // empty: the stream's own end, whatever its text
        std::size_t reports; // of the receiver
        bool lastFailed;
    };
    // Large frames report a start, each piece and a failed end: 1 MiB of body makes 2 pieces and 4
    // reports, 2 MiB makes 4 pieces and 6 reports. 70000000 exceeds 64 MiB, which is 67108864, and
    // is refused on the header alone, since no body follows it.
    const std::vector<Case> cases = {
        { "over_64_MiB", header(70000000), "clipboard frame too large", 0, false },
        { "short_header", { 0, 0 }, "", 0, false },
        { "truncated_body", header(100), "", 0, false },
        { "large_truncated", largeTruncated, "", 1 + 2 + 1, true },
        { "undecodable", frame(R"({"kind":1})"), "bad clipboard frame", 0, false },
        { "data_not_base64", frame(R"({"kind":"image","data":"@@@@"})"), "bad clipboard frame", 0, false },
        { "large_undecodable", largeGarbage, "bad clipboard frame", 1 + 4 + 1, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto [a, b] = MemoryPipe::make(io.get_executor());
        std::vector<TransferProgress> reports;
        // The whole frame is written and the end closed before reading starts, so the pipe must
        // hold up to 2 MiB and a header with no reader.
        auto task = [&, &a = a, &b = b]() -> asio::awaitable<p2p::P2pResult<ClipboardItem>> {
            (void)co_await a->write(c.wire);
            (void)co_await a->closeWrite();
            co_return co_await ruzoda::recvClipboardFrame(*b, ruzoda::kMaxClipRecvFrame, peerOf(1),
                [&](const TransferProgress &p) { reports.push_back(p); });
        };
        const auto result = p2p::test::run(io, task());
        ASSERT_FALSE(result);
        if (c.error.empty())
            EXPECT_EQ(result.error().kind, p2p::Error::Kind::Eof) << result.error().text;
        else
            EXPECT_EQ(result.error().text, c.error);
        EXPECT_EQ(reports.size(), c.reports);
        // The emptiness check guards back(), because a failed EXPECT on the size lets the loop
        // carry on.
        if (c.lastFailed && !reports.empty()) {
            EXPECT_TRUE(reports.back().done);
            EXPECT_FALSE(reports.back().ok);
            EXPECT_EQ(reports.back().name, "incoming file");
        }
    }
}

TEST(ClipboardFrame, SenderReportsAFailedWrite)
{
    asio::io_context io;
    auto [a, b] = MemoryPipe::make(io.get_executor());
    // Reset before the send starts, so the write fails with nothing delivered.
    b->reset();
    ClipboardItem image;
    image.kind = "image";
    image.data.assign(100, 1);
    std::vector<TransferProgress> reports;
    const auto sent = p2p::test::run(io,
        ruzoda::sendClipboardFrame(*a, peerOf(2), image, [&](const TransferProgress &p) { reports.push_back(p); }));
    EXPECT_FALSE(sent);
    // An image this small gets no start report, yet its failure is still told, as a single end
    // report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].done);
    EXPECT_FALSE(reports[0].ok);
    EXPECT_EQ(reports[0].sent, 0);
}

TEST(ClipIngestLimiter, ThirtyAMinutePerDeviceOnASteppedClock)
{
    ruzoda::ClipIngestLimiter limiter;
    // Time is passed in, so the test needs no sleeping. Starting 1000 seconds past the clock's
    // epoch keeps a time one minute back positive.
    const auto start = std::chrono::steady_clock::time_point {} + 1000s;
    const auto a = peerOf(1);
    const auto b = peerOf(2);
    // The items are accepted at seconds 0 to 29, so their places open again one by one from second
    // 60, not all at once.
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(limiter.allow(a, start + std::chrono::seconds(i))) << i;
    // The thirty-first within the minute is refused, and refusals don't count.
    EXPECT_FALSE(limiter.allow(a, start + 30s));
    EXPECT_FALSE(limiter.allow(a, start + 59s));
    // Another device has its own count.
    EXPECT_TRUE(limiter.allow(b, start + 59s));
    // Sixty seconds after the first accepted item, one more fits; the second's place opens a second later.
    EXPECT_TRUE(limiter.allow(a, start + 60s));
    // The places are full again: the items from seconds 1 to 29 and the one just accepted at 60
    // make thirty. At 61 the item from second 1 is exactly a minute old and no longer counts.
    EXPECT_FALSE(limiter.allow(a, start + 60s));
    EXPECT_TRUE(limiter.allow(a, start + 61s));
}

} // namespace
