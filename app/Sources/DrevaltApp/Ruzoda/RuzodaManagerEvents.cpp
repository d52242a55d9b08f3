// The daemon's event lines: transfers, fetched files, link changes and the collaborative-sync
// events, each read leniently and dropped when it lacks what identifies it.
#include <QFileInfo>
#include <QTimer>

#include "CollabSync/CollabGates.h"
#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/GrantBroker.h"
#include "CollabSync/LockManager.h"
#include "CollabSync/SyncEventDispatch.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ThenWhileAlive.h"
#include "Junk/JunkStore.h"
#include "Foundation/NotificationDrain.h"
#include "Platform/Pasteboard.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

const nlohmann::json *payloadObject(const nlohmann::json &event, const char *key)
{
    const nlohmann::json *payload = RecordJson::field(event, key);
    return payload && payload->is_object() ? payload : nullptr;
}

} // namespace

void RuzodaManager::handleEvent(const nlohmann::json &event)
{
    if (!event.is_object())
        return;
    if (dispatchSyncEvent(event, { m_options.collabSync, m_options.grants, m_options.locks })) {
        emit syncEventHandled(event);
        emit daemonEvent(event);
        return;
    }
    const QString name = Ruzoda::textOrEmpty(event, "event");
    if (name == u"status") {
        scheduleCoalescedStatusRefresh();
    } else if (name == u"transfer") {
        if (const nlohmann::json *payload = payloadObject(event, "transfer"))
            handleTransferEvent(*payload);
    } else if (name == u"fetch-done") {
        if (const nlohmann::json *payload = payloadObject(event, "transfer"))
            handleFetchDone(*payload);
    } else if (name == u"clipboard") {
        if (const nlohmann::json *clip = payloadObject(event, "clip"))
            receiveClip(*clip);
    }
    emit daemonEvent(event);
}

void RuzodaManager::handleTransferEvent(const nlohmann::json &payload)
{
    const QString peer = Ruzoda::textOrEmpty(payload, "peer");
    if (peer.isEmpty())
        return;
    TransferStatus status;
    status.name = Ruzoda::textOrEmpty(payload, "name");
    status.direction = RecordJson::string(payload, "dir").value_or(u"send"_s);
    status.sent = Ruzoda::integerOr0(payload, "sent");
    status.total = Ruzoda::integerOr0(payload, "total");
    status.done = Ruzoda::boolOrFalse(payload, "done");
    status.ok = Ruzoda::boolOrFalse(payload, "ok");
    m_activeTransfers[peer] = status;
    emit activeTransfersChanged();

    const double fraction = status.total >= 1 ? double(status.sent) / double(status.total) : 0.0;
    if (status.direction == u"send") {
        const QString state = !status.done ? u"sending"_s : (status.ok ? u"sent"_s : u"failed"_s);
        junk().setRuzodaStateOfNewestMatch(state, true, std::nullopt);
        if (!status.done)
            junk().setRuzodaProgressOfNewestOutgoing(fraction);
    } else if (status.direction == u"receive" && !status.done) {
        junk().setIncomingRuzodaProgress(peer, status.name, fraction);
    }
    if (!status.done)
        return;
    QTimer::singleShot(m_options.transferLinger, this, [this, peer] {
        const auto found = m_activeTransfers.find(peer);
        if (found == m_activeTransfers.end() || !found->second.done)
            return;
        m_activeTransfers.erase(found);
        emit activeTransfersChanged();
    });
}

void RuzodaManager::handleFetchDone(const nlohmann::json &payload)
{
    const QString id = Ruzoda::textOrEmpty(payload, "id");
    if (id.isEmpty())
        return;
    std::optional<QString> path;
    if (Ruzoda::boolOrFalse(payload, "ok"))
        path = Ruzoda::textOrEmpty(payload, "path");
    junk().completeIncomingRuzodaFile(id, path);
    if (!path || path->isEmpty())
        return;
    setSuppressNextOutgoing(true);
    Pasteboard::clearContents();
    Pasteboard::setFiles({ *path });
    NotificationPayload notice;
    notice.thread = u"ruzoda-receive"_s;
    m_options.notifications->deliver(u"Received"_s,
        u"“"_s + QFileInfo(*path).fileName() + u"” received — copied to the clipboard, ready to paste."_s,
        notice);
}

void RuzodaManager::scheduleCoalescedStatusRefresh()
{
    if (m_statusRefreshScheduled)
        return;
    m_statusRefreshScheduled = true;
    QTimer::singleShot(m_options.statusCoalesce, this, [this] {
        m_statusRefreshScheduled = false;
        thenWhileAlive(refreshStatus(), this, [this] {
            if (!collabSyncFeatureEnabled())
                return;
            m_options.collabSync->reconcileWatchers();
            m_options.collabSync->reconcileAll();
            m_options.grants->resendPending();
            m_options.locks->refreshHeldLocks();
        });
    });
}
