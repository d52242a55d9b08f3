/*
 * Opens a loopback port for a device and relays each connection accepted there to that device.
 * mount() reaches the device, opens the listener and starts acceptLoop, which spawns one proxy per
 * connection. A proxy first lets admit() check the request head, then dials the WebDAV stream,
 * forwards the bytes already read and copies both ways until the two directions have ended. The
 * mutex guards the map of listeners; the relays work on their own copies of the device text and
 * the secret.
 */
#include "ruzoda-core/MountRelay.h"

#include <array>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "p2p/Core/TaskLog.h"
#include "p2p/Crypto/Hash.h"
#include "p2p/Encoding/Base64.h"
#include "p2p/Transport/TcpStream.h"
#include "ruzoda-core/Protocols/WebDav/HttpHead.h"

namespace ruzoda
{

namespace
{

constexpr const char *kUnreachable = "device isn't reachable on this network";
constexpr const char *kBadPeerId = "bad peer id";
constexpr std::size_t kCopyBuffer = 64 * 1024;

constexpr std::string_view kUnauthorized = "HTTP/1.1 401 Unauthorized\r\n"
                                           "WWW-Authenticate: Basic realm=\"ruzoda\"\r\n"
                                           "Content-Length: 0\r\n"
                                           "Connection: close\r\n\r\n";
constexpr std::string_view kHeadTooLarge = "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                           "Content-Length: 0\r\n"
                                           "Connection: close\r\n\r\n";
constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request\r\n"
                                         "Content-Length: 0\r\n"
                                         "Connection: close\r\n\r\n";

P2pResult<std::string> newSecret()
{
    std::array<std::uint8_t, 16> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return p2p::fail<std::string>("random source failed");
    return p2p::toHex(bytes);
}

// Whether the head carries Basic credentials for the user and the secret. Both sides are hashed before
// the comparison, so its time tells nothing about the secret, not even its length.
bool authorized(const webdav::HttpRequestHead &head, const std::string &secret)
{
    const auto field = head.header("Authorization");
    if (!field)
        return false;
    std::string_view value = *field;
    const auto space = value.find(' ');
    // The scheme ends at the first space and is compared without regard to case, so "basic" is
    // accepted as well.
    if (space == std::string_view::npos || !webdav::equalsNoCase(value.substr(0, space), "Basic"))
        return false;
    value.remove_prefix(space + 1);
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    const auto decoded = p2p::Base64::decode(value);
    if (!decoded)
        return false;
    // Digests have one fixed size whatever was sent, which CRYPTO_memcmp relies on, as it takes a
    // single length for both sides.
    const auto given = p2p::sha256(decoded.value());
    const auto wanted = p2p::sha256(p2p::toBytes(std::string(MountRelay::kUser) + ":" + secret));
    return CRYPTO_memcmp(given.data(), wanted.data(), given.size()) == 0;
}

// Copies until the source ends; an orderly end is passed on as the destination's end of writing, an
// error resets both so the other direction ends too.
asio::awaitable<void> copyStream(p2p::ByteStream &from, p2p::ByteStream &to)
{
    p2p::RawBytes buffer(kCopyBuffer);
    for (;;) {
        auto got = co_await from.readSome(buffer);
        if (!got) {
            if (got.error().kind == p2p::Error::Kind::Eof) {
                // Only this one direction ends here: a client that has finished sending can still
                // receive the rest of the answer.
                co_await to.closeWrite();
            } else {
                from.reset();
                to.reset();
            }
            co_return;
        }
        auto sent = co_await to.write(p2p::BytesView(buffer.data(), got.value()));
        if (!sent) {
            from.reset();
            to.reset();
            co_return;
        }
    }
}

// Reads the connection's first request head; answers and refuses it unless it carries the credential.
// The bytes read so far (the head and whatever followed) are returned for relaying.
asio::awaitable<std::optional<p2p::Bytes>> admit(p2p::TcpStream &local, const std::string &secret)
{
    p2p::Bytes buffer;
    std::array<std::uint8_t, 8192> chunk {};
    // Each round parses the whole buffer again from its start, so a head split over several reads
    // is recognized once its last part has arrived.
    for (;;) {
        const auto parsed = webdav::parseRequestHead(
            std::string_view(reinterpret_cast<const char *>(buffer.data()), buffer.size()));
        std::string_view answer;
        switch (parsed.status) {
        case webdav::HeadStatus::Complete:
            if (authorized(parsed.head, secret))
                co_return buffer;
            answer = kUnauthorized;
            break;
        case webdav::HeadStatus::TooLarge:
            answer = kHeadTooLarge;
            break;
        case webdav::HeadStatus::Bad:
            answer = kBadRequest;
            break;
        case webdav::HeadStatus::Incomplete: {
            auto got = co_await local.readSome(chunk);
            // A client that closes or fails before its head is complete gets no answer.
            if (!got)
                co_return std::nullopt;
            buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got.value()));
            continue;
        }
        }
        const p2p::Bytes reply = p2p::toBytes(answer); // named: g++ 12 destroys temporaries in co_await twice
        co_await local.write(reply);
        // Ending the write side after the reply marks its end for the client; the caller then
        // resets the connection.
        co_await local.closeWrite();
        co_return std::nullopt;
    }
}

// Owns the local connection, and takes its texts by value because the coroutine outlives the loop
// step that spawned it. The node is held by reference and must outlive every relay.
asio::awaitable<void> proxy(NodeControl &node, std::unique_ptr<p2p::TcpStream> local, std::string peerText,
    std::string secret)
{
    using namespace asio::experimental::awaitable_operators;
    // Admission comes before dialling, so a refused connection costs the device nothing.
    auto head = co_await admit(*local, secret);
    if (!head) {
        local->reset();
        co_return;
    }
    auto stream = co_await node.dialWebDAV(Context::background(), peerText);
    if (!stream) {
        local->reset(); // the client sees the connection closed, nothing else
        co_return;
    }
    auto &remote = *stream.value();
    // These bytes have already been taken from the local socket, so copyStream won't see them
    // again; they must reach the device before copying starts.
    const auto wrote = co_await remote.write(head.value());
    if (!wrote) {
        remote.reset();
        local->reset();
        co_return;
    }
    // Waits for both directions. copyStream returns normally even after an error, so it is its
    // resets, not a failure passed on here, that bring the other direction to an end.
    co_await (copyStream(*local, remote) && copyStream(remote, *local));
    remote.reset();
    local->reset();
}

} // namespace

// Shared by the map and the running acceptLoop, so the acceptor stays alive for the loop after
// closeListener has dropped the map's entry.
struct MountRelay::Listener {
    explicit Listener(const asio::any_io_executor &executor)
        : acceptor(executor)
    {
    }
    asio::ip::tcp::acceptor acceptor;
    std::string peerText;
    std::string secret;
    int port = 0;
};

MountRelay::MountRelay(NodeControl &node, asio::any_io_executor executor)
    : m_node(node)
    , m_executor(std::move(executor))
{
}

// Closing an acceptor makes its waiting accept finish with an error, which ends that loop.
MountRelay::~MountRelay()
{
    std::lock_guard lock(m_mu);
    for (auto &[text, listener] : m_mnts) {
        std::error_code ignored;
        listener->acceptor.close(ignored);
    }
}

asio::awaitable<Result<MountRelay::Mounted, std::string>> MountRelay::mount(
    std::string peerText, std::chrono::seconds reachLimit)
{
    using Out = Result<Mounted, std::string>;
    {
        // The lock covers just this lookup and is released before the first co_await; a coroutine
        // may resume on another thread, and a mutex must be unlocked by the thread that locked it.
        std::lock_guard lock(m_mu);
        if (auto it = m_mnts.find(peerText); it != m_mnts.end())
            co_return Out(Mounted { it->second->port, it->second->secret });
    }
    auto peer = PeerId::parse(peerText);
    if (!peer)
        co_return Out::failure(kBadPeerId);
    const Context reach = Context::background().withTimeout(reachLimit);
    const auto reached = co_await m_node.ensureConnected(reach, peer.value());
    // Whatever the reason for the failure, the caller gets the same text.
    if (!reached)
        co_return Out::failure(kUnreachable);

    auto listener = std::make_shared<Listener>(m_executor);
    std::error_code error;
    // Port 0 lets the system pick a free port; the number is read back from the socket once it is
    // bound. The steps below share one error, and each is skipped after an earlier one has failed.
    const asio::ip::tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
    listener->acceptor.open(loopback.protocol(), error);
    if (!error)
        listener->acceptor.bind(loopback, error);
    if (!error)
        listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        co_return Out::failure(error.message());
    auto secret = newSecret();
    if (!secret)
        co_return Out::failure(secret.error().text);
    // The fields are filled in before the listener enters the map, because another mount() for the
    // same text reads port and secret from there at once.
    listener->peerText = peerText;
    listener->secret = secret.value();
    listener->port = listener->acceptor.local_endpoint().port();
    {
        std::lock_guard lock(m_mu);
        m_mnts[peerText] = listener;
    }
    // The loop gets its own reference to the listener and runs on its own, so the reply does not
    // wait for a client.
    asio::co_spawn(m_executor, acceptLoop(listener), p2p::logTaskFailure);
    co_return Out(Mounted { listener->port, listener->secret });
}

void MountRelay::closeListener(const std::string &peerText)
{
    std::lock_guard lock(m_mu);
    auto it = m_mnts.find(peerText);
    if (it == m_mnts.end())
        return;
    std::error_code ignored;
    // Closing wakes the loop, which then lets go of its reference; erasing the entry makes the
    // next mount() of this text open a new listener with a new secret.
    it->second->acceptor.close(ignored);
    m_mnts.erase(it);
}

asio::awaitable<void> MountRelay::acceptLoop(std::shared_ptr<Listener> listener)
{
    for (;;) {
        // as_tuple delivers an accept error as a value, so closing the listener ends the loop
        // without an exception.
        auto [error, socket] = co_await listener->acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
        if (error)
            co_return; // the listener was closed
        auto local = std::make_unique<p2p::TcpStream>(std::move(socket));
        // Each connection gets a coroutine of its own, so one that is slow to send its head or to
        // dial does not hold up the next accept.
        asio::co_spawn(
            m_executor, proxy(m_node, std::move(local), listener->peerText, listener->secret), p2p::logTaskFailure);
    }
}

} // namespace ruzoda
