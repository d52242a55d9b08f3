/*
 * Runs both ends of the share handshake on top of the pair store and the command channel. Incoming
 * requests wait in a list that is saved after each change, until a grant turns one into a stored
 * pair or a decline drops it. For requests this Mac sent, the partner's answer updates the pair
 * already in the store. Whichever side grants, the pair is stored before syncing starts, because
 * the start callback receives only the pair id.
 */
#include "CollabSync/GrantBroker.h"

#include <QFileInfo>

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/SealedListFile.h"
#include "CollabSync/SyncCommands.h"
#include "CollabSync/SyncNames.h"
#include "CollabSync/SyncPairStore.h"
#include "Foundation/StateFiles.h"

using namespace Qt::StringLiterals;

GrantBroker &GrantBroker::shared()
{
    // Never destroyed: it lives for the whole process and saves at every change.
    static GrantBroker *instance = new GrantBroker(Options {
        standardUrl(),
        &SyncPairStore::shared(),
        &SyncCommands::shared(),
        [] { return QDateTime::currentDateTimeUtc(); },
        [](const QString &pairID) {
            // Watchers are brought in line with the store first, then the pair gets its reconcile.
            CollabSyncEngine::shared().reconcileWatchers();
            CollabSyncEngine::shared().reconcile(pairID);
        },
    });
    return *instance;
}

QString GrantBroker::standardUrl()
{
    return stateURL(u"collab-sync/inbound-requests.enc"_s);
}

GrantBroker::GrantBroker(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Any signal load() emits here comes before a caller could connect, so owners read
    // inboundRequests() once after construction.
    load();
}

const QList<ShareRequest> &GrantBroker::inboundRequests() const
{
    return m_requests;
}

void GrantBroker::receive(const ShareRequest &request)
{
    if (const std::optional<SyncPair> known = m_options.store->pair(request.pairID)) {
        // A pair without a grant state counts as granted, as in resendPending(). One that is still
        // requested or was declined does not block a new request under the same id.
        if (!known->grantState || *known->grantState == GrantState::Granted)
            return;
    }
    const auto found = std::find_if(m_requests.begin(), m_requests.end(),
        [&](const ShareRequest &pending) { return pending.pairID == request.pairID; });
    if (found != m_requests.end())
        *found = request;
    else
        m_requests.append(request);
    emit inboundRequestsChanged();
    save();
}

void GrantBroker::grant(const ShareRequest &request, const QString &localRoot, SyncDirection direction)
{
    // The order matters: the pair must be in the store before startSyncing looks for its id. The
    // request is dropped last, after the answer has been handed to the command channel.
    m_options.store->upsert(SyncPair::granted(request, localRoot, direction, nowUnix()));
    if (m_options.startSyncing)
        m_options.startSyncing(request.pairID);
    m_options.commands->syncShareGrant(
        request.peerID, request.pairID, localRoot, direction, SyncNames::thisMacName());
    dropRequests(request.pairID);
}

// Leaves the pair store alone; only the pending request goes.
void GrantBroker::decline(const ShareRequest &request)
{
    m_options.commands->syncShareDecline(request.peerID, request.pairID, SyncNames::thisMacName());
    dropRequests(request.pairID);
}

void GrantBroker::applyShareResult(
    const QString &peer, const QString &pairID, bool granted, const QString &boundRoot, const QString &direction)
{
    std::optional<SyncPair> pair = m_options.store->pair(pairID);
    // The id alone is not enough: an answer naming another peer's pair changes nothing.
    if (!pair || pair->peerID != peer)
        return;
    // A refused pair stays in the store, marked as declined, and its folders and direction are
    // left as they were.
    if (!granted) {
        pair->grantState = GrantState::Declined;
        m_options.store->upsert(*pair);
        return;
    }
    // The partner chose its own folder when accepting, so the remote root is known only from this
    // answer.
    pair->remoteRoot = boundRoot;
    if (const std::optional<SyncDirection> answered = syncDirectionFromRaw(direction))
        pair->direction = *answered;
    pair->grantState = GrantState::Granted;
    pair->grantedAtUnix = nowUnix();
    m_options.store->upsert(*pair);
    if (m_options.startSyncing)
        m_options.startSyncing(pairID);
}

void GrantBroker::resendPending()
{
    const QString byName = SyncNames::thisMacName();
    for (const SyncPair &pair : m_options.store->pairs()) {
        const GrantState state = pair.grantState.value_or(GrantState::Granted);
        // Only the side A end repeats a request.
        if (state == GrantState::Requested && pair.localIsSideA) {
            // Sent under the same pair id, so a partner that still holds the request replaces it
            // instead of listing it twice.
            m_options.commands->syncShareRequest(pair.peerID, pair.id, byName, pair.localRoot,
                QFileInfo(pair.localRoot).fileName(), 0, 0, pair.direction, pair.excludes, pair.propagateDeletes);
        } else if (state == GrantState::Granted && pair.boundByPartner.value_or(false) && !pair.lastSyncedUnix) {
            m_options.commands->syncShareGrant(pair.peerID, pair.id, pair.localRoot, pair.direction, byName);
        }
    }
}

void GrantBroker::load()
{
    bool unreadable = false;
    const QList<nlohmann::json> elements = SealedListFile::load(m_options.requestsFileURL, unreadable);
    // Once set, the flag survives a later clean load, so the damaged file is still set aside when
    // save() runs.
    m_keepUnreadable = m_keepUnreadable || unreadable;
    // Returns before touching m_requests, so a reload that yields no elements keeps the list in
    // memory and emits nothing.
    if (unreadable || elements.isEmpty())
        return;
    QList<ShareRequest> loaded;
    for (const nlohmann::json &element : elements) {
        std::optional<ShareRequest> request = ShareRequest::fromJson(element);
        if (!request) {
            m_keepUnreadable = true;
            continue;
        }
        // One per pair id: a later duplicate replaces the earlier one in place, as receive() does.
        const auto found = std::find_if(loaded.begin(), loaded.end(),
            [&](const ShareRequest &kept) { return kept.pairID == request->pairID; });
        // Elements with pair ids A, B, A end as two requests: the second A in first place, then B.
        if (found != loaded.end())
            *found = std::move(*request);
        else
            loaded << std::move(*request);
    }
    m_requests = std::move(loaded);
    emit inboundRequestsChanged();
}

void GrantBroker::save()
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ShareRequest &request : m_requests)
        list.push_back(request.toJson());
    SealedListFile::save(m_options.requestsFileURL, list, m_keepUnreadable);
}

// Announces and saves even when no request matched, so callers need not check first.
void GrantBroker::dropRequests(const QString &pairID)
{
    m_requests.removeIf([&](const ShareRequest &pending) { return pending.pairID == pairID; });
    emit inboundRequestsChanged();
    save();
}

qint64 GrantBroker::nowUnix() const
{
    return m_options.clock().toSecsSinceEpoch();
}
