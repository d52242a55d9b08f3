// The node's serving of the sync stream: frames in, manifests out, and the receiving side of a push,
// whose disk work runs on the stream's SyncApplier thread while the io thread reads on.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/TaskLog.h"
#include "p2p/Crypto/Hash.h"
#include "ruzoda-core/BeneathFolder.h"
#include "ruzoda-core/DaemonLog.h"
#include "ruzoda-core/FileFetch.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/OsFileSource.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/Sync.h"
#include "ruzoda-core/SyncApplier.h"
#include "ruzoda-core/SyncCtl.h"
#include "ruzoda-core/SyncStream.h"
#include "ruzoda-core/SyncTemporaries.h"
#include "ruzoda-core/UniqueFd.h"
#include "ruzoda-core/WallClock.h"
#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

namespace
{

// The names of one stream's pushes whose digests its listings carry, in bytes.
constexpr std::size_t kPushedNameBudget = 4 * 1024 * 1024;

// Whether the path names something inside the folder, reached beneath it.
bool insideFolder(const std::string &root, const std::string &rel)
{
    auto cleaned = OsFileSource::clean(rel);
    if (!cleaned || cleaned.value().empty())
        return false;
    auto folder = syncstream::openSyncRoot(root);
    if (!folder)
        return false;
    UniqueFd fd(folder.value().openBeneath(cleaned.value(), O_PATH | O_NOFOLLOW));
    return fd.get() >= 0;
}

// Where a pushed file goes: its folder (made when missing) opened beneath the pair's folder, its name
// there, and what stands there now.
struct PushTarget {
    std::shared_ptr<UniqueFd> dirFd;
    std::string rel; // cleaned
    std::string dir; // "" for the folder itself
    std::string name;
    bool exists = false;
    struct stat st {
    };
};

P2pResult<PushTarget> preparePushTarget(const std::string &localRoot, const std::string &wireRel)
{
    // Nothing is ever created in place of a missing folder: a drive that is not there must not fill the
    // empty mount point it left.
    auto root = syncstream::openSyncRoot(localRoot);
    if (!root)
        return p2p::fail<PushTarget>("discarded: " + root.error().text);
    auto cleaned = OsFileSource::clean(wireRel);
    if (!cleaned || cleaned.value().empty())
        return p2p::fail<PushTarget>("discarded: " + std::string(std::strerror(EACCES)));
    PushTarget t;
    t.rel = cleaned.value();
    const auto slash = t.rel.find_last_of('/');
    t.dir = slash == std::string::npos ? "" : t.rel.substr(0, slash);
    t.name = slash == std::string::npos ? t.rel : t.rel.substr(slash + 1);
    // The clean-up would take such a file for a partial and remove it.
    if (isSyncTemporaryName(t.name))
        return p2p::fail<PushTarget>("discarded: a temporary's name: " + t.rel);
    // Readable, so the worker threads can hash and copy through it.
    t.dirFd = std::make_shared<UniqueFd>(root.value().openBeneath(t.dir.empty() ? "." : t.dir, O_RDONLY | O_DIRECTORY));
    if (t.dirFd->get() == -ENOENT) {
        OsFileSource source(root.value().path());
        if (auto made = source.mkdir(t.dir); !made)
            return p2p::fail<PushTarget>("create folder " + t.dir + ": " + made.error().message());
        t.dirFd->reset(root.value().openBeneath(t.dir, O_RDONLY | O_DIRECTORY));
    }
    if (t.dirFd->get() < 0) {
        const int code = -t.dirFd->get();
        return p2p::fail<PushTarget>(
            "discarded: " + std::string(std::strerror(code == EXDEV || code == ELOOP ? EACCES : code)));
    }
    t.exists = ::fstatat(t.dirFd->get(), t.name.c_str(), &t.st, AT_SYMLINK_NOFOLLOW) == 0;
    if (t.exists && S_ISDIR(t.st.st_mode))
        return p2p::fail<PushTarget>("discarded: a folder stands at " + t.rel);
    if (t.exists && !S_ISREG(t.st.st_mode))
        return p2p::fail<PushTarget>("discarded: not a regular file at " + t.rel);
    return t;
}

} // namespace

// One pushed file on its way to the disk: made on the io thread from its frame, then worked on only by
// the applier's thread, in order. A temporary file it leaves behind (the stream broke, the applier was
// dropped) is removed with it.
struct Node::IncomingPush {
    SyncPairReg pair;
    SyncCtl frame;
    std::string shown;
    // Why the content is dropped (nothing at the target is touched); logged when the file ends.
    std::optional<std::string> failure;
    bool declined = false; // the local copy is not older
    // The local copy is not older and holds an edit made here since the last agreement.
    bool contested = false;
    PushTarget target;
    std::string partName;
    UniqueFd part;
    bool partMade = false;
    // Keeps the clean-up of partials away from this one.
    std::unique_ptr<HeldTemporaries::Hold> held;
    std::optional<std::string> writeError;
    p2p::Sha256 digest;
    std::int64_t got = 0;

    void dropPart()
    {
        if (!partMade)
            return;
        part.reset(-1);
        ::unlinkat(target.dirFd->get(), partName.c_str(), 0);
        partMade = false;
        held.reset();
    }
    ~IncomingPush()
    {
        dropPart();
    }
};

// A two-way pair's file here that is not older than the pushed one: received all the same when it holds
// what both sides last agreed on (rewriting the same bytes makes a file newer without an edit, and a
// push must not be turned down for it), and when it holds an edit made here since then or the push was
// edited from another version than the one agreed here (two edits crossed), so that whichever edit
// stays the other is kept beside it. Otherwise declined.
bool Node::receivedThoughNotOlder(IncomingPush &in)
{
    if (!(in.pair.push && in.pair.pull))
        return false;
    const auto baseline = baselineGet(in.pair.pairId, in.target.rel);
    if (!baseline)
        return false;
    const auto local = hashFileAt(in.target.dirFd->get(), in.target.name);
    if (!local)
        return false;
    in.contested = local.value() != *baseline || (!in.frame.base.empty() && in.frame.base != *baseline);
    return true;
}

void Node::beginReceive(IncomingPush &in)
{
    auto prepared = preparePushTarget(in.pair.localRoot, in.frame.rel);
    if (!prepared) {
        in.failure = prepared.error().text;
        return;
    }
    in.target = std::move(prepared).value();
    const PushTarget &t = in.target;
    in.shown = syncstream::lastElement(t.rel);
    if (t.exists && t.st.st_mtim.tv_sec >= in.frame.mtime && !receivedThoughNotOlder(in)) {
        in.declined = true;
        return;
    }
    auto random = newOfferId();
    if (random) {
        // Four random bytes are enough to keep two deliveries of one file apart. A name near the folder's
        // limit leaves no room for the suffix: a short hidden name, which no manifest lists, stands in.
        const long nameMax = ::fpathconf(t.dirFd->get(), _PC_NAME_MAX);
        const std::size_t limit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
        in.partName = syncTemporaryName(t.name, random.value().substr(0, 8), limit);
        // Held before it exists, so no clean-up can ever list it unheld.
        in.held = HeldTemporaries::hold(m_temporaries, t.dirFd->get(), in.partName);
        if (in.held)
            in.part.reset(::openat(
                t.dirFd->get(), in.partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
    if (in.part.get() < 0) {
        in.held.reset();
        in.failure = random ? "create " + in.partName + ": " + std::strerror(errno) : random.error().text;
        return;
    }
    in.partMade = true;
    emitProgress({ in.pair.peer, in.shown, "receive", 0, in.frame.size, false, false });
}

void Node::writeReceived(IncomingPush &in, const std::uint8_t *bytes, std::size_t n)
{
    if (!in.partMade)
        return; // declined or discarded: read only to stay in step
    if (!in.writeError && !writeAll(in.part.get(), std::string_view(reinterpret_cast<const char *>(bytes), n)))
        in.writeError = std::string("write ") + in.partName + ": " + std::strerror(errno);
    in.digest.update(p2p::BytesView(bytes, n));
    in.got += static_cast<std::int64_t>(n);
    emitProgress({ in.pair.peer, in.shown, "receive", in.got, in.frame.size, false, false });
}

void Node::abandonReceive(IncomingPush &in, std::int64_t at)
{
    if (!in.partMade)
        return;
    in.dropPart();
    emitProgress({ in.pair.peer, in.shown, "receive", at, in.frame.size, true, false });
}

// Of two edits made since the last agreement, the newer stays in place; of two made in the same second,
// the one with the greater digest, so that both sides pick the same.
bool Node::localStays(std::int64_t localMtime, const std::string &localDigest, std::int64_t incomingMtime,
    const std::string &incomingDigest)
{
    return localMtime != incomingMtime ? localMtime > incomingMtime : localDigest > incomingDigest;
}

void Node::keepIncomingAside(IncomingPush &in, const std::string &localDigest, const std::string &incoming)
{
    const SyncPairReg &pair = in.pair;
    const std::string &rel = in.target.rel;
    const std::int64_t size = in.frame.size;
    {
        // Pushed again before this side's own push answered it: the copy kept the first time stands.
        std::lock_guard lock(m_mutex);
        const auto pairAside = m_keptAside.find(pair.pairId);
        if (pairAside != m_keptAside.end()) {
            const auto kept = pairAside->second.find(rel);
            if (kept != pairAside->second.end() && kept->second == std::make_pair(localDigest, incoming)) {
                in.dropPart();
                emitProgress({ pair.peer, in.shown, "receive", size, size, true, true });
                return;
            }
        }
    }
    const std::string copyName = conflictCopyName(in.target.name, conflictHost(), std::time(nullptr));
    const auto copied = copyFilePreservingAt(in.target.dirFd->get(), in.partName, copyName);
    in.dropPart();
    if (!copied) {
        emitProgress({ pair.peer, in.shown, "receive", in.got, size, true, false });
        emitSyncIssue(pair.pairId,
            "Couldn't keep a copy of “" + in.shown + "” before replacing it, so it was left as it is.", rel);
        log(formatLog("collabsync: receive %q failed: %v", { LogValue(in.frame.rel), LogValue("conflict copy: " + copied.error().text) }));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_syncPairs.count(pair.pairId) != 0)
            m_keptAside[pair.pairId][rel] = { localDigest, incoming };
    }
    emitProgress({ pair.peer, in.shown, "receive", size, size, true, true });
    const std::string &dir = in.target.dir;
    const std::string copyPath = pair.localRoot + "/" + (dir.empty() ? "" : dir + "/") + copyName;
    emitSyncConflict({ pair.pairId, rel, "local", copyPath });
    emitSyncIssue(pair.pairId,
        "Both Macs changed “" + in.shown + "”. Kept the newer version and saved the other copy next to it.", rel);
}

void Node::finishReceive(IncomingPush &in)
{
    const SyncPairReg &pair = in.pair;
    const SyncCtl &frame = in.frame;
    const auto failed = [&](const std::string &cause) {
        log(formatLog("collabsync: receive %q failed: %v", { LogValue(frame.rel), LogValue(cause) }));
    };
    if (in.failure) {
        failed(*in.failure);
        return;
    }
    const auto &dirFd = in.target.dirFd;
    const std::string &rel = in.target.rel;
    const std::string &name = in.target.name;
    if (in.declined) {
        // Not older: declined. The local copy is what both now start from. A two-way pair's own edit not
        // yet agreed on stays so: this side's sweep pushes it next, and the other side's conflict rule
        // then sees both edits. Taking it as agreed lost the other's edit.
        const auto local = hashFileAt(dirFd->get(), name);
        const auto baseline = baselineGet(pair.pairId, rel);
        const bool ownEditPending = pair.push && pair.pull && local && baseline && *baseline != local.value();
        if (local && !ownEditPending)
            baselineSet(pair.pairId, rel, local.value());
        return;
    }
    const std::int64_t size = frame.size;
    const auto fail = [&](const std::string &cause) {
        in.dropPart();
        emitProgress({ pair.peer, in.shown, "receive", in.got, size, true, false });
        failed(cause);
    };
    if (in.writeError) {
        fail(*in.writeError);
        return;
    }
    const struct timespec times[2] = { { frame.mtime, 0 }, { frame.mtime, 0 } };
    if (::futimens(in.part.get(), times) != 0 || ::close(in.part.release()) != 0) {
        fail("finish " + in.partName + ": " + std::strerror(errno));
        return;
    }
    const auto hash = in.digest.final();
    const std::string incoming = p2p::toHex(p2p::BytesView(hash.data(), hash.size()));

    if (pair.push && pair.pull && in.target.exists) {
        const auto local = hashFileAt(dirFd->get(), name);
        const auto baseline = baselineGet(pair.pairId, rel);
        if (in.contested && !local) {
            fail("read " + rel + ": " + local.error().text); // never replaced unseen
            return;
        }
        // Edited on top of exactly what this side holds: its successor, whatever the agreement here says
        // (this side's own push of it may not be answered yet).
        const bool onTopOfLocal = !frame.base.empty() && local && frame.base == local.value();
        if (!onTopOfLocal && local && baseline && incoming == *baseline && local.value() != *baseline) {
            // The other side only sends what both agreed on, newer in time alone (the same bytes written
            // again): the edit here is what is new, and its own sweep sends it.
            in.dropPart();
            emitProgress({ pair.peer, in.shown, "receive", in.got, size, true, false });
            return;
        }
        if (in.contested && !onTopOfLocal && incoming == local.value()) {
            // Both sides made the same edit: agreed on it.
            in.dropPart();
            emitProgress({ pair.peer, in.shown, "receive", size, size, true, true });
            baselineSet(pair.pairId, rel, incoming);
            return;
        }
        // Edited from another version than the one agreed here: the other side's edit crossed one made or
        // taken in here, and neither is the other's successor.
        const bool crossed = !frame.base.empty() && baseline && frame.base != *baseline;
        const bool conflict = local && !onTopOfLocal
            && (isConflict(baseline, local.value(), incoming, in.target.st.st_mtim.tv_sec, frame.mtime)
                || (crossed && incoming != local.value()));
        if (conflict && in.contested && localStays(in.target.st.st_mtim.tv_sec, local.value(), frame.mtime, incoming)) {
            keepIncomingAside(in, local.value(), incoming);
            return;
        }
        if (conflict) {
            const std::string copyName = conflictCopyName(name, conflictHost(), std::time(nullptr));
            const auto copied = copyFilePreservingAt(dirFd->get(), name, copyName);
            if (!copied) {
                // The local edit stays where it is rather than being lost without a copy.
                in.dropPart();
                emitProgress({ pair.peer, in.shown, "receive", in.got, size, true, false });
                emitSyncIssue(pair.pairId,
                    "Couldn't keep a copy of “" + in.shown + "” before replacing it, so it was left as it is.", rel);
                failed("conflict copy: " + copied.error().text);
                return;
            }
            const std::string &dir = in.target.dir;
            const std::string copyPath = pair.localRoot + "/" + (dir.empty() ? "" : dir + "/") + copyName;
            emitSyncConflict({ pair.pairId, rel, "remote", copyPath });
            emitSyncIssue(pair.pairId,
                "Both Macs changed “" + in.shown + "”. Kept the newer version and saved the other copy next to it.",
                rel);
        }
    }
    if (::renameat(dirFd->get(), in.partName.c_str(), dirFd->get(), name.c_str()) != 0) {
        fail("rename " + in.partName + ": " + std::strerror(errno));
        return;
    }
    in.partMade = false; // it is the file now
    in.held.reset();
    baselineSet(pair.pairId, rel, incoming);
    // Its digest is known: the listing that answers the push names it without reading the file again.
    struct stat now {
    };
    if (::fstatat(dirFd->get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
        noteLocalDigest(pair.pairId, rel, now, incoming);
    emitProgress({ pair.peer, in.shown, "receive", size, size, true, true });
    emitSyncApplied({ pair.localRoot, frame.rel, frame.mtime });
}

asio::awaitable<P2pResult<void>> Node::receivePush(
    p2p::ByteStream &stream, const SyncPairReg &pair, const SyncCtl &frame, SyncApplier &applier)
{
    auto in = std::make_shared<IncomingPush>();
    in->pair = pair;
    in->frame = frame;
    const auto cancelled = [] { return p2p::fail<void>("receive: cancelled"); };
    // One job per chunk, the file's start folded into its first and its end into its last: a file of one
    // chunk costs the applier one wake-up.
    bool begun = false;
    const std::int64_t size = frame.size;
    std::int64_t got = 0;
    while (got < size) {
        // The chunk is filled before it is handed on: one write and one progress report per chunk, not
        // one per piece the stream hands over.
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - got, syncstream::kChunk));
        std::shared_ptr<std::uint8_t[]> buffer = syncstream::chunkBuffer(want);
        std::size_t filled = 0;
        while (filled < want) {
            auto n = co_await stream.readSome(std::span<std::uint8_t>(buffer.get() + filled, want - filled));
            if (!n) {
                const std::int64_t at = got + static_cast<std::int64_t>(filled);
                std::function<void()> abandon = [this, in, at, first = !begun] {
                    if (first)
                        beginReceive(*in);
                    abandonReceive(*in, at);
                };
                (void)co_await applier.submit(std::move(abandon), 0);
                // The sender ended or reset the stream inside the file (it shrank there, or went away).
                co_return p2p::failWith(Error("short read " + std::to_string(at) + "/" + std::to_string(size), n.error().kind));
            }
            filled += n.value();
        }
        got += static_cast<std::int64_t>(filled);
        std::function<void()> write = [this, in, buffer, filled, first = !begun, last = got == size] {
            if (first)
                beginReceive(*in);
            writeReceived(*in, buffer.get(), filled);
            if (last)
                finishReceive(*in);
        };
        begun = true;
        if (!co_await applier.submit(std::move(write), filled))
            co_return cancelled();
    }
    if (!begun) {
        std::function<void()> empty = [this, in] {
            beginReceive(*in);
            finishReceive(*in);
        };
        if (!co_await applier.submit(std::move(empty), 0))
            co_return cancelled();
    }
    co_return p2p::ok();
}

// Serving the sync stream.

asio::awaitable<void> Node::holdReceiveForOwnSweep(const std::string &pairId)
{
    while (m_holdReceivesForOwnSweep) {
        {
            std::lock_guard lock(m_mutex);
            if (m_sweptPairs.count(pairId) != 0)
                co_return;
        }
        co_await m_sweptPair->wait();
        if (co_await p2p::cancelled())
            co_return;
    }
}

void Node::noteSweepPushed(const std::string &pairId)
{
    if (!m_holdReceivesForOwnSweep)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_sweptPairs.insert(pairId);
    }
    m_sweptPair->notify();
}

asio::awaitable<void> Node::nameDigests(
    const SyncPairReg &pair, const std::set<std::string> &rels, std::vector<SyncManifestEntry> &entries)
{
    auto root = syncstream::openSyncRoot(pair.localRoot);
    if (!root)
        co_return;
    for (auto &entry : entries) {
        if (rels.count(entry.rel) == 0)
            continue;
        if (auto digest = co_await localDigest(pair, root.value(), entry.rel))
            entry.hash = std::move(*digest);
    }
}

asio::awaitable<void> Node::handleCollabSync(std::shared_ptr<p2p::MuxedStream> stream)
{
    const PeerId peer = stream->remotePeer();
    if (paused() || !isPinned(peer)) {
        stream->reset();
        co_return;
    }
    std::unique_ptr<SyncApplier> applier;
    co_await serveSyncFrames(stream, applier);
    // Every file received whole is on the disk before the stream's handling ends.
    if (applier)
        (void)co_await applier->drained();
}

asio::awaitable<void> Node::serveSyncFrames(std::shared_ptr<p2p::MuxedStream> stream, std::unique_ptr<SyncApplier> &applier)
{
    const PeerId peer = stream->remotePeer();
    // Paths pushed on this stream into two-way pairs: the listing that follows names their digests, so the
    // pushing side agrees on a file only when this side holds the very bytes it sent.
    // A peer pushing names without end gets no more digests past a bound: its pushes are then judged by
    // size and time alone.
    std::map<std::string, std::set<std::string>> pushedHere;
    std::size_t pushedNameBytes = 0;
    for (;;) {
        auto read = co_await syncstream::readFrame(*stream);
        if (!read) {
            if (read.error().kind == Error::Kind::Eof)
                (void)co_await stream->close();
            else
                stream->reset();
            co_return;
        }
        const SyncCtl frame = std::move(read).value();
        // Any answer, and any change of the folder a frame asks for, comes after the files before it.
        if (frame.t != syncframe::kPush && applier && !co_await applier->drained()) {
            stream->reset();
            co_return;
        }
        if (frame.t == syncframe::kPush) {
            if (frame.size < 0) {
                stream->reset(); // no way to find the next frame
                co_return;
            }
            const auto pair = syncPairInbound(peer, frame.root);
            if (pair && pair->pull && pair->push && pushedNameBytes + frame.rel.size() <= kPushedNameBudget
                && pushedHere[pair->pairId].insert(frame.rel).second)
                pushedNameBytes += frame.rel.size();
            if (pair && pair->pull) {
                co_await holdReceiveForOwnSweep(pair->pairId);
                if (!applier)
                    applier = std::make_unique<SyncApplier>(m_executor);
                auto received = co_await receivePush(*stream, *pair, frame, *applier);
                if (!received) {
                    log(formatLog("collabsync: receive %q failed: %v", { LogValue(frame.rel), LogValue(received.error().text) }));
                    if (received.error().kind == Error::Kind::Eof || received.error().kind == Error::Kind::Reset) {
                        stream->reset();
                        co_return;
                    }
                }
            } else if (!(co_await syncstream::discard(*stream, frame.size))) {
                stream->reset();
                co_return;
            }
        } else if (frame.t == syncframe::kDelete) {
            const auto pair = syncPairInbound(peer, frame.root);
            if (pair && pair->pull && pair->propagateDeletes && !pair->push && insideFolder(pair->localRoot, frame.rel))
                emitSyncDelete({ pair->localRoot, frame.rel });
        } else if (frame.t == syncframe::kManifestReq) {
            const auto pair = syncPairInbound(peer, frame.root);
            if (!pair) {
                log(formatLog("collabsync: refused manifest for unregistered root %q from %s",
                    { LogValue(frame.root), LogValue(shortPeer(peer)) }));
                stream->reset();
                co_return;
            }
            const std::string root = pair->localRoot;
            const std::vector<std::string> excludes = pair->excludes;
            auto work = [root, excludes] { return buildManifest(root, excludes); };
            LocalManifest manifest = std::move(*co_await m_workers->run(std::move(work)));
            if (!manifest.temporaries.empty())
                asio::co_spawn(m_executor, removeStaleTemporaries(root, manifest.temporaries), p2p::logTaskFailure);
            if (const auto pushed = pushedHere.find(pair->pairId); pushed != pushedHere.end())
                co_await nameDigests(*pair, pushed->second, manifest.entries);
            const std::int64_t clock = wallClockUnix();
            std::size_t at = 0;
            do {
                SyncCtl reply = syncstream::frameOf(syncframe::kManifest);
                const std::size_t n = std::min(kManifestFrameEntries, manifest.entries.size() - at);
                reply.entries.assign(manifest.entries.begin() + static_cast<std::ptrdiff_t>(at),
                    manifest.entries.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
                reply.more = at < manifest.entries.size();
                reply.clock = clock;
                if (!(co_await syncstream::sendFrame(*stream, reply))) {
                    stream->reset();
                    co_return;
                }
            } while (at < manifest.entries.size());
        } else if (frame.t == syncframe::kBye) {
            const SyncCtl done = syncstream::frameOf(syncframe::kDone);
            (void)co_await syncstream::sendFrame(*stream, done);
            (void)co_await stream->close();
            co_return;
        } else if (frame.t == syncframe::kShareRequest || frame.t == syncframe::kShareResult) {
            co_await handleShareFrame(stream, frame);
            co_return;
        } else if (frame.t == syncframe::kLockAcquire || frame.t == syncframe::kLockRelease) {
            handleLockFrame(peer, frame);
            const SyncCtl ack = syncstream::frameOf(syncframe::kShareAck);
            (void)co_await syncstream::sendFrame(*stream, ack);
            (void)co_await stream->close();
            co_return;
        } else {
            (void)co_await stream->close();
            co_return;
        }
    }
}

} // namespace ruzoda
