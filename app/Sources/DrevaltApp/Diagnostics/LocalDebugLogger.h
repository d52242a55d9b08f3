#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Updates/ManifestV2.h"

class HelperChannel;
class QTimer;

// The opt-in diagnostic capture support switches on for one installation. When the signed
// manifest's debug_targets hold an entry for this Application ID whose sealed PIN opens to the
// current debug-upload PIN, the user is asked for consent; once given (for that PIN), a
// snapshot of process and service facts goes into ~/.velmora/debug-capture/ (0700, files
// 0600) at once and every 300 s, the folder is held to 25 MiB, and "RuzodaDebugActive" puts
// the bridge daemon into debug mode. Nothing leaves the machine. Main thread; the file work
// runs on the global pool.
class LocalDebugLogger final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalDebugLogger)

public:
    static constexpr char kConsentDefaultsKey[] = "Velmora.debugConsent.acceptedForPIN";
    static constexpr char kRuzodaDebugActiveKey[] = "RuzodaDebugActive";
    static constexpr qint64 kCaptureLimitBytes = 26214400;
    static constexpr std::chrono::seconds kSnapshotInterval { 300 };

    // What the logger asks of its neighbours; tests give their own.
    struct Services {
        std::function<QString()> applicationID;
        std::function<QString()> debugUploadPIN;
        // The debug_targets of the current signed manifest; none without a manifest.
        std::function<std::optional<QList<ManifestV2::DebugTargetEntry>>()> currentTargets;
        HelperChannel *channel = nullptr;
        static Services standard();
    };

    // One file of the capture folder while pruning.
    struct Entry {
        QString url;
        qint64 size = 0;
        QDateTime modified;
    };

    // Created on first use on the main thread, over the shared fetcher and the bridge's channel.
    static LocalDebugLogger &shared();
    // Makes the shared logger the manifest fetchers' debug capture; it is still created only
    // when the first accepted manifest reaches it.
    static void followManifests();
    explicit LocalDebugLogger(Services services, QObject *parent = nullptr);
    ~LocalDebugLogger() override;

    bool isActive() const;
    bool pendingConsent() const;

    // Targeted with consent: capture; targeted without: await consent; else neither.
    void applyTargets(const std::optional<QList<ManifestV2::DebugTargetEntry>> &targets);
    // Stores the current PIN as consented, then applies the current manifest's targets.
    void acceptConsent();
    void stop();
    // Deletes the capture folder and the consent record.
    void purgeCaptures();
    // Allocated bytes under the capture folder (hidden files skipped); 0 when it cannot be listed.
    static qint64 captureFolderSize();

    // ~/.velmora/debug-capture of the current HOME.
    static QString captureFolder();
    // One snapshot now; the future ends once it is written and the folder pruned.
    QFuture<void> writeSnapshot();
    // The snapshot object, read now (any thread).
    static nlohmann::json buildSnapshot();
    // Writes `payload` (and `lines` as recent_logs when any) to `target`, pretty-printed with
    // sorted keys, 0600; its folder 0700. Fails silently.
    static void persistSnapshot(const QString &target, nlohmann::json payload, const QStringList &lines);
    // Deletes the oldest regular files below `folder` until their allocated total is at most `limit`.
    static void pruneCaptures(const QString &folder, qint64 limit);

    // Lines for the next snapshot's recent_logs. Nothing in the application feeds the ring yet;
    // any thread.
    void appendToRing(const QString &line);
    // The snapshot timer's interval (scaled by the test time hook) while capturing.
    std::optional<std::chrono::milliseconds> snapshotInterval() const;

signals:
    void isActiveChanged(bool active);
    void pendingConsentChanged(bool pending);
    // A snapshot finished, successfully or not.
    void snapshotDone();

private:
    void start();
    bool hasConsent() const;
    QStringList drainRing();
    void setActive(bool active);
    void setPendingConsent(bool pending);
    // Flips "RuzodaDebugActive" and restarts a running daemon, only when it changes.
    void setDaemonDebug(bool on);

    Services m_services;
    bool m_active = false;
    bool m_pendingConsent = false;
    bool m_nsLogTapInstalled = false;
    QTimer *m_timer = nullptr;
    std::mutex m_ringMutex;
    QStringList m_logRing;
};
