// The status refresh, the link-health rule, actions in flight with their texts, and the pause,
// resume and clipboard-peer switches of the bridge manager.
#include <algorithm>

#include <QTimer>

#include "Foundation/ThenWhileAlive.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/RuzodaReplies.h"

using namespace Qt::StringLiterals;
using RuzodaReplies::okTrue;
using RuzodaReplies::startedPromise;

namespace
{

constexpr double kStatusLimit = 8;
// A link counts as live this long after it came up, and as long as heartbeats are this fresh.
constexpr double kHealthSeconds = 65;
constexpr double kInFlightExpirySeconds = 25;

const QString kClipboardPeersKey = u"RuzodaClipboardPeers"_s;

// The reply's devices when it is a list of objects only; anything else reads as none.
QList<Ruzoda::DeviceStatus> statusList(const nlohmann::json &reply)
{
    QList<Ruzoda::DeviceStatus> statuses;
    const auto found = reply.find("devices");
    if (found == reply.end() || !found->is_array())
        return statuses;
    for (const nlohmann::json &entry : *found) {
        if (!entry.is_object())
            return {};
    }
    for (const nlohmann::json &entry : *found)
        statuses.append(RuzodaManager::parseDeviceStatus(entry));
    return statuses;
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

RuzodaManager::DeviceStatus RuzodaManager::parseDeviceStatus(const nlohmann::json &entry)
{
    return DeviceStatus::fromReply(entry);
}

QFuture<void> RuzodaManager::refreshStatus()
{
    if (!m_refreshRunning) {
        auto promise = startedPromise();
        QFuture<void> future = promise->future();
        startStatusRefresh(std::move(promise));
        return future;
    }
    // Callers that come while one runs share the one refresh that starts after it.
    if (!m_refreshFollowUp)
        m_refreshFollowUp = startedPromise();
    return m_refreshFollowUp->future();
}

void RuzodaManager::startStatusRefresh(std::shared_ptr<QPromise<void>> promise)
{
    m_refreshRunning = promise;
    const auto finished = [this, promise] {
        promise->finish();
        m_refreshRunning.reset();
        if (std::shared_ptr<QPromise<void>> next = std::exchange(m_refreshFollowUp, nullptr))
            startStatusRefresh(std::move(next));
    };
    thenWhileAlive(refreshSharing(), this, [this, finished] {
        thenWhileAlive(
            call({ { "cmd", "status" } }, kStatusLimit), this, [this, finished](std::optional<Object> reply) {
                if (okTrue(reply))
                    applyStatusReply(*reply);
                finished();
            });
    });
}

void RuzodaManager::logLinkEvent(ActivityEvent::Kind kind, const DeviceStatus &status, const QString &text)
{
    recordActivity(kind, status.peer, status.name, text, QString(), 0);
}

void RuzodaManager::applyStatusReply(const nlohmann::json &reply)
{
    const QDateTime current = now();
    // A. The reply's list, whole.
    QList<DeviceStatus> statuses = statusList(reply);

    // B. Paired devices the list lacks are remembered.
    bool adopted = false;
    for (const DeviceStatus &status : std::as_const(statuses)) {
        if (status.peer.isEmpty())
            continue;
        if (std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const Device &d) { return d.peer == status.peer; }))
            continue;
        m_devices.append(Device { status.peer, status.name, Ruzoda::referenceSeconds(current), false });
        adopted = true;
    }
    if (adopted) {
        emit devicesChanged();
        saveDevices();
        updateClipboardWatch();
        startRemountIfIdle();
    }

    // C. Connected set.
    std::set<QString> connected;
    for (const DeviceStatus &status : std::as_const(statuses)) {
        if (status.connected)
            connected.insert(status.peer);
    }

    // D. Link events.
    for (const DeviceStatus &status : std::as_const(statuses)) {
        if (status.connected && !m_loggedConnected.count(status.peer))
            logLinkEvent(ActivityEvent::Kind::Connected, status, u"Connected"_s);
    }
    for (const DeviceStatus &status : std::as_const(statuses)) {
        if (!status.connected && m_loggedConnected.count(status.peer))
            logLinkEvent(ActivityEvent::Kind::Disconnected, status, u"Disconnected"_s);
    }

    // E. The volume follows the links.
    if (connected != m_loggedConnected)
        scheduleVolumeRepair();
    m_loggedConnected = connected;

    // F. When each live link came up.
    for (const QString &peer : connected)
        m_connectedSince.try_emplace(peer, current);
    for (auto it = m_connectedSince.begin(); it != m_connectedSince.end();) {
        if (connected.count(it->first))
            ++it;
        else
            it = m_connectedSince.erase(it);
    }

    // G. Health: a new link for its first 65 seconds, then only fresh heartbeats keep it live.
    const double nowUnix = double(current.toMSecsSinceEpoch()) / 1000.0;
    for (DeviceStatus &status : statuses) {
        if (!status.connected) {
            status.linkReady = false;
            continue;
        }
        const auto since = m_connectedSince.find(status.peer);
        if (since != m_connectedSince.end() && secondsBetween(since->second, current) < kHealthSeconds)
            status.linkReady = true;
        else
            status.linkReady = status.lastBeat > 0 && nowUnix - status.lastBeat < kHealthSeconds;
    }
    m_statuses = std::move(statuses);
    emit statusesChanged();

    // H, I.
    pruneClipboardPeers();
    updateClipboardWatch();
    resolveInFlight();

    // J, K.
    if (const auto paused = reply.find("paused"); paused != reply.end() && paused->is_boolean()) {
        m_userPaused = paused->get<bool>();
        emit userPausedChanged();
    }
    const double rate = std::max(Ruzoda::numberOr0(reply, "rateIn"), Ruzoda::numberOr0(reply, "rateOut"));
    if (rate != m_transferRate) {
        m_transferRate = rate;
        emit transferRateChanged();
    }

    // L, M.
    rearmAutoDisconnect(false);
    checkCompanionUpdate();
    sampleHistory();
    saveActivityIfDirty();
}

std::optional<RuzodaManager::DeviceStatus> RuzodaManager::device(const QString &id) const
{
    for (const DeviceStatus &status : m_statuses) {
        if (status.peer == id)
            return status;
    }
    return std::nullopt;
}

std::optional<QString> RuzodaManager::statusText(const QString &deviceID) const
{
    const auto found = m_inFlight.find(deviceID);
    if (found == m_inFlight.end())
        return std::nullopt;
    const std::optional<DeviceStatus> status = device(deviceID);
    const bool connected = status && status->connected;
    const bool paused = (status && status->paused) || m_userPaused;
    switch (found->second) {
    case RuzodaAction::Connect:
        if (!connected)
            return u"Connecting…"_s;
        if (status->linkReady)
            return u"Connected"_s;
        return status->lastBeat > 0 ? u"Securing the link…"_s : u"Waiting for the other device…"_s;
    case RuzodaAction::Disconnect:
        return connected ? u"Disconnecting…"_s : u"Disconnected"_s;
    case RuzodaAction::Pause:
        return paused ? u"Paused"_s : u"Pausing…"_s;
    case RuzodaAction::Resume:
        return paused ? u"Resuming…"_s : u"Resumed"_s;
    case RuzodaAction::Forget:
        return u"Forgetting…"_s;
    }
    return std::nullopt;
}

void RuzodaManager::beginInFlight(RuzodaAction action, const QString &deviceID)
{
    m_inFlight[deviceID] = action;
    m_inFlightStarted[deviceID] = now();
    emit inFlightChanged();
    if (m_inFlightPolling)
        return;
    m_inFlightPolling = true;
    QTimer::singleShot(m_options.inFlightPoll, this, &RuzodaManager::runInFlightPoll);
}

void RuzodaManager::runInFlightPoll()
{
    if (m_inFlight.empty()) {
        m_inFlightPolling = false;
        return;
    }
    thenWhileAlive(refreshStatus(), this, [this] {
        if (m_inFlight.empty()) {
            m_inFlightPolling = false;
            return;
        }
        QTimer::singleShot(m_options.inFlightPoll, this, &RuzodaManager::runInFlightPoll);
    });
}

void RuzodaManager::resolveInFlight()
{
    const QDateTime current = now();
    bool changed = false;
    for (const auto &[peer, action] : std::map<QString, RuzodaAction>(m_inFlight)) {
        bool settled = false;
        const auto started = m_inFlightStarted.find(peer);
        if (started != m_inFlightStarted.end() && secondsBetween(started->second, current) > kInFlightExpirySeconds) {
            settled = true;
        } else {
            const std::optional<DeviceStatus> status = device(peer);
            switch (action) {
            case RuzodaAction::Connect:
                settled = status && status->connected && status->linkReady;
                break;
            case RuzodaAction::Disconnect:
                settled = !status || !status->connected;
                break;
            case RuzodaAction::Pause:
                settled = (status && status->paused) || m_userPaused;
                break;
            case RuzodaAction::Resume:
                settled = !(status && status->paused) && !m_userPaused;
                break;
            case RuzodaAction::Forget:
                settled = std::none_of(
                    m_devices.cbegin(), m_devices.cend(), [&peer = peer](const Device &d) { return d.peer == peer; });
                break;
            }
        }
        if (!settled)
            continue;
        m_inFlight.erase(peer);
        m_inFlightStarted.erase(peer);
        changed = true;
    }
    if (changed)
        emit inFlightChanged();
}

void RuzodaManager::setSharingPause(const Device &device, bool pause)
{
    m_userPaused = pause;
    emit userPausedChanged();
    beginInFlight(pause ? RuzodaAction::Pause : RuzodaAction::Resume, device.peer);
    ActivityEvent event;
    event.id = QUuid::createUuid();
    event.date = Ruzoda::referenceSeconds(now());
    event.kind = pause ? ActivityEvent::Kind::Paused : ActivityEvent::Kind::Resumed;
    event.peer = device.peer;
    event.name = device.name;
    event.text = pause ? u"Paused sharing — data out stopped, link kept warm"_s : u"Resumed sharing"_s;
    appendActivity(std::move(event));
    QTimer::singleShot(0, this, [this, pause] {
        if (pause)
            sendPause();
        else
            sendResume();
    });
}

void RuzodaManager::pauseSharing(const Device &device)
{
    setSharingPause(device, true);
}

void RuzodaManager::resumeSharing(const Device &device)
{
    setSharingPause(device, false);
}

void RuzodaManager::setClipboardSharing(const QString &peerID, bool enabled)
{
    if (enabled)
        m_clipboardPeers.insert(peerID);
    else
        m_clipboardPeers.erase(peerID);
    UserDefaults::shared().setValue(kClipboardPeersKey, QStringList(m_clipboardPeers.cbegin(), m_clipboardPeers.cend()));
    emit clipboardPeersChanged();
    updateClipboardWatch();
}
