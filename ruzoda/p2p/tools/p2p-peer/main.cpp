// p2p-peer: a test and benchmark harness over the stack. Commands arrive as JSON lines on standard
// input; replies (with the request's "id" echoed as "req") and events leave as JSON lines on standard
// output. The js peer in tests/interop speaks the same lines, so tests drive either one alike. With
// --pipe <address> <protocol> it dials, opens one stream and copies standard input and output over it.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include "p2p/Core/TaskLog.h"
#include "p2p/Autonat/AutonatClient.h"
#include "p2p/Dcutr/HolePuncher.h"
#include "p2p/Crypto/Hash.h"
#include "p2p/Discovery/MdnsService.h"
#include "p2p/Host/Host.h"
#include "p2p/Protocols/Kad/KadDht.h"
#include "p2p/Relay/RelayClient.h"
#include "p2p/Transport/DnsResolver.h"

using namespace ruzoda::p2p;
using json = nlohmann::json;
using namespace asio::experimental::awaitable_operators;

namespace
{

// Each of these names is used from both sides: registerHandlers() answers it and a command such as
// "echo" or "sink" opens it. Change one and the peer at the other end must register the same
// string, or the stream cannot be opened.
constexpr const char *kEcho = "/test/echo/1.0.0";
constexpr const char *kSink = "/test/sink/1.0.0";
constexpr const char *kStall = "/test/stall/1.0.0";
constexpr const char *kClose = "/test/close/1.0.0";
// Size of the read and write buffers here. It is a multiple of 8, which Pattern::fill() relies on
// to run on unbroken from one full chunk to the next.
constexpr std::size_t kChunk = 256 * 1024;

// Guards standard output, so that two JSON lines can never be mixed into one.
std::mutex g_outMutex;

// A protocol list built outside the co_await expression (g++ 12 miscompiles braced lists inside one).
std::vector<std::string> one(const char *protocol)
{
    return std::vector<std::string>(1, protocol);
}

// Writes one message as exactly one line. dump() without an indent puts no line breaks in its text
// and escapes those inside strings, so the newline added here is the only one and a reader can
// split on it.
void emit(const json &line)
{
    std::lock_guard lock(g_outMutex);
    std::fputs((line.dump() + "\n").c_str(), stdout);
    // Standard output is fully buffered when it is a pipe, so without the flush a test would wait
    // for a reply that still sits in the buffer.
    std::fflush(stdout);
}

// Reads two digits at a time, so "0aff" gives the bytes 10 and 255. A single digit left over at
// the end is not used, and a pair that does not start with a number makes std::stoi throw.
Bytes hexToBytes(const std::string &text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Deterministic bytes per stream, so both ends can tell what was sent without keeping it.
struct Pattern {
    std::uint64_t state;
    // The shifts in fill() can never leave a state of zero, which would make all bytes zero. The +
    // 1 keeps seed 0 away from that: it starts at state 1.
    explicit Pattern(std::uint64_t seed)
        : state(seed * 0x9E3779B97F4A7C15ULL + 1)
    {
    }
    // Steps the generator once per 8 bytes and writes the state out lowest byte first. What a
    // short last word does not use is lost: filling 10 bytes takes two steps, and the next call
    // starts with a third. The bytes therefore depend on how the calls are split, unless each call
    // but the last fills a multiple of 8.
    void fill(std::span<std::uint8_t> out)
    {
        for (std::size_t i = 0; i < out.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (std::size_t j = 0; j < 8 && i + j < out.size(); ++j)
                out[i + j] = static_cast<std::uint8_t>(state >> (8 * j));
        }
    }
};

// Turns inbound connections away at the point where the remote peer's id is known, and reports
// each refusal as an event so a test can wait for it. Outbound connections pass whatever the flag
// says.
class Gater final : public ConnectionGater
{
public:
    // Set by main() while it reads the arguments, before the host exists, and only read after
    // that.
    bool refuseSecured = false;
    bool interceptSecured(Direction direction, const PeerId &peer, const ConnMultiaddrs &addrs) override
    {
        if (refuseSecured && direction == Direction::Inbound) {
            emit({ { "event", "gater-refused" }, { "peer", peer.toString() } });
            return false;
        }
        return true;
    }
};

// Turns the network's notifications into events. Both carry the connection's id, since a peer can
// have several connections at once and its peer id alone would not tell which of them ended.
class Events final : public Notifiee
{
public:
    void connected(Network &, const Connection &c) override
    {
        emit({ { "event", "connected" },
            { "peer", c.peer.toString() },
            { "direction", c.direction == Direction::Inbound ? "inbound" : "outbound" },
            { "conn", c.id },
            { "addr", c.addrs.remote.toString() } });
    }
    void disconnected(Network &, const Connection &c) override
    {
        emit({ { "event", "disconnected" }, { "peer", c.peer.toString() }, { "conn", c.id } });
    }
};

// Answers the commands. Each one runs as its own coroutine on the io_context, so a slow command
// does not hold up the next and replies can come in another order than the requests; "req" is what
// pairs them. The coroutines use the object through this, so it has to stay alive for as long as
// the io_context runs.
class Harness
{
public:
    Harness(asio::io_context &io, std::shared_ptr<Host> host)
        : m_io(io)
        , m_host(std::move(host))
    {
    }

    // Sets up the answering ends of the test protocols. The handlers capture nothing and keep
    // their state in their own coroutine, so any number of streams can be served side by side.
    void registerHandlers()
    {
        m_host->setStreamHandler(kEcho, [](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
            std::vector<std::uint8_t> buffer(kChunk);
            while (true) {
                auto n = co_await s->readSome(buffer);
                // An end of stream means the other side has finished sending, so this side
                // finishes too, which is what lets the reader in oneEcho() end. Any other error
                // resets the stream instead.
                if (!n) {
                    if (n.error().kind == Error::Kind::Eof)
                        co_await s->closeWrite();
                    else
                        s->reset();
                    co_return;
                }
                // The bytes go back before more are read. One buffer is enough for that, and a
                // peer that does not read its echo in turn stops this side from reading.
                if (auto w = co_await s->write(BytesView(buffer).first(n.value())); !w) {
                    s->reset();
                    co_return;
                }
            }
        });
        m_host->setStreamHandler(kSink, [](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
            std::vector<std::uint8_t> buffer(kChunk);
            std::uint64_t total = 0;
            while (true) {
                auto n = co_await s->readSome(buffer);
                // Any end of the stream stops the count, an error as well as a clean close, and
                // the total so far is then offered as the answer.
                if (!n)
                    break;
                total += n.value();
            }
            Bytes count(8);
            // Highest byte first: a total of 258 (0x0102) becomes six zero bytes, then 1, then 2.
            // sink() puts the number together again in the same order.
            for (int i = 0; i < 8; ++i)
                count[i] = static_cast<std::uint8_t>(total >> (56 - 8 * i));
            co_await s->write(count);
            co_await s->closeWrite();
        });
        m_host->setStreamHandler(kStall, [](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
            // Never reads: the writer must stop at the window.
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::minutes(10));
            // as_tuple makes a cancelled wait return an error code instead of throwing, so the
            // reset below is still reached. Until then the coroutine holds the stream, which keeps
            // it open and unread.
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            s->reset();
        });
        // Reports how a stream ended and how many bytes came before that. It is the other half of
        // the "fin" and "rst" commands: after "fin" it should see "eof" with the 5 bytes of
        // "hello", while "rst" is there to show up as "reset".
        m_host->setStreamHandler(kClose, [](std::shared_ptr<MuxedStream> s) -> asio::awaitable<void> {
            std::uint8_t buffer[4096];
            std::uint64_t total = 0;
            while (true) {
                auto n = co_await s->readSome(buffer);
                if (!n) {
                    const char *kind = n.error().kind == Error::Kind::Eof ? "eof"
                        : n.error().kind == Error::Kind::Reset            ? "reset"
                                                                          : "error";
                    emit({ { "event", "close-seen" },
                        { "kind", kind },
                        { "bytes", total },
                        { "error", n.error().text } });
                    co_return;
                }
                total += n.value();
            }
        });
    }

    void handleLine(const std::string &line)
    {
        // The false turns exceptions off, so malformed text gives a discarded value for the next
        // check to catch. That reply has no "req", as no id could be read from the line.
        auto request = json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object()) {
            emit({ { "ok", false }, { "error", "bad request" } });
            return;
        }
        // serve() takes its own copy of the request, because this function returns long before the
        // coroutine is done. An exception that leaves serve() goes to logTaskFailure and not into
        // a reply.
        asio::co_spawn(m_io, serve(request), logTaskFailure);
    }

private:
    // The id is copied as the JSON value it came as, number or string, and left out when the
    // request had none.
    static json reply(const json &request, bool ok)
    {
        json out = { { "ok", ok } };
        if (request.contains("id"))
            out["req"] = request["id"];
        return out;
    }

    static P2pResult<PeerId> peerOf(const json &request)
    {
        return PeerId::parse(request.value("peer", ""));
    }

    // g++ 12 destroys temporaries twice in "c ? co_await a : b", so this stays an if.
    asio::awaitable<P2pResult<std::shared_ptr<MuxedStream>>> openTo(json request, std::vector<std::string> protocols)
    {
        // Request and protocols are parameters by value so that they live in this coroutine's
        // frame and stay valid while the stream is being opened.
        auto peer = peerOf(request);
        if (!peer)
            co_return failWith<std::shared_ptr<MuxedStream>>(peer.error());
        co_return co_await m_host->newStream(limit(request), peer.value(), std::move(protocols));
    }

    // The time starts to run at the call, not when the command arrived, so each call gives a fresh
    // limit: "timeoutMs" from the request, or 60 seconds.
    Context limit(const json &request) const
    {
        return Context::background().withTimeout(std::chrono::milliseconds(request.value("timeoutMs", 60000)));
    }

    // Picks the command by name and answers with one line. The reply starts out as ok; a branch
    // adds its results to it or calls failed(), and the emit() at the end sends it. The order of
    // the branches matters: the checks for a missing DHT or relay client stand before the commands
    // that use them.
    asio::awaitable<void> serve(json request)
    {
        const std::string cmd = request.value("cmd", "");
        json out = reply(request, true);
        auto failed = [&](const std::string &error) {
            out["ok"] = false;
            out["error"] = error;
        };
        if (cmd == "info") {
            out["peer"] = m_host->id().toString();
            out["cid"] = m_host->id().toCid();
            json addrs = json::array();
            for (const auto &a : m_host->addrs())
                addrs.push_back(a.toString());
            out["addrs"] = addrs;
        } else if (cmd == "connect") {
            auto addr = Multiaddr::parse(request.value("addr", ""));
            // A failed parse is carried over as a failed AddrInfo, so the single check below
            // reports an error from either step.
            auto info = addr ? AddrInfo::fromMultiaddr(addr.value()) : P2pResult<AddrInfo>::failure(addr.error());
            if (!info) {
                failed(info.error().text);
            } else {
                auto r = co_await m_host->connect(limit(request), info.value());
                if (!r)
                    failed(r.error().text);
                else
                    out["peer"] = info.value().id.toString();
            }
        } else if (cmd == "resolve") {
            auto addr = Multiaddr::parse(request.value("addr", ""));
            if (!addr) {
                failed(addr.error().text);
            } else {
                // The result is a plain list with no error to look at, so an empty one still gives
                // a reply that is ok, with empty "addrs".
                auto resolved = co_await DnsResolver::resolve(limit(request), addr.value());
                json list = json::array();
                for (const auto &a : resolved)
                    list.push_back(a.toString());
                out["addrs"] = list;
            }
        } else if (cmd == "ping") {
            auto peer = peerOf(request);
            if (!peer) {
                failed(peer.error().text);
            } else {
                auto rtt = co_await m_host->ping(limit(request), peer.value());
                if (!rtt)
                    failed(rtt.error().text);
                else
                    out["rttUs"] = std::chrono::duration_cast<std::chrono::microseconds>(rtt.value()).count();
            }
        } else if (cmd == "peerinfo") {
            auto peer = peerOf(request);
            if (!peer) {
                failed(peer.error().text);
            } else {
                auto info = m_host->peerstore().info(peer.value());
                json addrs = json::array();
                for (const auto &a : m_host->peerstore().addrs(peer.value()))
                    addrs.push_back(a.toString());
                out["addrs"] = addrs;
                // False until the peerstore has a record for the peer; the protocol, version and
                // observed address fields are then missing from the reply, while addresses and
                // connections are listed either way.
                out["identified"] = info.has_value();
                if (info) {
                    out["protocols"] = info->protocols;
                    out["agentVersion"] = info->agentVersion;
                    out["protocolVersion"] = info->protocolVersion;
                    out["observedAddr"] = info->observedAddr ? info->observedAddr->toString() : "";
                }
                out["connected"] = m_host->network().connectedness(peer.value()) == Connectedness::Connected;
                json remotes = json::array();
                for (const auto &c : m_host->network().connsToPeer(peer.value()))
                    remotes.push_back(c.addrs.remote.toString());
                out["remoteAddrs"] = remotes;
                out["conns"] = m_host->network().connsToPeer(peer.value()).size();
            }
        } else if (cmd == "echo") {
            co_await echo(request, out);
        } else if (cmd == "sink") {
            co_await sink(request, out);
        } else if (cmd == "stall") {
            co_await stall(request, out);
        } else if (cmd == "fin" || cmd == "rst") {
            auto peer = peerOf(request);
            auto stream = co_await openTo(request, one(kClose));
            if (!stream) {
                failed(stream.error().text);
            } else {
                // Sends a few bytes first, so the kClose handler at the other end has something to
                // count before it sees how the stream ends: closed in order for "fin", cut off for
                // "rst".
                co_await stream.value()->write(toBytes("hello"));
                if (cmd == "fin")
                    co_await stream.value()->closeWrite();
                else
                    stream.value()->reset();
            }
        } else if (cmd == "open") {
            auto peer = peerOf(request);
            std::vector<std::string> protocols = request.value("protocols", std::vector<std::string>());
            auto stream = co_await openTo(request, protocols);
            if (!stream) {
                failed(stream.error().text);
            } else {
                out["protocol"] = stream.value()->protocol();
                // Only the outcome of the negotiation was wanted. The protocol's name is already
                // in the reply, so the stream can be dropped without sending anything.
                stream.value()->reset();
            }
        } else if (cmd.starts_with("dht-") && !m_dht) {
            // Catches everything that starts with "dht-" when there is no DHT, so the branches
            // below can use m_dht without a check of their own.
            failed("no dht: start with --dht");
        } else if (cmd == "dht-bootstrap") {
            co_await m_dht->bootstrap(limit(request));
            out["size"] = m_dht->routingTable().size();
        } else if (cmd == "dht-provide") {
            out["took"] = co_await m_dht->provide(limit(request), KadDht::keyOfName(request.value("name", "")));
        } else if (cmd == "dht-find-providers") {
            json providers = json::array();
            const std::string want = request.value("peer", "");
            // Collects each provider it is given and returns false only for the peer the request
            // names; without a "peer" it returns true every time. It refers to locals of this
            // coroutine, which stay alive because findProviders() is awaited right here.
            std::function<bool(const AddrInfo &)> found = [&](const AddrInfo &info) {
                json addrs = json::array();
                for (const auto &a : info.addrs)
                    addrs.push_back(a.toString());
                providers.push_back({ { "peer", info.id.toString() }, { "addrs", addrs } });
                return want.empty() || info.id.toString() != want;
            };
            co_await m_dht->findProviders(limit(request), KadDht::keyOfName(request.value("name", "")), std::move(found));
            out["providers"] = providers;
        } else if (cmd == "dht-find-peer") {
            auto peer = peerOf(request);
            if (!peer) {
                failed(peer.error().text);
            } else {
                auto found = co_await m_dht->findPeer(limit(request), peer.value());
                if (!found) {
                    failed(found.error().text);
                } else {
                    json addrs = json::array();
                    for (const auto &a : found.value().addrs)
                        addrs.push_back(a.toString());
                    out["addrs"] = addrs;
                }
            }
        } else if (cmd == "dht-table") {
            json peers = json::array();
            for (const auto &p : m_dht->routingTable().peers())
                peers.push_back(p.toString());
            out["peers"] = peers;
        } else if (cmd.starts_with("relay-") && !m_relay) {
            // Does for m_relay what the check above does for m_dht, and covers "relay-addrs"
            // further down too.
            failed("no relay client: start with --relay-client");
        } else if (cmd == "relay-reserve") {
            auto addr = Multiaddr::parse(request.value("addr", ""));
            auto info = addr ? AddrInfo::fromMultiaddr(addr.value()) : P2pResult<AddrInfo>::failure(addr.error());
            if (!info) {
                failed(info.error().text);
            } else {
                // A first reservation is made within the request's own time limit, so that a
                // refusal comes back with its error text before the background task is started.
                auto held = co_await m_relay->reserve(limit(request), info.value());
                if (!held) {
                    failed(held.error().text);
                } else {
                    // Kept (and renewed) in the background from now on; the reply waits until it is held.
                    auto state = std::make_shared<int>(0);
                    // The state is 0 while nothing is known, 1 once held and 2 once lost. It is
                    // shared because the task runs with no time limit and goes on calling back
                    // after this command has replied and its frame is gone.
                    asio::co_spawn(m_io,
                        m_relay->keepReservation(Context::background(), info.value(), [state](bool on) {
                            *state = on ? 1 : 2;
                            emit({ { "event", on ? "reservation" : "reservation-lost" } });
                        }),
                        logTaskFailure);
                    asio::steady_timer tick(m_io);
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                    // Looks every 20 ms for at most 15 seconds, whatever "timeoutMs" says. Waiting
                    // on the timer gives the thread back to the io_context, which the background
                    // task needs to get on.
                    while (*state == 0 && std::chrono::steady_clock::now() < until) {
                        tick.expires_after(std::chrono::milliseconds(20));
                        co_await tick.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
                    }
                    // Covers both a wait that ran out (still 0) and a reservation that was lost in
                    // the meantime (2).
                    if (*state != 1)
                        failed("the reservation was not held");
                    // This is the expiry of the first reservation made above, not of the one the
                    // background task holds or of a later renewal.
                    out["expire"] = held.value().expire;
                }
            }
        } else if (cmd == "autonat-ask" && m_autonat) {
            // One DIAL to the peer, beside the client's own rounds.
            auto peer = peerOf(request);
            // Unlike the DHT and relay commands, the AutoNAT ones test for their client in the
            // branch condition, so without --autonat they end as "unknown command".
            if (!peer) {
                failed(peer.error().text);
            } else {
                auto answer = co_await m_autonat->ask(limit(request), peer.value());
                if (!answer) {
                    failed(answer.error().text);
                } else {
                    out["status"] = std::string(statusName(*answer.value().status));
                    out["text"] = answer.value().statusText;
                }
                // Given whether the question was answered or not, since it is the client's overall
                // view and not the result of this one ask.
                out["reachability"] = std::string(reachabilityName(m_autonat->reachability()));
            }
        } else if (cmd == "autonat-addrs" && m_autonat) {
            json addrs = json::array();
            for (const auto &a : m_autonat->dialBackAddrs())
                addrs.push_back(a.toString());
            out["addrs"] = addrs;
            out["reachability"] = std::string(reachabilityName(m_autonat->reachability()));
        } else if (cmd == "relay-addrs") {
            json addrs = json::array();
            for (const auto &a : m_relay->circuitAddrs())
                addrs.push_back(a.toString());
            out["addrs"] = addrs;
        } else if (cmd == "close-peer") {
            auto peer = peerOf(request);
            if (peer)
                m_host->network().closePeer(peer.value());
            else
                failed(peer.error().text);
        } else if (cmd == "quit") {
            // The reply has to leave before stop(): after that no further work runs and main()
            // ends the process. The co_return skips the emit() below, which would send it a second
            // time.
            emit(out);
            m_host->close();
            m_io.stop();
            co_return;
        } else {
            failed("unknown command");
        }
        emit(out);
    }

    // Opens `streams` echo streams at once; each sends `bytes` and reads them back.
    asio::awaitable<void> echo(const json &request, json &out)
    {
        auto peer = peerOf(request);
        if (!peer) {
            out["ok"] = false;
            out["error"] = peer.error().text;
            co_return;
        }
        const int count = request.value("streams", 1);
        const std::uint64_t bytes = request.value("bytes", std::uint64_t(1024));
        struct Result {
            std::string sent, received, error;
        };
        // Sized once and never again, because the tasks below hold references to the strings
        // inside its elements and growing the vector would move them.
        auto results = std::make_shared<std::vector<Result>>(count);
        // A plain int will do as a counter, because all the streams run on the one thread that
        // calls io.run().
        auto remaining = std::make_shared<int>(count);
        auto done = std::make_shared<AsyncSignal>(m_io.get_executor());
        for (int i = 0; i < count; ++i) {
            asio::co_spawn(m_io,
                oneEcho(request,
                    peer.value(),
                    i,
                    bytes,
                    (*results)[i].sent,
                    (*results)[i].received,
                    (*results)[i].error,
                    remaining,
                    done),
                logTaskFailure);
        }
        // A signal means that some stream has ended, not that all have, so the count is looked at
        // again after each one. With "streams" at 0 the loop is skipped and the reply is ok with
        // an empty list.
        while (*remaining > 0)
            co_await done->wait();
        json list = json::array();
        bool allOk = true;
        // Only errors count here. The hashes of what was sent and received are not compared;
        // whoever sent the command does that.
        for (const auto &r : *results) {
            list.push_back({ { "sent", r.sent }, { "received", r.received }, { "error", r.error } });
            allOk = allOk && r.error.empty();
        }
        out["streams"] = list;
        out["ok"] = allOk;
    }

    asio::awaitable<void> oneEcho(json request,
        PeerId peer,
        int index,
        std::uint64_t bytes,
        std::string &sent,
        std::string &received,
        std::string &error,
        std::shared_ptr<int> remaining,
        std::shared_ptr<AsyncSignal> done)
    {
        auto stream = co_await m_host->newStream(limit(request), peer, one(kEcho));
        if (!stream) {
            error = stream.error().text;
        } else {
            auto s = stream.value();
            // The captures of a coroutine lambda live in the lambda object and not in the
            // coroutine's frame. Writer and reader are therefore named locals, which outlast the
            // co_await below; temporaries would be a risk here.
            auto writer = [s, index, bytes, &sent]() -> asio::awaitable<P2pResult<void>> {
                // Stream 0 uses seed 1, stream 1 seed 2 and so on. Every stream carries different
                // bytes, so data that ended up in the wrong stream would change its hash.
                Pattern pattern(index + 1);
                Sha256 hash;
                std::vector<std::uint8_t> chunk(kChunk);
                // Counts bytes and has nothing to do with the signal of the same name outside. For
                // 600000 bytes the writes are 262144, 262144 and 75712. For 0 bytes nothing is
                // written and the hash is that of empty input, which the reader gets as well.
                for (std::uint64_t done = 0; done < bytes;) {
                    const std::size_t n = std::min<std::uint64_t>(kChunk, bytes - done);
                    pattern.fill(std::span(chunk).first(n));
                    hash.update(BytesView(chunk).first(n));
                    if (auto w = co_await s->write(BytesView(chunk).first(n)); !w)
                        co_return w;
                    done += n;
                }
                // Set only once everything has been written, so it stays empty after a failed
                // write. Closing the write side is what tells the echo handler to close its own,
                // which ends the reader.
                sent = toHex(hash.final());
                co_return co_await s->closeWrite();
            };
            auto reader = [s, &received]() -> asio::awaitable<P2pResult<void>> {
                Sha256 hash;
                std::vector<std::uint8_t> buffer(kChunk);
                while (true) {
                    auto n = co_await s->readSome(buffer);
                    if (!n) {
                        if (n.error().kind != Error::Kind::Eof)
                            co_return failWith(n.error());
                        break;
                    }
                    hash.update(BytesView(buffer).first(n.value()));
                }
                received = toHex(hash.final());
                co_return ok();
            };
            // Both must run at once: the echo handler stops reading while its answer is not taken,
            // so writing everything first could block for good on a large transfer. A failure is a
            // returned value here and not an exception, so it does not cancel the other side, and
            // both results are in before they are checked.
            auto [w, r] = co_await (writer() && reader());
            if (!w)
                error = w.error().text;
            else if (!r)
                error = r.error().text;
        }
        // Comes after the last use of sent, received and error. At zero echo() may go on and free
        // the strings they refer to, while the signal is shared and still there for the notify.
        --*remaining;
        done->notify();
    }

    asio::awaitable<void> sink(const json &request, json &out)
    {
        auto peer = peerOf(request);
        // 1 GiB unless the request says otherwise.
        const std::uint64_t bytes = request.value("bytes", std::uint64_t(1) << 30);
        auto stream = co_await openTo(request, one(kSink));
        if (!stream) {
            out["ok"] = false;
            out["error"] = stream.error().text;
            co_return;
        }
        auto s = stream.value();
        std::vector<std::uint8_t> chunk(kChunk);
        // Filled once and sent over and over, so that making the data takes no part in the
        // measured time.
        Pattern(7).fill(chunk);
        // Taken once the stream is open, which keeps dialling and negotiation out of the result.
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t done = 0; done < bytes;) {
            const std::size_t n = std::min<std::uint64_t>(kChunk, bytes - done);
            if (auto w = co_await s->write(BytesView(chunk).first(n)); !w) {
                out["ok"] = false;
                out["error"] = w.error().text;
                co_return;
            }
            done += n;
        }
        // The other end sends its count only after its reads have ended, so without this close the
        // read below would have nothing to wait for.
        co_await s->closeWrite();
        // The clock stops when the count is here, so the time covers delivery to the far end and
        // not just handing the bytes to the local stream.
        auto count = co_await readExact(*s, 8);
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!count) {
            out["ok"] = false;
            out["error"] = count.error().text;
            co_return;
        }
        std::uint64_t total = 0;
        // Undoes the handler's byte order: the last two bytes 1 and 2 give (1 << 8) | 2 = 258.
        for (auto b : count.value())
            total = (total << 8) | b;
        out["received"] = total;
        out["seconds"] = elapsed;
        // Millions of bytes, not bits, per second, worked out from the number of bytes sent: 1 GiB
        // in 2 seconds gives about 536.9.
        out["mbps"] = static_cast<double>(bytes) / 1e6 / elapsed;
    }

    // Writes into a stream whose reader never reads, until a write makes no progress for `waitMs`.
    asio::awaitable<void> stall(const json &request, json &out)
    {
        auto peer = peerOf(request);
        auto stream = co_await openTo(request, one(kStall));
        if (!stream) {
            out["ok"] = false;
            out["error"] = stream.error().text;
            co_return;
        }
        const auto wait = std::chrono::milliseconds(request.value("waitMs", 500));
        const std::size_t step = 16 * 1024;
        Bytes chunk(step, 0x5a);
        std::uint64_t accepted = 0;
        // An upper bound of 64 MiB, or 4096 steps, so the command ends even if the other side does
        // take everything.
        while (accepted < 64 * 1024 * 1024) {
            // Each write gets the full wait anew, so a slow stream that still moves is not taken
            // for a stalled one. Any failed write ends the loop, and the reply stays ok with the
            // amount so far.
            auto w = co_await within(Context::background().withTimeout(wait), stream.value()->write(chunk), "write");
            if (!w)
                break;
            // Counts whole steps only. If the 17th write stalls the answer is 16 * 16384 = 262144,
            // even when part of that write was taken.
            accepted += step;
        }
        out["accepted"] = accepted;
        stream.value()->reset();
    }

    asio::io_context &m_io;
    std::shared_ptr<Host> m_host;

public:
    // These three are null unless their option was given. main() fills them in before the
    // io_context runs, and serve() tests them before use.
    std::shared_ptr<KadDht> m_dht;
    std::shared_ptr<RelayClient> m_relay;
    std::shared_ptr<AutonatClient> m_autonat;
};

} // namespace

// --pipe: dials the address, opens one stream with the protocol and copies standard input to it and
// it to standard output (so `sftp -D` can speak through it); errors go to standard error.
asio::awaitable<void> copyInput(asio::posix::stream_descriptor &in, std::shared_ptr<MuxedStream> stream)
{
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        auto [error, n] = co_await in.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
        // Comes at the end of the input as well as when copyOutput() cancels the read. Closing
        // only the write side leaves the peer free to go on answering.
        if (error) {
            co_await stream->closeWrite();
            co_return;
        }
        const BytesView chunk(buffer.data(), n);
        const auto wrote = co_await stream->write(chunk);
        if (!wrote)
            co_return;
    }
}

// Once the stream ends or is reset nothing more can be answered, so the wait on standard input is
// cancelled too (the client may keep its end open while it waits for an answer).
asio::awaitable<void> copyOutput(
    asio::posix::stream_descriptor &out, asio::posix::stream_descriptor &in, std::shared_ptr<MuxedStream> stream)
{
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        const std::span<std::uint8_t> room(buffer);
        auto got = co_await stream->readSome(room);
        if (!got)
            break;
        // async_write goes on until the whole chunk is out; a single write to a pipe may take just
        // a part of it.
        auto [error, n] = co_await asio::async_write(
            out, asio::buffer(buffer.data(), got.value()), asio::experimental::as_tuple(asio::use_awaitable));
        if (error)
            break;
    }
    asio::error_code ignored;
    // Makes the pending read in copyInput() return with an error. Without it the && in runPipe()
    // would go on waiting for input that may never come.
    in.cancel(ignored);
}

asio::awaitable<int> runPipe(std::shared_ptr<Host> host, std::string address, std::string protocol)
{
    auto addr = Multiaddr::parse(address);
    auto info = addr ? AddrInfo::fromMultiaddr(addr.value()) : P2pResult<AddrInfo>::failure(addr.error());
    if (!info) {
        std::fprintf(stderr, "p2p-peer: %s\n", info.error().text.c_str());
        co_return 1;
    }
    // One deadline for both steps: the stream gets what the connect has left of the 30 seconds.
    // The copying afterwards has no limit.
    const Context limit = Context::background().withTimeout(std::chrono::seconds(30));
    const auto connected = co_await host->connect(limit, info.value());
    if (!connected) {
        std::fprintf(stderr, "p2p-peer: %s\n", connected.error().text.c_str());
        co_return 1;
    }
    const std::vector<std::string> protocols(1, protocol);
    auto stream = co_await host->newStream(limit, info.value().id, protocols);
    if (!stream) {
        std::fprintf(stderr, "p2p-peer: %s\n", stream.error().text.c_str());
        co_return 1;
    }
    auto executor = co_await asio::this_coro::executor;
    // The descriptor objects close what they own when they go, so they are given duplicates and
    // the process keeps its own standard input and output.
    asio::posix::stream_descriptor in(executor, ::dup(STDIN_FILENO));
    asio::posix::stream_descriptor out(executor, ::dup(STDOUT_FILENO));
    // Ends only when both directions have. An error while copying just ends its direction, so the
    // exit status is 0 from here on.
    co_await (copyInput(in, stream.value()) && copyOutput(out, in, stream.value()));
    co_return 0;
}

// Reads the arguments, builds the host and then either copies one stream (--pipe) or serves
// commands. Everything in the second case is set up before io.run(), the only place where the
// io_context's work is done, so no command or handler meets a half-built harness.
int main(int argc, char **argv)
{
    HostOptions options;
    auto gater = std::make_shared<Gater>();
    std::string keyHex;
    std::string mdnsTag;
    std::string pipeAddress;
    std::string pipeProtocol;
    auto mdnsInterval = std::chrono::milliseconds(10000);
    bool dht = false;
    bool relayClient = false;
    bool dcutr = false;
    bool autonat = false;
    AutonatClient::Options autonatOptions;
    std::vector<std::string> bootstrap;
    // An argument that matches no branch is passed over without a message, and so is an option at
    // the very end that lacks its value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key" && i + 1 < argc)
            keyHex = argv[++i];
        else if (arg == "--listen" && i + 1 < argc) {
            auto addr = Multiaddr::parse(argv[++i]);
            if (!addr) {
                emit({ { "ok", false }, { "error", addr.error().text } });
                return 1;
            }
            options.listenAddrs.push_back(addr.value());
        } else if (arg == "--refuse-secured")
            gater->refuseSecured = true;
        else if (arg == "--agent" && i + 1 < argc)
            options.agentVersion = argv[++i];
        else if (arg == "--mdns" && i + 1 < argc)
            mdnsTag = argv[++i];
        else if (arg == "--mdns-interval-ms" && i + 1 < argc)
            mdnsInterval = std::chrono::milliseconds(std::stoi(argv[++i]));
        else if (arg == "--dht")
            dht = true;
        else if (arg == "--relay-client")
            relayClient = true;
        else if (arg == "--dcutr")
            dcutr = true;
        else if (arg == "--autonat")
            autonat = true;
        else if (arg == "--autonat-boot-ms" && i + 1 < argc)
            autonatOptions.bootDelay = std::chrono::milliseconds(std::stoi(argv[++i]));
        else if (arg == "--autonat-retry-ms" && i + 1 < argc)
            autonatOptions.retryPeriod = std::chrono::milliseconds(std::stoi(argv[++i]));
        else if (arg == "--autonat-refresh-ms" && i + 1 < argc)
            autonatOptions.refreshPeriod = std::chrono::milliseconds(std::stoi(argv[++i]));
        else if (arg == "--bootstrap" && i + 1 < argc)
            bootstrap.push_back(argv[++i]);
        else if (arg == "--pipe" && i + 2 < argc) {
            pipeAddress = argv[++i];
            pipeProtocol = argv[++i];
        } else if (arg == "--upgrade-timeout-ms" && i + 1 < argc)
            options.upgradeTimeout = std::chrono::milliseconds(std::stoi(argv[++i]));
    }
    // Without --key every start has a new identity; a test that needs a known peer id has to pass
    // the key.
    auto key = keyHex.empty() ? PrivateKey::generate() : PrivateKey::unmarshal(hexToBytes(keyHex));
    if (!key) {
        emit({ { "ok", false }, { "error", key.error().text } });
        return 1;
    }
    options.identity = key.value();
    options.gater = gater;
    options.bandwidth = std::make_shared<BandwidthCounter>();
    options.connManager = std::make_shared<ConnManager>(32, 128, std::chrono::seconds(60));

    asio::io_context io;
    auto host = Host::create(io.get_executor(), options);
    if (!host) {
        emit({ { "ok", false }, { "error", host.error().text } });
        return 1;
    }
    if (!pipeAddress.empty()) {
        // Writing to a closed pipe then returns an error, which copyOutput() handles, instead of
        // killing the process.
        std::signal(SIGPIPE, SIG_IGN);
        int status = 1;
        asio::co_spawn(io, runPipe(host.value(), pipeAddress, pipeProtocol), [&](std::exception_ptr, int s) {
            status = s;
            host.value()->close();
            io.stop();
        });
        io.run();
        // Leaves without running destructors or flushing stdio. Nothing is lost by that, as the
        // stream's data went straight to the descriptor.
        std::_Exit(status);
    }
    host.value()->network().notify(std::make_shared<Events>());
    // The posted commands refer to this object by reference. It lives on main()'s stack, and once
    // the input thread is started main() leaves only through _Exit, so it is never destroyed under
    // them.
    Harness harness(io, host.value());
    // A DHT client only when asked: tests give it bootstrap peers of their own namespace.
    if (dht) {
        KadDht::Options kad;
        for (const auto &text : bootstrap) {
            auto addr = Multiaddr::parse(text);
            auto info = addr ? AddrInfo::fromMultiaddr(addr.value()) : P2pResult<AddrInfo>::failure(addr.error());
            if (!info) {
                emit({ { "ok", false }, { "error", "bootstrap " + text + ": " + info.error().text } });
                return 1;
            }
            kad.bootstrap.push_back(info.value());
        }
        harness.m_dht = KadDht::create(host.value(), kad);
    }
    if (relayClient) {
        // Gets the same connection manager as the host, so both work on one set of connections.
        harness.m_relay = RelayClient::create(host.value(), options.connManager);
        harness.m_relay->start();
    }
    // Hole punching when asked; every outcome is an event.
    std::shared_ptr<HolePuncher> puncher;
    if (dcutr) {
        HolePuncher::Options punching;
        punching.report = [](const PeerId &peer, const P2pResult<Multiaddr> &outcome) {
            json e = { { "event", "hole-punch" }, { "peer", peer.toString() }, { "ok", outcome.ok() } };
            if (outcome)
                e["addr"] = outcome.value().toString();
            else
                e["error"] = outcome.error().text;
            emit(e);
        };
        puncher = HolePuncher::create(host.value(), std::move(punching));
        puncher->start();
    }
    // AutoNAT when asked: every answer and each change of the reachability is an event.
    if (autonat) {
        // Both callbacks have to be in place before create(), which takes the options over by
        // move.
        autonatOptions.changed = [](Reachability r) {
            emit({ { "event", "reachability" }, { "status", std::string(reachabilityName(r)) } });
        };
        autonatOptions.answered = [](const PeerId &peer, const P2pResult<AutonatMessage> &answer) {
            json e = { { "event", "autonat-answer" }, { "peer", peer.toString() }, { "ok", answer.ok() } };
            if (answer) {
                e["status"] = std::string(statusName(*answer.value().status));
                e["text"] = answer.value().statusText;
            } else {
                e["error"] = answer.error().text;
            }
            emit(e);
        };
        harness.m_autonat = AutonatClient::create(host.value(), std::move(autonatOptions));
        harness.m_autonat->start();
    }
    // The services are captured as copies of their pointers, so this must come after they are
    // created: earlier, the copies would be null and stay so. The event goes out last, which means
    // a test that sees "identified" knows that each service has been told already.
    host.value()->setIdentifiedHandler([dhtClient = harness.m_dht, puncher, autonatClient = harness.m_autonat](const PeerId &peer) {
        if (dhtClient)
            dhtClient->peerIdentified(peer);
        if (puncher)
            puncher->peerIdentified(peer);
        if (autonatClient)
            autonatClient->peerIdentified(peer);
        emit({ { "event", "identified" }, { "peer", peer.toString() } });
    });
    harness.registerHandlers();

    // Local-network discovery only when asked: tests run it inside network namespaces they make.
    std::shared_ptr<MdnsService> mdns;
    if (!mdnsTag.empty()) {
        // The discovery service keeps the callback below, and a weak pointer there does not keep
        // the host alive. The addresses are asked for at each call, so later changes are seen, and
        // once the host is gone the list is empty.
        std::weak_ptr<Host> weakHost = host.value();
        auto created = MdnsService::create(io.get_executor(),
            host.value()->id(),
            [weakHost]() {
                auto h = weakHost.lock();
                return h ? h->addrs() : std::vector<Multiaddr>();
            },
            { mdnsTag, mdnsInterval });
        if (!created) {
            emit({ { "ok", false }, { "error", "mdns: " + created.error().text } });
            return 1;
        }
        mdns = created.value();
        // Found peers are only reported, not dialled; a test that wants a connection sends
        // "connect" itself. The callback is set before start() so that no find goes unreported.
        mdns->setPeerFound([](const AddrInfo &info) {
            json addrs = json::array();
            for (const auto &a : info.addrs)
                addrs.push_back(a.toString());
            emit({ { "event", "peer-found" }, { "peer", info.id.toString() }, { "addrs", addrs } });
        });
    }

    json ready = { { "event", "ready" }, { "peer", host.value()->id().toString() } };
    json addrs = json::array();
    for (const auto &a : host.value()->addrs())
        addrs.push_back(a.toString());
    ready["addrs"] = addrs;
    // Goes out before discovery starts, so a test has the peer id and addresses in hand before the
    // first "peer-found".
    emit(ready);
    if (mdns)
        mdns->start();

    asio::signal_set signals(io, SIGINT, SIGTERM);
    // Runs as ordinary work inside io.run() and not in the signal handler proper, where closing
    // the host would not be allowed.
    signals.async_wait([&](const std::error_code &, int) {
        host.value()->close();
        io.stop();
    });
    std::signal(SIGPIPE, SIG_IGN);
    // Keeps io.run() from returning while there is nothing to do between two commands. Only stop()
    // ends it.
    auto work = asio::make_work_guard(io);
    // std::getline blocks, so it has a thread of its own. That thread only reads and posts: each
    // line is copied into the work it posts, and the harness and the host are touched on the io
    // thread alone, without locks.
    std::thread input([&]() {
        std::string line;
        while (std::getline(std::cin, line))
            asio::post(io, [&harness, line]() { harness.handleLine(line); });
        // The end of the input acts like "quit" without a reply. Lines read before it are started
        // first, as posted work runs in order, but a command that is still waiting for something
        // gets no answer.
        asio::post(io, [&]() {
            host.value()->close();
            io.stop();
        });
    });
    // After "quit" or a signal the thread can still be blocked in std::getline, and joining it
    // would hang the exit.
    input.detach();
    io.run();
    std::fflush(stdout);
    // Skips all destructors, because the detached thread may still be using std::cin, the
    // io_context and the harness. _Exit does not flush stdio either, hence the fflush before it.
    std::_Exit(0);
}
