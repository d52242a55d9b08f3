// The loopback mount relay over a scripted node: admission by the listener's secret, relaying both ways,
// the listener's life; real TCP connections on 127.0.0.1, the device's end an in-memory stream.
#include "ruzoda-core/MountRelay.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AsyncTest.h"
#include "FakeNode.h"
#include "IoThread.h"
#include "p2p/Encoding/Base64.h"

namespace
{

using namespace std::chrono_literals;
using ruzoda::MountRelay;
using ruzoda::p2p::test::MemoryPipe;

// Default text for mount() and also the tail of the "ensureConnected " entry that the first test
// counts, so both must go on using this one constant.
const std::string kPeer = "12D3KooWJWoaqZhDaoEFshF7Rh1bpY9ohihFhzcW6d69Lr2NASuq";

// A blocking client socket with a receive limit, so a relay that never answers fails the test.
class Client
{
public:
    explicit Client(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Ten seconds per recv. When they pass, recv returns -1 and the two read methods stop as
        // they do at end of stream, so a silent relay shows up as short data in the caller's
        // comparison.
        timeval limit { 10, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Kept as a flag and not asserted here, because the unmount test needs a refused connect
        // to be an ordinary result.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~Client()
    {
        ::close(m_fd);
    }
    bool connected() const
    {
        return m_connected;
    }
    void send(const std::string &data)
    {
        // MSG_NOSIGNAL turns a write to a connection the relay has already closed into a failed
        // assertion; without it SIGPIPE would end the whole test process.
        ASSERT_EQ(::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
    }
    // Everything until the relay closes the connection (or the receive limit passes).
    std::string readToEnd()
    {
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    std::string readExactly(std::size_t n)
    {
        std::string out;
        char buffer[4096];
        while (out.size() < n) {
            // Asking for no more than what is still missing leaves later bytes in the socket. A
            // result shorter than n means the stream ended or the receive limit passed.
            const ssize_t got = ::recv(m_fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Builds the whole header line with its CRLF, so it can be spliced between other header lines. For
// example, user "admin" with password "x" encodes "admin:x" and gives "Authorization: Basic
// YWRtaW46eA==".
std::string basic(const std::string &user, const std::string &pass)
{
    return "Authorization: Basic " + ruzoda::p2p::Base64::encode(ruzoda::p2p::toBytes(user + ":" + pass)) + "\r\n";
}

class MountRelayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        node.reachable = true;
        // Stands in for opening a stream to the device: the relay gets the near end and the far
        // end is appended to devices, so index n there is the n-th stream opened.
        node.webDavStream = [this]() -> ruzoda::P2pResult<std::shared_ptr<ruzoda::p2p::ByteStream>> {
            auto [near, far] = MemoryPipe::make(io.executor());
            devices.push_back(std::shared_ptr<MemoryPipe::End>(std::move(far)));
            return std::shared_ptr<ruzoda::p2p::ByteStream>(std::move(near));
        };
        relay = std::make_unique<MountRelay>(node, io.executor());
    }
    void TearDown() override
    {
        // The relay is destroyed first, while the node, the executor and the device ends it may
        // still be using exist.
        io.call([this] {
            relay.reset();
            devices.clear();
        });
    }
    // mounted is meaningful only when ok is true, and error only when it is false; the refusal
    // tests compare the error text itself.
    struct Outcome {
        bool ok = false;
        MountRelay::Mounted mounted;
        std::string error;
    };
    Outcome tryMount(const std::string &text)
    {
        // The relay and the text are passed as parameters because a coroutine keeps its parameters
        // in its own frame, whereas captures would live in the temporary lambda object.
        return io.await([](MountRelay &r, std::string t) -> asio::awaitable<Outcome> {
            auto result = co_await r.mount(t, 20s);
            if (!result)
                co_return Outcome { false, {}, result.error() };
            co_return Outcome { true, result.value(), {} };
        }(*relay, text));
    }
    MountRelay::Mounted mount(const std::string &text = kPeer)
    {
        auto result = tryMount(text);
        // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void. After
        // a failure the caller goes on with a default Mounted.
        EXPECT_TRUE(result.ok) << result.error;
        return result.mounted;
    }
    int dials()
    {
        return io.call([this] {
            // rfind with position 0 can match only at the start, so this is a prefix test on each
            // recorded call.
            return static_cast<int>(std::count_if(node.calls.begin(), node.calls.end(), [](const std::string &c) {
                return c.rfind("dialWebDAV ", 0) == 0;
            }));
        });
    }
    // The device's end of the n-th relayed stream, once the relay has opened it.
    std::shared_ptr<MemoryPipe::End> device(std::size_t index)
    {
        // The relay opens its stream some time after the client has sent its head, so the test has
        // to poll. Each look at devices goes through io.call, and the sleep falls between looks.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto end = io.call([&] { return index < devices.size() ? devices[index] : nullptr; }))
                return end;
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "no stream " << index << " was opened";
        // The failure is already recorded; an unconnected end is returned so that callers never
        // dereference a null pointer.
        return std::make_shared<MemoryPipe::End>(io.executor());
    }
    // Reads from the device's end of the n-th relayed stream until `bytes` have arrived or it ends.
    std::string deviceReads(std::size_t index, std::size_t bytes)
    {
        return io.await([](std::shared_ptr<MemoryPipe::End> end, std::size_t want) -> asio::awaitable<std::string> {
            std::string out;
            std::uint8_t buffer[4096];
            // The last read may bring more than was asked for, up to the buffer size. Surplus
            // bytes stay in the result, so an equality check in the test catches them too.
            while (out.size() < want) {
                auto got = co_await end->readSome(buffer);
                if (!got)
                    break;
                out.append(reinterpret_cast<char *>(buffer), got.value());
            }
            // device(index) below is evaluated on the calling thread before the coroutine starts,
            // so its polling is not part of the coroutine.
            co_return out;
        }(device(index), bytes));
    }
    void deviceWrites(std::size_t index, const std::string &data, bool thenClose)
    {
        io.await([](std::shared_ptr<MemoryPipe::End> end, std::string text, bool close) -> asio::awaitable<void> {
            co_await end->write(ruzoda::p2p::toBytes(text));
            // Closing the write side lets the client's readToEnd() finish. Without it the client
            // must know the length and use readExactly().
            if (close)
                co_await end->closeWrite();
        }(device(index), data, thenClose));
    }

    // Declared first and therefore destroyed last: the relay and the memory streams are built on
    // its executor, and the relay also refers to node.
    IoThread io;
    FakeNode node;
    std::unique_ptr<MountRelay> relay;
    std::vector<std::shared_ptr<MemoryPipe::End>> devices;
};

TEST_F(MountRelayTest, MountGivesALoopbackPortAndASecretAndRepeatsThemWithoutAReachCheck)
{
    const auto first = mount();
    EXPECT_GT(first.port, 0);
    EXPECT_EQ(first.pass.size(), 32u);
    EXPECT_EQ(first.pass.find_first_not_of("0123456789abcdef"), std::string::npos) << first.pass;
    // With the node now unreachable, the second mount can succeed only by reusing the existing
    // listener; the count of one reach check below confirms it.
    io.call([this] { node.reachable = false; });
    const auto again = mount();
    EXPECT_EQ(again.port, first.port);
    EXPECT_EQ(again.pass, first.pass);
    const auto reachChecks = io.call([this] { return std::count(node.calls.begin(), node.calls.end(), "ensureConnected " + kPeer); });
    EXPECT_EQ(reachChecks, 1);
}

TEST_F(MountRelayTest, MountRefusals)
{
    // The node is still reachable here, so this refusal comes from the text alone.
    auto bad = tryMount("not a peer");
    ASSERT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "bad peer id");
    io.call([this] { node.reachable = false; });
    auto unreachable = tryMount(kPeer);
    ASSERT_FALSE(unreachable.ok);
    EXPECT_EQ(unreachable.error, "device isn't reachable on this network");
    // Nothing was stored: once the device is reachable the next mount opens a listener.
    io.call([this] { node.reachable = true; });
    EXPECT_GT(mount().port, 0);
}

struct AdmissionCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    std::string credential; // an Authorization line, or extra head bytes; "@" stands for the secret
    std::string status; // the relay's own answer; empty: relayed
};

class MountAdmission : public MountRelayTest, public testing::WithParamInterface<AdmissionCase>
{
};

TEST_P(MountAdmission, OnlyTheListenersSecretOpensAStream)
{
    const auto &c = GetParam();
    const auto mounted = mount();
    std::string credential = c.credential;
    // The secret exists only after mount(), so the table holds a marker. The whole credential is
    // replaced by a complete header line, not just the "@".
    if (const auto at = credential.find('@'); at != std::string::npos)
        credential = basic("ruzoda", mounted.pass);
    Client client(mounted.port);
    ASSERT_TRUE(client.connected());
    const std::string request = "PROPFIND /Docs/ HTTP/1.1\r\nHost: 127.0.0.1\r\n" + credential + "Depth: 1\r\n\r\n";
    client.send(request);
    if (c.status.empty()) {
        // The device must see the head exactly as the client sent it, Authorization line included.
        EXPECT_EQ(deviceReads(0, request.size()), request);
        deviceWrites(0, "HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\n\r\n", true);
        EXPECT_EQ(client.readToEnd(), "HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(dials(), 1);
        return;
    }
    const auto answer = client.readToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + c.status, 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    if (c.status == "401") {
        EXPECT_NE(answer.find("WWW-Authenticate: Basic realm=\"ruzoda\"\r\n"), std::string::npos) << answer;
    }
    // Counted after readToEnd() has returned, when the relay's answer is already in.
    EXPECT_EQ(dials(), 0) << "no stream is opened for a refused connection";
}

// The last two cases carry no credential yet expect 431 and 400, so an oversized or malformed head
// is answered as such before the missing secret matters. The filler is 70 * 1024 = 71680 bytes
// against a limit of 65536. WrongSecret has the real secret's length of 32, so length alone cannot
// give it away.
INSTANTIATE_TEST_SUITE_P(All,
    MountAdmission,
    testing::ValuesIn(std::vector<AdmissionCase> {
        { "RightSecret", "@", "" },
        { "NoCredential", "", "401" },
        { "WrongSecret", basic("ruzoda", "00000000000000000000000000000000"), "401" },
        { "WrongUser", basic("admin", "x"), "401" },
        { "EmptyPassword", basic("ruzoda", ""), "401" },
        { "NotBasic", "Authorization: Bearer abc\r\n", "401" },
        { "GarbageBase64", "Authorization: Basic ***\r\n", "401" },
        { "HeadOver64KiB", "X-Filler: " + std::string(70 * 1024, 'a') + "\r\n", "431" },
        { "MalformedHead", "No colon here\r\n", "400" },
    }),
    [](const testing::TestParamInfo<AdmissionCase> &info) { return info.param.name; });

TEST_F(MountRelayTest, RelaysLargeBodiesBothWaysByteForByte)
{
    const auto mounted = mount();
    Client client(mounted.port);
    // 3145735 bytes leave a remainder of 7 when divided by the 4096-byte read buffers, so a
    // partial last piece is covered as well.
    std::string body(3 * 1024 * 1024 + 7, '\0');
    // The bytes run 7, 138, 13 and so on, taking all 256 values before repeating, so lost or
    // shifted data shows up in the comparison.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 131 + 7);
    const std::string head = "PUT /Docs/big.bin HTTP/1.1\r\nHost: x\r\n" + basic("ruzoda", mounted.pass)
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // send() blocks once the buffers on the way are full, so it needs its own thread while this
    // one drains the device's end.
    std::thread sender([&] { client.send(head + body); });
    EXPECT_EQ(deviceReads(0, head.size() + body.size()), head + body);
    sender.join();
    deviceWrites(0, body, false);
    EXPECT_EQ(client.readExactly(body.size()), body);
}

TEST_F(MountRelayTest, AFailedStreamOpenClosesOnlyThatConnection)
{
    const auto mounted = mount();
    // Changed only after mounting, so the listener exists and just the opening of the stream
    // fails.
    io.call([this] { node.webDavStream = nullptr; });
    {
        Client client(mounted.port);
        client.send("GET / HTTP/1.1\r\n" + basic("ruzoda", mounted.pass) + "\r\n");
        EXPECT_EQ(client.readToEnd(), "") << "the client sees the connection closed without data";
    }
    Client again(mounted.port);
    EXPECT_TRUE(again.connected()) << "the listener stays";
}

TEST_F(MountRelayTest, UnmountClosesTheListenerButNotTheRelaysRunning)
{
    const auto mounted = mount();
    Client running(mounted.port);
    const std::string request = "GET /a HTTP/1.1\r\n" + basic("ruzoda", mounted.pass) + "\r\n";
    running.send(request);
    // Waiting for the request at the device proves that this relay is running before the listener
    // is closed.
    EXPECT_EQ(deviceReads(0, request.size()), request);
    io.call([this] { relay->closeListener(kPeer); });
    Client refused(mounted.port);
    EXPECT_FALSE(refused.connected());
    deviceWrites(0, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", true);
    EXPECT_EQ(running.readToEnd(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    // Closing a text that has no listener is harmless; mounting again gives a fresh listener and secret.
    io.call([this] { relay->closeListener(kPeer); });
    const auto again = mount();
    EXPECT_NE(again.pass, mounted.pass);
}

} // namespace
