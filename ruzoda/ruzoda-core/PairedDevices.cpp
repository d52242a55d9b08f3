// Pairing on the node: the responder's handler, the initiator, pending internet pairings, and the
// paired-device store with its three files.
#include <algorithm>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "ruzoda-core/Connection.h"
#include "ruzoda-core/Debug.h"
#include "ruzoda-core/DeviceName.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/Pair.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/StateFile.h"

namespace ruzoda
{

using namespace std::chrono_literals;

namespace
{

// The hook built in handlePair waits this long, through the node's own clock, before a refusal
// goes out.
constexpr auto kWrongProofPenalty = 750ms;
constexpr auto kPendingLifetime = std::chrono::seconds(600);
constexpr const char *kPinnedFile = "/pinned.json";
constexpr const char *kNamesFile = "/paired-names.json";
constexpr const char *kMetaFile = "/paired-meta.json";

// A JSON file of the state folder, or null when it is missing, unreadable or does not decode.
nlohmann::json readJsonFile(const std::string &path)
{
    // Two things can be absent here: the read can fail, or it can succeed with nothing to hand
    // back. Both end as null.
    auto text = readStateFile(path);
    if (!text || !text.value())
        return nullptr;
    // With exceptions turned off, bad JSON comes back as a discarded value. It is turned into null
    // so that the shape tests in loadPinned simply skip it.
    auto json = nlohmann::json::parse(*text.value(), nullptr, false);
    return json.is_discarded() ? nlohmann::json(nullptr) : json;
}

// Written whole; a file that held something this build can't read is kept aside first. Failures are
// ignored: the next write tries again.
void writeJsonFile(const std::string &path, const nlohmann::json &value, bool array)
{
    // The predicate tells whether the old text has the shape this file needs: an array for the
    // pinned list, an object for names and meta. Text that does not parse is neither, so it counts
    // as undecodable.
    keepAsideUndecodable(path, [array](const std::string &text) {
        const auto old = nlohmann::json::parse(text, nullptr, false);
        return array ? old.is_array() : old.is_object();
    });
    (void)writeStateFile(path, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<PeerId> peerFromText(const nlohmann::json &text)
{
    // Asking a non-string JSON value for a string would throw, so the type is tested first and
    // such an entry is merely skipped.
    if (!text.is_string())
        return std::nullopt;
    auto id = PeerId::parse(text.get<std::string>());
    if (!id)
        return std::nullopt;
    return id.value();
}

} // namespace

// Fills the in-memory maps from the three files. Each file is judged on its own, and a bad entry
// costs only itself: one unparsable id in the pinned list leaves the others loaded.
void Node::loadPinned()
{
    // The files are read before the lock is taken and rewritten after it is released.
    const PeerId self = m_host->id();
    const auto pinned = readJsonFile(m_stateDir + kPinnedFile);
    const auto names = readJsonFile(m_stateDir + kNamesFile);
    const auto meta = readJsonFile(m_stateDir + kMetaFile);
    bool hadSelf = false;
    {
        std::lock_guard lock(m_mutex);
        if (pinned.is_array())
            for (const auto &entry : pinned)
                if (auto id = peerFromText(entry))
                    m_pinned.insert(*id);
        // Stored names pass through peerNameFromWire again, so the file gets no more trust than
        // the other device. A name that comes out empty leaves no entry, and listPaired then falls
        // back to the short id.
        if (names.is_object())
            for (const auto &[key, value] : names.items())
                if (auto id = PeerId::parse(key); id && value.is_string())
                    if (std::string name = peerNameFromWire(value.get<std::string>()); !name.empty())
                        m_names[id.value()] = std::move(name);
        if (meta.is_object())
            for (const auto &[key, value] : meta.items()) {
                auto id = PeerId::parse(key);
                // This device's own id is skipped here because the clean-up below touches only the
                // pins and names.
                if (!id || id.value() == self || !value.is_object())
                    continue;
                // The structured binding gets a reference capture of its own, since C++17 lambdas
                // can't capture one by default. Missing, non-string and empty fields leave the map
                // untouched.
                const auto text = [&, &value = value](const char *field, std::map<PeerId, std::string> &into) {
                    auto it = value.find(field);
                    if (it != value.end() && it->is_string() && !it->get<std::string>().empty())
                        into[id.value()] = it->get<std::string>();
                };
                text("product", m_products);
                text("version", m_versions);
                text("appid", m_appIds);
                // Items that are not strings are dropped one by one. A list with none left is
                // treated like a missing one.
                if (auto it = value.find("caps"); it != value.end() && it->is_array()) {
                    std::vector<std::string> caps;
                    for (const auto &c : *it)
                        if (c.is_string())
                            caps.push_back(c.get<std::string>());
                    if (!caps.empty())
                        m_caps[id.value()] = caps;
                }
            }
        // Only noted here and acted on after the block, because persistPinned takes m_mutex
        // itself.
        if (m_pinned.erase(self) > 0) {
            m_names.erase(self);
            hadSelf = true;
        }
    }
    // A list that names this device itself is rewritten without it.
    if (hadSelf)
        persistPinned();
}

// Copies the pins and names under the lock and writes the files after releasing it, so disk work
// doesn't hold up other users of m_mutex. Callers must not hold the mutex.
void Node::persistPinned()
{
    nlohmann::json ids = nlohmann::json::array();
    nlohmann::json names = nlohmann::json::object();
    {
        std::lock_guard lock(m_mutex);
        for (const auto &id : m_pinned)
            ids.push_back(id.toString());
        for (const auto &[id, name] : m_names)
            names[id.toString()] = name;
    }
    writeJsonFile(m_stateDir + kPinnedFile, ids, true);
    writeJsonFile(m_stateDir + kNamesFile, names, false);
}

// Only peers in m_pinned get a row, so facts stored before the peer is pinned would not reach the
// file. That is why callers run pin first and storePeerFacts second. Like persistPinned, it must
// be called without m_mutex held.
void Node::persistMeta()
{
    nlohmann::json meta = nlohmann::json::object();
    {
        std::lock_guard lock(m_mutex);
        for (const auto &id : m_pinned) {
            nlohmann::json facts = nlohmann::json::object();
            const auto text = [&](const char *key, const std::map<PeerId, std::string> &from) {
                if (auto it = from.find(id); it != from.end() && !it->second.empty())
                    facts[key] = it->second;
            };
            text("product", m_products);
            text("version", m_versions);
            text("appid", m_appIds);
            if (auto it = m_caps.find(id); it != m_caps.end() && !it->second.empty())
                facts["caps"] = it->second;
            // A peer with nothing known gets no row at all; one with only a version gets an object
            // with that single field.
            if (!facts.empty())
                meta[id.toString()] = std::move(facts);
        }
    }
    writeJsonFile(m_stateDir + kMetaFile, meta, false);
}

// The one place where a peer becomes paired at run time, used by the initiator, the local-network
// path and confirmPairing. It locks m_mutex itself, so callers must have released it. Pinning this
// device's own id does nothing.
void Node::pin(const PeerId &peer, const std::string &sentName)
{
    if (peer == m_host->id())
        return;
    // The name comes from the other device: it is kept, written and shown only in a form fit for that.
    const std::string name = peerNameFromWire(sentName);
    {
        std::lock_guard lock(m_mutex);
        m_pinned.insert(peer);
        // A name that is empty after cleaning does not wipe the one kept from an earlier pairing.
        if (!name.empty())
            m_names[peer] = name;
        // Takes back the mark that unpair sets.
        m_noReconnect.erase(peer);
    }
    persistPinned();
    // A connection that exists already is a paired device's from now on, with a paired device's room.
    if (isConnected(peer))
        m_connManager->protect(peer, kProtectTag);
    // Comes after the set is updated and the lock released, so a check through isPinned made from
    // here sees the peer as paired and can take the mutex.
    m_host->trustChanged(peer);
}

bool Node::isPinned(const PeerId &peer) const
{
    std::lock_guard lock(m_mutex);
    return m_pinned.count(peer) > 0;
}

// An empty field means the peer did not say, and what was stored earlier stays. A device that
// pairs again without a version, for instance, keeps its old one.
void Node::storePeerFacts(const PeerId &peer, const PairFacts &facts)
{
    {
        std::lock_guard lock(m_mutex);
        if (!facts.version.empty())
            m_versions[peer] = facts.version;
        if (!facts.product.empty())
            m_products[peer] = facts.product;
        if (!facts.appId.empty())
            m_appIds[peer] = facts.appId;
        if (!facts.caps.empty())
            m_caps[peer] = facts.caps;
    }
    // The installation id is rewritten every time, so the file is too.
    persistMeta();
}

PairFacts Node::ownFacts() const
{
    std::lock_guard lock(m_mutex);
    // Filled by position: name, version, product, appId, caps. The first four are all text, so a
    // swapped pair would still compile.
    return { m_name, m_version, m_product, m_appId, m_localCaps };
}

std::string Node::confirmationCode(const PeerId &peer) const
{
    return confirmCode(m_host->id(), peer);
}

// Decides in handlePair whether a proved pairing is pinned at once or waits for the user. Being in
// the current discovery list is enough; otherwise one connection from a local address is, even
// beside others that are not local.
bool Node::pairOverLan(const PeerId &peer) const
{
    {
        std::lock_guard lock(m_mutex);
        for (const auto &found : m_discovered.all(m_options.clock.now()))
            if (found.id == peer)
                return true;
    }
    for (const auto &connection : m_host->network().connsToPeer(peer))
        if (isLocalAddr(connection.addrs.remote))
            return true;
    return false;
}

// The initiator's side, which pins as soon as the exchange succeeds, with no pending step. The
// arguments are taken by value because the coroutine outlives the call expression:
// runPairInitiator gets a view of the code, which must stay valid across the suspension.
asio::awaitable<P2pResult<std::string>> Node::pair(Context context, PeerId peer, std::string code)
{
    auto host = m_host;
    auto opened = co_await host->newStream(context, peer, only(kProtocolPair));
    if (!opened)
        co_return p2p::failWith<std::string>(opened.error().wrap("open pair stream"));
    auto stream = opened.value();
    auto facts = co_await p2p::within(
        context, runPairInitiator(*stream, host->id(), peer, code, ownFacts()), std::string("pair"));
    // Done before the result is looked at, so the stream ends on failure as well as on success.
    stream->reset();
    if (!facts)
        co_return p2p::failWith<std::string>(facts.error());
    // Pinned first, since persistMeta inside storePeerFacts writes rows for pinned peers only.
    pin(peer, facts.value().name);
    storePeerFacts(peer, facts.value());
    co_return P2pResult<std::string>(facts.value().name);
}

// The host part of the address the stream's connection comes from ("/ip4/10.0.0.7"), which the attempt
// limits count by; empty when the connection is gone. A relayed connection counts as its relay's.
std::string Node::pairSourceOf(const p2p::MuxedStream &stream) const
{
    const auto session = stream.connection();
    // A peer can have several connections at once, so the one whose session carries this stream is
    // picked.
    for (const auto &connection : m_host->network().connsToPeer(stream.remotePeer())) {
        if (connection.session != session)
            continue;
        for (const auto &part : connection.addrs.remote.components())
            if (part.code != p2p::Multiaddr::Code::Ip6Zone)
                return p2p::Multiaddr::fromComponents({ part }).toString();
    }
    return {};
}

// Runs the responder's exchange, then either pins the initiator or files it as pending. The
// exchange itself knows nothing of the node: it sees a copy of the window and reaches the attempt
// limits through the hooks.
asio::awaitable<void> Node::handlePair(std::shared_ptr<p2p::MuxedStream> stream)
{
    const PeerId remote = stream->remotePeer();
    const std::string source = pairSourceOf(*stream);
    PairWindow window;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            stream->reset();
            co_return;
        }
        // Code, open and paused are read under one lock, so they belong together. A change made
        // during the exchange applies to later streams, not to this one.
        window = { m_code, m_pairingOpen, m_paused };
    }
    // The hooks hold the node weakly, so they don't keep it alive. Once it is gone, allowed
    // answers false, and the two counting hooks do nothing.
    std::weak_ptr<Node> weak = weak_from_this();
    const auto sleep = m_options.clock.sleep;
    PairResponderHooks hooks;
    hooks.allowed = [weak, remote, source] {
        auto node = weak.lock();
        if (!node)
            return false;
        std::lock_guard lock(node->m_mutex);
        return node->m_pairLimiter.allowed(remote, source, node->m_options.clock.now());
    };
    hooks.countAttempt = [weak, remote, source] {
        if (auto node = weak.lock()) {
            std::lock_guard lock(node->m_mutex);
            node->m_pairLimiter.noteFailure(remote, source, node->m_options.clock.now());
        }
    };
    hooks.proved = [weak, remote, source] {
        if (auto node = weak.lock()) {
            std::lock_guard lock(node->m_mutex);
            node->m_pairLimiter.noteSuccess(remote, source);
        }
    };
    // The captured sleep lives in the closure, not in the coroutine's own frame, so the hooks must
    // outlast each wait. They do, as locals of this frame while runPairResponder is awaited.
    hooks.penalty = [sleep]() -> asio::awaitable<void> {
        co_await sleep(kWrongProofPenalty);
    };
    const PairResponse response = co_await runPairResponder(*stream, m_host->id(), remote, window, ownFacts(), hooks);
    // An orderly end: a reset could overtake the result frame the initiator has yet to read.
    (void)co_await stream->close();
    // Closed, Limited and Refused all end here, with nothing pinned or pending.
    if (response.end != PairEnd::Proved)
        co_return;
    if (pairOverLan(remote)) {
        pin(remote, response.hello.name);
        storePeerFacts(remote, response.hello);
        // Called before m_mutex is taken, as pin and storePeerFacts are. Clearing m_pairingOpen
        // then makes the next stream's window read as closed, so one pairing uses up the opening.
        stopAdvertisingCode();
        std::lock_guard lock(m_mutex);
        m_pairingOpen = false;
        if (debugLogOn())
            debugLog("pair: paired with " + shortPeer(remote) + " on the local network");
        co_return;
    }
    // An internet pairing waits for this device's user to compare the six digits.
    std::lock_guard lock(m_mutex);
    // Keyed by peer: a second proved attempt replaces the first, with new facts and a fresh 600
    // seconds. The pairing window is left as it is until confirmPairing closes it.
    m_pendingConfirm[remote] = PendingPair { response.hello, confirmCode(m_host->id(), remote), m_options.clock.now() };
    if (debugLogOn())
        debugLog("pair: " + shortPeer(remote) + " is waiting for confirmation");
}

// Also does the clearing out: stale entries are removed while the list is built.
std::vector<PendingEntry> Node::pendingConfirmations()
{
    std::lock_guard lock(m_mutex);
    const auto now = m_options.clock.now();
    std::vector<PendingEntry> rows;
    for (auto it = m_pendingConfirm.begin(); it != m_pendingConfirm.end();) {
        // An entry exactly 600 seconds old is still listed. Erasing yields the next iterator, so
        // this branch must not advance it again.
        if (now - it->second.at > kPendingLifetime) {
            it = m_pendingConfirm.erase(it);
            continue;
        }
        const auto &p = it->second;
        rows.push_back(
            { it->first, p.facts.name.empty() ? shortPeer(it->first) : p.facts.name, p.confirm, p.facts.version });
        ++it;
    }
    return rows;
}

bool Node::confirmPairing(const PeerId &peer)
{
    PendingPair entry;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pendingConfirm.find(peer);
        if (it == m_pendingConfirm.end())
            return false;
        // Taken out and erased under one lock, so of two confirmations for the same peer just one
        // finds the entry and the other gets false. The lock is then dropped, since pin needs it.
        entry = std::move(it->second);
        m_pendingConfirm.erase(it);
    }
    pin(peer, entry.facts.name);
    storePeerFacts(peer, entry.facts);
    stopAdvertisingCode();
    std::lock_guard lock(m_mutex);
    m_pairingOpen = false;
    return true;
}

// Nothing was pinned for a pending peer, so no file changes; dropping the entry and the connection
// is enough. Without an entry the connection is left alone.
bool Node::rejectPairing(const PeerId &peer)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pendingConfirm.erase(peer) == 0)
            return false;
    }
    m_host->network().closePeer(peer);
    return true;
}

asio::awaitable<bool> Node::confirmPairingById(std::string id)
{
    auto peer = PeerId::parse(id);
    // Text that isn't a peer id gives false without looking at the pending list.
    co_return peer &&confirmPairing(peer.value());
}

asio::awaitable<bool> Node::rejectPairingById(std::string id)
{
    auto peer = PeerId::parse(id);
    co_return peer &&rejectPairing(peer.value());
}

// Forgets the peer in memory, then on disk, then disconnects it. A peer that was never paired goes
// through the same steps and also gets ok.
asio::awaitable<P2pResult<void>> Node::unpair(PeerId peer)
{
    {
        std::lock_guard lock(m_mutex);
        m_pinned.erase(peer);
        m_names.erase(peer);
        m_products.erase(peer);
        m_versions.erase(peer);
        m_caps.erase(peer);
        // Set even when the peer was not pinned; pin clears it again.
        m_noReconnect.insert(peer);
        m_peerShares.erase(peer);
        m_davLocks.erase(peer);
    }
    // Both files are built from the maps just trimmed, so they must be written after the erasures.
    // The meta row goes because the peer has left m_pinned.
    persistPinned();
    persistMeta();
    // Last, so that a peer that dials back at once already fails isPinned.
    m_host->network().closePeer(peer);
    co_return p2p::ok();
}

// Works in two passes: stored facts are copied under m_mutex, then the live connection and
// bandwidth figures are added with it released.
std::vector<PairedRow> Node::listPaired()
{
    const PeerId self = m_host->id();
    std::vector<PairedRow> rows;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &peer : m_pinned) {
            if (peer == self)
                continue;
            PairedRow row;
            row.id = peer;
            const auto text = [&](const std::map<PeerId, std::string> &from) {
                auto it = from.find(peer);
                return it == from.end() ? std::string() : it->second;
            };
            row.name = text(m_names);
            row.version = text(m_versions);
            row.product = text(m_products);
            if (auto it = m_peersPaused.find(peer); it != m_peersPaused.end())
                row.paused = it->second;
            if (auto it = m_lastBeat.find(peer); it != m_lastBeat.end())
                row.lastBeatUnix = it->second;
            const auto caps = m_caps.find(peer);
            // Needs both the product and the capability: a "ruzoda" peer that lists "collab_sync"
            // still gets false.
            row.collabSync = row.product == "velmora" && caps != m_caps.end()
                && std::find(caps->second.begin(), caps->second.end(), "collab_sync") != caps->second.end();
            rows.push_back(std::move(row));
        }
    }
    for (auto &row : rows) {
        row.confirm = confirmationCode(row.id);
        // A peer without a connection keeps the row's default connection fields, though its
        // traffic counters are still filled in.
        if (const auto detail = connDetail(row.id)) {
            row.connected = true;
            row.ip = detail->ip;
            row.transport = detail->transport;
            row.overLan = detail->overLan;
            row.relayed = detail->relayed;
        }
        const auto stats = m_bandwidth->forPeer(row.id);
        row.rateIn = stats.rateIn;
        row.rateOut = stats.rateOut;
        row.totalIn = static_cast<std::int64_t>(stats.totalIn);
        row.totalOut = static_cast<std::int64_t>(stats.totalOut);
        if (row.name.empty())
            row.name = shortPeer(row.id);
    }
    return rows;
}

std::optional<ConnDetail> Node::connDetail(const PeerId &peer) const
{
    const auto conns = m_host->network().connsToPeer(peer);
    if (conns.empty())
        return std::nullopt;
    // A direct connection carries the traffic once there is one (a punched one beside its circuit).
    for (const auto &c : conns)
        if (!c.addrs.remote.hasCircuit())
            return connDetailOf(c.addrs.remote);
    // Reached only when every connection is relayed; the list can't be empty here. With one
    // relayed and one direct connection, the loop has already returned the direct one, whatever
    // their order.
    return connDetailOf(conns.front().addrs.remote);
}

} // namespace ruzoda
