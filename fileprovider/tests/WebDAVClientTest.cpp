/*
 * Runs WebDAVClient over TLS against a real rclone server and checks both sides: what the client
 * returns and what is on disk in the served folder. The fixture builds a small tree, starts the
 * server on it and creates a client that pins the server's certificate, anew for each test. Where
 * the exact request or an unusual reply matters, a recorder with a canned response stands in for
 * rclone. Further tests cover error mapping, private download files, memory use and many threads
 * sharing one client.
 */
#include "WebDAVClient.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "LoopbackServers.h"
#include "Support/RealPeer.h"

#include <curl/curl.h>

namespace
{

namespace fs = std::filesystem;
constexpr char kUser[] = "vl";
constexpr char kPass[] = "Xq3-secret_pass";

// The set makes comparisons independent of the order in which the server lists entries; equal
// names collapse into one.
std::set<std::string> names(const std::vector<Entry> &entries)
{
    std::set<std::string> out;
    for (const auto &e : entries)
        out.insert(e.name);
    return out;
}

mode_t modeOf(const fs::path &path)
{
    struct stat info {
    };
    ::stat(path.c_str(), &info);
    // The mask drops the file type bits, so a regular file with st_mode 0100600 gives 0600.
    return info.st_mode & 07777;
}

// Resident set size high-water mark of this process, in KiB.
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The label is six characters long; stol then skips the blanks and stops before the unit,
        // so "VmHWM:  5120 kB" gives 5120.
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

class WebDAVClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingProgram("rclone"));
        REQUIRE_REAL_PEER(RealPeer::missingProgram("openssl"));
        m_served = m_home.root() / "served";
        fs::create_directories(m_served / "Docs" / "Sub");
        fs::create_directories(m_served / "My Docs");
        writeFile(m_served / "Docs" / "a.txt", "alpha");
        writeFile(m_served / "Docs" / "b.txt", "bravo!");
        writeFile(m_served / "My Docs" / "inside.txt", "x");
        m_certificate = TestCertificate::make(m_home.root(), "server");
        ASSERT_FALSE(m_certificate.pem.empty());
        ASSERT_TRUE(m_server.start(m_served, m_certificate, kUser, kPass)) << m_server.output();
        // config() reads the server's port and the certificate text, so the client can be created
        // only after both are ready.
        m_client = std::make_unique<WebDAVClient>(config());
    }

    // The password is a parameter so that a test can change it alone and keep the port, user and
    // certificate.
    FPRuzoda::Config config(std::string pass = kPass) const
    {
        return { m_server.port(), kUser, std::move(pass), m_certificate.pem };
    }

    // Members are destroyed in reverse order: the client first, then the server, and the home
    // last, so it outlives both.
    TestHome m_home;
    fs::path m_served;
    TestCertificate m_certificate;
    RcloneWebDAV m_server;
    std::unique_ptr<WebDAVClient> m_client;
};

TEST_F(WebDAVClientTest, ListingLeavesOutTheFolderItself)
{
    // The folder's own entry must be recognised however the path was given: with no, one or two
    // trailing slashes, with a blank in the name, or as the root written "/" or "".
    const struct {
        const char *path;
        std::set<std::string> expected;
    } cases[] = {
        { "/Docs", { "a.txt", "b.txt", "Sub" } },
        { "/Docs/", { "a.txt", "b.txt", "Sub" } },
        { "/Docs//", { "a.txt", "b.txt", "Sub" } },
        { "/My Docs", { "inside.txt" } },
        { "/My Docs/", { "inside.txt" } },
        { "/", { "Docs", "My Docs" } },
        { "", { "Docs", "My Docs" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto listed = m_client->list(c.path);
        ASSERT_TRUE(listed) << listed.error().description;
        EXPECT_EQ(names(listed.value()), c.expected);
    }
    const auto docs = m_client->list("/Docs").value();
    for (const auto &e : docs) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.path, "/Docs/" + e.name);
        EXPECT_EQ(e.isDir, e.name == "Sub");
        // Folders must report size 0, while files are compared with the disk: 5 for a.txt and 6
        // for b.txt.
        EXPECT_EQ(e.size, e.isDir ? 0 : std::int64_t(fs::file_size(m_served / "Docs" / e.name)));
    }
}

TEST_F(WebDAVClientTest, RelativePathGoesToTheServerRoot)
{
    // A path without a leading slash is not joined to the root; the whole text is dropped and the
    // URL ends in "/".
    EXPECT_EQ(m_client->url("Docs/a.txt"), "https://127.0.0.1:" + std::to_string(m_server.port()) + "/");
    const auto listed = m_client->list("Docs");
    ASSERT_TRUE(listed);
    // The root's own entry is not the folder asked for, so it stays.
    EXPECT_EQ(names(listed.value()), (std::set<std::string> { "/", "Docs", "My Docs" }));
}

TEST_F(WebDAVClientTest, OddNamesTravelEncodedAndComeBackDecoded)
{
    // Each name breaks if a step skips or repeats the encoding: "#hash" and "what?" would be cut
    // as fragment or query, and "%41" would turn into "A".
    const std::string oddNames[] = { "a b.txt", "#hash", "what?", "100%", "%41", "mixed #?% é.txt" };
    const fs::path upload = m_home.root() / "upload.bin";
    for (const auto &name : oddNames) {
        SCOPED_TRACE(name);
        writeFile(upload, "content of " + name);
        const std::string path = "/Docs/" + name;
        ASSERT_TRUE(m_client->put(path, upload.string()));
        // The server stored exactly that name, not a decoded or cut one.
        EXPECT_EQ(readFile(m_served / "Docs" / name), "content of " + name);
        const auto found = m_client->stat(path);
        ASSERT_TRUE(found && found.value());
        EXPECT_EQ(found.value()->path, path);
        EXPECT_EQ(found.value()->name, name);
        const auto downloaded = m_client->download(path);
        ASSERT_TRUE(downloaded) << downloaded.error().description;
        EXPECT_EQ(readFile(downloaded.value()), "content of " + name);
        // A successful download leaves its file to the caller, so the test removes it.
        fs::remove(downloaded.value());
    }
    const auto listed = m_client->list("/Docs");
    ASSERT_TRUE(listed);
    for (const auto &name : oddNames)
        EXPECT_TRUE(names(listed.value()).contains(name)) << name;
    EXPECT_EQ(
        m_client->url("/a b#c?d%e"), "https://127.0.0.1:" + std::to_string(m_server.port()) + "/a%20b%23c%3Fd%25e");
}

// The steps depend on each other: the move needs the folder that mkcol made, and the delete must
// remove that folder together with the moved file.
TEST_F(WebDAVClientTest, WritesChangeTheServer)
{
    EXPECT_TRUE(m_client->mkcol("/Docs/New Folder"));
    EXPECT_TRUE(fs::is_directory(m_served / "Docs" / "New Folder"));
    EXPECT_TRUE(m_client->move("/Docs/a.txt", "/Docs/New Folder/renamed #1.txt"));
    EXPECT_FALSE(fs::exists(m_served / "Docs" / "a.txt"));
    EXPECT_EQ(readFile(m_served / "Docs" / "New Folder" / "renamed #1.txt"), "alpha");
    EXPECT_TRUE(m_client->deleteItem("/Docs/New Folder"));
    EXPECT_FALSE(fs::exists(m_served / "Docs" / "New Folder"));
}

TEST_F(WebDAVClientTest, StatusesBecomeErrors)
{
    // The last argument is the HTTP status of the reply, or 0 where the call failed without one.
    const auto expectError = [](const FPError &error, FPError::Domain domain, int code, long status) {
        EXPECT_EQ(error.domain, domain);
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(error.httpStatus, status);
        EXPECT_FALSE(error.description.empty());
    };
    {
        SCOPED_TRACE("MoveOntoTakenName");
        // The client sends Overwrite: F, so the server answers 412 for a taken name. Reading both
        // files afterwards shows that neither was replaced or lost.
        const auto moved = m_client->move("/Docs/a.txt", "/Docs/b.txt");
        ASSERT_FALSE(moved);
        expectError(moved.error(), FPError::Domain::Cocoa, FPError::kFileExists, 412);
        EXPECT_EQ(readFile(m_served / "Docs" / "a.txt"), "alpha");
        EXPECT_EQ(readFile(m_served / "Docs" / "b.txt"), "bravo!");
    }
    {
        SCOPED_TRACE("WrongPassword");
        // Only the password differs from the fixture's client, so the 401 comes from the
        // credentials and not from the pinning.
        WebDAVClient wrong(config("not-the-password"));
        expectError(wrong.list("/Docs").error(), FPError::Domain::FileProvider, FPError::kNotAuthenticated, 401);
        expectError(wrong.stat("/Docs").error(), FPError::Domain::FileProvider, FPError::kNotAuthenticated, 401);
    }
    {
        SCOPED_TRACE("MissingPath");
        expectError(m_client->stat("/nope").error(), FPError::Domain::FileProvider, FPError::kNoSuchItem, 404);
        expectError(m_client->list("/nope").error(), FPError::Domain::FileProvider, FPError::kNoSuchItem, 404);
        expectError(
            m_client->download("/Docs/nope.txt").error(), FPError::Domain::FileProvider, FPError::kNoSuchItem, 404);
        // A failed download leaves nothing behind.
        EXPECT_TRUE(fs::is_empty(m_home.temporaryFolder()));
    }
    {
        SCOPED_TRACE("OtherStatusIsUnreachable");
        // The parent /nope does not exist, which the server answers with 409. The code says
        // unreachable although a reply came, and httpStatus keeps the real number.
        const auto again = m_client->mkcol("/nope/deeper");
        ASSERT_FALSE(again);
        expectError(again.error(), FPError::Domain::FileProvider, FPError::kServerUnreachable, 409);
    }
    {
        SCOPED_TRACE("NoServer");
        // Nothing listens on this port, so the error carries libcurl's own result code in the
        // Transport domain.
        WebDAVClient nobody({ unusedPort(), kUser, kPass, m_certificate.pem });
        const auto listed = nobody.list("/");
        ASSERT_FALSE(listed);
        expectError(listed.error(), FPError::Domain::Transport, CURLE_COULDNT_CONNECT, 0);
    }
    {
        SCOPED_TRACE("MissingLocalFile");
        // The failure lies in the local file, so the code is an errno value and no HTTP status is
        // set.
        const auto put = m_client->put("/Docs/x", (m_home.root() / "absent").string());
        ASSERT_FALSE(put);
        expectError(put.error(), FPError::Domain::Posix, ENOENT, 0);
    }
}

TEST_F(WebDAVClientTest, EmptyPasswordSendsTheUserAndAColon)
{
    // A second server on the same folder, with the same user and certificate but an empty
    // password.
    RcloneWebDAV open;
    ASSERT_TRUE(open.start(m_served, m_certificate, kUser, "")) << open.output();
    WebDAVClient empty({ open.port(), kUser, "", m_certificate.pem });
    const auto listed = empty.list("/Docs");
    ASSERT_TRUE(listed) << listed.error().description;
    EXPECT_EQ(names(listed.value()).size(), 3u);
    // With the password of the other server the same user is refused, so the colon form counted.
    WebDAVClient other({ open.port(), kUser, kPass, m_certificate.pem });
    EXPECT_EQ(other.list("/Docs").error().code, FPError::kNotAuthenticated);

    // The header goes out before any challenge: "vl:" is dmw6.
    OneShotTlsServer recorder(
        m_certificate, "HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    WebDAVClient recorded({ recorder.port(), kUser, "", m_certificate.pem });
    // A 207 reply with an empty body counts as a successful listing.
    EXPECT_TRUE(recorded.list("/Docs"));
    const std::string request = recorder.request();
    // Checking the start of the recorded text also shows that no other request came before this
    // one on the connection.
    EXPECT_TRUE(request.starts_with("PROPFIND /Docs/ HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nAuthorization: Basic dmw6\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nDepth: 1\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/xml\r\n"), std::string::npos) << request;
}

TEST_F(WebDAVClientTest, RequestsGoOutAsWritten)
{
    const std::string port = std::to_string(m_server.port());
    // The header texts carry their line breaks at both ends, so they match whole lines: "Depth: 1"
    // cannot pass for "Depth: 10". The rows also show that list adds a missing trailing slash
    // while stat sends the path as given. The absent column holds text that must not appear, such
    // as a Content-Length on MKCOL.
    const struct {
        const char *name;
        std::function<void(WebDAVClient &)> call;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        { "ListWithoutSlash",
            [](WebDAVClient &c) { c.list("/Docs"); },
            { "PROPFIND /Docs/ HTTP/1.1\r\n", "\r\nDepth: 1\r\n", "\r\nContent-Type: application/xml\r\n" },
            {} },
        { "ListWithSlash", [](WebDAVClient &c) { c.list("/Docs/"); }, { "PROPFIND /Docs/ HTTP/1.1\r\n" }, {} },
        { "StatKeepsThePath",
            [](WebDAVClient &c) { c.stat("/a b/#?%/"); },
            { "PROPFIND /a%20b/%23%3F%25/ HTTP/1.1\r\n", "\r\nDepth: 0\r\n" },
            { "Content-Type" } },
        { "RelativeGoesToRoot", [](WebDAVClient &c) { c.stat("Docs/a"); }, { "PROPFIND / HTTP/1.1\r\n" }, {} },
        { "Move",
            [](WebDAVClient &c) { c.move("/a b", "/c#d"); },
            { "MOVE /a%20b HTTP/1.1\r\n",
                "\r\nDestination: https://127.0.0.1:" + port + "/c%23d\r\n",
                "\r\nOverwrite: F\r\n" },
            {} },
        { "Mkcol", [](WebDAVClient &c) { c.mkcol("/New"); }, { "MKCOL /New HTTP/1.1\r\n" }, { "Content-Length" } },
        { "Delete", [](WebDAVClient &c) { c.deleteItem("/Old"); }, { "DELETE /Old HTTP/1.1\r\n" }, {} },
        { "Get", [](WebDAVClient &c) { c.download("/f"); }, { "GET /f HTTP/1.1\r\n" }, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every call gets the same 204 without a body, whatever reply it would need to succeed.
        // That is enough here, because the table's functions drop the results and only the request
        // is examined.
        OneShotTlsServer recorder(m_certificate, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        // The recorder stands on another port; the Destination is built from this client's port.
        WebDAVClient client({ recorder.port(), kUser, kPass, m_certificate.pem });
        c.call(client);
        std::string request = recorder.request();
        const auto host = "127.0.0.1:" + std::to_string(recorder.port());
        for (auto at = request.find(host); at != std::string::npos; at = request.find(host, at + 1))
            request.replace(at, host.size(), "127.0.0.1:" + port);
        EXPECT_NE(request.find("\r\nAuthorization: Basic "), std::string::npos) << request;
        for (const auto &text : c.expected)
            EXPECT_NE(request.find(text), std::string::npos) << text << " in\n" << request;
        for (const auto &text : c.absent)
            EXPECT_EQ(request.find(text), std::string::npos) << text << " in\n" << request;
    }
}

TEST_F(WebDAVClientTest, CutOffListingKeepsItsFinishedEntries)
{
    // The last href breaks off inside its text, so its response element is never closed.
    const std::string body = R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)"
                             "<D:response><D:href>/Docs/</D:href></D:response>"
                             "<D:response><D:href>/Docs/one</D:href></D:response>"
                             "<D:response><D:href>/Docs/two</D:href></D:response>"
                             "<D:response><D:href>/Docs/thr";
    // The server closes the connection mid-document: the reply is complete as HTTP, not as XML.
    OneShotTlsServer server(m_certificate, "HTTP/1.1 207 Multi-Status\r\nConnection: close\r\n\r\n" + body);
    WebDAVClient client({ server.port(), kUser, kPass, m_certificate.pem });
    // Without a Content-Length the closing of the connection marks the end of the body, so the
    // transfer itself succeeds.
    const auto listed = client.list("/Docs/");
    ASSERT_TRUE(listed) << listed.error().description;
    // The folder's own entry is left out as usual, and the unfinished "thr" must not show up as a
    // name.
    EXPECT_EQ(names(listed.value()), (std::set<std::string> { "one", "two" }));
}

TEST_F(WebDAVClientTest, DownloadsAreNewPrivateFiles)
{
    // The same file is fetched twice, so a name derived from the path alone would make the second
    // download collide with the first.
    const auto first = m_client->download("/Docs/b.txt");
    const auto second = m_client->download("/Docs/b.txt");
    ASSERT_TRUE(first) << first.error().description;
    ASSERT_TRUE(second) << second.error().description;
    EXPECT_NE(first.value(), second.value());
    for (const auto &path : { first.value(), second.value() }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fs::path(path).parent_path(), m_home.temporaryFolder());
        EXPECT_TRUE(fs::path(path).filename().string().ends_with("-b.txt"));
        // A 36-character prefix, a dash and the five characters of "b.txt" make 42.
        EXPECT_EQ(fs::path(path).filename().string().size(), 36 + 1 + 5);
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(readFile(path), "bravo!");
    }
    EXPECT_EQ(modeOf(m_home.temporaryFolder()), 0700u);
}

TEST_F(WebDAVClientTest, LongNameDownloadsUnderTheFileNameLimit)
{
    // The name takes 200 + 2 + 50 = 252 bytes, as "ä" is two bytes in UTF-8. It fits the limit of
    // 255 by itself, but with the 37 characters put in front of a download's name it would reach
    // 289, so the client has to shorten it.
    const std::string name = std::string(200, 'n') + "ä" + std::string(50, 'x');
    writeFile(m_served / "Docs" / name, "long");
    const auto downloaded = m_client->download("/Docs/" + name);
    ASSERT_TRUE(downloaded) << downloaded.error().description;
    EXPECT_LE(fs::path(downloaded.value()).filename().string().size(), 255u);
    EXPECT_EQ(readFile(downloaded.value()), "long");
}

TEST_F(WebDAVClientTest, GibibyteDownloadStreamsToDisk)
{
    constexpr std::uintmax_t kSize = std::uintmax_t(1) << 30;
    {
        std::ofstream(m_served / "big.bin").close();
        // Growing an empty file gives it its full length without writing a gibibyte of data first.
        fs::resize_file(m_served / "big.bin", kSize);
    }
    // Resets the high-water mark, so the peak below is this download's.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Must be read after the reset and before the download: the mark only rises, so the difference
    // is what the transfer added.
    const long before = peakResidentKiB();
    const auto downloaded = m_client->download("/big.bin");
    const long peak = peakResidentKiB();
    ASSERT_TRUE(downloaded) << downloaded.error().description;
    EXPECT_EQ(fs::file_size(downloaded.value()), kSize);
    // The limit is 8 MiB for a body of 1024 MiB, so holding even one hundredth of it in memory
    // would fail.
    EXPECT_LT(peak - before, 8 * 1024) << "the process grew by " << (peak - before) << " KiB";
    fs::remove(downloaded.value());
}

TEST_F(WebDAVClientTest, ManyThreadsAtOnce)
{
    constexpr int kThreads = 16;
    constexpr int kRounds = 15;
    // 16 threads with 15 rounds each put 240 rounds through the one shared client; a round with
    // any failed step adds one.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it. The rest is captured by reference,
        // which holds because the threads are joined before those locals end.
        threads.emplace_back([&, t] {
            const fs::path local = m_home.root() / ("up-" + std::to_string(t));
            writeFile(local, "thread " + std::to_string(t));
            for (int r = 0; r < kRounds; ++r) {
                // Thread and round make the name unique, as in "/Docs/t3-7", so no thread touches
                // another's file.
                const std::string mine = "/Docs/t" + std::to_string(t) + "-" + std::to_string(r);
                bool ok = m_client->put(mine, local.string()).ok();
                const auto listed = m_client->list("/Docs");
                // Only a lower bound can be checked: a.txt, b.txt and Sub are there throughout,
                // while the files of other threads come and go.
                ok = ok && listed && listed.value().size() >= 3;
                const auto found = m_client->stat(mine);
                ok = ok && found && found.value() && found.value()->size == std::int64_t(fs::file_size(local));
                const auto downloaded = m_client->download(mine);
                ok = ok && downloaded && readFile(downloaded.value()) == readFile(local);
                if (downloaded)
                    fs::remove(downloaded.value());
                // Listing, stat and download run even after a failed step, but the delete is
                // skipped once ok is false.
                ok = ok && m_client->deleteItem(mine).ok();
                if (!ok)
                    ++failures;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // With each upload deleted again, the folder must be back to what SetUp created.
    EXPECT_EQ(names(m_client->list("/Docs").value()), (std::set<std::string> { "a.txt", "b.txt", "Sub" }));
}

// What a user sees: the names, sizes and times the server side's `ls -l` shows.
TEST_F(WebDAVClientTest, ListingMatchesTheServerSide)
{
    const fs::path folder = m_served / "Photos 2024";
    fs::create_directories(folder);
    const struct {
        const char *name;
        std::size_t size;
        std::int64_t mtime;
    } files[] = {
        { "Beach day #1.jpg", 12345, 1700000000 },
        { "Čaj ve dvě.txt", 7, 1600000001 },
        { "日本 旅行.mov", 0, 1500000002 },
        { "résumé (final).pdf", 4096, 1400000003 },
    };
    for (const auto &f : files) {
        writeFile(folder / f.name, std::string(f.size, 'z'));
        // Sets access and modification time with zero nanoseconds, so a date sent in whole seconds
        // loses nothing.
        const timespec times[2] = { { f.mtime, 0 }, { f.mtime, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / f.name).c_str(), times, 0), 0);
    }
    const auto listed = m_client->list("/Photos 2024");
    ASSERT_TRUE(listed);
    // The exact count comes first: it shows that neither the folder itself nor a stray entry is
    // listed, which the search by name below would not notice.
    ASSERT_EQ(listed.value().size(), std::size(files));
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        struct stat info {
        };
        // The expected size and time are read back from the disk, so the comparison is with what
        // the server's file system really holds.
        ASSERT_EQ(::stat((folder / f.name).c_str(), &info), 0);
        const auto match = std::find_if(
            listed.value().begin(), listed.value().end(), [&](const Entry &e) { return e.name == f.name; });
        ASSERT_NE(match, listed.value().end());
        EXPECT_EQ(match->size, info.st_size);
        ASSERT_TRUE(match->modified);
        EXPECT_EQ(match->modified->time_since_epoch(), std::chrono::seconds(info.st_mtim.tv_sec));
        EXPECT_FALSE(match->isDir);
    }
}

} // namespace
