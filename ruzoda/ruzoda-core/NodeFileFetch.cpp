// The node's offered files: the offer map and offers.json, the filefetch handler and fetches.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "p2p/Core/AsyncSignal.h"
#include "ruzoda-core/FileFetch.h"
#include "ruzoda-core/FolderZip.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/StateFile.h"
#include "ruzoda-core/WallClock.h"

namespace ruzoda
{

namespace
{

constexpr const char *kOffersFile = "offers.json";

// The last element of a path as offers name it: trailing slashes dropped first.
std::string baseName(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/")
        return path.empty() ? "." : path;
    return path.substr(slash + 1);
}

} // namespace

struct Node::RunningFetch {
    explicit RunningFetch(const asio::any_io_executor &executor)
        : finished(executor)
    {
    }
    p2p::AsyncSignal finished;
    std::optional<P2pResult<std::string>> result;
};

asio::awaitable<P2pResult<OfferedFile>> Node::offerFile(std::string path)
{
    struct stat st {
    };
    if (path.find('\0') != std::string::npos)
        co_return p2p::fail<OfferedFile>("stat " + path + ": " + std::strerror(EINVAL));
    if (::stat(path.c_str(), &st) != 0)
        co_return p2p::fail<OfferedFile>("stat " + path + ": " + std::strerror(errno));
    OfferedFile offer;
    offer.isDir = S_ISDIR(st.st_mode);
    offer.size = st.st_size;
    if (offer.isDir) {
        // Named, not a temporary: GCC 12 destroys a temporary handed to a coroutine twice.
        auto sum = [path] { return dirByteSize(path); };
        offer.size = *co_await m_workers->run(std::move(sum));
    }
    auto id = newOfferId();
    if (!id)
        co_return p2p::failWith<OfferedFile>(id.error());
    offer.fileId = id.value();
    offer.name = baseName(path);
    const std::int64_t now = wallClockUnix();
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_offered, [now](const auto &entry) { return now - entry.second.at > kOfferLifetime; });
        m_offered[offer.fileId] = Offer { path, offer.name, offer.size, offer.isDir, now };
        saveOffersLocked();
    }
    co_return offer;
}

void Node::loadOffers()
{
    if (m_stateDir.empty())
        return;
    const std::string path = m_stateDir + "/" + kOffersFile;
    const auto read = readStateFile(path);
    if (!read || !read.value())
        return;
    const auto decoded = decodeOffers(*read.value());
    if (!decoded) {
        // Kept aside before the next write replaces it.
        std::lock_guard lock(m_mutex);
        m_offersUnreadable = true;
        return;
    }
    const std::int64_t now = wallClockUnix();
    std::lock_guard lock(m_mutex);
    bool dropped = false;
    for (const StoredOffer &o : *decoded) {
        struct stat st {
        };
        if (now - o.at > kOfferLifetime || o.path.find('\0') != std::string::npos || ::stat(o.path.c_str(), &st) != 0) {
            dropped = true;
            continue;
        }
        m_offered[o.id] = Offer { o.path, o.name, o.size, o.isDir, o.at };
    }
    if (dropped)
        saveOffersLocked();
}

void Node::saveOffersLocked()
{
    if (m_stateDir.empty())
        return;
    const std::string path = m_stateDir + "/" + kOffersFile;
    if (std::exchange(m_offersUnreadable, false))
        keepAsideUndecodable(path, [](const std::string &text) { return decodeOffers(text).has_value(); });
    std::vector<StoredOffer> offers;
    for (const auto &[id, o] : m_offered)
        offers.push_back({ id, o.path, o.name, o.size, o.isDir, o.at });
    // A failed write leaves the offers in memory; the next change tries again.
    (void)writeStateFile(path, encodeOffers(offers), 0600);
}

asio::awaitable<void> Node::handleFileFetch(std::shared_ptr<p2p::MuxedStream> stream)
{
    const PeerId peer = stream->remotePeer();
    if (paused() || !isPinned(peer)) {
        stream->reset();
        co_return;
    }
    const OfferLookup lookup = [this](const std::string &id) -> std::optional<ServedItem> {
        std::lock_guard lock(m_mutex);
        auto it = m_offered.find(id);
        if (it == m_offered.end())
            return std::nullopt;
        // Each request keeps the offer for another day.
        it->second.at = wallClockUnix();
        saveOffersLocked();
        return ServedItem { it->second.path, it->second.name, it->second.isDir };
    };
    const FolderZipper zip = [this](std::string folder) -> asio::awaitable<P2pResult<std::string>> {
        auto work = [folder] { return zipToTemp(folder); };
        auto zipped = co_await m_workers->run(std::move(work));
        co_return std::move(*zipped);
    };
    const ProgressFn progress = [this](const TransferProgress &p) { emitProgress(p); };
    co_await serveFileFetch(*stream, peer, lookup, zip, progress);
}

asio::awaitable<P2pResult<std::string>> Node::runFetch(Context context, PeerId peer, FetchRequest request)
{
    auto host = m_host;
    const FetchStreamOpener open = [host, context, peer]() -> asio::awaitable<P2pResult<std::shared_ptr<p2p::ByteStream>>> {
        auto stream = co_await host->newStream(context, peer, only(kProtocolFileFetch));
        if (!stream)
            co_return p2p::failWith<std::shared_ptr<p2p::ByteStream>>(stream.error());
        co_return std::shared_ptr<p2p::ByteStream>(stream.value());
    };
    std::weak_ptr<Node> weak = weak_from_this();
    const ProgressFn progress = [weak](const TransferProgress &p) {
        if (auto node = weak.lock())
            node->emitProgress(p);
    };
    co_return co_await fetchToFolder(request, peer, open, progress);
}

asio::awaitable<P2pResult<std::string>> Node::fetchFile(
    Context context, std::string peerText, std::string id, std::string name, bool isDir, std::string destDir)
{
    auto peer = PeerId::parse(peerText);
    if (!peer)
        co_return p2p::failWith<std::string>(peer.error());
    const auto key = std::make_pair(destDir, id);
    std::shared_ptr<RunningFetch> running;
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        auto &slot = m_fetches[key];
        if (!slot) {
            slot = std::make_shared<RunningFetch>(m_executor);
            first = true;
        }
        running = slot;
    }
    if (!first) {
        // Two fetches into one partial file would splice their bytes: the second reports the first's end.
        auto waited = co_await p2p::within(
            context,
            [](std::shared_ptr<RunningFetch> r) -> asio::awaitable<P2pResult<std::string>> {
                while (!r->result) {
                    co_await r->finished.wait();
                    if (co_await p2p::cancelled())
                        co_return p2p::fail<std::string>("cancelled");
                }
                co_return *r->result;
            }(running),
            std::string("fetch"));
        co_return waited;
    }
    // Named, not a temporary: GCC 12 destroys a temporary handed to a coroutine twice.
    FetchRequest request;
    request.id = id;
    request.name = name;
    request.isDir = isDir;
    request.destDir = destDir;
    auto result = co_await p2p::within(context, runFetch(context, peer.value(), std::move(request)), std::string("fetch"));
    {
        std::lock_guard lock(m_mutex);
        m_fetches.erase(key);
    }
    running->result = result;
    running->finished.notify();
    co_return result;
}

} // namespace ruzoda
