/*
 * Builds the header and all three bodies once, then only switches between them and updates their
 * state. The manager's changed signal leads to render(), which sets the header's visibility and
 * enabled state, picks the body and ends in renderDetail(). Clicks go the other way: header
 * commands call the manager and wait for its signal, while a click on a row goes through
 * selectJob(), which updates the stored id, the row painter and the detail pane directly. The
 * detail view and the sheet are held by QPointer because both can be deleted while this view lives
 * on.
 */
#include "Transfers/Views/TransfersWindowView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Cloud/RemoteManager.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Views/MonospacedFont.h"
#include "Ruzoda/RuzodaManager.h"
#include "Transfers/JobListModel.h"
#include "Transfers/SyncManager.h"
#include "Transfers/Views/JobDetailView.h"
#include "Transfers/Views/JobRow.h"
#include "Transfers/Views/NewTransferSheet.h"
#include "Transfers/Views/TransferStyle.h"

using namespace Qt::StringLiterals;

namespace
{

// A declaration without a selector, so it also reaches child widgets of the one it is set on. The
// colour is worked out at the call and stays fixed in the string.
QString secondaryStyle(const QWidget *widget)
{
    return u"color: %1"_s.arg(InspectorPalette::css(InspectorPalette::secondary(widget)));
}

} // namespace

TransfersWindowView::TransfersWindowView(SyncManager &manager,
    RemoteManager &remotes,
    bool showingNewTransfer,
    std::optional<QUuid> selectedJobID,
    QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_remotes(remotes)
    , m_selectedJobID(std::move(selectedJobID))
{
    setMinimumSize(kMinimumSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(InspectorPalette::separatorLine(this));
    m_bodies = new QStackedWidget(this);
    // The order must match the Body enumerators, because render() and body() cast between enum and
    // stack index: missing is 0, empty is 1, the list is 2.
    m_bodies->addWidget(buildMissingPanel());
    m_bodies->addWidget(buildEmptyState());
    m_bodies->addWidget(buildList());
    column->addWidget(m_bodies, 1);
    // Connected only after every body is built: render() uses the header's buttons, the stack and
    // the detail pane without null checks. The direct call below gives the first state without
    // waiting for a signal.
    connect(&m_manager, &SyncManager::changed, this, &TransfersWindowView::render);
    render();
    // Queued, so the sheet is created from the event loop after the constructor has returned, not
    // in the middle of building its parent.
    if (showingNewTransfer)
        QMetaObject::invokeMethod(this, &TransfersWindowView::openNewTransfer, Qt::QueuedConnection);
}

QWidget *TransfersWindowView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(
        InspectorPalette::symbolLabel(u"arrow.left.arrow.right.circle.fill"_s, 22, InspectorPalette::accent(this), header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel *title = TransferStyle::plainLabel(u"Transfers"_s, header);
    title->setFont(TransferStyle::headline(this));
    titles->addWidget(title);
    // Starts empty; render() fills in the version and hides the label when there is none.
    m_version = TransferStyle::plainLabel({}, header);
    m_version->setObjectName(u"rcloneVersion"_s);
    m_version->setFont(TransferStyle::caption(this));
    m_version->setStyleSheet(secondaryStyle(this));
    titles->addWidget(m_version);
    row->addLayout(titles);
    row->addStretch(1);
    m_abandon = TransferStyle::symbolButton(u"Abandon pending"_s, u"externaldrive.trianglebadge.exclamationmark"_s, header);
    m_abandon->setToolTip(u"Cancel every transfer currently waiting for the external drive to be reconnected."_s);
    // Nothing is updated here. The button disappears when a later render() finds no waiting jobs.
    connect(m_abandon, &QPushButton::clicked, this, [this] { m_manager.abandonWaitingJobs(); });
    row->addWidget(m_abandon);
    m_clear = TransferStyle::symbolButton(u"Clear completed"_s, u"tray"_s, header);
    m_clear->setToolTip(u"Remove all completed, failed, and canceled jobs from the list"_s);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_manager.clearFinished(); });
    row->addWidget(m_clear);
    m_newTransfer = TransferStyle::prominentButton(u"New Transfer"_s, header, u"plus.circle.fill"_s);
    m_newTransfer->setObjectName(u"headerNewTransfer"_s);
    connect(m_newTransfer, &QPushButton::clicked, this, &TransfersWindowView::openNewTransfer);
    row->addWidget(m_newTransfer);
    return header;
}

QWidget *TransfersWindowView::buildMissingPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(u"rcloneMissing"_s);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 16, InspectorPalette::orange(), panel));
    QLabel *title = TransferStyle::plainLabel(u"rclone is not installed"_s, panel);
    title->setFont(TransferStyle::headline(this));
    title->setStyleSheet(u"color: %1"_s.arg(InspectorPalette::orange().name()));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    QLabel *lead = TransferStyle::plainLabel(u"The Sync feature needs rclone — a battle-tested open-source tool for syncing "
                                             "files between local storage and cloud accounts. "_s
            + PlatformTexts::installWithShortText(),
        panel);
    lead->setObjectName(u"installLead"_s);
    lead->setWordWrap(true);
    lead->setFont(TransferStyle::callout(this));
    lead->setStyleSheet(secondaryStyle(this));
    column->addWidget(lead);
    QLabel *command = TransferStyle::plainLabel(PlatformTexts::installCommand(u"rclone"_s), panel);
    command->setObjectName(u"installCommand"_s);
    // The family comes from the monospaced font and the size from the callout style, so the
    // command matches the size of the lead text above it.
    QFont mono = monospacedFont();
    mono.setPointSizeF(TransferStyle::callout(this).pointSizeF());
    command->setFont(mono);
    // Labels are not selectable by default; this lets the user copy the command.
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setStyleSheet(
        u"QLabel { background: %1; border-radius: 6px; padding: 8px; }"_s.arg(palette().color(QPalette::Base).name()));
    column->addWidget(command);
    QPushButton *recheck = TransferStyle::prominentButton(u"I've installed rclone — re-check"_s, panel);
    recheck->setObjectName(u"recheck"_s);
    // The panel does not switch itself. It gives way once render() runs and rcloneInstalled()
    // returns true.
    connect(recheck, &QPushButton::clicked, this, [this] { m_manager.refreshRcloneStatus(); });
    column->addWidget(recheck, 0, Qt::AlignLeft);
    column->addStretch(1);
    return panel;
}

QWidget *TransfersWindowView::buildEmptyState()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(u"emptyState"_s);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(12);
    // This stretch and the one at the end share the spare height, which keeps the group vertically
    // centred.
    column->addStretch(1);
    column->addWidget(InspectorPalette::symbolLabel(u"tray"_s, 34, InspectorPalette::secondary(this), panel), 0, Qt::AlignHCenter);
    QLabel *title = TransferStyle::plainLabel(u"No transfers yet"_s, panel);
    title->setFont(TransferStyle::headline(this));
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel *hint = TransferStyle::plainLabel(u"Click \"New Transfer\" to copy, move, or sync files between local folders, "
                                             "Google Drive accounts, or Google Photos."_s,
        panel);
    hint->setFont(TransferStyle::caption(this));
    hint->setStyleSheet(secondaryStyle(this));
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    hint->setMaximumWidth(400);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    QPushButton *start = TransferStyle::prominentButton(u"New Transfer"_s, panel);
    start->setObjectName(u"emptyNewTransfer"_s);
    // Uses the same slot as the header's button, so the check for an already open sheet covers
    // both.
    connect(start, &QPushButton::clicked, this, &TransfersWindowView::openNewTransfer);
    column->addWidget(start, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return panel;
}

// Builds the list and the detail pane side by side. It must run before the first render(), since
// renderDetail() needs m_detailPane, and selectJob() needs m_rows and m_list.
QWidget *TransfersWindowView::buildList()
{
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(u"jobSplit"_s);
    split->setChildrenCollapsible(false);
    m_model = new JobListModel(m_manager, this);
    m_rows = new JobRow(this);
    // A job chosen at construction does not pass through selectJob(), so the row painter has to be
    // told of it here.
    m_rows->setSelectedJob(m_selectedJobID);
    m_list = new QListView(split);
    m_list->setObjectName(u"jobList"_s);
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate; m_rows is deleted as a child of this widget.
    m_list->setItemDelegate(m_rows);
    // The view's own selection is off because the chosen job is kept as an id in m_selectedJobID
    // and handed to the delegate. Clicks are still reported, and the handler below turns them into
    // a selection.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A permanent scroll bar keeps the width available to the rows the same whether or not they
    // overflow.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setResizeMode(QListView::Adjust);
    // Rows differ in height. With uniform sizes the view would measure one row and use its size
    // for all of them.
    m_list->setUniformItemSizes(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMinimumWidth(320);
    m_list->setMaximumWidth(480);
    m_list->setStyleSheet(u"QListView { background: %1; padding: 10px; }"_s.arg(palette().color(QPalette::Window).name()));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        selectJob(index.data(JobListModel::IdRole).toUuid());
    });
    // Rows change height as their progress lines come and go.
    connect(m_model, &QAbstractItemModel::dataChanged, m_list,
        [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
            // A full layout pass runs only when the change names the size hint role. Other
            // changes, such as new text in a row of the same height, skip that cost.
            if (roles.contains(Qt::SizeHintRole))
                m_list->doItemsLayout();
        });
    m_detailPane = new QStackedWidget(split);
    m_detailPane->setMinimumWidth(360);
    auto *placeholder = new QWidget(m_detailPane);
    placeholder->setObjectName(u"placeholder"_s);
    auto *column = new QVBoxLayout(placeholder);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(InspectorPalette::symbolLabel(u"doc.text.magnifyingglass"_s, 26, InspectorPalette::secondary(this),
                          placeholder),
        0, Qt::AlignHCenter);
    QLabel *text = TransferStyle::plainLabel(u"Select a transfer to see details"_s, placeholder);
    text->setFont(TransferStyle::callout(this));
    text->setStyleSheet(secondaryStyle(this));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Added first so that it has index 0, which renderDetail() uses to return to the placeholder.
    m_detailPane->addWidget(placeholder);
    // The list takes position 0 and the detail position 1, so the stretch factor below gives extra
    // width to the detail. The starting sizes are shared out in proportion to the real width, with
    // the list kept between 320 and 480 pixels.
    split->addWidget(m_list);
    split->addWidget(m_detailPane);
    split->setStretchFactor(1, 1);
    split->setSizes({ 360, 520 });
    return split;
}

TransfersWindowView::Body TransfersWindowView::body() const
{
    return Body(m_bodies->currentIndex());
}

const std::optional<QUuid> &TransfersWindowView::selectedJobID() const
{
    return m_selectedJobID;
}

// Accepts any id, even one the manager does not know: the id is then kept and the placeholder is
// shown.
void TransfersWindowView::selectJob(const QUuid &id)
{
    // Stored before renderDetail(), which looks the job up by this member.
    m_selectedJobID = id;
    m_rows->setSelectedJob(id);
    // The selection is not model data, so no model signal announces the change and the visible
    // rows have to be repainted by hand.
    m_list->viewport()->update();
    renderDetail();
}

JobDetailView *TransfersWindowView::detail() const
{
    // With no detail, m_detail is null and the current widget is the placeholder, so the
    // comparison fails and null is returned.
    return m_detailPane->currentWidget() == m_detail.data() ? m_detail.data() : nullptr;
}

QListView *TransfersWindowView::list() const
{
    return m_list;
}

NewTransferSheet *TransfersWindowView::newTransferSheet() const
{
    return m_sheet;
}

void TransfersWindowView::openNewTransfer()
{
    // A second call while a sheet exists does nothing. The QPointer becomes null when the closed
    // sheet is deleted, and then a new one can open.
    if (m_sheet)
        return;
    m_sheet = new NewTransferSheet(m_manager, m_remotes, RuzodaManager::shared(), this);
    // Without this a closed sheet would only be hidden, m_sheet would stay set and no further
    // sheet could be opened.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->setMinimumSize(kSheetMinimumSize);
    // Opens at 620 by 640: the height is the larger of the minimum 480 and 640, and the user can
    // shrink it to the minimum.
    m_sheet->resize(kSheetMinimumSize.width(), std::max(kSheetMinimumSize.height(), 640));
    m_sheet->show();
}

// Refreshes the remotes on every show event, not just the first, so reopening the window asks for
// them again.
void TransfersWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_remotes.refresh();
}

void TransfersWindowView::render()
{
    const bool installed = m_manager.rcloneInstalled();
    m_version->setVisible(m_manager.rcloneVersion().has_value());
    // The text is set even while the label is hidden, hence the empty fallback for a missing
    // version.
    m_version->setText(u"rclone "_s + m_manager.rcloneVersion().value_or(QString()));
    m_abandon->setVisible(m_manager.hasWaitingJobs());
    m_clear->setVisible(m_manager.hasFinishedJobs());
    m_newTransfer->setEnabled(installed);
    // A missing rclone comes before the job count, so existing jobs are not listed until it is
    // installed. Installed with no jobs gives Empty; installed with one or more gives List.
    const Body body = !installed ? Body::RcloneMissing : m_manager.jobs().isEmpty() ? Body::Empty : Body::List;
    m_bodies->setCurrentIndex(int(body));
    renderDetail();
}

void TransfersWindowView::renderDetail()
{
    // Null both when nothing is selected and when the manager has no job with that id. The stored
    // id is not reset in the second case.
    std::shared_ptr<SyncJob> job = m_selectedJobID ? m_manager.job(*m_selectedJobID) : nullptr;
    if (!job) {
        m_detailPane->setCurrentIndex(0);
        if (m_detail)
            m_detail->deleteLater();
        // deleteLater() leaves the object alive until the event loop runs. Clearing the pointer
        // now stops detail() and the next render from using a view that is about to go.
        m_detail.clear();
        return;
    }
    // The same job object keeps its existing view, so repeated changed signals do not rebuild it
    // and lose its state. A different object under the same id does get a new view.
    if (m_detail && m_detail->job() == job) {
        m_detailPane->setCurrentWidget(m_detail);
        return;
    }
    // Deletion is deferred because this can run inside a signal handler that still involves the
    // old view. Until then it stays in the stack, but not as the current page.
    if (m_detail)
        m_detail->deleteLater();
    m_detail = new JobDetailView(job, m_manager, m_detailPane);
    m_detailPane->addWidget(m_detail);
    m_detailPane->setCurrentWidget(m_detail);
}
