// Our QUIC endpoint against the js libp2p QUIC peer (tests/interop-quic), both inside a network
// namespace the test makes: the js transport binds its dialling sockets on all interfaces. On 127.0.0.1
// and ::1, with our side dialling and with the js side dialling. Identify needs the host and is not
// run here: these are the endpoint, its streams and multistream-select.
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "PeerProcess.h"
#include "StreamEcho.h"
#include "Support/RealPeer.h"
#include "TestNetwork.h"
#include "p2p/Crypto/Hash.h"
#include "p2p/Select/Multistream.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"

using Json = nlohmann::json;

namespace ruzoda::p2p
{
namespace
{

using Conn = std::shared_ptr<QuicConnection>;
using Stream = std::shared_ptr<QuicStream>;

constexpr const char *kEcho = "/test/echo/1.0.0";
constexpr const char *kClose = "/test/close/1.0.0";
constexpr const char *kPing = "/ipfs/ping/1.0.0";
// Has to stay out of the list in Server::handle(): the refusal test counts this exact string among
// the proposals our side turned down.
constexpr const char *kUnknown = "/test/nobody-speaks-this/1.0.0";
constexpr int kEchoStreams = 8;
// The total for one direction. It is split evenly, 104857600 / 8 = 13107200 bytes a stream, so a
// new stream count should divide it without a remainder or the streams together move less than
// this.
constexpr std::uint64_t kEchoTotal = 100ull * 1024 * 1024;

template <typename... Names> std::vector<std::string> protocolList(Names... names)
{
    return std::vector<std::string> { names... };
}

// What our side serves on the streams the js peer opens: echo, ping and the close test (which records
// how each stream ended); anything else gets "na".
struct Server {
    // Guards the three fields below: the coroutines change them on the namespace's thread while
    // the test's thread reads them through serverState().
    std::mutex mutex;
    std::vector<std::string> closeEndings; // "eof:<bytes>", "reset:<bytes>", "other:<bytes>"
    std::vector<std::string> refused; // proposals answered "na" (the js peer's identify among them)
    // Counts answered pieces of 32 bytes, not streams.
    int pings = 0;

    // Takes streams until acceptStream() fails, which is how the loop ends once the connection is
    // over. The coroutine keeps its own reference to the connection.
    asio::awaitable<void> serve(Conn connection)
    {
        while (true) {
            auto stream = co_await connection->acceptStream();
            if (!stream)
                co_return;
            // Each stream gets a detached coroutine of its own, so a long echo does not hold up
            // the next accept. These coroutines use this Server through `this`, so it must outlive
            // the context they run on.
            asio::co_spawn(co_await asio::this_coro::executor, handle(std::move(stream).value()), asio::detached);
        }
    }

    asio::awaitable<void> handle(Stream stream)
    {
        const auto served = protocolList(kEcho, kClose, kPing);
        // The first callback decides on one proposed protocol and notes each miss; the second
        // supplies the list of what is served. Both capture locals by reference, which holds
        // because the negotiation is awaited right here.
        auto chosen = co_await Multistream::handle(
            *stream,
            [&](const std::string &p) {
                const bool known = std::find(served.begin(), served.end(), p) != served.end();
                if (!known) {
                    std::lock_guard lock(mutex);
                    refused.push_back(p);
                }
                return known;
            },
            [&] { return served; });
        if (!chosen)
            co_return;
        std::vector<std::uint8_t> buffer(64 * 1024);
        // The close test sends nothing back: it reads to the end and records one entry, such as
        // "eof:5" for "hello" followed by a FIN. The count is of bytes read before the ending.
        if (chosen.value() == kClose) {
            std::uint64_t bytes = 0;
            while (true) {
                auto n = co_await stream->readSome(buffer);
                if (!n) {
                    const char *kind = n.error().kind == Error::Kind::Eof ? "eof"
                        : n.error().kind == Error::Kind::Reset            ? "reset"
                                                                          : "other";
                    std::lock_guard lock(mutex);
                    closeEndings.push_back(std::string(kind) + ":" + std::to_string(bytes));
                    co_return;
                }
                bytes += n.value();
            }
        }
        // Echo and ping both send back what comes; ping in pieces of 32 bytes.
        const bool ping = chosen.value() == kPing;
        // A read may end anywhere inside a ping, so what is left over is kept for the next one.
        // With reads of 20 and then 44 bytes, the first answers nothing, and the second makes 64
        // and answers two pings.
        Bytes pending;
        while (true) {
            auto n = co_await stream->readSome(buffer);
            if (!n) {
                // The peer's FIN is answered with ours, so its reader sees a proper end after the
                // last echoed byte. After other errors the stream is reset, so that a cut transfer
                // cannot look like a finished one.
                if (n.error().kind == Error::Kind::Eof)
                    co_await stream->closeWrite();
                else
                    stream->reset();
                co_return;
            }
            if (!ping) {
                // Awaited before the next read fills the same buffer, so the echo takes in data no
                // faster than it can send it back.
                if (!co_await stream->write(BytesView(buffer.data(), n.value()))) {
                    stream->reset();
                    co_return;
                }
                continue;
            }
            pending.insert(pending.end(), buffer.begin(), buffer.begin() + static_cast<long>(n.value()));
            while (pending.size() >= 32) {
                Bytes one(pending.begin(), pending.begin() + 32);
                pending.erase(pending.begin(), pending.begin() + 32);
                // Counted as it arrives: the peer may read the answer before this resumes.
                {
                    std::lock_guard lock(mutex);
                    ++pings;
                }
                if (!co_await stream->write(one)) {
                    stream->reset();
                    co_return;
                }
            }
        }
    }
};

// One echo stream's result. An empty error alone does not prove success: the caller also compares
// the two digests and the byte count.
struct EchoOutcome {
    std::string error;
    Digest sent {};
    Digest received {};
    std::uint64_t receivedBytes = 0;
};

// Opens a stream and settles one protocol on it, so callers get a stream ready for data. A failure
// of either step comes back as the error; a refused protocol therefore looks to the caller like a
// failed open.
asio::awaitable<P2pResult<Stream>> openWith(Conn connection, std::string protocol)
{
    auto opened = co_await connection->openStream();
    if (!opened)
        co_return opened;
    auto chosen = co_await Multistream::select(*opened.value(), protocolList(protocol));
    if (!chosen)
        co_return P2pResult<Stream>::failure(chosen.error());
    opened.value()->setProtocol(chosen.value());
    co_return opened;
}

// Writes its result through `out`, so the caller must keep that object in place until the
// coroutine ends.
asio::awaitable<void> echoStream(Conn connection, int index, EchoOutcome &out, std::uint64_t size)
{
    using namespace asio::experimental::awaitable_operators;
    auto stream = co_await openWith(connection, kEcho);
    if (!stream) {
        out.error = stream.error().text;
        co_return;
    }
    // Both halves run at the same time, and `&&` waits for the two of them. Writing all 13107200
    // bytes before reading could stall: the echoing side stops reading when its own writes find no
    // room. Each stream gives its writer a different number, 1 to 8.
    auto ends = co_await (test::echoWriter(stream.value(), static_cast<std::uint64_t>(index) + 1, size, out.sent)
        && test::echoReader(stream.value(), out.received, out.receivedBytes));
    // Each half returns an empty string when it went well, so the joined text is empty only if
    // both did.
    out.error = std::get<0>(ends) + std::get<1>(ends);
}

asio::awaitable<std::vector<EchoOutcome>> echoAll(Conn connection)
{
    // Sized once and never grown, because each running stream holds a reference to its own
    // element.
    std::vector<EchoOutcome> outcomes(kEchoStreams);
    auto executor = co_await asio::this_coro::executor;
    // Streams still running. The completion handler lowers it even when a stream ended with an
    // exception, so the wait below cannot hang on a failed one.
    auto left = std::make_shared<int>(kEchoStreams);
    AsyncSignal finished(executor);
    for (int i = 0; i < kEchoStreams; ++i)
        asio::co_spawn(executor, echoStream(connection, i, outcomes[i], kEchoTotal / kEchoStreams),
            [left, &finished](std::exception_ptr) {
                if (--*left == 0)
                    finished.notify();
            });
    // The count is what decides; the signal only wakes the loop to look again. `outcomes` and
    // `finished` live in this coroutine's frame, which must not end while a stream can still touch
    // them.
    while (*left > 0)
        co_await finished.wait();
    co_return outcomes;
}

// 32 random bytes out, the same 32 back.
asio::awaitable<std::string> pingOnce(Conn connection)
{
    auto stream = co_await openWith(connection, kPing);
    if (!stream)
        co_return "open: " + stream.error().text;
    Bytes sent(32);
    if (RAND_bytes(sent.data(), static_cast<int>(sent.size())) != 1)
        co_return std::string("no random bytes");
    if (auto w = co_await stream.value()->write(sent); !w)
        co_return "write: " + w.error().text;
    Bytes back;
    std::vector<std::uint8_t> buffer(64);
    // The answer may come in several reads. The buffer has room for more than 32 bytes, so surplus
    // bytes in the last read make the comparison below fail instead of going unnoticed.
    while (back.size() < 32) {
        auto n = co_await stream.value()->readSome(buffer);
        if (!n)
            co_return "read: " + n.error().text;
        back.insert(back.end(), buffer.begin(), buffer.begin() + static_cast<long>(n.value()));
    }
    co_await stream.value()->closeWrite();
    co_return back == sent ? std::string() : std::string("ping came back different");
}

// Opens the close test and ends it with FIN after "hello", or resets it after "hello".
asio::awaitable<std::string> closeTest(Conn connection, bool reset)
{
    auto stream = co_await openWith(connection, kClose);
    if (!stream)
        co_return "open: " + stream.error().text;
    if (auto w = co_await stream.value()->write(toBytes("hello")); !w)
        co_return "write: " + w.error().text;
    // QUIC may discard data that is still on its way when a stream is reset, so the peer may count
    // fewer than five bytes here. That is why the test checks the byte count only for the FIN.
    if (reset) {
        stream.value()->reset();
        co_return std::string();
    }
    auto c = co_await stream.value()->closeWrite();
    co_return c ? std::string() : "closeWrite: " + c.error().text;
}

// The text of the unknown protocol's refusal, or empty when it was taken.
asio::awaitable<std::string> openUnknown(Conn connection)
{
    // An accepted stream gives an empty string, which fails the test's search for the refusal
    // text.
    auto stream = co_await openWith(connection, kUnknown);
    if (stream) {
        stream.value()->reset();
        co_return std::string();
    }
    co_return stream.error().text;
}

// One way to connect the two peers. PrintTo lets GoogleTest show the case's name in its messages
// instead of raw bytes.
struct Case {
    const char *name;
    const char *loopback;
    bool weDial;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The order matters: the Retry suite at the end takes entries 1 and 3 by index, the two in which
// the js side dials. The names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
const Case kCases[] = {
    { "ip4_ours_dials", "/ip4/127.0.0.1", true },
    { "ip4_js_dials", "/ip4/127.0.0.1", false },
    { "ip6_ours_dials", "/ip6/::1", true },
    { "ip6_js_dials", "/ip6/::1", false },
};

class QuicInterop : public testing::TestWithParam<Case>
{
protected:
    // Builds from the outside in: the namespace, a thread inside it, our endpoint, then the js
    // process. A skip or a fatal failure at any step keeps the test body from running, but
    // TearDown() still does.
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingJsPeer(P2P_INTEROP_QUIC_DIR, "@chainsafe/libp2p-quic"));
        std::string why;
        m_ns = test::NetNamespace::create("quici", why);
        if (!m_ns)
            GTEST_SKIP() << "the js QUIC peer runs only inside a network namespace the test makes: " << why;
        m_net = std::make_unique<test::NamespaceThread>(*m_ns);
        ASSERT_TRUE(m_net->ok()) << m_net->error();
        const Multiaddr listen = Multiaddr::parse(std::string(GetParam().loopback) + "/udp/0/quic-v1").value();
        // Linux ties a socket to the network namespace of the thread that creates it, so the
        // endpoint is made on the namespace's thread and not on the test's.
        auto endpoint = m_net->call([&] {
            return QuicEndpoint::listen(
                m_net->io().get_executor(), listen, QuicOptions { .identity = PrivateKey::generate().value() });
        });
        ASSERT_TRUE(endpoint.ok()) << endpoint.error().text;
        m_endpoint = endpoint.value();
        // Port 0 lets the kernel choose. The js peer's real address is read later from what it
        // reports when ready, and ours from localAddr().
        const std::string jsListen = std::string(GetParam().loopback) + "/udp/0/quic-v1";
        ASSERT_TRUE(m_js.start(m_ns->exec({ "node", std::string(P2P_INTEROP_QUIC_DIR) + "/peer.mjs", "--listen", jsListen })))
            << m_js.error();
    }

    void TearDown() override
    {
        // The reverse of SetUp(), with checks for null because a skipped set-up leaves members
        // empty. The endpoint is closed and released on the thread that runs its coroutines, so
        // this does not race with them.
        m_js.stop();
        if (m_net && m_endpoint)
            m_net->call([&] {
                m_endpoint->close();
                m_connection.reset();
                m_endpoint.reset();
                return 0;
            });
        // The thread goes before the namespace it was made from, and while m_server still exists,
        // since the serving coroutines refer to it.
        m_net.reset();
        m_ns.reset();
    }

    // Starts the task on the namespace's thread; the future holds its result (in an optional: futures
    // want a value that can be made empty).
    template <typename T> std::future<std::optional<T>> spawnInside(asio::awaitable<T> task)
    {
        // The lambda captures nothing and takes the task as a parameter. A capture would dangle:
        // the lambda is gone when this function returns, while the coroutine's frame, which owns
        // its parameters, lives on.
        auto wrap = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return std::optional<T>(co_await std::move(inner));
        };
        return asio::co_spawn(m_net->io(), wrap(std::move(task)), asio::use_future);
    }

    // Blocks the calling thread, so it must not be called on the namespace's thread, which would
    // then wait for work only it can do. An exception from the task is thrown again by get().
    template <typename T> T runInside(asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(240))
    {
        auto future = spawnInside(std::move(task));
        if (future.wait_for(limit) != std::future_status::ready)
            throw std::runtime_error("timed out inside the namespace");
        return std::move(*future.get());
    }

    // Connects the two the way the case says; our side serves the js peer's streams from then on.
    void connect()
    {
        const PeerId jsPeer = PeerId::parse(m_js.peer()).value();
        if (GetParam().weDial) {
            const auto remote = QuicEndpoint::endpointOf(Multiaddr::parse(m_js.ready()["addrs"][0].get<std::string>()).value());
            ASSERT_TRUE(remote.has_value()) << m_js.ready().dump();
            // Again no captures: endpoint, address and wanted id are parameters, so the
            // coroutine's frame keeps them for as long as the dial takes.
            auto dialled = runInside([](std::shared_ptr<QuicEndpoint> e, asio::ip::udp::endpoint to, PeerId want)
                                         -> asio::awaitable<P2pResult<Conn>> { co_return co_await e->dial(to, want); }(
                m_endpoint, *remote, jsPeer));
            ASSERT_TRUE(dialled.ok()) << dialled.error().text;
            m_connection = dialled.value();
            // Our dial returning says nothing yet about the js side. Later requests name the
            // connection by our peer id, so the test first waits until the js peer has reported
            // it.
            const std::string us = m_endpoint->localPeer().toString();
            auto seen = m_js.waitEvent(
                [&](const Json &e) { return e.value("event", "") == "connected" && e.value("peer", "") == us; });
            ASSERT_FALSE(seen.is_null()) << "the js peer saw no connection from " << us;
            EXPECT_EQ(seen.value("direction", ""), "inbound") << seen.dump();
        } else {
            auto accepted = jsDials(m_endpoint);
            ASSERT_TRUE(accepted.ok()) << accepted.error().text;
            m_connection = accepted.value();
        }
        // Checked for both directions: whoever dialled, our side must know the js peer's id and
        // which end opened the connection.
        EXPECT_EQ(m_connection->remotePeer(), jsPeer);
        EXPECT_EQ(m_connection->outbound(), GetParam().weDial);
        asio::co_spawn(m_net->io(), m_server.serve(m_connection), asio::detached);
    }

    // The js peer dials `listener`: our side of the connection, or why there is none.
    P2pResult<Conn> jsDials(const std::shared_ptr<QuicEndpoint> &listener)
    {
        // The address ends in our peer id, which tells the js dialler whom to expect.
        const std::string addr = listener->localAddr().toString() + "/p2p/" + listener->localPeer().toString();
        // Started before the request, because request() keeps this thread busy until the js peer
        // answers. The accept makes progress meanwhile on the namespace's thread.
        auto accepting = spawnInside(listener->accept());
        auto reply = m_js.request({ { "cmd", "connect" }, { "addr", addr } });
        if (!reply.value("ok", false))
            return P2pResult<Conn>::failure(Error("the js dial of " + addr + " failed: " + reply.dump()));
        EXPECT_EQ(reply.value("peer", ""), listener->localPeer().toString());
        // The js peer can report success before our accept has resumed, so this allows it 30 s
        // more.
        if (accepting.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return P2pResult<Conn>::failure(Error("the js peer connected, and nothing was accepted"));
        return std::move(*accepting.get());
    }

    Json jsRequest(Json request)
    {
        request["peer"] = m_endpoint->localPeer().toString();
        // Shorter than the 240 s waited here, so a stuck js operation can still report its own
        // error before this side gives up.
        request["timeoutMs"] = 200000;
        return m_js.request(std::move(request), std::chrono::seconds(240));
    }

    // Runs `f` under the lock and returns its result by value, so a caller can go on using a
    // copied list after the lock is released.
    template <typename F> auto serverState(F f)
    {
        std::lock_guard lock(m_server.mutex);
        return f(m_server);
    }

    std::unique_ptr<test::NetNamespace> m_ns;
    std::unique_ptr<test::NamespaceThread> m_net;
    std::shared_ptr<QuicEndpoint> m_endpoint;
    Conn m_connection;
    Server m_server;
    PeerProcess m_js;
};

TEST_P(QuicInterop, HandshakeNamesEachOthersPeerIdsAndPingWorksBothWays)
{
    // An ASSERT inside connect() only leaves connect(). This wrapper ends the test as well, which
    // would otherwise go on with a null m_connection.
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(runInside(pingOnce(m_connection)), "");
    auto ping = jsRequest({ { "cmd", "ping" } });
    EXPECT_TRUE(ping.value("ok", false)) << ping.dump();
    EXPECT_GE(serverState([](Server &s) { return s.pings; }), 1);
}

TEST_P(QuicInterop, EchoMovesHundredMebibytesEachWayOnEightStreams)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    // Both at once: ours to the js peer's echo, and the js peer's to ours, on the one connection.
    auto ours = spawnInside(echoAll(m_connection));
    // Holds the test's thread until the js side is done; our eight streams run on the namespace's
    // thread in the meantime. With runInside() above, the two directions would follow one another.
    auto theirs = jsRequest({ { "cmd", "echo" }, { "streams", kEchoStreams }, { "bytes", kEchoTotal / kEchoStreams } });
    // Checked before get(), which has no time limit of its own.
    ASSERT_EQ(ours.wait_for(std::chrono::seconds(240)), std::future_status::ready);
    const auto outcomes = *ours.get();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE("our stream " + std::to_string(i));
        EXPECT_EQ(outcomes[i].error, "");
        EXPECT_EQ(outcomes[i].receivedBytes, kEchoTotal / kEchoStreams);
        EXPECT_EQ(toHex(outcomes[i].sent), toHex(outcomes[i].received));
    }
    ASSERT_TRUE(theirs.value("ok", false)) << theirs.dump().substr(0, 2000);
    ASSERT_EQ(theirs["streams"].size(), static_cast<std::size_t>(kEchoStreams));
    for (const auto &s : theirs["streams"]) {
        // The fallback "?" makes a reply without an error field fail instead of passing as "no
        // error".
        EXPECT_EQ(s.value("error", "?"), "");
        EXPECT_EQ(s.value("bytes", 0ull), kEchoTotal / kEchoStreams);
        // Without this, a reply that lacks both digests would pass the next line, as two empty
        // strings are equal.
        EXPECT_FALSE(s.value("sent", "").empty());
        EXPECT_EQ(s.value("sent", ""), s.value("received", ""));
    }
}

TEST_P(QuicInterop, FinIsToldFromResetBothWays)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    // Called once per ending, so the second call has to deliver the event of the reset and not
    // that of the FIN again.
    auto closeSeen = [&] {
        return m_js.waitEvent([](const Json &e) { return e.value("event", "") == "close-seen"; });
    };
    EXPECT_EQ(runInside(closeTest(m_connection, false)), "");
    auto fin = closeSeen();
    EXPECT_EQ(fin.value("kind", ""), "eof") << fin.dump();
    // Five is the length of "hello": the FIN must come after all the data, not in place of it. A
    // missing field reads as -1 and fails.
    EXPECT_EQ(fin.value("bytes", -1), 5) << fin.dump();
    EXPECT_EQ(runInside(closeTest(m_connection, true)), "");
    auto reset = closeSeen();
    EXPECT_EQ(reset.value("kind", ""), "reset") << reset.dump();

    // And the js peer's two endings as our side reads them.
    EXPECT_TRUE(jsRequest({ { "cmd", "fin" } }).value("ok", false));
    EXPECT_TRUE(jsRequest({ { "cmd", "rst" } }).value("ok", false));
    auto endings = [&] { return serverState([](Server &s) { return s.closeEndings; }); };
    // The js replies can arrive before our handlers have read the endings, so the list is polled.
    // If the time runs out, the comparison below fails and prints what did arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (endings().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(endings(), (std::vector<std::string> { "eof:5", "reset:0" }));
}

TEST_P(QuicInterop, AnUnknownProtocolIsRefusedBothWays)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    const std::string refusal = runInside(openUnknown(m_connection));
    EXPECT_NE(refusal.find("protocols not supported"), std::string::npos) << refusal;
    auto theirs = jsRequest({ { "cmd", "open" }, { "protocols", Json::array({ kUnknown }) } });
    // The fallback is true, so a reply without "ok" counts as a failure of the test and not as a
    // refusal.
    EXPECT_FALSE(theirs.value("ok", true)) << theirs.dump();
    auto refusedUnknown = [&] {
        // Counts this one name and not the size of the list, which also holds other refused
        // proposals.
        return serverState([](Server &s) { return std::count(s.refused.begin(), s.refused.end(), kUnknown); });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (refusedUnknown() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(refusedUnknown(), 1);
    // The connection goes on after both refusals.
    EXPECT_EQ(runInside(pingOnce(m_connection)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, QuicInterop, testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

// The first Initial of a dial of ours from `at`, caught before anyone answers it: sent to a listener,
// it starts a handshake nobody finishes.
asio::awaitable<Bytes> unfinishedInitial(asio::ip::address at)
{
    // The sink is bound before the dial so that the packet has somewhere to land. It only reads,
    // so the dialler never gets an answer.
    const auto executor = co_await asio::this_coro::executor;
    asio::ip::udp::socket sink(executor, asio::ip::udp::endpoint(at, 0));
    auto dialler = QuicEndpoint::listen(executor, QuicEndpoint::multiaddrOf(asio::ip::udp::endpoint(at, 0)),
        QuicOptions { .identity = PrivateKey::generate().value() });
    if (!dialler)
        co_return Bytes {};
    const PeerId nobody = PeerId::fromPublicKey(PrivateKey::generate().value().publicKey());
    // Detached, because with no answer the dial would not finish while this coroutine waits for
    // its packet. The made-up peer id does not matter: the handshake never gets far enough to
    // compare it.
    asio::co_spawn(
        executor, [d = dialler.value(), to = sink.local_endpoint(), nobody]() -> asio::awaitable<void> { co_await d->dial(to, nobody); },
        asio::detached);
    std::vector<std::uint8_t> buffer(65536);
    Bytes initial;
    while (initial.empty()) {
        const std::size_t n = co_await sink.async_receive(asio::buffer(buffer), asio::use_awaitable);
        // The top four bits 1100 mark a long header of type Initial in QUIC version 1; the low
        // four are masked because header protection scrambles them. A client pads datagrams
        // carrying an Initial to at least 1200 bytes, so 0xc3 with 1200 bytes is taken, and 0xe3
        // (a Handshake packet) is not.
        if (n >= 1200 && (buffer[0] & 0xf0) == 0xc0)
            initial.assign(buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    // Ends the detached dial, so that it sends no further packets once the Initial is in hand.
    dialler.value()->close();
    co_return initial;
}

using QuicInteropRetry = QuicInterop;

// A listener whose one slot for handshakes under way is held by an Initial nobody finishes, sent from
// the js peer's own address: the js peer's dial is answered with a Retry, and the js transport brings
// the token back and connects (a client drops a Retry whose integrity tag does not verify, and ends a
// handshake whose transport parameters do not name the ids the Retry used: RFC 9000, 17.2.5 and 7.3).
TEST_P(QuicInteropRetry, AJsDialPastThePendingBoundFollowsTheRetryAndConnects)
{
    // Cuts the address out of the multiaddr: "/ip4/" and "/ip6/" are both five characters, so
    // "/ip6/::1" gives "::1".
    const auto at = asio::ip::make_address(std::string(GetParam().loopback).substr(std::strlen("/ip4/")));
    auto listener = m_net->call([&] {
        return QuicEndpoint::listen(m_net->io().get_executor(),
            Multiaddr::parse(std::string(GetParam().loopback) + "/udp/0/quic-v1").value(),
            QuicOptions { .identity = PrivateKey::generate().value(),
                .maxPendingHandshakes = 1,
                .maxPendingPerAddress = 1,
                .handshakeTimeout = std::chrono::seconds(60) });
    });
    ASSERT_TRUE(listener.ok()) << listener.error().text;
    auto b = listener.value();
    const Bytes held = runInside(unfinishedInitial(at));
    ASSERT_FALSE(held.empty());
    // A fresh socket on the same loopback address sends the captured bytes. It stays open until
    // the end of the test but reads nothing, so the listener's answers go unheeded and the
    // handshake stays pending.
    auto holder = m_net->call([&] { return std::make_shared<asio::ip::udp::socket>(m_net->io(), asio::ip::udp::endpoint(at, 0)); });
    m_net->call([&] { return holder->send_to(asio::buffer(held), b->localEndpoint()); });
    // Asks on the namespace's thread, where the endpoint changes this count.
    const auto pending = [&] { return m_net->call([&] { return b->pendingHandshakes(); }); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // send_to() returns before the listener has read the datagram, so the count is polled. The js
    // dial may start only once the slot is taken.
    while (pending() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(pending(), 1u) << "the held Initial started no handshake";

    auto accepted = jsDials(b);
    ASSERT_TRUE(accepted.ok()) << accepted.error().text;
    EXPECT_EQ(accepted.value()->remotePeer(), PeerId::parse(m_js.peer()).value());
    // Still one: the held handshake is there, and the js connection has left the pending count on
    // being accepted. A zero would mean the slot had been freed, and the dial would prove nothing
    // about the Retry.
    EXPECT_EQ(pending(), 1u) << "the held handshake is still under way: the js dial came in past it";
    // Goes from the accepting side to the js peer, showing that the connection made after the
    // Retry carries stream data.
    EXPECT_EQ(runInside(pingOnce(accepted.value())), "");
    m_net->call([&] {
        // The connection goes first, then its listener, then the socket behind the held handshake,
        // all on the thread that serves them.
        accepted.value()->close();
        b->close();
        holder->close();
        return 0;
    });
}

// Only the js side dials here: the Retry is our listener's.
INSTANTIATE_TEST_SUITE_P(Loopback, QuicInteropRetry, testing::Values(kCases[1], kCases[3]),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace ruzoda::p2p
