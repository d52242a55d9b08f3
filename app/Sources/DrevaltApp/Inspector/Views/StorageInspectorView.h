#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include "Inspector/MoveBackConfirmPayload.h"
#include "Inspector/RelocatedItemRules.h"
#include "Inspector/StorageScan.h"
#include "Inspector/Views/MoveForwardConfirmView.h"
#include "Relocation/AutoSyncPolicy.h"
#include "Relocation/RelocatedItem.h"

class DraggableDivider;
class InspectorHeaderView;
class LocalSnapshotsCardView;
class MoveBackConfirmView;
class MoveBackProgress;
class MoveBackProgressView;
class MoveProgress;
class MoveProgressView;
class QGraphicsOpacityEffect;
class QMessageBox;
class QPropertyAnimation;
class RelocatedPanelView;
class ScanResultsView;
class ScanRowsModel;
class StatusModel;
class WindowSizeController;

// The storage inspector window's content: the scan column (header, local-snapshots card,
// results, status line) and, when open, the draggable divider and the relocated-items panel.
// It owns the window's one StorageScan; showing it scans when there are no rows, refreshes the
// relocated items and adopts running moves, and each relocation-state notice starts a scan.
// Its alerts are window-modal message boxes presented from its state.
class StorageInspectorView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageInspectorView)

public:
    static inline const QString kPanelWidthKey = QStringLiteral("velmora.inspector.relocatedPanelWidth");
    static constexpr double kDefaultPanelWidth = 360;
    static constexpr double kMinPanelWidth = 280;
    static constexpr double kMaxPanelWidth = 600;
    static constexpr int kMinimumWidth = 640;
    static constexpr int kMinimumHeight = 480;
    static constexpr int kPanelAnimationMs = 220;

    using MoveForwardConfirmPayload = MoveForwardConfirmView::Payload;
    using MoveBackConfirmPayload = ::MoveBackConfirmPayload;
    using SyncIconState = RelocatedItemRules::SyncIconState;

    // `status`: the application's service status model, which outlives the view;
    // `openLocalSnapshots`: opens the Local Snapshots window (or brings it to the front).
    StorageInspectorView(StatusModel &status, std::function<void()> openLocalSnapshots, QWidget *parent = nullptr);
    ~StorageInspectorView() override;

    StorageScan &scan();

    const std::optional<QString> &blockedMessage() const;
    void setBlockedMessage(const std::optional<QString> &message);
    // Set: the "Delete broken relocation?" alert asks about it; none closes the alert.
    const std::optional<RelocatedItem> &pendingDelete() const;
    void setPendingDelete(const std::optional<RelocatedItem> &item);
    // The alert's Delete: asks the store to delete the pending item; a refusal or a failed
    // step shows in the "Move can't proceed" alert. Clears the pending item.
    void deletePendingRelocation();

    // Moving a scanned folder to the drive: the destination, then a probe of the applications
    // using it, then the confirmation sheet; no destination shows the "Move can't proceed" alert.
    void prepareMove(const StorageScan::Row &row);
    // Set: the confirmation sheet shows it; none closes the sheet.
    const std::optional<MoveForwardConfirmPayload> &moveForwardConfirm() const;
    void setMoveForwardConfirm(const std::optional<MoveForwardConfirmPayload> &payload);
    // Set: its progress dialog shows; none closes the dialog (the move goes on).
    const std::shared_ptr<MoveProgress> &moveProgress() const;
    void setMoveProgress(std::shared_ptr<MoveProgress> progress);
    // The relocated-items panel's auto-sync icon: pauses or resumes the folder's policy, or
    // enrols the folder when it has none.
    void toggleRowAutoSync(
        const QString &path, const std::optional<AutoSyncPolicy> &policy, const std::optional<RelocatedItem> &item);
    // The relocated-items panel's Move back: probes the drive copy and counts the original
    // location, then shows the move-back confirmation.
    void openMoveBackConfirmation(const RelocatedItem &item);
    const std::optional<MoveBackConfirmPayload> &moveBackConfirm() const;
    void setMoveBackConfirm(const std::optional<MoveBackConfirmPayload> &payload);
    const std::shared_ptr<MoveBackProgress> &moveBackProgress() const;
    void setMoveBackProgress(std::shared_ptr<MoveBackProgress> progress);
    // Shows the path selected in the file manager.
    static void revealInFinder(const QString &path);

    bool showRelocatedPanel() const;
    void setShowRelocatedPanel(bool shown);
    // As stored (not clamped): a number under the key, else 360.
    double relocatedPanelWidth() const;
    void setRelocatedPanelWidth(double width);

    // The parts, for the window's tests.
    InspectorHeaderView *header() const;
    LocalSnapshotsCardView *snapshotsCard() const;
    ScanResultsView *results() const;
    DraggableDivider *divider() const;
    RelocatedPanelView *relocatedPanel() const;
    WindowSizeController *windowSizeController() const;
    QMessageBox *presentedAlert() const;
    ScanRowsModel *rowsModel() const;
    MoveForwardConfirmView *confirmSheet() const;
    MoveProgressView *progressDialog() const;
    MoveBackConfirmView *moveBackSheet() const;
    MoveBackProgressView *moveBackDialog() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void appear();
    void refreshHeader();
    void refreshCard();
    void presentBlockedAlert();
    void presentDeleteAlert();
    void presentConfirmSheet();
    void presentProgressDialog();
    void confirmMove(const MoveForwardConfirmPayload &payload, bool keepAutoSync);
    void closeProgressDialog();
    void refreshRelocated();
    void refreshPanel();
    void presentMoveBackSheet();
    void confirmMoveBack(const MoveBackConfirmPayload &payload, bool force);
    void presentMoveBackDialog();
    void closeMoveBackDialog();

    StatusModel &m_status;
    std::function<void()> m_openLocalSnapshots;
    StorageScan *m_scan = nullptr;
    std::optional<QString> m_blockedMessage;
    std::optional<RelocatedItem> m_pendingDelete;
    std::optional<MoveBackConfirmPayload> m_moveBackConfirm;
    std::shared_ptr<MoveBackProgress> m_moveBackProgress;
    std::optional<MoveForwardConfirmPayload> m_moveForwardConfirm;
    std::shared_ptr<MoveProgress> m_moveProgress;
    bool m_showRelocatedPanel = false;
    double m_relocatedPanelWidth = kDefaultPanelWidth;
    bool m_snapshotRefreshRunning = false;

    InspectorHeaderView *m_header = nullptr;
    LocalSnapshotsCardView *m_card = nullptr;
    ScanRowsModel *m_rowsModel = nullptr;
    ScanResultsView *m_results = nullptr;
    DraggableDivider *m_divider = nullptr;
    RelocatedPanelView *m_panel = nullptr;
    QGraphicsOpacityEffect *m_panelOpacity = nullptr;
    QPropertyAnimation *m_panelFade = nullptr;
    WindowSizeController *m_sizeController = nullptr;
    QPointer<QMessageBox> m_blockedAlert;
    QPointer<QMessageBox> m_deleteAlert;
    QPointer<MoveForwardConfirmView> m_confirmSheet;
    QPointer<MoveProgressView> m_progressDialog;
    QPointer<MoveBackConfirmView> m_moveBackSheet;
    QPointer<MoveBackProgressView> m_moveBackDialog;
};
