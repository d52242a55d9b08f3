#pragma once

#include <memory>
#include <string>

#include "p2p/Core/ByteStream.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

class MuxedConnection;

// One stream of a muxed connection (a yamux stream today): what the protocol handlers work with,
// whatever the muxer. From ByteStream: readSome (Kind::Eof after the peer's FIN, Kind::Reset
// after its reset or the connection's end), write, closeWrite (FIN: the peer reads the end after all
// data, this side may still read) and reset (both directions end at once; the peer's reads and writes
// fail with a reset). Used on its connection's executor only.
class MuxedStream : public ByteStream
{
public:
    // Both directions: FIN towards the peer, and what it still sends is dropped.
    virtual asio::awaitable<P2pResult<void>> close() = 0;
    // The peer at the other end; an empty id once the connection is gone.
    virtual const PeerId &remotePeer() const = 0;
    // The connection the stream runs on; none once it is gone. Equal pointers: the same connection.
    virtual std::shared_ptr<MuxedConnection> connection() const = 0;

    // The protocol multistream-select agreed on (set by the host); empty before.
    const std::string &protocol() const
    {
        return m_protocol;
    }
    void setProtocol(std::string protocol)
    {
        m_protocol = std::move(protocol);
    }

private:
    std::string m_protocol;
};

} // namespace ruzoda::p2p
