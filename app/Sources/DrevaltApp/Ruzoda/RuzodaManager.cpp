#include "Ruzoda/RuzodaManager.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>

#include "Cloud/CloudLaunch.h"
#include "CollabSync/CollabGates.h"
#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/GrantBroker.h"
#include "CollabSync/LockManager.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ThenWhileAlive.h"
#include "Junk/ClipboardCapture.h"
#include "Junk/JunkStore.h"
#include "Foundation/NotificationDrain.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/HelperChannel.h"
#include "Ruzoda/RuzodaActivityHistory.h"
#include "Ruzoda/RuzodaReplies.h"
#include "Ruzoda/RuzodaStateFiles.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using RuzodaReplies::okTrue;
using RuzodaReplies::startedPromise;

namespace
{

const QString kEnabledLocallyKey = u"RuzodaEnabledLocally"_s;
const QString kLocalOnlyKey = u"RuzodaLocalNetworkOnly"_s;
const QString kAutoDetectKey = u"RuzodaAutoDetect"_s;
const QString kClipboardPeersKey = u"RuzodaClipboardPeers"_s;
const QString kKeepConnectedKey = u"RuzodaKeepConnectedMinutes"_s;
const QString kWasSharingKey = u"RuzodaWasSharing"_s;

constexpr double kStatusLimit = 8;
constexpr double kPauseLimit = 10;
constexpr double kDisconnectLimit = 10;
constexpr double kOpenSharingLimit = 30;
constexpr double kStopSharingLimit = 20;
constexpr int kDefaultDeviceLimit = 5;
constexpr double kRepairSpacing = 8;

bool defaultsBool(const QString &key, bool fallback)
{
    const QVariant stored = UserDefaults::shared().value(key);
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : fallback;
}

int defaultsInt(const QString &key)
{
    const QVariant stored = UserDefaults::shared().value(key);
    bool ok = false;
    const qlonglong value = stored.typeId() == QMetaType::Bool ? 0 : stored.toLongLong(&ok);
    return ok ? int(std::clamp<qlonglong>(value, INT_MIN, INT_MAX)) : 0;
}

std::set<QString> defaultsPeers()
{
    std::set<QString> peers;
    const QVariant stored = UserDefaults::shared().value(kClipboardPeersKey);
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return peers;
    for (const QVariant &entry : stored.toList()) {
        if (entry.typeId() == QMetaType::QString)
            peers.insert(entry.toString());
    }
    return peers;
}

bool flag(const std::optional<ManifestV2> &manifest, const QString &name)
{
    if (!manifest)
        return true;
    const auto found = manifest->behaviour.featureFlags.find(name);
    return found == manifest->behaviour.featureFlags.end() || found->second;
}

} // namespace

RuzodaManager &RuzodaManager::shared()
{
    static RuzodaManager *instance = new RuzodaManager(Options(), QCoreApplication::instance());
    return *instance;
}

RuzodaClipboard &RuzodaClipboard::shared()
{
    return RuzodaManager::shared();
}

PeerStatuses &PeerStatuses::shared()
{
    return RuzodaManager::shared();
}

RuzodaManager::RuzodaManager(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_lastRepairAt(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-1000))
{
    if (!m_options.clock)
        m_options.clock = [] {
            return QDateTime::currentDateTimeUtc();
        };
    if (!m_options.manifest)
        m_options.manifest = [] {
            return ManifestFetcherV2::shared().manifest();
        };
    if (!m_options.collabSync)
        m_options.collabSync = &CollabSyncEngine::shared();
    if (!m_options.grants)
        m_options.grants = &GrantBroker::shared();
    if (!m_options.locks)
        m_options.locks = &LockManager::shared();
    if (!m_options.notifications)
        m_options.notifications = &NotificationDrain::shared();
    if (!m_options.capture)
        m_options.capture = &ClipboardCapture::shared();

    m_clipboardPeers = defaultsPeers();
    m_keepConnectedMinutes = defaultsInt(kKeepConnectedKey);
    m_localNetworkOnly = defaultsBool(kLocalOnlyKey, false);
    m_autoDetect = defaultsBool(kAutoDetectKey, true);
    m_channel = std::make_unique<HelperChannel>(this);

    RuzodaStateFiles::Devices read = RuzodaStateFiles::readDevices(RuzodaStateFiles::devicesPath());
    m_devices = std::move(read.devices);
    m_devicesUnreadable = read.unreadable;
    pruneClipboardPeers();
    m_history = std::make_unique<RuzodaActivityHistory>(RuzodaStateFiles::activityPath(), this);
    m_history->load(now());
    startStatusTimer();
    m_channel->setOnEvent([this](const nlohmann::json &event) { handleEvent(event); });
    connect(m_options.capture, &ClipboardCapture::enabledChanged, this, [this] { updateClipboardWatch(); });
    connect(m_options.capture, &ClipboardCapture::shareEnabledChanged, this, [this] { updateClipboardWatch(); });
    updateClipboardWatch();
}

RuzodaManager::~RuzodaManager() = default;

void RuzodaManager::setCloudVolume(CloudLaunch *cloud)
{
    m_cloud = cloud;
}

QDateTime RuzodaManager::now() const
{
    return m_options.clock();
}

std::optional<ManifestV2> RuzodaManager::manifest() const
{
    return m_options.manifest();
}

QFuture<std::optional<RuzodaManager::Object>> RuzodaManager::call(Object request, double timeoutSeconds)
{
    const double seconds = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, 86400.0) : 0.0;
    return m_channel->send(std::move(request), std::chrono::milliseconds(qint64(seconds * 1000)));
}

void RuzodaManager::startStatusTimer()
{
    if (m_staleTimer)
        return;
    m_staleTimer = new QTimer(this);
    m_staleTimer->setInterval(m_options.statusInterval);
    connect(m_staleTimer, &QTimer::timeout, this, [this] {
        if (std::any_of(m_statuses.cbegin(), m_statuses.cend(), [](const DeviceStatus &s) { return s.connected; }))
            refreshStatus();
    });
    m_staleTimer->start();
}

void RuzodaManager::startIfPaired()
{
    if (m_devices.isEmpty())
        return;
    // On the write queue, so a request made meanwhile is written after the launch.
    m_channel->ensureRunningQueued();
}

bool RuzodaManager::collabFeatureEnabled() const
{
    return ::collabFeatureEnabled(manifest());
}

bool RuzodaManager::collabSyncFeatureEnabled() const
{
    return ::collabSyncFeatureEnabled(manifest());
}

void RuzodaManager::restoreSharingAtLaunch()
{
    const bool collab = collabFeatureEnabled();
    if (collab && collabSyncFeatureEnabled())
        m_options.collabSync->reconcileWatchers();
    if (!defaultsBool(kWasSharingKey, false))
        return;
    QTimer::singleShot(0, this, [this, collab] {
        if (collab)
            openSharing();
        else
            stopSharing();
    });
}

void RuzodaManager::stop()
{
    delete m_staleTimer;
    m_staleTimer = nullptr;
    delete m_autoTimer;
    m_autoTimer = nullptr;
    m_channel->stop(m_options.stopGrace);
}

QFuture<void> RuzodaManager::sendPause()
{
    auto done = startedPromise();
    thenWhileAlive(call({ { "cmd", "pause" } }, kPauseLimit), this, [this, done](std::optional<Object>) {
        thenWhileAlive(refreshStatus(), this, [done] { done->finish(); });
    });
    return done->future();
}

QFuture<void> RuzodaManager::sendResume()
{
    auto done = startedPromise();
    thenWhileAlive(call({ { "cmd", "resume" } }, kPauseLimit), this, [this, done](std::optional<Object>) {
        thenWhileAlive(refreshStatus(), this, [done] { done->finish(); });
    });
    return done->future();
}

void RuzodaManager::setShareError(std::optional<QString> error)
{
    if (m_shareError == error)
        return;
    m_shareError = std::move(error);
    emit shareErrorChanged();
}

void RuzodaManager::setSharingCode(std::optional<QString> code)
{
    if (m_sharingCode == code)
        return;
    m_sharingCode = std::move(code);
    emit sharingCodeChanged();
}

void RuzodaManager::setPairingOpen(bool open)
{
    if (m_pairingOpen == open)
        return;
    m_pairingOpen = open;
    emit pairingOpenChanged();
}

QFuture<void> RuzodaManager::openSharing()
{
    auto done = startedPromise();
    setShareError(std::nullopt);
    thenWhileAlive(
        call({ { "cmd", "open-sharing" } }, kOpenSharingLimit), this, [this, done](std::optional<Object> reply) {
            if (shareReplyFailed(reply)) {
                done->finish();
                return;
            }
            const QString code = Ruzoda::textOrEmpty(*reply, "code");
            if (!code.isEmpty())
                setSharingCode(code);
            setPairingOpen(true);
            thenWhileAlive(refreshSharing(), this, [done] { done->finish(); });
        });
    return done->future();
}

QFuture<void> RuzodaManager::stopSharing()
{
    auto done = startedPromise();
    setShareError(std::nullopt);
    thenWhileAlive(call({ { "cmd", "stop-sharing" } }, kStopSharingLimit), this, [this, done](std::optional<Object>) {
        bool hadFolders = false;
        for (ShareDevice &device : m_shareDevices) {
            hadFolders |= !device.folders.isEmpty();
            device.folders.clear();
        }
        if (hadFolders)
            emit shareDevicesChanged();
        setSharingCode(std::nullopt);
        setPairingOpen(false);
        if (!m_pendingPairings.isEmpty()) {
            m_pendingPairings.clear();
            emit pendingPairingsChanged();
        }
        thenWhileAlive(refreshSharing(), this, [done] { done->finish(); });
    });
    return done->future();
}

QFuture<void> RuzodaManager::refreshSharing()
{
    auto done = startedPromise();
    thenWhileAlive(
        call({ { "cmd", "sharing-status" } }, kStatusLimit), this, [this, done](std::optional<Object> reply) {
            if (okTrue(reply)) {
                const bool open = Ruzoda::boolOrFalse(*reply, "pairingOpen");
                setPairingOpen(open);
                const QString code = Ruzoda::textOrEmpty(*reply, "code");
                const bool sharing = Ruzoda::boolOrFalse(*reply, "sharing");
                setSharingCode(!code.isEmpty() && (sharing || open) ? std::optional<QString>(code) : std::nullopt);
                QList<ShareDevice> devices;
                if (const auto found = reply->find("shareDevices"); found != reply->end())
                    devices = RecordJson::decodeLossy<ShareDevice>(*found, &ShareDevice::fromReply)
                                  .value_or(QList<ShareDevice>());
                if (devices != m_shareDevices) {
                    m_shareDevices = std::move(devices);
                    emit shareDevicesChanged();
                }
                UserDefaults::shared().setValue(kWasSharingKey, isSharing());
            }
            thenWhileAlive(call({ { "cmd", "pending-pairings" } }, kStatusLimit),
                this,
                [this, done](std::optional<Object> pending) {
                    if (okTrue(pending)) {
                        QList<PendingPairing> list;
                        if (const auto found = pending->find("pending"); found != pending->end())
                            list = RecordJson::decodeLossy<PendingPairing>(*found, &PendingPairing::fromReply)
                                       .value_or(QList<PendingPairing>());
                        if (list != m_pendingPairings) {
                            m_pendingPairings = std::move(list);
                            emit pendingPairingsChanged();
                        }
                    }
                    done->finish();
                });
        });
    return done->future();
}

QFuture<void> RuzodaManager::refreshDirectLink()
{
    auto done = startedPromise();
    thenWhileAlive(call({ { "cmd", "direct-link" } }, kStatusLimit), this, [this, done](std::optional<Object> reply) {
        if (reply) {
            const QString link = Ruzoda::textOrEmpty(*reply, "link");
            const bool reachable = Ruzoda::boolOrFalse(*reply, "reachable");
            if (link != m_directLink) {
                m_directLink = link;
                emit directLinkChanged();
            }
            if (reachable != m_directReachable) {
                m_directReachable = reachable;
                emit directReachableChanged();
            }
        }
        done->finish();
    });
    return done->future();
}

void RuzodaManager::setAutoDisconnectAt(std::optional<QDateTime> at)
{
    if (m_autoDisconnectAt == at)
        return;
    m_autoDisconnectAt = std::move(at);
    emit autoDisconnectAtChanged();
}

void RuzodaManager::rearmAutoDisconnect(bool resetDeadline)
{
    delete m_autoTimer;
    m_autoTimer = nullptr;
    const bool anyConnected =
        std::any_of(m_statuses.cbegin(), m_statuses.cend(), [](const DeviceStatus &s) { return s.connected; });
    if (!anyConnected || m_keepConnectedMinutes < 1) {
        setAutoDisconnectAt(std::nullopt);
        return;
    }
    const QDateTime current = now();
    if (resetDeadline || !m_autoDisconnectAt)
        setAutoDisconnectAt(current.addSecs(qint64(m_keepConnectedMinutes) * 60));
    const qint64 left = std::max<qint64>(current.msecsTo(*m_autoDisconnectAt), 1000);
    m_autoTimer = new QTimer(this);
    m_autoTimer->setSingleShot(true);
    m_autoTimer->setInterval(std::chrono::milliseconds(left));
    connect(m_autoTimer, &QTimer::timeout, this, &RuzodaManager::autoDisconnectNow);
    m_autoTimer->start();
}

void RuzodaManager::autoDisconnectNow()
{
    if (m_autoTimer) {
        m_autoTimer->deleteLater();
        m_autoTimer = nullptr;
    }
    setAutoDisconnectAt(std::nullopt);
    for (const Device &device : QList<Device>(m_devices)) {
        const std::optional<DeviceStatus> status = this->device(device.peer);
        if (!status || !status->connected)
            continue;
        beginInFlight(RuzodaAction::Disconnect, device.peer);
        QTimer::singleShot(0, this, [this, peer = device.peer] { disconnect(peer); });
    }
}

void RuzodaManager::setKeepConnectedMinutes(int minutes)
{
    const int kept = minutes < 1 ? 0 : minutes;
    UserDefaults::shared().setValue(kKeepConnectedKey, kept);
    if (kept != m_keepConnectedMinutes) {
        m_keepConnectedMinutes = kept;
        emit keepConnectedMinutesChanged();
    }
    rearmAutoDisconnect(true);
}

bool RuzodaManager::isRuzodaEnabled() const
{
    if (defaultsBool(kEnabledLocallyKey, false))
        return true;
    if (!m_devices.isEmpty())
        return true;
    return ruzodaFeatureEnabled();
}

bool RuzodaManager::ruzodaFeatureEnabled() const
{
    return flag(manifest(), u"ruzoda"_s);
}

int RuzodaManager::pairedDeviceLimit() const
{
    const std::optional<ManifestV2> current = manifest();
    if (!current || !current->behaviour.maxDevices)
        return kDefaultDeviceLimit;
    return int(std::clamp<qint64>(*current->behaviour.maxDevices, 1, INT_MAX));
}

QFuture<void> RuzodaManager::setLocalNetworkOnly(bool on)
{
    m_localNetworkOnly = on;
    emit localNetworkOnlyChanged();
    return setSettingAndRestart(kLocalOnlyKey, on);
}

QFuture<void> RuzodaManager::setAutoDetect(bool on)
{
    m_autoDetect = on;
    emit autoDetectChanged();
    return setSettingAndRestart(kAutoDetectKey, on);
}

QFuture<void> RuzodaManager::setSettingAndRestart(const QString &key, bool on)
{
    UserDefaults::shared().setValue(key, on);
    auto done = startedPromise();
    // Behind any request already queued; the follow-up's requests go to the new daemon.
    thenWhileAlive(m_channel->restartQueued(), this, [this, done] {
        thenWhileAlive(followUpNetworkSettingChange(), this, [done] { done->finish(); });
    });
    return done->future();
}

QFuture<void> RuzodaManager::followUpNetworkSettingChange()
{
    auto done = startedPromise();
    QTimer::singleShot(m_options.settingFollowUpDelay, this, [this, done] {
        thenWhileAlive(refreshStatus(), this, [this, done] {
            thenWhileAlive(refreshDirectLink(), this, [this, done] {
                startRemountIfIdle();
                done->finish();
            });
        });
    });
    return done->future();
}

void RuzodaManager::startRemountIfIdle()
{
    if (!m_cloud || !m_cloud->enabled() || m_cloud->remounting())
        return;
    m_cloud->setRemounting(true);
    QTimer::singleShot(0, this, [this] {
        if (m_cloud)
            m_cloud->remountRepair();
    });
}

void RuzodaManager::pruneClipboardPeers()
{
    if (m_clipboardPeers.empty())
        return;
    std::set<QString> known;
    for (const Device &device : std::as_const(m_devices))
        known.insert(device.peer);
    for (const DeviceStatus &status : std::as_const(m_statuses))
        known.insert(status.peer);
    if (known.empty())
        return;
    std::set<QString> kept;
    std::set_intersection(m_clipboardPeers.cbegin(),
        m_clipboardPeers.cend(),
        known.cbegin(),
        known.cend(),
        std::inserter(kept, kept.end()));
    if (kept == m_clipboardPeers)
        return;
    m_clipboardPeers = std::move(kept);
    QStringList list(m_clipboardPeers.cbegin(), m_clipboardPeers.cend());
    UserDefaults::shared().setValue(kClipboardPeersKey, list);
    emit clipboardPeersChanged();
    updateClipboardWatch();
}

void RuzodaManager::scheduleVolumeRepair()
{
    if (!m_cloud || !m_cloud->enabled() || m_repairScheduled)
        return;
    m_repairScheduled = true;
    const double elapsed = double(m_lastRepairAt.msecsTo(now())) / 1000.0;
    const double delay = std::max(kRepairSpacing - elapsed, 1.0);
    QTimer::singleShot(std::chrono::milliseconds(qint64(delay * 1000)), this, [this] {
        m_repairScheduled = false;
        m_lastRepairAt = now();
        startRemountIfIdle();
    });
}

void RuzodaManager::appendActivity(ActivityEvent event)
{
    m_history->append(std::move(event), now());
    emit activityLogChanged();
}

void RuzodaManager::sampleHistory()
{
    m_history->sample(m_statuses, now());
}

QFuture<void> RuzodaManager::saveActivityIfDirty()
{
    return m_history->saveIfDirty();
}

QList<RuzodaManager::HistSample> RuzodaManager::historySamples(
    const QString &key, const QDateTime &from, const QDateTime &to) const
{
    return m_history->samples(key, Ruzoda::referenceSeconds(from), Ruzoda::referenceSeconds(to));
}

std::optional<QDateTime> RuzodaManager::earliestActivityDate() const
{
    const std::optional<double> earliest = m_history->earliest();
    if (!earliest)
        return std::nullopt;
    return Ruzoda::fromReferenceSeconds(*earliest);
}

std::optional<RuzodaManager::ActivityEvent> RuzodaManager::lastTransferEvent(const std::optional<QString> &peer) const
{
    return m_history->lastTransfer(peer);
}

bool RuzodaManager::saveDevices()
{
    if (!RuzodaStateFiles::write(
            RuzodaStateFiles::devicesPath(), RuzodaStateFiles::encodeDevices(m_devices), m_devicesUnreadable))
        return false;
    m_devicesUnreadable = false;
    return true;
}

const QList<RuzodaManager::Device> &RuzodaManager::devices() const
{
    return m_devices;
}

const QList<RuzodaManager::DeviceStatus> &RuzodaManager::statuses() const
{
    return m_statuses;
}

QMetaObject::Connection RuzodaManager::onStatusesChanged(QObject *context, std::function<void()> changed)
{
    return connect(this, &RuzodaManager::statusesChanged, context, std::move(changed));
}

bool RuzodaManager::pairing() const
{
    return m_pairing;
}

std::optional<QString> RuzodaManager::lastError() const
{
    return m_lastError;
}

const QList<RuzodaManager::ShareDevice> &RuzodaManager::shareDevices() const
{
    return m_shareDevices;
}

std::optional<QString> RuzodaManager::sharingCode() const
{
    return m_sharingCode;
}

bool RuzodaManager::pairingOpen() const
{
    return m_pairingOpen;
}

const QList<RuzodaManager::PendingPairing> &RuzodaManager::pendingPairings() const
{
    return m_pendingPairings;
}

std::optional<QString> RuzodaManager::shareError() const
{
    return m_shareError;
}

QString RuzodaManager::directLink() const
{
    return m_directLink;
}

bool RuzodaManager::directReachable() const
{
    return m_directReachable;
}

bool RuzodaManager::reverseConnectGuidance() const
{
    return m_reverseConnectGuidance;
}

void RuzodaManager::setReverseConnectGuidance(bool shown)
{
    if (shown == m_reverseConnectGuidance)
        return;
    m_reverseConnectGuidance = shown;
    emit reverseConnectGuidanceChanged();
}

const std::map<QString, RuzodaManager::TransferStatus> &RuzodaManager::activeTransfers() const
{
    return m_activeTransfers;
}

const std::map<QString, RuzodaManager::RuzodaAction> &RuzodaManager::inFlight() const
{
    return m_inFlight;
}

std::optional<QDateTime> RuzodaManager::inFlightStarted(const QString &peer) const
{
    const auto found = m_inFlightStarted.find(peer);
    if (found == m_inFlightStarted.end())
        return std::nullopt;
    return found->second;
}

std::optional<QDateTime> RuzodaManager::lastRuzodaUpdateCheck() const
{
    return m_lastRuzodaUpdateCheck;
}

JunkStore &RuzodaManager::junk() const
{
    return m_options.junk ? *m_options.junk : JunkStore::shared();
}

const std::set<QString> &RuzodaManager::clipboardPeers() const
{
    return m_clipboardPeers;
}

int RuzodaManager::keepConnectedMinutes() const
{
    return m_keepConnectedMinutes;
}

std::optional<QDateTime> RuzodaManager::autoDisconnectAt() const
{
    return m_autoDisconnectAt;
}

bool RuzodaManager::userPaused() const
{
    return m_userPaused;
}

bool RuzodaManager::localNetworkOnly() const
{
    return m_localNetworkOnly;
}

bool RuzodaManager::autoDetect() const
{
    return m_autoDetect;
}

double RuzodaManager::transferRate() const
{
    return m_transferRate;
}

const QList<RuzodaManager::ActivityEvent> &RuzodaManager::activityLog() const
{
    return m_history->log();
}

bool RuzodaManager::isSharing() const
{
    return m_sharingCode || m_pairingOpen
        || std::any_of(
            m_shareDevices.cbegin(), m_shareDevices.cend(), [](const ShareDevice &d) { return !d.folders.isEmpty(); });
}

HelperChannel &RuzodaManager::channel()
{
    return *m_channel;
}
