#pragma once

#include <functional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "CollabSync/ShareRequest.h"

class SyncCommands;
class SyncPairStore;

// This Mac's side of the share handshake: keeps the partners' pending requests (sealed in
// ~/.velmora/state/collab-sync/inbound-requests.enc, at most one per pair id, oldest first),
// carries out the user's grant or decline, applies the partner's answer to this Mac's own
// requests, and re-sends requests and grants not yet confirmed. Lives on the main thread.
//
// The request file is read element by element: a damaged request costs only itself, and a file
// that held one, or did not open or decode, is kept once as
// inbound-requests.enc.unreadable-<UTC stamp> before the first save replaces it.
class GrantBroker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GrantBroker)

public:
    struct Options {
        QString requestsFileURL;
        SyncPairStore *store = nullptr;
        SyncCommands *commands = nullptr;
        std::function<QDateTime()> clock;
        // Starts watching and syncing a pair that just became granted.
        std::function<void(const QString &pairID)> startSyncing;
    };

    // Over the shared pair store and command channel, the current home's file, the system clock.
    static GrantBroker &shared();
    // <home>/.velmora/state/collab-sync/inbound-requests.enc for the current home.
    static QString standardUrl();

    // Loads the request file at once.
    explicit GrantBroker(Options options, QObject *parent = nullptr);

    const QList<ShareRequest> &inboundRequests() const;

    // A partner's request: replaces a pending one with the same pair id in place, else joins
    // the end; ignored when this Mac already runs a granted pair of that id.
    void receive(const ShareRequest &request);
    // The user accepts the request into `localRoot` with `direction`.
    void grant(const ShareRequest &request, const QString &localRoot, SyncDirection direction);
    void decline(const ShareRequest &request);
    // The partner's answer to one of this Mac's requests. Taken only from the peer the pair
    // belongs to; an unknown direction text keeps the pair's direction.
    void applyShareResult(
        const QString &peer, const QString &pairID, bool granted, const QString &boundRoot, const QString &direction);
    // Re-sends this Mac's unanswered requests and its grants not yet followed by a sync.
    void resendPending();

    void load();
    void save();

signals:
    void inboundRequestsChanged();

private:
    void dropRequests(const QString &pairID);
    qint64 nowUnix() const;

    Options m_options;
    QList<ShareRequest> m_requests;
    bool m_keepUnreadable = false;
};
