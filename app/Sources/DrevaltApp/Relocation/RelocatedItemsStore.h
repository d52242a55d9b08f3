#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "Platform/Result.h"
#include "Relocation/MoveJob.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RelocatedItem.h"
#include "Relocation/ScanDiagnostic.h"

class AutoSyncManager;
class LocalFolderMover;
class MoverJobsFollower;

// The inventory of this computer's folders that live on the drive: completed user moves
// from their manifests plus what a walk of this computer's folder on the drive finds, each
// with a verdict on its copy. Rebuilt by every scan, never stored. Main thread; the scan
// runs in the background, one at a time, and is published in one step.
class RelocatedItemsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelocatedItemsStore)

public:
    // Posted on AppBus::shared() (no object) when the set of relocated folders changed.
    static const QString kStateChangedNotification;

    struct ScanResult {
        std::vector<RelocatedItem> items;
        ScanDiagnostic diagnostic;
    };

    struct MoveBackError {
        enum class Kind {
            InsufficientSpace,
            ParentMissing,
            SymlinkRemovalFailed,
            DriveCopyInaccessible,
            RsyncUnavailable
        };
        Kind kind = Kind::RsyncUnavailable;
        qint64 need = 0;
        qint64 have = 0;
        QString path;
        QString message() const;
    };

    struct DeleteError {
        enum class Kind { StepsFailed, NotBroken };
        Kind kind = Kind::NotBroken;
        QString failures; // joined by "; "
        QString message() const;
    };

    // On the mover's shared instance and the auto-sync manager's.
    static RelocatedItemsStore &shared();
    // Without a mover (a listing only) no move back can start.
    RelocatedItemsStore(LocalFolderMover *mover, AutoSyncManager &autoSync, QObject *parent = nullptr);
    ~RelocatedItemsStore() override;

    const std::vector<RelocatedItem> &items() const;
    const std::set<QUuid> &moveBackInProgress() const;
    const ScanDiagnostic &lastScanDiagnostic() const;
    bool isRefreshing() const;

    // Starts a scan unless one runs (a call meanwhile is dropped, not queued); returns at once.
    void refresh();

    // Hands the mover a move of the drive copy back into the folder's old parent and follows
    // it; the reverse job's id. Checks first, in order: the copy's verdict, rsync, the copy,
    // the old parent, the space; then removes a link at the source location.
    Result<QUuid, MoveBackError> moveBack(const RelocatedItem &item, bool force, std::optional<qint64> availableBytes);
    // For an orphaned, missing or empty item: removes the copy (only inside this computer's
    // folder on the drive), a link at the source location, the manifest and any auto-sync
    // policy, then re-scans. Synchronous.
    Result<void, DeleteError> deleteBroken(const RelocatedItem &item);

    // The scan itself (blocks; background only), on candidate manifests in their order.
    static ScanResult scan(const std::vector<MoveManifest> &candidates);
    static RelocatedItem::Integrity integrity(const MoveManifest &manifest);
    static std::optional<QString> expectedDriveParent(const QString &source);
    // The drive path the status file reports, else /Volumes/NVMe. Read afresh.
    static QString nvmePathFromStatus();

Q_SIGNALS:
    // items and lastScanDiagnostic were replaced and isRefreshing is false again.
    void itemsChanged();
    void refreshingChanged(bool refreshing);
    void moveBackInProgressChanged();

private:
    void publish(ScanResult result);
    void handleJobs(const std::vector<MoveJob> &jobs);
    void setInProgress(const QUuid &id, bool running);

    QPointer<LocalFolderMover> m_mover;
    AutoSyncManager &m_autoSync;
    MoverJobsFollower *m_jobsObserver = nullptr;
    std::vector<RelocatedItem> m_items;
    std::set<QUuid> m_moveBackInProgress;
    ScanDiagnostic m_lastScanDiagnostic;
    bool m_isRefreshing = false;
    std::map<QUuid, QUuid> m_reverseJobMap; // reverse job id → item id
    std::map<QUuid, MovePhase> m_jobPhases; // each listed job's phase at the last change
    bool m_rescanWhenPublished = false;
};
