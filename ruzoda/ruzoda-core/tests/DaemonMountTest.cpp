// Two real paired ravelind processes in namespaces of the test joined by a veth pair: A shares folders
// with B, B mounts A, and every client (curl, rclone, litmus) runs in B's namespace against the mount's
// loopback port with the mount's credential. Nothing leaves the namespaces.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/types.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "NamespacedDaemon.h"
#include "ShellRun.h"
#include "TempDir.h"
#include "TestNetwork.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

using ruzoda::p2p::test::LinkedNamespaces;

using shellrun::quoted;
using shellrun::Ran;
using shellrun::run;

std::string treeDigest(const fs::path &folder)
{
    return run("cd " + quoted(folder.string()) + " && find . -type f -print0 | sort -z | xargs -0 sha256sum").output;
}

void writeRandom(const fs::path &path, std::size_t bytes, unsigned seed)
{
    fs::create_directories(path.parent_path());
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (auto &c : data)
        c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << data;
}

// Shell pipelines the test leaves running in the background, each the leader of a session of
// its own: at the end of the test, however it ends, each whole group is ended and waited for, so
// no loop outlives the folder it watches.
class BackgroundGroups
{
public:
    BackgroundGroups() = default;
    BackgroundGroups(const BackgroundGroups &) = delete;
    BackgroundGroups &operator=(const BackgroundGroups &) = delete;
    ~BackgroundGroups()
    {
        for (const pid_t group : m_groups)
            ::kill(-group, SIGTERM);
        for (const pid_t group : m_groups) {
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            if (::kill(-group, 0) == 0)
                ::kill(-group, SIGKILL);
        }
    }

    // The shell command that starts `pipeline` in the background in a session of its own and
    // prints its pid, which is also its group's id: `setsid` needs no fork there, since a
    // background job of a shell without job control leads no group.
    static std::string detached(const std::string &pipeline)
    {
        return "setsid sh -c " + quoted(pipeline) + " < /dev/null > /dev/null 2>&1 & echo $!";
    }
    // Notes the group whose id `ran` printed; false when it printed none.
    bool note(const Ran &ran)
    {
        const pid_t group = static_cast<pid_t>(std::atol(ran.output.c_str()));
        if (ran.status != 0 || group <= 1)
            return false;
        m_groups.push_back(group);
        return true;
    }

private:
    std::vector<pid_t> m_groups;
};

// The command lines (arguments joined by blanks) of this machine's processes that hold `text`.
std::vector<std::string> processesNaming(const std::string &text)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Read with stdio: a process that ends meanwhile makes the read fail (ESRCH), on which a
        // stream buffer throws.
        std::string line;
        if (std::FILE *file = std::fopen((entry.path() / "cmdline").c_str(), "rb")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                line.append(buffer, n);
            std::fclose(file);
        }
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos)
            found.push_back(name + ": " + line);
    }
    return found;
}

class MountBetweenDaemons : public testing::Test
{
protected:
    void SetUp() override
    {
        m_net = std::make_unique<LinkedNamespaces>("mnt");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        m_a = std::make_unique<NamespacedDevice>(m_net->a(), fs::path(m_tmp.path()) / "a");
        m_b = std::make_unique<NamespacedDevice>(m_net->b(), fs::path(m_tmp.path()) / "b");
        m_a->start();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        m_a->stop();
        m_b->stop();
        pinEachOther(*m_a, *m_b);
        m_a->start();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_b->waitConnected(m_a->id()));
        docs = fs::path(m_tmp.path()) / "shared" / "Docs";
        music = fs::path(m_tmp.path()) / "shared" / "Music";
        fs::create_directories(docs);
        fs::create_directories(music);
        std::ofstream(music / "song.mp3") << "la la la";
        ASSERT_EQ(m_a->ask({ { "cmd", "open-sharing" } }).value("ok", false), true);
        share(true);
    }
    void TearDown() override
    {
        if (m_b)
            m_b->stop();
        if (m_a)
            m_a->stop();
    }
    void share(bool docsWritable)
    {
        const json reply = m_a->ask({ { "cmd", "set-device-shares" },
            { "peer", m_b->id() },
            { "folders",
                json::array({ { { "name", "Docs" }, { "path", docs.string() }, { "rw", docsWritable } },
                    { { "name", "Music" }, { "path", music.string() }, { "rw", false } } }) } });
        ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    }
    json mount()
    {
        const json reply = m_b->ask({ { "cmd", "mount" }, { "peer", m_a->id() } }, 60s);
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
        return reply;
    }
    // A shell command inside B's namespace.
    Ran inB(const std::string &command)
    {
        return run("ip netns exec " + m_net->b().name() + " sh -c " + quoted(command));
    }
    static std::string url(const json &mounted)
    {
        return "http://127.0.0.1:" + std::to_string(mounted.value("port", 0));
    }
    static std::string userPass(const json &mounted)
    {
        return "ruzoda:" + mounted.value("pass", std::string());
    }
    std::string rclone(const json &mounted, const std::string &path) const
    {
        return "\":webdav,url='" + url(mounted) + "',user=ruzoda,pass='$(RCLONE_CONFIG=/dev/null rclone obscure "
            + mounted.value("pass", std::string()) + ")':" + path + "\"";
    }
    // B's identity.key as hexadecimal, for p2p-peer --key.
    std::string keyOfB() const
    {
        std::ifstream keyFile(m_b->state() / "identity.key", std::ios::binary);
        const std::string keyBytes((std::istreambuf_iterator<char>(keyFile)), {});
        std::string keyHex;
        for (unsigned char c : keyBytes) {
            static constexpr char kHex[] = "0123456789abcdef";
            keyHex += kHex[c >> 4];
            keyHex += kHex[c & 15];
        }
        return keyHex;
    }
    // A's IPv4 listening address on the veth pair, with its peer id.
    std::string addressOfA() const
    {
        const auto listening = run("ip netns exec " + m_net->a().name() + " ss -ltnH | awk '$4 ~ /^0.0.0.0:/ {print $4}'");
        if (listening.output.rfind("0.0.0.0:", 0) != 0)
            return {};
        const std::string port = listening.output.substr(8, listening.output.find('\n') - 8);
        return "/ip4/10.77.0.1/tcp/" + port + "/p2p/" + m_a->id();
    }
    int httpCode(const std::string &curlArgs)
    {
        const auto ran = inB("curl -s -o /dev/null -w '%{http_code}' " + curlArgs);
        return ran.output.empty() ? 0 : std::stoi(ran.output);
    }

    TempDir m_tmp { "ravelind-mount" };
    std::unique_ptr<LinkedNamespaces> m_net;
    std::unique_ptr<NamespacedDevice> m_a;
    std::unique_ptr<NamespacedDevice> m_b;
    fs::path docs;
    fs::path music;
};

TEST_F(MountBetweenDaemons, TheMountAsksForItsCredentialAndRelaysWebDav)
{
    const json mounted = mount();
    ASSERT_GT(mounted.value("port", 0), 0);
    ASSERT_EQ(mounted.value("pass", std::string()).size(), 32u);
    EXPECT_EQ(mount(), mounted) << "a repeated mount answers the same port and secret";

    EXPECT_EQ(httpCode("-X PROPFIND -H 'Depth: 1' " + url(mounted) + "/"), 401);
    EXPECT_EQ(httpCode("-u ruzoda:wrong -X PROPFIND -H 'Depth: 1' " + url(mounted) + "/"), 401);
    // Another local user, without the secret, reaches nothing either.
    const auto otherUser = inB("setpriv --reuid=65534 --regid=65534 --clear-groups curl -s -o /dev/null -w '%{http_code}' "
        "-X PROPFIND -H 'Depth: 1' " + url(mounted) + "/");
    EXPECT_EQ(otherUser.output, "401") << otherUser.output;
    const auto listing = inB("curl -s -u " + userPass(mounted) + " -X PROPFIND -H 'Depth: 1' " + url(mounted) + "/");
    EXPECT_NE(listing.output.find("<D:href>/Docs/</D:href>"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("<D:href>/Music/</D:href>"), std::string::npos) << listing.output;
    // The secret is never written to the daemon's log.
    std::ifstream log(m_b->state() / "ravelind.log");
    const std::string logText((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(logText.find(mounted.value("pass", std::string())), std::string::npos);

    // Every write into the read-only folder is refused.
    const std::string auth = "-u " + userPass(mounted) + " ";
    EXPECT_EQ(httpCode(auth + "-T /etc/hostname " + url(mounted) + "/Music/x"), 403);
    EXPECT_EQ(httpCode(auth + "-X DELETE " + url(mounted) + "/Music/song.mp3"), 403);
    EXPECT_EQ(httpCode(auth + "-X MKCOL " + url(mounted) + "/Music/new/"), 403);
    EXPECT_TRUE(fs::exists(music / "song.mp3"));

    // litmus through the mount, each suite in a folder of its own.
    if (run("command -v litmus").status == 0) {
        for (const std::string suite : { "basic", "http", "locks" }) {
            SCOPED_TRACE(suite);
            fs::create_directories(docs / suite);
            const auto ran = inB("TESTS=" + suite + " litmus -k " + url(mounted) + "/Docs/" + suite + "/ ruzoda "
                + mounted.value("pass", std::string()));
            EXPECT_NE(ran.output.find("summary for `" + suite + "'"), std::string::npos) << ran.output;
            for (std::size_t at = ran.output.find(" FAIL"); at != std::string::npos; at = ran.output.find(" FAIL", at + 1)) {
                const std::string line = ran.output.substr(ran.output.rfind('\n', at) + 1, 120);
                EXPECT_NE(line.find("owner_modify"), std::string::npos) << line;
            }
        }
    }

    // Unmount closes the listener; a new mount opens another with a new secret.
    EXPECT_EQ(m_b->ask({ { "cmd", "unmount" }, { "peer", m_a->id() } }).value("ok", false), true);
    EXPECT_EQ(httpCode(auth + url(mounted) + "/"), 0) << "nothing listens on the port any more";
    const json again = mount();
    EXPECT_NE(again.value("pass", std::string()), mounted.value("pass", std::string()));
    EXPECT_EQ(m_b->ask({ { "cmd", "disconnect" }, { "peer", m_a->id() } }).value("ok", false), true);
    EXPECT_EQ(httpCode("-u " + userPass(again) + " " + url(again) + "/"), 0) << "disconnect closes the listener";
}

TEST_F(MountBetweenDaemons, AsAUserWouldPhotosCopiedThroughTheMountLandOnTheOtherDevice)
{
    if (run("command -v rclone").status != 0)
        GTEST_SKIP() << "rclone is not installed";
    const fs::path photos = fs::path(m_tmp.path()) / "photos";
    for (int i = 0; i < 12; ++i)
        writeRandom(photos / ("2026-" + std::to_string(i)) / ("IMG_" + std::to_string(i) + ".jpg"), 150000 + i * 7919, i);
    writeRandom(photos / "large.mov", 6 * 1024 * 1024 + 3, 99);
    std::ofstream(photos / "empty.txt").flush();
    const json mounted = mount();
    const std::string env = "RCLONE_CONFIG=/dev/null ";
    auto copied = inB(env + "rclone copy " + quoted(photos.string()) + " " + rclone(mounted, "Docs/Photos"));
    ASSERT_EQ(copied.status, 0) << copied.output;
    EXPECT_EQ(treeDigest(docs / "Photos"), treeDigest(photos));
    const auto checked = inB(env + "rclone check " + quoted(photos.string()) + " " + rclone(mounted, "Docs/Photos"));
    EXPECT_EQ(checked.status, 0) << checked.output;
    const fs::path back = fs::path(m_tmp.path()) / "back";
    const auto down = inB(env + "rclone copy " + rclone(mounted, "Docs/Photos") + " " + quoted(back.string()));
    ASSERT_EQ(down.status, 0) << down.output;
    EXPECT_EQ(treeDigest(back), treeDigest(photos));
    std::ifstream large(photos / "large.mov", std::ios::binary);
    std::string expected(100, '\0');
    large.seekg(5 * 1024 * 1024);
    large.read(expected.data(), 100);
    EXPECT_EQ(inB(env + "rclone cat --offset " + std::to_string(5 * 1024 * 1024) + " --count 100 "
                  + rclone(mounted, "Docs/Photos/large.mov"))
                  .output,
        expected);

    // Once A makes the folder read-only, B's next upload is refused and changes nothing.
    share(false);
    writeRandom(photos / "later.jpg", 5000, 7);
    const auto refused = inB(env + "rclone copy " + quoted(photos.string()) + " " + rclone(mounted, "Docs/Photos"));
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_FALSE(fs::exists(docs / "Photos" / "later.jpg"));
}

TEST_F(MountBetweenDaemons, PausedOrForgottenDevicesServeNothing)
{
    const json mounted = mount();
    const std::string list = "-u " + userPass(mounted) + " -X PROPFIND -H 'Depth: 1' " + url(mounted) + "/";
    EXPECT_EQ(httpCode(list), 207);
    ASSERT_EQ(m_a->ask({ { "cmd", "pause" } }).value("ok", false), true);
    EXPECT_EQ(httpCode(list), 0) << "a paused device resets the stream: the connection closes without an answer";
    ASSERT_EQ(m_a->ask({ { "cmd", "resume" } }).value("ok", false), true);
    EXPECT_EQ(httpCode(list), 207);
    // Forgetting A on B closes B's listener.
    EXPECT_EQ(m_b->ask({ { "cmd", "forget" }, { "peer", m_a->id() } }).value("ok", false), true);
    EXPECT_EQ(httpCode(list), 0);
}

// OpenSSH's sftp in B's namespace speaks to A's node through p2p-peer with B's identity.
TEST_F(MountBetweenDaemons, OpenSshSftpOverThePeerProtocol)
{
    if (run("command -v sftp").status != 0)
        GTEST_SKIP() << "OpenSSH's sftp client is not installed";
    const std::string keyHex = keyOfB();
    const std::string address = addressOfA();
    ASSERT_FALSE(address.empty());
    std::ofstream(docs / "a.txt") << "alpha";
    const fs::path local = fs::path(m_tmp.path()) / "local";
    fs::create_directories(local);
    std::ofstream(local / "up.txt") << "uploaded";
    const std::string batch = "ls -l /\n"
                              "get /Docs/a.txt " + (local / "a.txt").string() + "\n"
                              "put " + (local / "up.txt").string() + " /Docs/up.txt\n"
                              "-put " + (local / "up.txt").string() + " /Music/up.txt\n"
                              "-rename /Docs/up.txt /Music/up.txt\n"
                              "-ln -s a.txt /Docs/link\n"
                              "mkdir /Docs/made\n"
                              "get /Music/song.mp3 " + (local / "song.mp3").string() + "\n";
    std::ofstream(fs::path(m_tmp.path()) / "batch") << batch;
    const std::string peer = std::string(P2P_PEER_PROGRAM) + " --key " + keyHex + " --pipe " + address
        + " /velmora/ruzoda/1.0.0/sftp";
    const auto ran = inB("timeout 60 sftp -D " + quoted(peer) + " -b " + quoted((fs::path(m_tmp.path()) / "batch").string()));
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("Docs"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("Permission denied"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("Operation unsupported"), std::string::npos) << ran.output;
    std::ifstream got(local / "a.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(got)), {}), "alpha");
    EXPECT_TRUE(fs::exists(docs / "up.txt"));
    EXPECT_TRUE(fs::is_directory(docs / "made"));
    EXPECT_FALSE(fs::exists(music / "up.txt"));
    EXPECT_FALSE(fs::exists(docs / "link"));
    EXPECT_TRUE(fs::exists(local / "song.mp3"));

    // A key the sharing device has not paired is refused: the stream is reset before any answer.
    const std::string stranger = std::string(P2P_PEER_PROGRAM) + " --pipe " + address + " /velmora/ruzoda/1.0.0/sftp";
    const auto refused = inB("timeout 60 sftp -D " + quoted(stranger) + " -b " + quoted((fs::path(m_tmp.path()) / "batch").string()));
    EXPECT_NE(refused.status, 0) << refused.output;
}

// Waits until the file at `path` holds at least `bytes`; false when it does not within the limit.
bool waitForBytes(const fs::path &path, std::uintmax_t bytes, std::chrono::seconds limit = 60s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::error_code error;
        if (fs::file_size(path, error) >= bytes && !error)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A transfer once reopened the file by its name for every piece: a GET spanning a PUT, or an sftp get
// spanning a rename over the name, answered part of the old file and then the new one. Each reader now
// gets the version it opened, whole.
TEST_F(MountBetweenDaemons, AReaderGetsOneVersionWholeWhateverReplacesTheFileMeanwhile)
{
    if (run("command -v sftp").status != 0)
        GTEST_SKIP() << "OpenSSH's sftp client is not installed";
    constexpr std::size_t kSize = 20u << 20;
    const std::string oldText(kSize, 'o');
    const fs::path local = fs::path(m_tmp.path()) / "local";
    fs::create_directories(local);
    std::ofstream(local / "new.bin", std::ios::binary) << std::string(kSize, 'n');
    const auto readAllOf = [](const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };

    // WebDAV: a GET at 4 MB/s through the mount, and a PUT of new content over the name mid-way.
    std::ofstream(docs / "big.bin", std::ios::binary) << oldText;
    const json mounted = mount();
    const std::string auth = "-u " + userPass(mounted) + " ";
    const fs::path got = local / "got.bin";
    std::thread getter([&] {
        const auto ran = inB("curl -s -w '%{http_code}' " + auth + "--limit-rate 4M -o " + quoted(got.string()) + " "
            + url(mounted) + "/Docs/big.bin");
        EXPECT_EQ(ran.output, "200");
    });
    EXPECT_TRUE(waitForBytes(got, 1u << 20));
    EXPECT_EQ(httpCode(auth + "-T " + quoted((local / "new.bin").string()) + " " + url(mounted) + "/Docs/big.bin"), 204);
    getter.join();
    EXPECT_EQ(readAllOf(docs / "big.bin"), std::string(kSize, 'n')) << "the PUT landed";
    const std::string served = readAllOf(got);
    EXPECT_EQ(served.size(), kSize);
    EXPECT_TRUE(served == oldText) << "the GET mixed versions: first new byte at " << served.find('n');

    // SFTP: a get at about 5 MB/s over the peer protocol, and a rename over the name mid-way.
    std::ofstream(docs / "big.bin", std::ios::binary) << oldText;
    std::ofstream(docs / "replacement.bin", std::ios::binary) << std::string(kSize, 'n');
    const std::string peer = std::string(P2P_PEER_PROGRAM) + " --key " + keyOfB() + " --pipe " + addressOfA()
        + " /velmora/ruzoda/1.0.0/sftp";
    const fs::path fetched = local / "fetched.bin";
    std::ofstream(fs::path(m_tmp.path()) / "get-batch") << "get /Docs/big.bin " + fetched.string() + "\n";
    std::thread sftp([&] {
        const auto ran = inB("timeout 120 sftp -l 40000 -D " + quoted(peer) + " -b "
            + quoted((fs::path(m_tmp.path()) / "get-batch").string()));
        EXPECT_EQ(ran.status, 0) << ran.output;
    });
    EXPECT_TRUE(waitForBytes(fetched, 1u << 20));
    fs::rename(docs / "replacement.bin", docs / "big.bin");
    sftp.join();
    const std::string fetchedText = readAllOf(fetched);
    EXPECT_EQ(fetchedText.size(), kSize);
    EXPECT_TRUE(fetchedText == oldText) << "the get mixed versions: first new byte at " << fetchedText.find('n');
}

// A paired writer was once granted thousands of shared locks with 60 KB owners (held for an hour), and
// one PROPFIND then answered 181 MB. Locks are now bounded per resource, per device and in all, and so
// are the owner and the time.
TEST_F(MountBetweenDaemons, LocksAreBoundedPerResourcePerDeviceAndInTheirOwnerAndTime)
{
    std::ofstream(docs / "shared.txt") << "shared";
    const json mounted = mount();
    const std::string auth = "-u " + userPass(mounted) + " ";
    const auto lockBody = [](const std::string &scope, std::size_t ownerBytes) {
        return "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:" + scope
            + "/></D:lockscope><D:locktype><D:write/></D:locktype><D:owner>" + std::string(ownerBytes, 'o')
            + "</D:owner></D:lockinfo>";
    };
    const fs::path body = fs::path(m_tmp.path()) / "lock.xml";
    const auto lockWith = [&](const std::string &xml, const std::string &path, const std::string &extra = "") {
        std::ofstream(body, std::ios::trunc) << xml;
        return httpCode(auth + "-X LOCK -H 'Depth: 0' " + extra + "--data-binary @" + quoted(body.string()) + " "
            + url(mounted) + path);
    };
    // An owner past 4 KiB is more than a lock keeps.
    EXPECT_EQ(lockWith(lockBody("shared", 5000), "/Docs/shared.txt"), 507);
    // Sixteen shared locks on one file, then no more there; the answer about it stays small.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(lockWith(lockBody("shared", 4000), "/Docs/shared.txt"), 200) << i;
    EXPECT_EQ(lockWith(lockBody("shared", 10), "/Docs/shared.txt"), 423);
    const auto listing = inB("curl -s " + auth + "-X PROPFIND -H 'Depth: 0' " + url(mounted) + "/Docs/shared.txt");
    EXPECT_LT(listing.output.size(), 100u * 1024) << "one PROPFIND answer lists every lock held there";
    // The time asked for is cut to ten minutes.
    std::ofstream(body, std::ios::trunc) << lockBody("exclusive", 10);
    const auto timed = inB("curl -s -i " + auth + "-X LOCK -H 'Timeout: Second-3600' --data-binary @"
        + quoted(body.string()) + " " + url(mounted) + "/Docs/timed.txt");
    EXPECT_NE(timed.output.find("Second-600<"), std::string::npos) << timed.output;
    // New names take locks until the device holds 256 in all; the next is refused for room.
    std::ofstream(body, std::ios::trunc) << lockBody("exclusive", 10);
    const auto many = inB("for i in $(seq 1 300); do curl -s -o /dev/null -w '%{http_code}\\n' " + auth
        + "-X LOCK --data-binary @" + quoted(body.string()) + " " + url(mounted) + "/Docs/new-$i.txt; done");
    std::map<std::string, int> codes;
    std::istringstream lines(many.output);
    for (std::string line; std::getline(lines, line);)
        ++codes[line];
    // 256 held in all: 16 on shared.txt, 1 on timed.txt, 239 on new names.
    EXPECT_EQ(codes["201"], 239) << many.output.substr(0, 400);
    EXPECT_EQ(codes["507"], 300 - 239) << many.output.substr(0, 400);
}

// PROPFIND Depth:1 over a folder of 100,000 entries once held the daemon's one io thread for seconds:
// control replies waited and keepalives dropped connections. The listing is now made on the workers,
// and the control channel answers within 100 ms meanwhile.
TEST_F(MountBetweenDaemons, AHugeListingNeverHoldsUpTheControlChannel)
{
    const fs::path big = docs / "big";
    fs::create_directories(big);
    for (int i = 0; i < 100000; ++i)
        std::ofstream(big / ("entry-" + std::to_string(i) + ".txt"));
    const json mounted = mount();
    std::atomic<bool> listed { false };
    std::string answer;
    std::thread listing([&] {
        answer = inB("curl -s -o /dev/null -w '%{http_code} %{size_download}' -u " + userPass(mounted)
            + " -X PROPFIND -H 'Depth: 1' " + url(mounted) + "/Docs/big/")
                     .output;
        listed = true;
    });
    std::vector<long> replyMs;
    while (!listed) {
        const auto asked = std::chrono::steady_clock::now();
        const json status = m_a->ask({ { "cmd", "status" } });
        replyMs.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()));
        EXPECT_EQ(status.value("ok", false), true);
    }
    listing.join();
    EXPECT_EQ(answer.rfind("207 ", 0), 0u) << answer;
    const long slowest = replyMs.empty() ? 0 : *std::max_element(replyMs.begin(), replyMs.end());
    std::printf("listing of 100000 entries (%s): %zu control replies meanwhile, slowest %ld ms\n", answer.c_str(),
        replyMs.size(), slowest);
    EXPECT_GE(replyMs.size(), 3u) << "the listing ended before the control channel could be watched";
    EXPECT_LT(slowest, 100) << "a control reply waited for the listing";
}

// At most 16 file-serving streams of one device at once: the 17th is reset, and once one ends a new one
// is served again.
TEST_F(MountBetweenDaemons, TheSeventeenthStreamOfADeviceIsReset)
{
    const std::string address = addressOfA();
    ASSERT_FALSE(address.empty());
    const std::string peer = std::string(P2P_PEER_PROGRAM) + " --key " + keyOfB() + " --pipe " + address
        + " /velmora/ruzoda/1.0.0/sftp";
    const fs::path work = fs::path(m_tmp.path()) / "streams";
    fs::create_directories(work);
    // Each holder sends INIT, keeps its stream open until its release file appears, and records the
    // VERSION answer (9 bytes) it got.
    const std::string init = "printf '\\000\\000\\000\\005\\001\\000\\000\\000\\003'";
    const auto holder = [&](int i) {
        const std::string release = (work / ("release-" + std::to_string(i))).string();
        // Detached from the shell's output, so running it returns at once.
        return BackgroundGroups::detached("( " + init + "; while [ ! -e " + release + " ]; do sleep 0.05; done ) | "
            + peer + " > " + (work / ("answer-" + std::to_string(i))).string());
    };
    {
        // Declared before the releases: the files are written first, then the holders are ended.
        BackgroundGroups holders;
        struct Release {
            fs::path work;
            ~Release()
            {
                for (int i = 0; i < 16; ++i)
                    std::ofstream(work / ("release-" + std::to_string(i))).flush();
            }
        } release { work };
        const auto answered = [&](int i) {
            std::error_code ec;
            return fs::file_size(work / ("answer-" + std::to_string(i)), ec) == 9;
        };
        // One after another: the host bounds how many connections from one address may be set up at once.
        for (int i = 0; i < 16; ++i) {
            ASSERT_TRUE(holders.note(inB(holder(i)))) << "holder " << i << " did not start";
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!answered(i) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(20ms);
            ASSERT_TRUE(answered(i)) << "stream " << i << " was not served";
        }
        const auto seventeenth = inB("( " + init + "; sleep 1 ) | " + peer + " 2>/dev/null | wc -c");
        EXPECT_EQ(seventeenth.output, "0\n") << "the 17th stream gets no answer";
        std::ofstream(work / "release-0").flush();
        const auto later = std::chrono::steady_clock::now() + 30s;
        std::string again;
        while (std::chrono::steady_clock::now() < later) {
            again = inB("( " + init + "; sleep 0.3 ) | " + peer + " 2>/dev/null | wc -c").output;
            if (again == "9\n")
                break;
        }
        EXPECT_EQ(again, "9\n") << "a freed slot serves the next stream";
        // As the fixture's clean-up may: the folder goes before a holder has seen its release.
        fs::remove_all(work);
    }
    // Every holder ended with the test, none left waiting for a file that can no longer appear.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!processesNaming(work.string()).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(processesNaming(work.string()), std::vector<std::string> {}) << "holders outlived the test";
}

// A session serves the share list it started with, so taking a folder away ends the device's open
// file-serving streams; granting more leaves them running.
TEST_F(MountBetweenDaemons, TakingAFolderAwayEndsTheOpenSessions)
{
    const std::string address = addressOfA();
    ASSERT_FALSE(address.empty());
    const std::string peer = std::string(P2P_PEER_PROGRAM) + " --key " + keyOfB() + " --pipe " + address
        + " /velmora/ruzoda/1.0.0/sftp";
    const fs::path work = fs::path(m_tmp.path()) / "session";
    fs::create_directories(work);
    const std::string release = (work / "release").string();
    const std::string answer = (work / "answer").string();
    const std::string ended = (work / "ended").string();
    BackgroundGroups session;
    struct Release {
        std::string path;
        ~Release() { std::ofstream(path).flush(); }
    } releaseAtEnd { release };
    const std::string init = "printf '\\000\\000\\000\\005\\001\\000\\000\\000\\003'";
    const std::string holder = "( " + init + "; while [ ! -e " + release + " ]; do sleep 0.05; done ) | ( " + peer
        + " > " + answer + "; touch " + ended + " )";
    ASSERT_TRUE(session.note(inB(BackgroundGroups::detached(holder))));
    const auto waitFor = [](const std::function<bool()> &done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return done();
    };
    ASSERT_TRUE(waitFor([&] {
        std::error_code ec;
        return fs::file_size(answer, ec) == 9;
    })) << "the session was not served";

    const auto setFolders = [&](const json &folders) {
        const json reply = m_a->ask({ { "cmd", "set-device-shares" }, { "peer", m_b->id() }, { "folders", folders } });
        ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    };
    const json docsRw = { { "name", "Docs" }, { "path", docs.string() }, { "rw", true } };
    const json musicRo = { { "name", "Music" }, { "path", music.string() }, { "rw", false } };
    const json extra = { { "name", "Extra" }, { "path", (fs::path(m_tmp.path()) / "extra").string() }, { "rw", false } };
    fs::create_directories(fs::path(m_tmp.path()) / "extra");
    setFolders(json::array({ docsRw, musicRo, extra }));
    // A reset would reach B within moments; nothing to wait on for its absence but a short grace.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(ended)) << "granting a folder ended the session";
    setFolders(json::array({ docsRw }));
    EXPECT_TRUE(waitFor([&] { return fs::exists(ended); })) << "the session outlived the folder taken away";
}

} // namespace
