// The filefetch wire from both ends over in-memory pipes, on real files: resume, refusals, partial
// files and their totals, planted links, folder archives, offers.json's form.
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AsyncTest.h"
#include "TempDir.h"
#include "p2p/Crypto/PrivateKey.h"
#include "ruzoda-core/FileFetch.h"
#include "ruzoda-core/FolderZip.h"

namespace
{

namespace fs = std::filesystem;
namespace p2p = ruzoda::p2p;
using p2p::test::MemoryPipe;
using ruzoda::TransferProgress;

p2p::PeerId peerOf(int seed)
{
    p2p::Bytes bytes(p2p::PrivateKey::kSeedSize, static_cast<std::uint8_t>(seed));
    return p2p::PeerId::fromPublicKey(p2p::PrivateKey::fromSeed(bytes).value().publicKey());
}

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string pattern(std::size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + seed) & 0xff);
    return s;
}

p2p::Bytes wire(std::initializer_list<p2p::Bytes> parts)
{
    p2p::Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

p2p::Bytes be(std::uint64_t v, int width)
{
    p2p::Bytes out(static_cast<std::size_t>(width), 0);
    for (int i = width - 1; i >= 0; --i, v >>= 8)
        out[std::size_t(i)] = std::uint8_t(v);
    return out;
}

p2p::Bytes shortString(const std::string &s)
{
    auto out = be(s.size(), 4);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// What one side of the wire saw (kept outside the coroutine: GCC 12 mis-builds local classes in one).
struct Seen {
    bool wroteLongest = false;
    std::string tooLong;
    std::string longest;
    std::string empty;
    std::int64_t minusTwo = 0;
    std::int64_t big = 0;
    std::string refused;
    bool shortOffsetRead = true;
};

TEST(FileFetchWire, ShortStringsAndOffsets)
{
    asio::io_context io;
    auto [a, b] = MemoryPipe::make(io.get_executor());
    const std::string longest(65536, 'i');
    auto roundTrip = [](p2p::ByteStream &w, p2p::ByteStream &r, std::string text) -> asio::awaitable<Seen> {
        Seen seen;
        auto wrote = co_await ruzoda::writeShortString(w, text);
        seen.wroteLongest = wrote.ok();
        (void)co_await ruzoda::writeShortString(w, "");
        (void)co_await ruzoda::writeInt64(w, -2);
        (void)co_await ruzoda::writeInt64(w, 0x0102030405060708);
        auto tooLong = co_await ruzoda::writeShortString(w, text + "i");
        seen.tooLong = tooLong ? std::string() : tooLong.error().text;
        auto a = co_await ruzoda::readShortString(r);
        seen.longest = a ? a.value() : "";
        auto b = co_await ruzoda::readShortString(r);
        seen.empty = b ? b.value() : std::string("failed");
        auto c = co_await ruzoda::readInt64(r);
        seen.minusTwo = c ? c.value() : 0;
        auto d = co_await ruzoda::readInt64(r);
        seen.big = d ? d.value() : 0;
        // A length above the limit is refused before anything of the text is read.
        (void)co_await w.write(be(65537, 4));
        auto refused = co_await ruzoda::readShortString(r);
        seen.refused = refused ? std::string() : refused.error().text;
        (void)co_await w.write(p2p::Bytes(3, 0));
        (void)co_await w.closeWrite();
        auto e = co_await ruzoda::readInt64(r);
        seen.shortOffsetRead = e.ok();
        co_return seen;
    };
    const Seen seen = p2p::test::run(io, roundTrip(*a, *b, longest));
    EXPECT_TRUE(seen.wroteLongest);
    EXPECT_EQ(seen.tooLong, "id too long");
    EXPECT_EQ(seen.longest, longest);
    EXPECT_EQ(seen.empty, "");
    EXPECT_EQ(seen.minusTwo, -2);
    EXPECT_EQ(seen.big, 0x0102030405060708);
    EXPECT_EQ(seen.refused, "id too long");
    EXPECT_FALSE(seen.shortOffsetRead);
    // The wire's bytes: big-endian length, then the text; big-endian two's complement offsets.
    asio::io_context io2;
    auto [c, d] = MemoryPipe::make(io2.get_executor());
    auto bytes = [&, &c = c, &d = d]() -> asio::awaitable<p2p::Bytes> {
        (void)co_await ruzoda::writeShortString(*c, "ab");
        (void)co_await ruzoda::writeInt64(*c, -1);
        (void)co_await c->closeWrite();
        co_return (co_await p2p::readToEnd(*d, 100)).value();
    };
    EXPECT_EQ(p2p::test::run(io2, bytes()), wire({ { 0, 0, 0, 2, 'a', 'b' }, p2p::Bytes(8, 0xff) }));
}

TEST(FileFetchOffers, FileFormAndTolerantReading)
{
    const std::vector<ruzoda::StoredOffer> offers = {
        { "0123456789abcdef0123456789abcdef", "/home/u/Photos", "Photos", 300, true, 1700000000 },
        { "ffffffffffffffffffffffffffffffff", "/home/u/a.txt", "a.txt", 0, false, 1 },
    };
    EXPECT_EQ(ruzoda::encodeOffers(offers),
        "[\n  {\n    \"id\": \"0123456789abcdef0123456789abcdef\",\n    \"path\": \"/home/u/Photos\",\n"
        "    \"name\": \"Photos\",\n    \"size\": 300,\n    \"isDir\": true,\n    \"at\": 1700000000\n  },\n"
        "  {\n    \"id\": \"ffffffffffffffffffffffffffffffff\",\n    \"path\": \"/home/u/a.txt\",\n"
        "    \"name\": \"a.txt\",\n    \"size\": 0,\n    \"isDir\": false,\n    \"at\": 1\n  }\n]");
    EXPECT_EQ(ruzoda::encodeOffers({}), "[]");
    const auto back = ruzoda::decodeOffers(ruzoda::encodeOffers(offers));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].path, "/home/u/Photos");
    EXPECT_TRUE((*back)[0].isDir);
    EXPECT_EQ((*back)[1].at, 1);

    // Entries of the wrong shape are skipped; the others stay.
    const auto mixed = ruzoda::decodeOffers(R"([
        {"id":"a","path":"/p","name":"p","size":1,"isDir":false,"at":5},
        {"id":1,"path":"/p","name":"p","size":1,"isDir":false,"at":5},
        {"id":"b","path":"/p","name":"p","size":"1","isDir":false,"at":5},
        {"id":"c","path":"/p","name":"p","size":1,"isDir":false},
        "text", null,
        {"id":"d","path":"/q","name":"q","size":2,"isDir":true,"at":6,"extra":true}])");
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 2u);
    EXPECT_EQ((*mixed)[0].id, "a");
    EXPECT_EQ((*mixed)[1].id, "d");
    for (const char *bad : { "", "{}", "not json", "[" })
        EXPECT_FALSE(ruzoda::decodeOffers(bad)) << bad;

    const auto id = ruzoda::newOfferId();
    ASSERT_TRUE(id);
    EXPECT_EQ(id.value().size(), 32u);
    EXPECT_EQ(id.value().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(id.value(), ruzoda::newOfferId().value());
}

// A fetcher and a server joined by fresh pipes, one per stream the fetcher opens.
class FetchBothEnds : public testing::Test
{
protected:
    void SetUp() override
    {
        m_offers = fs::path(m_tmp.path()) / "offered";
        m_dest = fs::path(m_tmp.path()) / "pulled";
        fs::create_directories(m_offers);
        // Archives are made here, so the test can see them go.
        m_temp = fs::path(m_tmp.path()) / "tmp";
        fs::create_directories(m_temp);
        ::setenv("TMPDIR", m_temp.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("TMPDIR");
    }
    // Serves `id` as the file or folder at `path`.
    void offer(const std::string &id, const fs::path &path, bool isDir = false)
    {
        m_items[id] = { path.string(), path.filename().string(), isDir };
    }
    p2p::P2pResult<std::string> fetch(const std::string &id, const std::string &name, bool isDir = false)
    {
        m_sender.clear();
        m_receiver.clear();
        const ruzoda::OfferLookup lookup = [this](const std::string &want) -> std::optional<ruzoda::ServedItem> {
            auto it = m_items.find(want);
            if (it == m_items.end())
                return std::nullopt;
            return it->second;
        };
        const ruzoda::FolderZipper zip = [](std::string folder) -> asio::awaitable<p2p::P2pResult<std::string>> {
            co_return ruzoda::zipToTemp(folder);
        };
        std::vector<std::unique_ptr<MemoryPipe::End>> serverEnds;
        const ruzoda::FetchStreamOpener open
            = [&]() -> asio::awaitable<p2p::P2pResult<std::shared_ptr<p2p::ByteStream>>> {
            auto [client, server] = MemoryPipe::make(m_io.get_executor());
            p2p::ByteStream *s = server.get();
            serverEnds.push_back(std::move(server));
            asio::co_spawn(
                m_io,
                [](FetchBothEnds *self, p2p::ByteStream *stream, ruzoda::OfferLookup look, ruzoda::FolderZipper z)
                    -> asio::awaitable<void> {
                    if (self->m_serve)
                        co_await self->m_serve(*stream);
                    else
                        co_await ruzoda::serveFileFetch(*stream, peerOf(2), look, z,
                            [self](const TransferProgress &p) { self->m_sender.push_back(p); });
                }(this, s, lookup, zip),
                [](std::exception_ptr e) {
                    if (e)
                        std::rethrow_exception(e);
                });
            co_return std::shared_ptr<p2p::ByteStream>(std::move(client));
        };
        auto result = p2p::test::run(m_io,
            ruzoda::fetchToFolder({ id, name, isDir, m_dest.string() }, peerOf(1), open,
                [this](const TransferProgress &p) { m_receiver.push_back(p); }));
        // Let the server finish its side.
        m_io.restart();
        m_io.poll();
        return result;
    }
    fs::path partial(const std::string &name, const std::string &id) const
    {
        return m_dest / (name + "." + id.substr(0, 16) + ".part");
    }

    TempDir m_tmp { "ravelind-fetch" };
    fs::path m_offers;
    fs::path m_dest;
    fs::path m_temp;
    asio::io_context m_io;
    std::map<std::string, ruzoda::ServedItem> m_items;
    std::vector<TransferProgress> m_sender;
    std::vector<TransferProgress> m_receiver;
    // A scripted server in place of the real one.
    std::function<asio::awaitable<void>(p2p::ByteStream &)> m_serve;
};

const std::string kId = "0123456789abcdef0123456789abcdef";

TEST_F(FetchBothEnds, PlainFilesArriveWholeAndResumeFromTheirPartial)
{
    const std::string content = pattern(5000);
    writeFile(m_offers / "a.bin", content);
    offer(kId, m_offers / "a.bin");
    writeFile(m_offers / "empty", "");
    offer("e", m_offers / "empty");
    fs::create_directories(m_dest);

    struct Case {
        const char *name;
        std::string id;
        std::string partial; // bytes already there
        std::optional<std::string> total; // the sidecar's text
        std::string expected;
        std::int64_t firstReceiveReport; // where the fetcher's receiving began
    };
    const std::vector<Case> cases = {
        { "fresh", kId, "", std::nullopt, content, 0 },
        { "empty_file", "e", "", std::nullopt, "", 0 },
        { "resume_at_1000", kId, content.substr(0, 1000), "5000\n", content, 1000 },
        { "partial_holds_everything", kId, content, "5000\n", content, 5000 },
        // Mend: a partial of another size's file is not spliced onto this one.
        { "other_total", kId, pattern(1000, 3), "4000\n", content, 0 },
        { "no_total_beside_it", kId, pattern(1000, 3), std::nullopt, content, 0 },
        // Mend: a partial longer than the file makes the server refuse; asked again from 0.
        { "partial_longer_than_file", kId, pattern(6000, 5), "6000\n", content, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string finalName = c.id == "e" ? "empty" : "a.bin";
        if (!c.partial.empty())
            writeFile(partial(finalName, c.id), c.partial);
        if (c.total)
            writeFile(fs::path(partial(finalName, c.id).string() + ".total"), *c.total);
        const auto stored = fetch(c.id, finalName);
        ASSERT_TRUE(stored) << stored.error().text;
        EXPECT_EQ(stored.value(), (m_dest / finalName).string());
        EXPECT_EQ(readAll(m_dest / finalName), c.expected);
        EXPECT_FALSE(fs::exists(partial(finalName, c.id)));
        EXPECT_FALSE(fs::exists(fs::path(partial(finalName, c.id).string() + ".total")));
        ASSERT_FALSE(m_receiver.empty());
        EXPECT_EQ(m_receiver.front().sent, c.firstReceiveReport);
        EXPECT_FALSE(m_receiver.front().done);
        EXPECT_EQ(m_receiver.back().sent, std::int64_t(c.expected.size()));
        EXPECT_TRUE(m_receiver.back().done && m_receiver.back().ok);
        EXPECT_EQ(m_receiver.back().name, finalName);
        EXPECT_EQ(m_receiver.back().direction, "receive");
        // The server's reports end with the whole file sent.
        ASSERT_FALSE(m_sender.empty());
        EXPECT_EQ(m_sender.back().sent, std::int64_t(c.expected.size()));
        EXPECT_TRUE(m_sender.back().done && m_sender.back().ok);
        EXPECT_EQ(m_sender.back().direction, "send");
        EXPECT_EQ(m_sender.back().peer, peerOf(2));
    }
    // A fetch of a name that exists replaces it.
    writeFile(m_dest / "a.bin", "old");
    ASSERT_TRUE(fetch(kId, "a.bin"));
    EXPECT_EQ(readAll(m_dest / "a.bin"), content);
}

TEST_F(FetchBothEnds, ABreakLeavesThePartialAndItsTotalForTheNextAttempt)
{
    const std::string content = pattern(5000);
    writeFile(m_offers / "a.bin", content);
    offer(kId, m_offers / "a.bin");
    // A server that stops after 1,000 of 5,000 bytes.
    m_serve = [&](p2p::ByteStream &s) -> asio::awaitable<void> {
        (void)co_await ruzoda::readShortString(s);
        (void)co_await ruzoda::readInt64(s);
        (void)co_await ruzoda::writeInt64(s, 5000);
        (void)co_await s.write(p2p::toBytes(content.substr(0, 1000)));
        (void)co_await s.closeWrite();
    };
    const auto cut = fetch(kId, "a.bin");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text, "interrupted at 1000/5000 bytes — will resume");
    EXPECT_EQ(readAll(partial("a.bin", kId)), content.substr(0, 1000));
    EXPECT_EQ(readAll(partial("a.bin", kId).string() + ".total"), "5000\n");
    ASSERT_FALSE(m_receiver.empty());
    EXPECT_TRUE(m_receiver.back().done);
    EXPECT_FALSE(m_receiver.back().ok);
    EXPECT_FALSE(fs::exists(m_dest / "a.bin"));

    // The real server again: the fetch asks from 1,000 and appends the remaining 4,000.
    m_serve = nullptr;
    const auto resumed = fetch(kId, "a.bin");
    ASSERT_TRUE(resumed) << resumed.error().text;
    EXPECT_EQ(readAll(m_dest / "a.bin"), content);
    EXPECT_EQ(m_sender.front().sent, 1000);
    EXPECT_EQ(m_receiver.front().sent, 1000);
}

TEST_F(FetchBothEnds, RefusalsAndBadAnswersFailTheFetch)
{
    writeFile(m_offers / "a.bin", pattern(100));
    offer(kId, m_offers / "a.bin");
    fs::create_directories(m_dest);
    struct Case {
        const char *name;
        std::string id;
        std::string name_;
        std::function<asio::awaitable<void>(p2p::ByteStream &)> serve;
        std::string partialBefore;
        std::string error; // a part of the error text
        bool partialAfter;
    };
    const auto answerTotal = [](std::int64_t total) {
        return [total](p2p::ByteStream &s) -> asio::awaitable<void> {
            (void)co_await ruzoda::readShortString(s);
            (void)co_await ruzoda::readInt64(s);
            (void)co_await ruzoda::writeInt64(s, total);
            (void)co_await s.closeWrite();
        };
    };
    // A total no disk holds, followed by content as a hostile server sends it.
    const auto announceThenFlood = [](std::int64_t total) {
        return [total](p2p::ByteStream &s) -> asio::awaitable<void> {
            (void)co_await ruzoda::readShortString(s);
            (void)co_await ruzoda::readInt64(s);
            if (!co_await ruzoda::writeInt64(s, total))
                co_return;
            const p2p::Bytes chunk(256 * 1024, 0x42);
            for (int i = 0; i < 32; ++i)
                if (!co_await s.write(chunk))
                    co_return;
            (void)co_await s.closeWrite();
        };
    };
    const std::vector<Case> cases = {
        { "total_past_the_free_space", kId, "a.bin", announceThenFlood(std::int64_t(1) << 62), "",
            "No space left on device", false },
        { "unknown_id", "nothing-offered", "x.bin", nullptr, "", "reset", false },
        { "unknown_id_keeps_partial", "nothing-offered", "x.bin", nullptr, "abc", "reset", true },
        { "total_below_offset", kId, "a.bin", answerTotal(10), pattern(50), "size mismatch — please retry", false },
        { "negative_total", kId, "a.bin", answerTotal(-1), "", "size mismatch — please retry", false },
        { "empty_name", kId, "", nullptr, "", "bad file name", false },
        { "dot", kId, "dir/.", nullptr, "", "bad file name", false },
        { "dot_dot", kId, "..", nullptr, "", "bad file name", false },
        { "trailing_slash", kId, "a/", nullptr, "", "bad file name", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string finalName = c.name_.empty() ? "x" : fs::path(c.name_).filename().string();
        if (!c.partialBefore.empty())
            writeFile(partial(finalName, c.id), c.partialBefore);
        if (!c.partialBefore.empty())
            writeFile(partial(finalName, c.id).string() + ".total", "100\n");
        m_serve = c.serve;
        const auto result = fetch(c.id, c.name_);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().text.find(c.error), std::string::npos) << result.error().text;
        EXPECT_EQ(fs::exists(partial(finalName, c.id)), c.partialAfter);
        fs::remove(partial(finalName, c.id));
    }
    // Only the last element names the file: "../../x" lands inside the folder.
    m_serve = nullptr;
    ASSERT_TRUE(fetch(kId, "../../../escaped.bin"));
    EXPECT_TRUE(fs::exists(m_dest / "escaped.bin"));
    EXPECT_FALSE(fs::exists(fs::path(m_tmp.path()) / "escaped.bin"));
}

TEST_F(FetchBothEnds, PlantedLinksAreReplacedNeverWrittenThrough)
{
    const std::string content = pattern(3000);
    writeFile(m_offers / "a.bin", content);
    offer(kId, m_offers / "a.bin");
    fs::create_directories(m_dest);
    const fs::path victim = fs::path(m_tmp.path()) / "victim";
    writeFile(victim, "keep me");

    // At the final name, at the partial's name and at its total's name.
    fs::create_symlink(victim, m_dest / "a.bin");
    fs::create_symlink(victim, partial("a.bin", kId));
    fs::create_symlink(victim, partial("a.bin", kId).string() + ".total");
    ASSERT_TRUE(fetch(kId, "a.bin"));
    EXPECT_EQ(readAll(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(m_dest / "a.bin"));
    EXPECT_EQ(readAll(m_dest / "a.bin"), content);

    // Other partials of the same name go, links named like one stay (and their targets with them).
    writeFile(m_dest / "a.bin.1111111111111111.part", "old");
    writeFile(m_dest / "a.bin.1111111111111111.part.total", "3\n");
    fs::create_symlink(victim, m_dest / "a.bin.2222222222222222.part");
    writeFile(m_dest / "b.bin.3333333333333333.part", "other name");
    ASSERT_TRUE(fetch(kId, "a.bin"));
    EXPECT_FALSE(fs::exists(m_dest / "a.bin.1111111111111111.part"));
    EXPECT_FALSE(fs::exists(m_dest / "a.bin.1111111111111111.part.total"));
    EXPECT_TRUE(fs::is_symlink(m_dest / "a.bin.2222222222222222.part"));
    EXPECT_TRUE(fs::exists(m_dest / "b.bin.3333333333333333.part"));
    EXPECT_EQ(readAll(victim), "keep me");

    // The folder itself may not be a link.
    const fs::path elsewhere = fs::path(m_tmp.path()) / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(m_dest);
    fs::create_directory_symlink(elsewhere, m_dest);
    EXPECT_FALSE(fetch(kId, "a.bin"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(FetchBothEnds, FolderTravelsAsAZipFromZero)
{
    const fs::path folder = m_offers / "Photos";
    fs::create_directories(folder / "2024" / "trip");
    fs::create_directories(folder / "empty");
    writeFile(folder / "a.jpg", pattern(70000));
    writeFile(folder / "2024" / "trip" / "b.jpg", pattern(1234, 9));
    // A link to a file is followed; one to a folder (here a loop) is left out.
    fs::create_symlink(folder / "a.jpg", folder / "link.jpg");
    fs::create_directory_symlink(folder, folder / "2024" / "loop");
    offer(kId, folder, true);
    fs::create_directories(m_dest);
    writeFile(partial("Photos.zip", kId), "stale partial bytes");
    const auto stored = fetch(kId, "Photos.zip", true);
    ASSERT_TRUE(stored) << stored.error().text;
    EXPECT_EQ(m_receiver.front().sent, 0);
    EXPECT_EQ(m_sender.front().sent, 0);
    const std::string zip = readAll(m_dest / "Photos.zip");
    ASSERT_GE(zip.size(), 4u);
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(m_receiver.back().total, std::int64_t(zip.size()));
    // Entries, as unzip lists them: each begins with the folder's name; no folder entries.
    const fs::path list = fs::path(m_tmp.path()) / "list";
    ASSERT_EQ(std::system(("unzip -Z1 '" + (m_dest / "Photos.zip").string() + "' | sort > '" + list.string() + "'")
                              .c_str()),
        0);
    EXPECT_EQ(readAll(list), "Photos/2024/trip/b.jpg\nPhotos/a.jpg\nPhotos/link.jpg\n");
    const fs::path out = fs::path(m_tmp.path()) / "unpacked";
    ASSERT_EQ(std::system(("unzip -q '" + (m_dest / "Photos.zip").string() + "' -d '" + out.string() + "'").c_str()), 0);
    EXPECT_EQ(readAll(out / "Photos" / "a.jpg"), pattern(70000));
    EXPECT_EQ(readAll(out / "Photos" / "link.jpg"), pattern(70000));
    EXPECT_EQ(readAll(out / "Photos" / "2024" / "trip" / "b.jpg"), pattern(1234, 9));
    // The temporary archive is gone once served.
    EXPECT_TRUE(fs::is_empty(m_temp));
}

TEST(FolderZip, SizesAndRefusals)
{
    TempDir tmp { "ravelind-zip" };
    const fs::path folder = fs::path(tmp.path()) / "F";
    fs::create_directories(folder / "sub");
    writeFile(folder / "one", std::string(10, 'x'));
    writeFile(folder / "sub" / "two", std::string(20, 'y'));
    fs::create_symlink("one", folder / "link");
    ::mkfifo((folder / "fifo").c_str(), 0600);
    // Files' sizes and the link's own size (3 bytes: "one"); folders count nothing.
    EXPECT_EQ(ruzoda::dirByteSize(folder.string()), 10 + 20 + 3);
    // The FIFO is left out rather than read for ever.
    auto zip = ruzoda::zipToTemp(folder.string());
    ASSERT_TRUE(zip) << zip.error().text;
    EXPECT_TRUE(zip.value().find("/vlbridge-") != std::string::npos);
    fs::remove(zip.value());

    // An empty folder makes a valid empty archive.
    fs::create_directories(fs::path(tmp.path()) / "Empty");
    auto empty = ruzoda::zipToTemp((fs::path(tmp.path()) / "Empty").string());
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_EQ(std::system(("unzip -Z1 '" + empty.value() + "' >/dev/null 2>&1; test $? -le 1").c_str()), 0);
    fs::remove(empty.value());

    // A dangling link can't be read: the zip fails and leaves no temporary file.
    fs::create_symlink("gone", folder / "dangling");
    auto broken = ruzoda::zipToTemp(folder.string());
    EXPECT_FALSE(broken);
    if (::geteuid() != 0) {
        fs::remove(folder / "dangling");
        writeFile(folder / "secret", "s");
        fs::permissions(folder / "secret", fs::perms::none);
        EXPECT_FALSE(ruzoda::zipToTemp(folder.string()));
    }
}

TEST_F(FetchBothEnds, ServerRefusesBadRequestsBeforeTheTotal)
{
    writeFile(m_offers / "a.bin", pattern(100));
    offer(kId, m_offers / "a.bin");
    const ruzoda::OfferLookup lookup = [this](const std::string &want) -> std::optional<ruzoda::ServedItem> {
        auto it = m_items.find(want);
        return it == m_items.end() ? std::nullopt : std::optional<ruzoda::ServedItem>(it->second);
    };
    struct Case {
        const char *name;
        p2p::Bytes request;
        bool answered; // a total came back
    };
    const std::vector<Case> cases = {
        { "ok", wire({ shortString(kId), be(0, 8) }), true },
        { "offset_at_end", wire({ shortString(kId), be(100, 8) }), true },
        { "negative_offset", wire({ shortString(kId), be(std::uint64_t(-5), 8) }), false },
        { "offset_past_end", wire({ shortString(kId), be(101, 8) }), false },
        { "unknown_id", wire({ shortString("zz"), be(0, 8) }), false },
        { "id_over_65536", wire({ be(65537, 4), p2p::Bytes(65537, 'a'), be(0, 8) }), false },
        { "truncated_offset", wire({ shortString(kId), be(0, 3) }), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto [client, server] = MemoryPipe::make(io.get_executor());
        auto task = [&, &client = client, &server = server]() -> asio::awaitable<p2p::P2pResult<std::int64_t>> {
            using namespace asio::experimental::awaitable_operators;
            (void)co_await client->write(c.request);
            (void)co_await client->closeWrite();
            auto both = co_await (ruzoda::serveFileFetch(*server, peerOf(2), lookup, nullptr, nullptr)
                && ruzoda::readInt64(*client));
            co_return both;
        };
        const auto total = p2p::test::run(io, task());
        EXPECT_EQ(total.ok(), c.answered) << (total ? "" : total.error().text);
        if (c.answered)
            EXPECT_EQ(total.value(), 100);
        else
            EXPECT_EQ(total.error().kind, p2p::Error::Kind::Reset) << total.error().text;
    }
}

} // namespace
