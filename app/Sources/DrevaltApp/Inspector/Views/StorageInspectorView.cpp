#include "Inspector/Views/StorageInspectorView.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Inspector/InspectorNeighbours.h"
#include "Inspector/SnapshotSummary.h"
#include "Inspector/StorageScan.h"
#include "Inspector/Views/DraggableDivider.h"
#include "Inspector/Views/InspectorHeaderView.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Inspector/Views/LocalSnapshotsCardView.h"
#include "Inspector/Views/RelocatedPanelView.h"
#include "Inspector/Views/ScanResultsView.h"
#include "Inspector/Views/WindowSizeController.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Relocation/MoverNeighboursFake.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

namespace
{

// A number stored under the key; anything else (absent, text, a flag) is the default.
double storedPanelWidth()
{
    const QVariant stored = UserDefaults::shared().value(StorageInspectorView::kPanelWidthKey);
    switch (stored.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return stored.toDouble();
    default:
        return StorageInspectorView::kDefaultPanelWidth;
    }
}

} // namespace

StorageInspectorView::StorageInspectorView(
    StatusModel &status, std::function<void()> openLocalSnapshots, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
    , m_openLocalSnapshots(std::move(openLocalSnapshots))
    , m_scan(new StorageScan(this))
    , m_relocatedPanelWidth(storedPanelWidth())
{
    // The window may be narrower than the column and the open panel together: the layout
    // never forces it wider, only the size controller widens it.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setSizeConstraint(QLayout::SetNoConstraint);

    auto *column = new QWidget(this);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_header = new InspectorHeaderView(column);
    m_card = new LocalSnapshotsCardView(column);
    m_results = new ScanResultsView(*m_scan, column);
    columnLayout->addWidget(m_header);
    columnLayout->addWidget(InspectorPalette::separatorLine(column));
    columnLayout->addWidget(m_card);
    columnLayout->addWidget(InspectorPalette::separatorLine(column));
    columnLayout->addWidget(m_results, 1);
    row->addWidget(column, 1);

    m_divider = new DraggableDivider(kMinPanelWidth, kMaxPanelWidth, this);
    m_divider->setPanelWidth(m_relocatedPanelWidth);
    m_panel = new RelocatedPanelView(this);
    m_panel->setFixedWidth(int(m_relocatedPanelWidth));
    m_panel->setItemCount(InspectorNeighbours::relocatedItemCount());
    m_panelOpacity = new QGraphicsOpacityEffect(m_panel);
    m_panelOpacity->setOpacity(1.0);
    m_panel->setGraphicsEffect(m_panelOpacity);
    m_panelFade = new QPropertyAnimation(m_panelOpacity, "opacity", this);
    m_panelFade->setDuration(kPanelAnimationMs);
    m_panelFade->setEasingCurve(QEasingCurve::InOutQuad);
    m_divider->hide();
    m_panel->hide();
    row->addWidget(m_divider);
    row->addWidget(m_panel);
    m_sizeController = new WindowSizeController(this);

    connect(m_header, &InspectorHeaderView::rescanClicked, m_scan, &StorageScan::start);
    connect(m_header, &InspectorHeaderView::panelToggleClicked, this, [this] {
        setShowRelocatedPanel(!m_showRelocatedPanel);
    });
    connect(m_panel, &RelocatedPanelView::closeClicked, this, [this] { setShowRelocatedPanel(false); });
    connect(m_divider, &DraggableDivider::widthDragged, this, &StorageInspectorView::setRelocatedPanelWidth);
    connect(m_card, &LocalSnapshotsCardView::openLocalSnapshotsClicked, this, [this] {
        if (m_openLocalSnapshots)
            m_openLocalSnapshots();
    });
    connect(m_scan, &StorageScan::changed, this, &StorageInspectorView::refreshHeader);
    connect(&SnapshotManager::shared(), &SnapshotManager::changed, this, &StorageInspectorView::refreshCard);
    connect(&m_status, &StatusModel::statusChanged, this, &StorageInspectorView::refreshCard);
    AppBus::shared().observe(InspectorNeighbours::kRelocationStateChanged, this, [this](const BusNotification &) {
        m_scan->start();
        InspectorNeighbours::refreshRelocatedItems();
    });
    refreshHeader();
    refreshCard();
}

StorageInspectorView::~StorageInspectorView() = default;

StorageScan &StorageInspectorView::scan()
{
    return *m_scan;
}

const std::optional<QString> &StorageInspectorView::blockedMessage() const
{
    return m_blockedMessage;
}

void StorageInspectorView::setBlockedMessage(const std::optional<QString> &message)
{
    m_blockedMessage = message;
    presentBlockedAlert();
}

const std::optional<StorageInspectorView::PendingDelete> &StorageInspectorView::pendingDelete() const
{
    return m_pendingDelete;
}

void StorageInspectorView::setPendingDelete(const std::optional<PendingDelete> &item)
{
    m_pendingDelete = item;
    presentDeleteAlert();
}

bool StorageInspectorView::showRelocatedPanel() const
{
    return m_showRelocatedPanel;
}

void StorageInspectorView::setShowRelocatedPanel(bool shown)
{
    if (shown == m_showRelocatedPanel)
        return;
    m_showRelocatedPanel = shown;
    m_panelFade->stop();
    m_divider->setVisible(shown);
    m_panel->setVisible(shown);
    if (shown) {
        m_panelFade->setStartValue(0.0);
        m_panelFade->setEndValue(1.0);
        m_panelFade->start();
    }
    refreshHeader();
    m_sizeController->update(m_showRelocatedPanel, m_relocatedPanelWidth);
}

double StorageInspectorView::relocatedPanelWidth() const
{
    return m_relocatedPanelWidth;
}

void StorageInspectorView::setRelocatedPanelWidth(double width)
{
    m_relocatedPanelWidth = width;
    UserDefaults::shared().setValue(kPanelWidthKey, width);
    m_divider->setPanelWidth(width);
    m_panel->setFixedWidth(int(width));
    m_sizeController->update(m_showRelocatedPanel, m_relocatedPanelWidth);
}

InspectorHeaderView *StorageInspectorView::header() const
{
    return m_header;
}

LocalSnapshotsCardView *StorageInspectorView::snapshotsCard() const
{
    return m_card;
}

ScanResultsView *StorageInspectorView::results() const
{
    return m_results;
}

DraggableDivider *StorageInspectorView::divider() const
{
    return m_divider;
}

RelocatedPanelView *StorageInspectorView::relocatedPanel() const
{
    return m_panel;
}

WindowSizeController *StorageInspectorView::windowSizeController() const
{
    return m_sizeController;
}

QMessageBox *StorageInspectorView::presentedAlert() const
{
    if (m_blockedAlert && m_blockedAlert->isVisible())
        return m_blockedAlert;
    if (m_deleteAlert && m_deleteAlert->isVisible())
        return m_deleteAlert;
    return nullptr;
}

void StorageInspectorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window is not showing it again.
    if (!event->spontaneous())
        appear();
}

void StorageInspectorView::appear()
{
    if (m_scan->rows().isEmpty())
        m_scan->start();
    InspectorNeighbours::refreshRelocatedItems();
    InspectorNeighbours::adoptRunningMoves();
    if (!SnapshotManager::shared().hasLoadedOnce() && !m_snapshotRefreshRunning) {
        m_snapshotRefreshRunning = true;
        QPointer<StorageInspectorView> self(this);
        SnapshotManager::shared().refresh([self] {
            if (self)
                self->m_snapshotRefreshRunning = false;
        });
    }
    // The window's size follows the panel from its first state on, never for that state.
    m_sizeController->update(m_showRelocatedPanel, m_relocatedPanelWidth);
}

void StorageInspectorView::refreshHeader()
{
    m_header->setScanning(m_scan->isRunning());
    m_header->setPanelShown(m_showRelocatedPanel);
    m_header->setRelocatedCount(InspectorNeighbours::relocatedItemCount());
}

void StorageInspectorView::refreshCard()
{
    const SnapshotManager &snapshots = SnapshotManager::shared();
    if (!snapshots.hasLoadedOnce()) {
        m_card->setSummary(std::nullopt, std::nullopt);
        return;
    }
    m_card->setSummary(
        snapshotSummary(snapshots.snapshots(), snapshots.destination()), purgeableText(m_status.status()));
}

void StorageInspectorView::presentBlockedAlert()
{
    if (!m_blockedMessage) {
        if (m_blockedAlert)
            m_blockedAlert->close();
        return;
    }
    if (m_blockedAlert) {
        m_blockedAlert->setText(*m_blockedMessage);
        return;
    }
    auto *alert =
        new QMessageBox(QMessageBox::Warning, u"Move can't proceed"_s, *m_blockedMessage, QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *ok = alert->addButton(u"OK"_s, QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    // Dismissed in any way, the message is gone.
    connect(alert, &QMessageBox::finished, this, [this] {
        m_blockedAlert = nullptr;
        m_blockedMessage.reset();
    });
    m_blockedAlert = alert;
    alert->open();
}

void StorageInspectorView::presentDeleteAlert()
{
    if (!m_pendingDelete) {
        if (m_deleteAlert)
            m_deleteAlert->close();
        return;
    }
    if (m_deleteAlert) {
        m_deleteAlert->setText(m_pendingDelete->message);
        return;
    }
    auto *alert = new QMessageBox(
        QMessageBox::Warning, u"Delete broken relocation?"_s, m_pendingDelete->message, QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *cancel = alert->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(u"Delete"_s, QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QMessageBox::finished, this, [this, alert, remove] {
        m_deleteAlert = nullptr;
        const std::optional<PendingDelete> item = m_pendingDelete;
        m_pendingDelete.reset();
        if (item && alert->clickedButton() == remove)
            Q_EMIT deletePendingRelocationRequested(item->itemID);
    });
    m_deleteAlert = alert;
    alert->open();
}
