#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include "AppCatalogue/AppMoveManifest.h"

class AppRelocatorEngine;
class MountWatcher;
class QTimer;

// Watches the apps the engine moved to the drive: a vendor's installer putting a real bundle
// back at the app's place, the link vanishing, the drive copy emptied by a failed self-update.
// Each finding is appended to the app's manifest and announced on the app bus; a reinstalled
// app is moved again through the engine once it has quit, unless it asks for new privacy
// permissions or is now refused, with a growing wait after failed attempts. Sweeps run at
// start, every 600 s and after every mount, one at a time, inspecting one app after another.
// All state is the main thread's; the permission read, the running-app look-up, the
// classification and the backup restore run on the pool.
class VendorReinstallMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VendorReinstallMonitor)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::seconds kSweepInterval { 600 };

    // Kept in memory only: a reinstalled app that was running when found.
    struct PendingReRelocate {
        QUuid manifestID;
        QString bundleID;
        QString displayName;
        QDateTime queuedAt;
        friend bool operator==(const PendingReRelocate &, const PendingReRelocate &) = default;
    };
    // Kept in memory only: a reinstalled app whose new copy asks for permissions the old one did not.
    struct PendingEntitlementReview {
        QUuid manifestID;
        QString bundleID;
        QString displayName;
        QStringList previousKeys; // sorted, no repeats
        QStringList requestedKeys;
        QDateTime detectedAt;
        friend bool operator==(const PendingEntitlementReview &, const PendingEntitlementReview &) = default;
    };
    struct InFlightRereloc {
        QUuid sourceManifestID;
        QString bundleID;
        QDateTime startedAt;
    };

    // The process's monitor, on the shared engine.
    static VendorReinstallMonitor &shared();
    explicit VendorReinstallMonitor(AppRelocatorEngine &engine, QObject *parent = nullptr);
    ~VendorReinstallMonitor() override;

    // A sweep now, the timer, and the mount, quit and engine observers; nothing when running.
    void start();
    // Ends the timer and the observers and forgets the apps waiting to quit and the jobs in
    // flight; the reviews and a running sweep stay.
    void stop();
    bool isRunning() const;

    // Inspects every done manifest, one after the other. Dropped while one runs; `done`, when
    // given, runs on the main thread when this sweep has finished (at once when dropped).
    void sweep(std::function<void()> done = {});
    bool isSweeping() const;
    std::optional<QDateTime> lastSweepAt() const;

    // The published maps, by bundle identifier. The interface may change them (a review approved).
    const std::map<QString, PendingReRelocate> &waitingOnQuit() const;
    const std::map<QString, PendingEntitlementReview> &pendingEntitlementReview() const;
    void setWaitingOnQuit(std::map<QString, PendingReRelocate> waiting);
    void setPendingEntitlementReview(std::map<QString, PendingEntitlementReview> reviews);
    int waitingOnQuitCount() const;
    int pendingEntitlementReviewCount() const;
    // Engine jobs queued by this monitor, by job id, until their completion notice.
    const std::map<QUuid, InFlightRereloc> &inFlightRerelocs() const;

    // What "now" is for records, the back-off and the sweep time; the system clock by default.
    void setClock(Clock clock);

    // Test builds only: stopped, with every map and the last sweep time cleared.
    void resetForTesting();

Q_SIGNALS:
    void waitingOnQuitChanged();
    void pendingEntitlementReviewChanged();
    void lastSweepAtChanged();
    void isSweepingChanged();

private:
    using Step = std::function<void()>;

    void triggerSweep();
    void sweepNext(std::shared_ptr<std::vector<AppMoveManifest>> manifests, std::size_t index, QDateTime now);
    void finishSweep();
    void inspect(AppMoveManifest manifest, const QDateTime &now, Step done);
    void inspectLink(AppMoveManifest manifest, Step done);
    void inspectReinstall(AppMoveManifest manifest, const QDateTime &now, Step done);
    void handleReinstall(AppMoveManifest manifest, Step done);
    void reRelocate(AppMoveManifest manifest, Step done);
    void handleAppTerminated(const QString &bundleID);
    void handleEngineCompletion(const QVariantMap &userInfo);
    void recordModification(AppMoveManifest &manifest, ExternalModification::Kind kind);
    void recordReRelocateFailure(AppMoveManifest manifest);
    void post(const QString &name, const QVariantMap &userInfo);
    void reloadRegistry();
    bool engineIsMoving(const QString &originalPath) const;

    AppRelocatorEngine &m_engine;
    Clock m_clock;
    std::map<QString, PendingReRelocate> m_waitingOnQuit;
    std::map<QString, PendingEntitlementReview> m_pendingEntitlementReview;
    std::optional<QDateTime> m_lastSweepAt;
    bool m_isSweeping = false;
    std::vector<std::function<void()>> m_sweepWaiters;
    QTimer *m_sweepTimer = nullptr;
    MountWatcher *m_mountWatcher = nullptr;
    QMetaObject::Connection m_runningAppObserver;
    // The engine notice's observer lives as long as this object.
    QObject *m_engineCompleteObserver = nullptr;
    std::map<QUuid, InFlightRereloc> m_inFlightRerelocs;
    std::set<QUuid> m_preparing; // manifests whose re-relocation is being prepared
};
