#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "p2p/Core/Error.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

class MuxedStream;

struct MuxerTiming {
    // A connection that received nothing for this long is pinged ...
    std::chrono::steady_clock::duration keepaliveInterval = std::chrono::seconds(15);
    // ... and ends when nothing arrives within this much after the ping.
    std::chrono::steady_clock::duration keepaliveTimeout = std::chrono::seconds(15);
    // One write to the network that takes longer ends the connection.
    std::chrono::steady_clock::duration writeDeadline = std::chrono::seconds(30);
};

// What the connections of one class (the connections of peers not trusted yet) may hold together: the
// receive windows of their streams, which bound what their peers can make this side buffer unread.
// Used on the connections' one executor only.
struct MuxerBudget {
    std::size_t maxGranted = 0;
    std::size_t granted = 0;
    // And the data the class's QUIC connections hold unread: their windows are given in the handshake,
    // before the peer is known, and cannot be taken back, so what they hold is counted instead; past
    // it the stream that brings more is reset. 0: no bound beyond each connection's own.
    std::size_t maxHeld = 0;
    std::size_t held = 0;
};

// A connection's default bounds.
inline constexpr std::size_t kMuxerMaxInboundStreams = 256;
inline constexpr std::size_t kMuxerMaxBuffered = 32 * 1024 * 1024;
inline constexpr std::size_t kMuxerQueueHighBytes = 4 * 1024 * 1024;

// One connection's bounds; a peer's class decides them and may change them while the connection runs.
struct MuxerLimits {
    // Streams the peer may have open at once; more are reset.
    std::size_t maxInboundStreams = kMuxerMaxInboundStreams;
    // Received data not yet read, over all streams of the connection; receive windows grow only within it.
    std::size_t maxBuffered = kMuxerMaxBuffered;
    // Stream writers wait while this much is queued to send.
    std::size_t queueHighBytes = kMuxerQueueHighBytes;
    // Shared with the other connections of the class; none: the connection's own bounds alone.
    std::shared_ptr<MuxerBudget> budget;
};

// A secured connection to one peer that carries many streams (a yamux session today): what the host,
// the network and the protocols use of it, whatever the muxer. Used on its executor only.
class MuxedConnection
{
public:
    using StreamHandler = std::function<void(std::shared_ptr<MuxedStream>)>;
    using CloseHandler = std::function<void(const std::string &why)>;

    virtual ~MuxedConnection() = default;

    // Starts serving; each stream the peer opens goes to onStream, the end (whatever its cause) to
    // onClose, once.
    virtual void start(StreamHandler onStream, CloseHandler onClose) = 0;
    // A new outbound stream; fails once the connection is closed.
    virtual asio::awaitable<P2pResult<std::shared_ptr<MuxedStream>>> openStream() = 0;
    // An orderly end: the peer is told (yamux GoAway), then the connection ends.
    virtual void close() = 0;
    // Ends at once, with this reason (a protocol fault or a refused connection).
    virtual void abort(const std::string &why) = 0;
    virtual bool closed() const = 0;
    // Why it ended; empty while it runs.
    virtual const std::string &closeReason() const = 0;
    virtual const PeerId &remotePeer() const = 0;
    // Streams open now, both directions.
    virtual std::size_t streamCount() const = 0;
    // The bounds from now on (a peer that became trusted gets wider ones); what the connection holds
    // moves to the new class's budget.
    virtual void setLimits(MuxerLimits limits) = 0;
};

} // namespace ruzoda::p2p
