#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Foundation/LocalSnapshot.h"
#include "Relocation/RelocatedItem.h"

class QDoubleSpinBox;
class QFrame;
class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SnapshotManager;

// The local snapshots window's content: the snapshots with their backup state, deleting one or
// every backed-up one, and reclaiming the space past relocations freed or an amount the user
// picks. Everything comes from the snapshot manager; the relocated folders feed the pinned
// estimate. The window keeps this view, so its state survives closing. Main thread.
class SnapshotsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnapshotsView)

public:
    using ItemsSource = std::function<std::vector<RelocatedItem>()>;

    // On the shared manager and the shared relocated-folders store.
    explicit SnapshotsView(QWidget *parent = nullptr);
    // On `manager` and the folders `items` gives; call relocatedItemsChanged() when they change.
    SnapshotsView(SnapshotManager &manager, ItemsSource items, QWidget *parent = nullptr);
    ~SnapshotsView() override;

    bool showDeleteAllConfirm() const
    {
        return m_showDeleteAllConfirm;
    }
    const std::optional<LocalSnapshot> &pendingDelete() const
    {
        return m_pendingDelete;
    }
    double customReclaimGB() const
    {
        return m_customReclaimGB;
    }
    // As typing or the stepper sets it: clamped at once.
    void setCustomReclaimGB(double gigabytes);
    const std::optional<QString> &statusMessage() const
    {
        return m_statusMessage;
    }
    bool isReclaimingPinned() const
    {
        return m_isReclaimingPinned;
    }
    bool isReclaimingCustom() const
    {
        return m_isReclaimingCustom;
    }
    // The user default the manager writes at every successful thin; 0: never.
    double lastReclaimAtEpoch() const;

    std::vector<LocalSnapshot> backedUpSnapshots() const;
    qint64 pinnedBytesEstimate() const;
    double customReclaimCeilingGB() const;

    // The actions, as the buttons and confirmations start them.
    void refresh();
    void requestDeleteAll();
    void requestDelete(const LocalSnapshot &snapshot);
    void deleteAllBackedUp();
    void deletePending(const LocalSnapshot &snapshot);
    void reclaimPinned();
    void reclaimCustom();
    void dismissStatus();

    // The confirmation on screen, if any.
    QMessageBox *presentedAlert() const;

public Q_SLOTS:
    void relocatedItemsChanged();

Q_SIGNALS:
    // The status line, a reclaim flag or a confirmation changed.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void render();
    void renderHeader();
    void renderCard();
    void renderRows();
    void renderFooter();
    QWidget *makeRow(const LocalSnapshot &snapshot);
    void setStatus(const std::optional<QString> &message);
    void clampCustomReclaim();
    void presentDeleteAll();
    void presentDelete();

    SnapshotManager &m_manager;
    ItemsSource m_items;

    bool m_showDeleteAllConfirm = false;
    std::optional<LocalSnapshot> m_pendingDelete;
    double m_customReclaimGB = 10;
    std::optional<QString> m_statusMessage;
    bool m_isReclaimingPinned = false;
    bool m_isReclaimingCustom = false;

    QLabel *m_destinationLine = nullptr;
    QLabel *m_destinationNote = nullptr;
    QLabel *m_holding = nullptr;
    QToolButton *m_refresh = nullptr;
    QFrame *m_card = nullptr;
    QLabel *m_cardTitle = nullptr;
    QLabel *m_cardDetail = nullptr;
    QPushButton *m_cardButton = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_deleteAll = nullptr;
    QLabel *m_customLabel = nullptr;
    QDoubleSpinBox *m_customField = nullptr;
    QPushButton *m_reclaimNow = nullptr;
    QPointer<QMessageBox> m_deleteAllAlert;
    QPointer<QMessageBox> m_deleteAlert;
};
