#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include "Ruzoda/RuzodaRecords.h"
#include "Updates/ManifestV2.h"

class CloudMountManager;
class CollabSyncEngine;
class GrantBroker;
class HelperChannel;
class LockManager;
class QTimer;
class RuzodaActivityHistory;

// The application's side of the peer bridge: owns the one `ravelind` daemon (through its
// HelperChannel), holds the bridge state the interface shows and is the only way the
// application talks to the daemon. Main thread only; every published property has a change
// signal. Asynchronous operations return a QFuture that ends on the main thread.
class RuzodaManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuzodaManager)

public:
    using Object = nlohmann::json;
    using Device = Ruzoda::Device;
    using DeviceStatus = Ruzoda::DeviceStatus;
    using ShareDevice = Ruzoda::ShareDevice;
    using SharedFolder = Ruzoda::SharedFolder;
    using PendingPairing = Ruzoda::PendingPairing;
    using TransferStatus = Ruzoda::TransferStatus;
    using RuzodaAction = Ruzoda::RuzodaAction;
    using ActivityEvent = Ruzoda::ActivityEvent;
    using HistSample = Ruzoda::HistSample;

    struct Options {
        // Now; the system clock when unset.
        std::function<QDateTime()> clock;
        // The verified remote manifest; the shared fetcher's when unset.
        std::function<std::optional<ManifestV2>()> manifest;
        // The collaborative sync engine; the shared one when unset.
        CollabSyncEngine *collabSync = nullptr;
        // The share-request broker and the edit-lock manager; the shared ones when unset.
        GrantBroker *grants = nullptr;
        LockManager *locks = nullptr;
        std::chrono::milliseconds statusInterval { 30000 };
        std::chrono::milliseconds settingFollowUpDelay { 1200 };
        std::chrono::milliseconds stopGrace { 1500 };
    };

    // The one manager of the process, created on first use over the current HOME.
    static RuzodaManager &shared();

    // Reads the devices and activity files and the bridge settings; starts no daemon.
    explicit RuzodaManager(Options options, QObject *parent = nullptr);
    ~RuzodaManager() override;

    // The combined cloud volume the bridge repairs; none: no volume. Not owned.
    void setCloudVolume(CloudMountManager *cloud);

    // Sends one request (an object with at least "cmd") and ends with the reply object, or
    // none when the daemon could not be started, the request not be encoded or written, or no
    // reply came within `timeoutSeconds`. Never throws.
    QFuture<std::optional<Object>> call(Object request, double timeoutSeconds);

    // Launch steps: the daemon starts now only when devices are remembered; sharing is opened
    // again when it was open at the last quit.
    void startIfPaired();
    void restoreSharingAtLaunch();
    // Quit: stops the timers, closes the daemon's input, sends it the terminate signal and
    // waits at most the stop grace for it to exit. Never kills it.
    void stop();

    QFuture<void> sendPause();
    QFuture<void> sendResume();
    QFuture<void> openSharing();
    QFuture<void> stopSharing();
    QFuture<void> refreshSharing();
    QFuture<void> refreshStatus();
    QFuture<void> refreshDirectLink();
    QFuture<void> disconnect(const QString &peer);

    // Below 1: no automatic disconnect. Re-arms the deadline from now.
    void setKeepConnectedMinutes(int minutes);
    void rearmAutoDisconnect(bool resetDeadline);
    void autoDisconnectNow();

    // The gate: "RuzodaEnabledLocally", else remembered devices, else the manifest's flag.
    bool isRuzodaEnabled() const;
    bool ruzodaFeatureEnabled() const;
    int pairedDeviceLimit() const;

    // Store the setting, restart the daemon behind queued requests and return at once; the
    // follow-up (status, direct link, volume remount) runs after the restart and the delay, and
    // the future ends with it.
    QFuture<void> setLocalNetworkOnly(bool on);
    QFuture<void> setAutoDetect(bool on);
    void pruneClipboardPeers();
    void scheduleVolumeRepair();

    // Activity history.
    void appendActivity(ActivityEvent event);
    void sampleHistory();
    // Writes the file on the serial writer when something changed; the future ends when written.
    QFuture<void> saveActivityIfDirty();
    QList<HistSample> historySamples(const QString &key, const QDateTime &from, const QDateTime &to) const;
    std::optional<QDateTime> earliestActivityDate() const;
    std::optional<ActivityEvent> lastTransferEvent(const std::optional<QString> &peer) const;

    // Writes the devices file whole (setting an unreadable one aside first). False on failure.
    bool saveDevices();

    const QList<Device> &devices() const;
    const QList<DeviceStatus> &statuses() const;
    bool pairing() const;
    std::optional<QString> lastError() const;
    const QList<ShareDevice> &shareDevices() const;
    std::optional<QString> sharingCode() const;
    bool pairingOpen() const;
    const QList<PendingPairing> &pendingPairings() const;
    std::optional<QString> shareError() const;
    QString directLink() const;
    bool directReachable() const;
    bool reverseConnectGuidance() const;
    const std::map<QString, TransferStatus> &activeTransfers() const;
    const std::map<QString, RuzodaAction> &inFlight() const;
    const std::set<QString> &clipboardPeers() const;
    int keepConnectedMinutes() const;
    std::optional<QDateTime> autoDisconnectAt() const;
    bool userPaused() const;
    bool localNetworkOnly() const;
    bool autoDetect() const;
    double transferRate() const;
    const QList<ActivityEvent> &activityLog() const;
    bool isSharing() const;

    HelperChannel &channel();

signals:
    void devicesChanged();
    void statusesChanged();
    void pairingChanged();
    void lastErrorChanged();
    void shareDevicesChanged();
    void sharingCodeChanged();
    void pairingOpenChanged();
    void pendingPairingsChanged();
    void shareErrorChanged();
    void directLinkChanged();
    void directReachableChanged();
    void reverseConnectGuidanceChanged();
    void activeTransfersChanged();
    void inFlightChanged();
    void clipboardPeersChanged();
    void keepConnectedMinutesChanged();
    void autoDisconnectAtChanged();
    void userPausedChanged();
    void localNetworkOnlyChanged();
    void autoDetectChanged();
    void transferRateChanged();
    void activityLogChanged();
    // Every event line of the daemon, in arrival order, after a collaborative-sync event has
    // been handed to the engine, broker or lock manager; the rest belongs to the event
    // dispatcher.
    void daemonEvent(const nlohmann::json &event);
    // A collaborative-sync event of the daemon, just handed to the engine, broker or lock
    // manager.
    void syncEventHandled(const nlohmann::json &event);

private:
    QDateTime now() const;
    std::optional<ManifestV2> manifest() const;
    bool collabFeatureEnabled() const;
    bool collabSyncFeatureEnabled() const;
    void startStatusTimer();
    QFuture<void> setSettingAndRestart(const QString &key, bool on);
    QFuture<void> followUpNetworkSettingChange();
    void startRemountIfIdle();
    void setShareError(std::optional<QString> error);
    void setSharingCode(std::optional<QString> code);
    void setPairingOpen(bool open);
    void setAutoDisconnectAt(std::optional<QDateTime> at);

    Options m_options;
    QList<Device> m_devices;
    QList<DeviceStatus> m_statuses;
    bool m_pairing = false;
    std::optional<QString> m_lastError;
    QList<ShareDevice> m_shareDevices;
    std::optional<QString> m_sharingCode;
    bool m_pairingOpen = false;
    QList<PendingPairing> m_pendingPairings;
    std::optional<QString> m_shareError;
    QString m_directLink;
    bool m_directReachable = false;
    bool m_reverseConnectGuidance = false;
    std::map<QString, TransferStatus> m_activeTransfers;
    std::map<QString, RuzodaAction> m_inFlight;
    std::map<QString, QDateTime> m_inFlightStarted;
    std::set<QString> m_clipboardPeers;
    int m_keepConnectedMinutes = 0;
    std::optional<QDateTime> m_autoDisconnectAt;
    QTimer *m_autoTimer = nullptr;
    bool m_userPaused = false;
    bool m_localNetworkOnly = false;
    bool m_autoDetect = true;
    QTimer *m_staleTimer = nullptr;
    bool m_repairScheduled = false;
    QDateTime m_lastRepairAt;
    double m_transferRate = 0;
    bool m_devicesUnreadable = false;
    CloudMountManager *m_cloud = nullptr;
    std::unique_ptr<RuzodaActivityHistory> m_history;
    std::unique_ptr<HelperChannel> m_channel;
};
