/*
 * Holds connections by id and the list of notifiees behind one mutex, and tells the notifiees as
 * connections come and go. Queries hand out copies, so a caller can walk them while other threads
 * add and remove. The map changes first and the notifiees hear of it afterwards with the mutex
 * released, because it is not recursive and a notifiee may call straight back in.
 */
#include "p2p/Host/Network.h"

#include <algorithm>

#include "p2p/Muxer/MuxedConnection.h"

namespace ruzoda::p2p
{

void Network::notify(std::shared_ptr<Notifiee> notifiee)
{
    std::lock_guard lock(m_mutex);
    m_notifiees.push_back(std::move(notifiee));
}

void Network::stopNotify(const std::shared_ptr<Notifiee> &notifiee)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_notifiees, notifiee);
}

// The shared pointers in the copy keep each notifiee alive through a round of calls; one that
// stopNotify() drops meanwhile can still get that round's call.
std::vector<std::shared_ptr<Notifiee>> Network::notifiees() const
{
    std::lock_guard lock(m_mutex);
    return m_notifiees;
}

Connectedness Network::connectedness(const PeerId &peer) const
{
    return connsToPeer(peer).empty() ? Connectedness::NotConnected : Connectedness::Connected;
}

std::vector<Connection> Network::connsToPeer(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Connection> out;
    // A session that has closed but is not yet removed is left out here, so it no longer makes the
    // peer Connected, while conns() and peers() still list it.
    for (const auto &[id, c] : m_connections)
        if (c.peer == peer && !c.session->closed())
            out.push_back(c);
    return out;
}

std::vector<Connection> Network::conns() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Connection> out;
    for (const auto &[id, c] : m_connections)
        out.push_back(c);
    return out;
}

std::vector<PeerId> Network::peers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<PeerId> out;
    for (const auto &[id, c] : m_connections)
        if (std::find(out.begin(), out.end(), c.peer) == out.end())
            out.push_back(c.peer);
    return out;
}

void Network::closePeer(const PeerId &peer)
{
    // Closing calls back into remove(), so close outside the lock.
    for (const auto &c : connsToPeer(peer))
        c.session->close();
}

void Network::closeConnection(std::uint64_t id)
{
    // Our own reference keeps the session alive once the lock is gone, even if remove() erases the
    // entry before close() runs.
    std::shared_ptr<MuxedConnection> session;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        session = it->second.session;
    }
    session->close();
}

void Network::add(const Connection &connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_connections[connection.id] = connection;
    }
    for (const auto &n : notifiees())
        n->connected(*this, connection);
}

void Network::remove(std::uint64_t id)
{
    // Find and erase share one lock, so of two calls with the same id the second returns early and
    // disconnected() goes out once; the copy outlives the erased entry.
    Connection gone;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        gone = it->second;
        m_connections.erase(it);
    }
    for (const auto &n : notifiees())
        n->disconnected(*this, gone);
}

void Network::markHeard(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_connections.find(id); it != m_connections.end())
        it->second.heard = true;
}

void Network::markHeard(const MuxedConnection *session)
{
    std::lock_guard lock(m_mutex);
    for (auto &[id, c] : m_connections)
        if (c.session.get() == session)
            c.heard = true;
}

void Network::announceListen(const Multiaddr &addr)
{
    for (const auto &n : notifiees())
        n->listen(*this, addr);
}

void Network::announceListenClose(const Multiaddr &addr)
{
    for (const auto &n : notifiees())
        n->listenClose(*this, addr);
}

} // namespace ruzoda::p2p
