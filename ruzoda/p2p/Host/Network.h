#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "p2p/Host/Connection.h"

namespace ruzoda::p2p
{

class Network;

// Told of connections and listeners; each accepted connection gives exactly one Connected and, when
// it ends, one Disconnected.
class Notifiee
{
public:
    virtual ~Notifiee() = default;
    virtual void connected(Network &network, const Connection &connection) {}
    virtual void disconnected(Network &network, const Connection &connection) {}
    virtual void listen(Network &network, const Multiaddr &addr) {}
    virtual void listenClose(Network &network, const Multiaddr &addr) {}
};

enum class Connectedness { NotConnected, Connected };

// The host's live connections by peer, and who is told about them.
class Network
{
public:
    void notify(std::shared_ptr<Notifiee> notifiee);
    void stopNotify(const std::shared_ptr<Notifiee> &notifiee);

    Connectedness connectedness(const PeerId &peer) const;
    std::vector<Connection> connsToPeer(const PeerId &peer) const;
    std::vector<Connection> conns() const;
    std::vector<PeerId> peers() const;
    // Closes every connection to the peer (the peer told, then the socket).
    void closePeer(const PeerId &peer);
    void closeConnection(std::uint64_t id);

    // For the host.
    void add(const Connection &connection);
    void remove(std::uint64_t id);
    void markHeard(std::uint64_t id);
    void markHeard(const MuxedConnection *session);
    void announceListen(const Multiaddr &addr);
    void announceListenClose(const Multiaddr &addr);

private:
    std::vector<std::shared_ptr<Notifiee>> notifiees() const;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Connection> m_connections;
    std::vector<std::shared_ptr<Notifiee>> m_notifiees;
};

} // namespace ruzoda::p2p
