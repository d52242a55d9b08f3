#pragma once

#include <chrono>
#include <deque>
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
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Cloud/PeerMounts.h"
#include "CollabSync/PeerStatuses.h"
#include "Foundation/RuzodaRecords.h"
#include "Junk/JunkItem.h"
#include "Junk/RuzodaClipboard.h"
#include "Updates/ManifestV2.h"

class ClipboardCapture;
class CloudLaunch;
class CollabSyncEngine;
class GrantBroker;
class HelperChannel;
class JunkStore;
class LockManager;
class NotificationDrain;
class QTimer;
class Picture;
class RuzodaActivityHistory;

// The application's side of the peer bridge: owns the one `ravelind` daemon (through its
// HelperChannel), holds the bridge state the interface shows and is the only way the
// application talks to the daemon. Main thread only; every published property has a change
// signal. Asynchronous operations return a QFuture that ends on the main thread.
class RuzodaManager final : public QObject, public RuzodaClipboard, public PeerMounts, public PeerStatuses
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
        // The scrap store and the notification drain; the shared ones when unset.
        JunkStore *junk = nullptr;
        NotificationDrain *notifications = nullptr;
        // The clipboard switches; the shared ones when unset.
        ClipboardCapture *capture = nullptr;
        // How often the clipboard's change count is looked at while sharing it.
        std::chrono::milliseconds clipWatchInterval { 800 };
        std::chrono::milliseconds statusInterval { 30000 };
        // How long status events gather before their one refresh.
        std::chrono::milliseconds statusCoalesce { 700 };
        // How long a finished transfer stays listed.
        std::chrono::milliseconds transferLinger { 2500 };
        // The status poll while an action is in flight.
        std::chrono::milliseconds inFlightPoll { 700 };
        std::chrono::milliseconds settingFollowUpDelay { 1200 };
        std::chrono::milliseconds stopGrace { 1500 };
    };

    // The one manager of the process, created on first use over the current HOME.
    static RuzodaManager &shared();

    // Reads the devices and activity files and the bridge settings; starts no daemon.
    explicit RuzodaManager(Options options, QObject *parent = nullptr);
    ~RuzodaManager() override;

    // The combined cloud volume the bridge repairs; none: no volume. Not owned.
    void setCloudVolume(CloudLaunch *cloud);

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
    // One status refresh at a time: a call while one runs is served by the one follow-up that
    // starts when it ends, so every caller resumes after a refresh begun after its call.
    QFuture<void> refreshStatus();
    QFuture<void> refreshDirectLink();
    QFuture<void> disconnect(const QString &peer);

    // One event line of the daemon; bad input is dropped.
    void handleEvent(const nlohmann::json &event);

    // Link states and actions in flight.
    std::optional<DeviceStatus> device(const QString &id) const;
    std::optional<QString> statusText(const QString &deviceID) const;
    void beginInFlight(RuzodaAction action, const QString &deviceID);
    void pauseSharing(const Device &device);
    void resumeSharing(const Device &device);
    void setClipboardSharing(const QString &peerID, bool enabled);

    // Pairing and devices. pair() ends with the paired device's peer id, none when it failed.
    QFuture<std::optional<QString>> pair(const QString &code);
    QFuture<void> forget(const QString &peer);
    QFuture<void> mountAndRefresh(const QString &peer);
    // The rclone remote of the device's shared folders, or none.
    QFuture<std::optional<QString>> mountPeer(const QString &peer) override;
    // "VLRuzoda_", the id's first twelve characters, "_" and a digest of the whole id: ids of
    // one key type share their start, so the start alone could give two devices one remote.
    static QString remoteName(const QString &peer);

    // Sharing requests.
    QFuture<void> openForPairing();
    QFuture<void> rotateCode();
    QFuture<void> confirmPairing(const QString &id);
    QFuture<void> rejectPairing(const QString &id);
    QFuture<void> setDeviceShares(const QString &peer, const QList<SharedFolder> &folders);
    QFuture<void> addSharedFolder(const QString &peer, const QString &path, bool readWrite);
    // Every path not shared yet, in one request (one addition per path would each start from
    // the same list).
    QFuture<void> addSharedFolders(const QString &peer, const QStringList &paths, bool readWrite);
    QFuture<void> removeSharedFolder(const QString &peer, const QString &id);
    QFuture<void> setSharedFolderReadWrite(const QString &peer, const QString &id, bool readWrite);
    QList<SharedFolder> sharedFolders(const QString &peer) const;

    // The companion release check, at most every six hours while a connected device reports
    // its version.
    static DeviceStatus parseDeviceStatus(const nlohmann::json &entry);
    void checkCompanionUpdate();
    QFuture<void> runCompanionUpdateCheck();
    static QList<qint64> versionComponents(const QString &version);
    static bool isOlderVersion(const QString &version, const QString &than);
    std::optional<QDateTime> lastRuzodaUpdateCheck() const;

    // Texts of events and received items.
    static QString fileListSummary(const nlohmann::json &files);
    static QString quotedSnippet(const QString &text);
    static QString clipDescription(const nlohmann::json &clip);
    static QString friendlyRuzodaError(const QString &text);
    static QString companionDownloadURL(const nlohmann::json &release);
    static nlohmann::json wireFolders(const QList<SharedFolder> &folders);
    // The one folder inside ruzoda-received/ that files of the named sender go to.
    static QString receivedFolderName(const QString &sender);
    static QString receivedFolderPath(const QString &sender);
    void addOfferedFileScrap(const nlohmann::json &entry, const QString &fromName, const QString &fromPeer);
    // Writes the entries that carry their content into the sender's folder off the main thread
    // and files them as one scrap; the future ends once the scrap is added (or nothing was written).
    QFuture<void> storeReceivedFiles(const nlohmann::json &entries, const QString &from);

    // Outgoing clipboard. The watch runs while sharing is switched on and a device is marked;
    // each change of the clipboard after it started is captured once.
    bool suppressNextOutgoing() const override;
    void setSuppressNextOutgoing(bool suppress) override;
    void updateClipboardWatch() override;
    bool clipWatchRunning() const;
    // The clipboard's change count the watch took last.
    qint64 lastClipChange() const;
    void captureOutgoingClipboard();
    void sendClipboardItem(const Object &payload, const QStringList &peers);
    // Offers each item through the daemon, then announces the accepted ones to the peers that
    // still qualify; the future ends after the last announcement.
    QFuture<void> offerClipboardFiles(const QList<QUrl> &urls, const QStringList &peers);
    void rememberReceived(const QString &key);
    const QStringList &recentReceivedKeys() const;

    // Clipboard payloads. Everything here but the echo keys may block: off the main thread.
    static constexpr qint64 kLargeItemLimit = 67108864;
    static QString imageEchoKey(const QByteArray &bytes);
    static QString filesEchoKey(const nlohmann::json &entries);
    static QString receivedFileKey(const nlohmann::json &file);
    // The bytes of the frame a payload makes between two daemons, with room for what the
    // sending daemon adds (its name and time); what a receiving daemon takes is at most
    // kLargeItemLimit.
    static qint64 clipboardFrameBytes(const Object &payload);
    // The exit status, or -1 when the tool could not be started; its output is discarded.
    static int runTool(const QString &path, const QStringList &arguments);
    // The folder as a zip archive holding the folder itself as its top entry; none when the
    // archiver failed or its archive could not be read.
    static std::optional<QByteArray> zipFolder(const QString &folder);
    static void removeFileQuietly(const QString &path);
    // The in-line entries of the copied items, or none when the selection is not to travel in
    // line (too large, unmeasurable); an empty list when no item could be put in line.
    static std::optional<nlohmann::json> inlineFileEntries(const QList<QUrl> &urls);
    // The bytes of the copied items as first measured, counting stops once past the limit.
    static qint64 selectionBytes(const QList<QUrl> &urls);

    // Incoming clipboard items of the daemon's clipboard events.
    void receiveClip(const nlohmann::json &clip);
    struct ReceivedFile {
        QString path;
        QString name;
    };
    // Writes the in-line entries into `folder` (which lies directly inside ruzoda-received/);
    // nothing lands outside it.
    static QList<ReceivedFile> writeReceivedFiles(const QString &folder, const nlohmann::json &entries, const QString &from);
    void addReceivedFilesScrap(const QList<ReceivedFile> &files, const QString &from);
    QFuture<void> fetchOfferedFile(const QString &peer, const QString &fileID, const JunkItem &scrap);

    // Below 1: no automatic disconnect. Re-arms the deadline from now.
    void setKeepConnectedMinutes(int minutes);
    void rearmAutoDisconnect(bool resetDeadline);
    void autoDisconnectNow();

    // The gate: "RuzodaEnabledLocally", else remembered devices, else the manifest's flag.
    bool isRuzodaEnabled() const;
    // The manifest's "collab" flag as this manager sees its manifest (on when there is none).
    bool collabFeatureEnabled() const;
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

    const QList<Device> &devices() const override;
    const QList<DeviceStatus> &statuses() const override;
    QMetaObject::Connection onStatusesChanged(QObject *context, std::function<void()> changed) override;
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
    // Lowered by the Devices tab when its guidance sheet closes.
    void setReverseConnectGuidance(bool shown);
    const std::map<QString, TransferStatus> &activeTransfers() const;
    const std::map<QString, RuzodaAction> &inFlight() const;
    std::optional<QDateTime> inFlightStarted(const QString &peer) const;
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
    // The capture of the clipboard change with this count has ended: shared, offered or held
    // back.
    void outgoingClipboardSettled(qint64 changeCount);

private:
    QDateTime now() const;
    std::optional<ManifestV2> manifest() const;
    bool collabSyncFeatureEnabled() const;
    void startStatusTimer();
    QFuture<void> setSettingAndRestart(const QString &key, bool on);
    QFuture<void> followUpNetworkSettingChange();
    void startRemountIfIdle();
    JunkStore &junk() const;
    void startStatusRefresh(std::shared_ptr<QPromise<void>> promise);
    void applyStatusReply(const nlohmann::json &reply);
    void resolveInFlight();
    void runInFlightPoll();
    void logLinkEvent(ActivityEvent::Kind kind, const DeviceStatus &status, const QString &text);
    void setPairing(bool pairing);
    void setLastError(std::optional<QString> error);
    void handleTransferEvent(const nlohmann::json &payload);
    void handleFetchDone(const nlohmann::json &payload);
    void scheduleCoalescedStatusRefresh();
    void setSharingPause(const Device &device, bool pause);
    void pushUpdateNotices(QStringList targets, const Object &notice, const std::shared_ptr<QPromise<void>> &done);
    void setShareError(std::optional<QString> error);
    // Publishes the share error of a missing reply or one with an error; true then.
    bool shareReplyFailed(const std::optional<Object> &reply);
    // Runs a folder edit after those before it have been sent and refreshed, so each one is
    // made on the list the one before it left; `done` finishes with it.
    QFuture<void> queueShareEdit(std::function<QFuture<void>()> edit);
    void runNextShareEdit();
    void setSharingCode(std::optional<QString> code);
    void setPairingOpen(bool open);
    void setAutoDisconnectAt(std::optional<QDateTime> at);
    ClipboardCapture &capture() const;
    // A new entry dated now.
    void recordActivity(ActivityEvent::Kind kind,
        const QString &peer,
        const QString &name,
        const QString &text,
        const QString &category,
        qint64 fileCount);
    void clipWatchTick();
    // The peers of `peers` still marked and connected, in order.
    QStringList clipboardTargets(const QStringList &peers) const;
    QString statusName(const QString &peer) const;
    void prepareOutgoingFiles(const QList<QUrl> &urls, const QStringList &peers, const QStringList &keys, qint64 change);
    struct OfferRun;
    void offerNext(const std::shared_ptr<OfferRun> &run);
    void announceNext(const std::shared_ptr<OfferRun> &run);
    void prepareOutgoingImage(const Picture &picture, const QStringList &peers, const QStringList &keys, qint64 change);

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
    std::deque<std::pair<std::function<QFuture<void>()>, std::shared_ptr<QPromise<void>>>> m_shareEdits;
    bool m_shareEditRunning = false;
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
    // The running status refresh and the one follow-up waiting for it.
    std::shared_ptr<QPromise<void>> m_refreshRunning;
    std::shared_ptr<QPromise<void>> m_refreshFollowUp;
    bool m_statusRefreshScheduled = false;
    bool m_inFlightPolling = false;
    std::set<QString> m_loggedConnected;
    std::map<QString, QDateTime> m_connectedSince;
    std::optional<QDateTime> m_lastRuzodaUpdateCheck;
    CloudLaunch *m_cloud = nullptr;
    std::unique_ptr<RuzodaActivityHistory> m_history;
    QTimer *m_clipWatch = nullptr;
    qint64 m_lastClipChange = 0;
    bool m_suppressNextOutgoing = false;
    QStringList m_recentReceivedKeys;
    std::unique_ptr<HelperChannel> m_channel;
};
