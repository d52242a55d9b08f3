/*
 * Puts the scan column and the relocated-items panel side by side and steers the flows that start
 * from them. A move goes from a clicked row through prepareMove, a confirmation sheet and a
 * progress dialog, and a new scan follows if it ended well; moving back takes the same steps with
 * its own sheet and dialog. Each sheet, dialog or alert mirrors one member: its setter stores the
 * value and then calls a present method that closes, updates or opens the window to match. Shared
 * stores and managers report changes by signal, and the refresh methods push their whole current
 * state into the child views.
 */
#include "Inspector/Views/StorageInspectorView.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "Inspector/ActiveMoveTracker.h"
#include "Foundation/FolderInUseProbe.h"
#include "Inspector/InspectorNeighbours.h"
#include "Inspector/AutoSyncTexts.h"
#include "Inspector/MoveBackPreparation.h"
#include "Inspector/MoveBackProgress.h"
#include "Inspector/MoveDestination.h"
#include "Inspector/MoveProgress.h"
#include "Inspector/ScanRowsModel.h"
#include "Inspector/SnapshotSummary.h"
#include "Inspector/StorageScan.h"
#include "Inspector/Views/DraggableDivider.h"
#include "Inspector/Views/InspectorHeaderView.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Inspector/Views/LocalSnapshotsCardView.h"
#include "Inspector/Views/MoveBackConfirmView.h"
#include "Inspector/Views/MoveBackProgressView.h"
#include "Inspector/Views/MoveProgressView.h"
#include "Inspector/Views/RelocatedPanelView.h"
#include "Inspector/Views/ScanResultsView.h"
#include "Inspector/Views/WindowSizeController.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Relocation/AutoSyncManager.h"
#include "Foundation/SnapshotManager.h"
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
    // Without this the layout would impose the minimum width of its visible children on the view.
    row->setSizeConstraint(QLayout::SetNoConstraint);

    auto *column = new QWidget(this);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_header = new InspectorHeaderView(column);
    m_card = new LocalSnapshotsCardView(column);
    // The function asks the tracker afresh at each call. The answer changes without the model
    // knowing, so forwardMovesChanged is connected to refreshControls further down.
    m_rowsModel = new ScanRowsModel(
        *m_scan, [](const QString &path) { return ActiveMoveTracker::shared().forwardMove(path) != nullptr; }, this);
    m_results = new ScanResultsView(*m_scan, *m_rowsModel, column);
    columnLayout->addWidget(m_header);
    columnLayout->addWidget(InspectorPalette::separatorLine(column));
    columnLayout->addWidget(m_card);
    columnLayout->addWidget(InspectorPalette::separatorLine(column));
    columnLayout->addWidget(m_results, 1);
    row->addWidget(column, 1);

    m_divider = new DraggableDivider(kMinPanelWidth, kMaxPanelWidth, this);
    m_divider->setPanelWidth(m_relocatedPanelWidth);
    m_panel = new RelocatedPanelView(this);
    // The panel takes whole points and drops the fraction, so 300.6 becomes 300, while the member
    // keeps the exact value.
    m_panel->setFixedWidth(int(m_relocatedPanelWidth));
    m_panelOpacity = new QGraphicsOpacityEffect(m_panel);
    m_panelOpacity->setOpacity(1.0);
    m_panel->setGraphicsEffect(m_panelOpacity);
    // The fade changes the effect's opacity, not the panel's, so the effect has to stay attached
    // to the panel for as long as the animation is used.
    m_panelFade = new QPropertyAnimation(m_panelOpacity, "opacity", this);
    m_panelFade->setDuration(kPanelAnimationMs);
    m_panelFade->setEasingCurve(QEasingCurve::InOutQuad);
    // setShowRelocatedPanel does nothing when the flag already has the wanted value, so this
    // hidden start and the flag's first value must agree.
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
    // On the next turn: the store drops a refresh asked for while one runs.
    connect(m_panel, &RelocatedPanelView::rescanClicked, this, [] {
        QTimer::singleShot(0, &RelocatedItemsStore::shared(), [] { RelocatedItemsStore::shared().refresh(); });
    });
    // The row actions are plain functions, which Qt does not disconnect when the view goes away as
    // it does with signals. They therefore check a guarded pointer before calling in.
    QPointer<StorageInspectorView> guard(this);
    RelocatedRowView::Actions actions;
    actions.moveBack = [guard](const RelocatedItem &item) {
        if (guard)
            guard->openMoveBackConfirmation(item);
    };
    actions.remove = [guard](const RelocatedItem &item) {
        if (guard)
            guard->setPendingDelete(item);
    };
    // Needs no guard, as this function uses no member of the view.
    actions.reveal = &StorageInspectorView::revealInFinder;
    actions.toggleAutoSync = [guard](const QString &path,
                                 const std::optional<AutoSyncPolicy> &policy,
                                 const std::optional<RelocatedItem> &item) {
        if (guard)
            guard->toggleRowAutoSync(path, policy, item);
    };
    m_panel->setActions(actions);
    connect(m_divider, &DraggableDivider::widthDragged, this, &StorageInspectorView::setRelocatedPanelWidth);
    connect(m_card, &LocalSnapshotsCardView::openLocalSnapshotsClicked, this, [this] {
        if (m_openLocalSnapshots)
            m_openLocalSnapshots();
    });
    connect(m_scan, &StorageScan::changed, this, &StorageInspectorView::refreshHeader);
    connect(&SnapshotManager::shared(), &SnapshotManager::changed, this, &StorageInspectorView::refreshCard);
    connect(&m_status, &StatusModel::statusChanged, this, &StorageInspectorView::refreshCard);
    // A relocation changes both lists, so the rows are scanned again and the relocated items read
    // again.
    AppBus::shared().observe(InspectorNeighbours::kRelocationStateChanged, this, [this](const BusNotification &) {
        m_scan->start();
        InspectorNeighbours::refreshRelocatedItems();
    });
    connect(m_results, &ScanResultsView::moveClicked, this, [this](int row) {
        // The row arrives as a bare number, so one that the model no longer has is ignored.
        if (row >= 0 && row < m_rowsModel->rowCount())
            prepareMove(m_rowsModel->row(row));
    });
    connect(m_results, &ScanResultsView::movingClicked, this, [this](const QString &path) {
        // Brings back the dialog of a move that is still running, even if its dialog was closed
        // before. If the tracker has no move for the path any more, the click does nothing.
        if (std::shared_ptr<MoveProgress> progress = ActiveMoveTracker::shared().forwardMove(path))
            setMoveProgress(std::move(progress));
    });
    connect(m_results, &ScanResultsView::revealClicked, this, &StorageInspectorView::revealInFinder);
    connect(&ActiveMoveTracker::shared(),
        &ActiveMoveTracker::forwardMovesChanged,
        m_rowsModel,
        &ScanRowsModel::refreshControls);
    connect(&RelocatedItemsStore::shared(),
        &RelocatedItemsStore::itemsChanged,
        this,
        &StorageInspectorView::refreshRelocated);
    connect(&RelocatedItemsStore::shared(), &RelocatedItemsStore::refreshingChanged, this, [this] { refreshPanel(); });
    connect(&RelocatedItemsStore::shared(),
        &RelocatedItemsStore::moveBackInProgressChanged,
        this,
        &StorageInspectorView::refreshPanel);
    connect(&AutoSyncManager::shared(), &AutoSyncManager::policiesChanged, this, &StorageInspectorView::refreshPanel);
    // Fills the child views from what the shared objects already hold; the connections above
    // report only later changes.
    refreshRelocated();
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

// A message opens the alert or changes its text if it is already open; an empty optional closes
// it.
void StorageInspectorView::setBlockedMessage(const std::optional<QString> &message)
{
    m_blockedMessage = message;
    presentBlockedAlert();
}

const std::optional<RelocatedItem> &StorageInspectorView::pendingDelete() const
{
    return m_pendingDelete;
}

void StorageInspectorView::setPendingDelete(const std::optional<RelocatedItem> &item)
{
    m_pendingDelete = item;
    presentDeleteAlert();
}

// Runs after Delete in the alert, or directly while the alert is still open. A refused deletion
// ends in the blocked alert with the error's message.
void StorageInspectorView::deletePendingRelocation()
{
    // The item is copied first because closing the alert runs its finished handler, which clears
    // m_pendingDelete. Reading the member after the close would find nothing to delete.
    const std::optional<RelocatedItem> item = m_pendingDelete;
    m_pendingDelete.reset();
    if (m_deleteAlert)
        m_deleteAlert->close();
    if (!item)
        return;
    const Result<void, RelocatedItemsStore::DeleteError> deleted = RelocatedItemsStore::shared().deleteBroken(*item);
    if (!deleted)
        setBlockedMessage(deleted.error().message());
}

void StorageInspectorView::openMoveBackConfirmation(const RelocatedItem &item)
{
    // The answer comes through a callback, and the view may be gone by then.
    QPointer<StorageInspectorView> self(this);
    MoveBackPreparation::prepare(item, this, [self](MoveBackConfirmPayload payload) {
        if (self)
            self->setMoveBackConfirm(payload);
    });
}

const std::optional<StorageInspectorView::MoveBackConfirmPayload> &StorageInspectorView::moveBackConfirm() const
{
    return m_moveBackConfirm;
}

// The sheet is opened and closed through here: a payload opens a fresh sheet, an empty optional
// takes the current one away.
void StorageInspectorView::setMoveBackConfirm(const std::optional<MoveBackConfirmPayload> &payload)
{
    m_moveBackConfirm = payload;
    presentMoveBackSheet();
}

const std::shared_ptr<MoveBackProgress> &StorageInspectorView::moveBackProgress() const
{
    return m_moveBackProgress;
}

void StorageInspectorView::setMoveBackProgress(std::shared_ptr<MoveBackProgress> progress)
{
    // Nothing happens if the same progress is already on screen, or if there was none and none is
    // set. The same progress without a dialog goes on, so that it gets a new one.
    if (progress == m_moveBackProgress && (m_moveBackDialog || !progress))
        return;
    m_moveBackProgress = std::move(progress);
    presentMoveBackDialog();
}

void StorageInspectorView::presentMoveBackSheet()
{
    if (m_moveBackSheet) {
        m_moveBackSheet->hide();
        // The sheet may be the sender of the signal being handled, as after Cancel. Deleting it at
        // once would destroy it in the middle of its own call, so it is hidden now and deleted
        // from the event loop.
        m_moveBackSheet->deleteLater();
        m_moveBackSheet = nullptr;
    }
    if (!m_moveBackConfirm)
        return;
    auto *sheet = new MoveBackConfirmView(*m_moveBackConfirm, this);
    // The handler keeps a copy because confirmMoveBack starts by clearing m_moveBackConfirm; a
    // reference to the member's content would be left without its value.
    const MoveBackConfirmPayload payload = *m_moveBackConfirm;
    connect(sheet, &MoveBackConfirmView::cancelled, this, [this] { setMoveBackConfirm(std::nullopt); });
    connect(sheet, &MoveBackConfirmView::confirmed, this, [this, payload](bool force) {
        confirmMoveBack(payload, force);
    });
    m_moveBackSheet = sheet;
    sheet->open();
}

void StorageInspectorView::confirmMoveBack(const MoveBackConfirmPayload &payload, bool force)
{
    setMoveBackConfirm(std::nullopt);
    // The sheet is gone before the progress dialog comes.
    QPointer<StorageInspectorView> self(this);
    // The item is copied into the timer's function, since the sheet, whose connection holds the
    // payload, may be deleted before the timer fires.
    QTimer::singleShot(0, this, [self, item = payload.item, force] {
        if (!self)
            return;
        auto progress = std::make_shared<MoveBackProgress>(item, force);
        // The dialog is opened before the move starts, so it is there for the first progress.
        self->setMoveBackProgress(progress);
        progress->start();
    });
}

void StorageInspectorView::presentMoveBackDialog()
{
    if (m_moveBackDialog) {
        m_moveBackDialog->hide();
        m_moveBackDialog->deleteLater();
        m_moveBackDialog = nullptr;
    }
    if (!m_moveBackProgress)
        return;
    auto *dialog = new MoveBackProgressView(*m_moveBackProgress, this);
    connect(dialog, &MoveBackProgressView::closeRequested, this, &StorageInspectorView::closeMoveBackDialog);
    m_moveBackDialog = dialog;
    dialog->open();
}

void StorageInspectorView::closeMoveBackDialog()
{
    // The exit code has to be read before the next line lets go of the progress object.
    const std::optional<qint32> code = m_moveBackProgress ? m_moveBackProgress->finishedExitCode() : std::nullopt;
    setMoveBackProgress(nullptr);
    // An empty optional does not equal 0, so closing the dialog before the end refreshes nothing,
    // and neither does a failed move with a code such as 1.
    if (code == 0) {
        m_scan->start();
        RelocatedItemsStore::shared().refresh();
    }
}

MoveBackConfirmView *StorageInspectorView::moveBackSheet() const
{
    return m_moveBackSheet;
}

MoveBackProgressView *StorageInspectorView::moveBackDialog() const
{
    return m_moveBackDialog;
}

// Works out the destination first, because without one there is nothing to confirm. Then it looks
// for apps that use the folder, and the confirmation sheet opens when the probe has answered.
void StorageInspectorView::prepareMove(const StorageScan::Row &row)
{
    const std::optional<QString> dest = MoveDestination::destinationParent(row.path);
    if (!dest) {
        setBlockedMessage(u"Couldn't compute the NVMe destination for this folder. Make sure the NVMe drive is "
                          "mounted and paired via the Setup Wizard."_s);
        return;
    }
    QPointer<StorageInspectorView> self(this);
    // Row and destination are copied into the callback: the model's rows may have changed by the
    // time the probe answers.
    FolderInUseProbe::probe(row.path, this, [self, row, dest](std::optional<FolderInUseProbe::Entries> result) {
        if (!self)
            return;
        MoveForwardConfirmPayload payload;
        payload.row = row;
        payload.destinationParent = *dest;
        // A probe that returns nothing counts as an empty list, so the sheet opens in that case
        // too.
        payload.appsInUse = result.value_or(FolderInUseProbe::Entries());
        payload.startTimes = AppsInUseSection::readStartTimes(payload.appsInUse);
        self->setMoveForwardConfirm(payload);
    });
}

const std::optional<StorageInspectorView::MoveForwardConfirmPayload> &StorageInspectorView::moveForwardConfirm() const
{
    return m_moveForwardConfirm;
}

void StorageInspectorView::setMoveForwardConfirm(const std::optional<MoveForwardConfirmPayload> &payload)
{
    m_moveForwardConfirm = payload;
    presentConfirmSheet();
}

const std::shared_ptr<MoveProgress> &StorageInspectorView::moveProgress() const
{
    return m_moveProgress;
}

// Reached from three sides: a newly confirmed move, a click on a row that is already moving, and
// closing, which passes null. Setting the progress already on screen leaves its dialog alone.
void StorageInspectorView::setMoveProgress(std::shared_ptr<MoveProgress> progress)
{
    if (progress == m_moveProgress && (m_progressDialog || !progress))
        return;
    m_moveProgress = std::move(progress);
    presentProgressDialog();
}

void StorageInspectorView::toggleRowAutoSync(
    const QString &path, const std::optional<AutoSyncPolicy> &policy, const std::optional<RelocatedItem> &item)
{
    // A folder with a policy just has it switched over. A folder without one gets a new policy,
    // for which the relocation record must supply the destination; without a record the user gets
    // a message.
    if (policy) {
        AutoSyncManager::shared().setEnabled(!policy->enabled, policy->id);
        return;
    }
    if (!item) {
        setBlockedMessage(u"Internal: couldn't find the relocation record for "_s + path + u"."_s);
        return;
    }
    AutoSyncManager::shared().registerPolicy(path, item->manifest.finalDst);
}

void StorageInspectorView::revealInFinder(const QString &path)
{
    Workspace::shared().reveal(path);
}

void StorageInspectorView::presentConfirmSheet()
{
    // Each payload gets a sheet of its own.
    if (m_confirmSheet) {
        m_confirmSheet->hide();
        // Cancel and confirm both arrive here from the sheet's own signals, so it must outlive
        // this call.
        m_confirmSheet->deleteLater();
        m_confirmSheet = nullptr;
    }
    if (!m_moveForwardConfirm)
        return;
    auto *sheet = new MoveForwardConfirmView(*m_moveForwardConfirm, this);
    const MoveForwardConfirmPayload payload = *m_moveForwardConfirm;
    connect(sheet, &MoveForwardConfirmView::cancelled, this, [this] { setMoveForwardConfirm(std::nullopt); });
    connect(sheet, &MoveForwardConfirmView::confirmed, this, [this, payload](bool keepAutoSync) {
        confirmMove(payload, keepAutoSync);
    });
    m_confirmSheet = sheet;
    sheet->open();
}

void StorageInspectorView::confirmMove(const MoveForwardConfirmPayload &payload, bool keepAutoSync)
{
    // Clearing the payload closes the sheet. The reference passed in stays good, as it points to
    // the copy in the sheet's connection, not to the member.
    setMoveForwardConfirm(std::nullopt);
    // The sheet is gone before the progress dialog comes.
    QPointer<StorageInspectorView> self(this);
    QTimer::singleShot(0, this, [self, row = payload.row, keepAutoSync] {
        if (!self)
            return;
        auto progress = std::make_shared<MoveProgress>(row, keepAutoSync);
        // Stored and shown before start, so the dialog does not miss the beginning.
        self->setMoveProgress(progress);
        progress->start();
    });
}

void StorageInspectorView::presentProgressDialog()
{
    if (m_progressDialog) {
        m_progressDialog->hide();
        m_progressDialog->deleteLater();
        m_progressDialog = nullptr;
    }
    if (!m_moveProgress)
        return;
    auto *dialog = new MoveProgressView(*m_moveProgress, this);
    connect(dialog, &MoveProgressView::closeRequested, this, &StorageInspectorView::closeProgressDialog);
    m_progressDialog = dialog;
    dialog->open();
}

void StorageInspectorView::closeProgressDialog()
{
    // Read first, since the progress may be released by the next line. Only a finished move with
    // code 0 starts a new scan; a running or failed one leaves the rows as they are.
    const std::optional<qint32> code = m_moveProgress ? m_moveProgress->finishedExitCode() : std::nullopt;
    setMoveProgress(nullptr);
    if (code == 0)
        m_scan->start();
}

// Takes a changed list of relocated items to its three users: the row model, which needs the
// source paths, the panel, and the header with its count.
void StorageInspectorView::refreshRelocated()
{
    QSet<QString> sources;
    for (const RelocatedItem &item : RelocatedItemsStore::shared().items())
        sources.insert(item.manifest.src);
    m_rowsModel->setRelocatedSources(std::move(sources));
    refreshPanel();
    refreshHeader();
}

// Hands the panel everything at once, whichever of the connected signals came, so no signal has to
// know which part it changed.
void StorageInspectorView::refreshPanel()
{
    const RelocatedItemsStore &store = RelocatedItemsStore::shared();
    const std::vector<AutoSyncPolicy> &policies = AutoSyncManager::shared().policies();
    // One current time is passed for the whole list, so the rows are judged against the same
    // moment.
    m_panel->setItems(store.items(), store.moveBackInProgress(), policies, QDateTime::currentDateTime());
    m_panel->setRefreshing(store.isRefreshing());
    m_panel->setDiagnostic(store.lastScanDiagnostic().summary());
    // Counts the policies that are switched on. With three policies, one of them off, the summary
    // is made from 2 and 3.
    const int active = int(std::count_if(
        policies.begin(), policies.end(), [](const AutoSyncPolicy &policy) { return policy.enabled; }));
    m_panel->setAutoSyncSummary(AutoSyncTexts::summary(active, int(policies.size())));
}

ScanRowsModel *StorageInspectorView::rowsModel() const
{
    return m_rowsModel;
}

MoveForwardConfirmView *StorageInspectorView::confirmSheet() const
{
    return m_confirmSheet;
}

MoveProgressView *StorageInspectorView::progressDialog() const
{
    return m_progressDialog;
}

bool StorageInspectorView::showRelocatedPanel() const
{
    return m_showRelocatedPanel;
}

// Opening fades the panel in, closing hides it at once. The header and the window size follow in
// both cases.
void StorageInspectorView::setShowRelocatedPanel(bool shown)
{
    if (shown == m_showRelocatedPanel)
        return;
    m_showRelocatedPanel = shown;
    // A fade may still be running from a quick open and close. Stopped halfway, it leaves the
    // opacity in between, which the next opening corrects by starting from 0.
    m_panelFade->stop();
    m_divider->setVisible(shown);
    m_panel->setVisible(shown);
    if (shown) {
        m_panelFade->setStartValue(0.0);
        m_panelFade->setEndValue(1.0);
        m_panelFade->start();
    }
    refreshHeader();
    // Comes after the divider and panel have been shown or hidden, so the controller is told of a
    // state the layout already has.
    m_sizeController->update(m_showRelocatedPanel, m_relocatedPanelWidth);
}

double StorageInspectorView::relocatedPanelWidth() const
{
    return m_relocatedPanelWidth;
}

// Keeps the member, the stored setting, the divider, the panel and the window size in step while
// the user drags. The setting is what storedPanelWidth reads when a view is next created.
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

// An alert that exists but is hidden does not count. If both are visible, the blocked message
// comes first.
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
    // Showing the view again keeps the rows already found; a scan starts only when there are none.
    if (m_scan->rows().isEmpty())
        m_scan->start();
    InspectorNeighbours::refreshRelocatedItems();
    InspectorNeighbours::adoptRunningMoves();
    // The flag keeps a second showing from asking again while the first request runs. If that
    // request ends without anything loaded, the next showing tries once more.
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
    // Until the first load the card gets no summary at all, which is different from a summary of
    // zero snapshots.
    if (!snapshots.hasLoadedOnce()) {
        m_card->setSummary(std::nullopt, std::nullopt);
        return;
    }
    m_card->setSummary(
        snapshotSummary(snapshots.snapshots(), snapshots.destination()), purgeableText(m_status.status()));
}

// Three cases: no message closes an open alert, a new message replaces the text of an open one,
// and otherwise an alert is built. That way two messages in a row never stack two alerts.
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
    // The alert deletes itself once closed. The finished handler below clears m_blockedAlert, so
    // the next message builds a new one.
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
    // Built from the pending item, so the text of an open alert is renewed when another item takes
    // its place.
    const QString message = RelocatedItemRules::deleteConfirmationMessage(m_pendingDelete);
    if (m_deleteAlert) {
        m_deleteAlert->setText(message);
        return;
    }
    auto *alert =
        new QMessageBox(QMessageBox::Warning, u"Delete broken relocation?"_s, message, QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *cancel = alert->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(u"Delete"_s, QMessageBox::DestructiveRole);
    // Cancel is both the default and the escape button, so neither Return nor Escape deletes
    // anything unless the user picks Delete.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QMessageBox::finished, this, [this, alert, remove] {
        // Cleared before deletePendingRelocation runs, so that method does not close an alert that
        // is just finishing.
        m_deleteAlert = nullptr;
        // The clicked button decides, as Cancel, Escape and a close from code also end here. The
        // pending item must still be set on Delete, because deletePendingRelocation reads it; in
        // the other cases it is dropped.
        if (alert->clickedButton() == remove)
            deletePendingRelocation();
        else
            m_pendingDelete.reset();
    });
    m_deleteAlert = alert;
    alert->open();
}
