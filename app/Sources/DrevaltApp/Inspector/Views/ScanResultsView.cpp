/*
 * Lays out a stacked area, with the row list on one page and a message on the other, above a line
 * with the scan's status and a hint. The scan's changed signal leads to refresh, which picks the
 * page and rewrites the texts; the rows themselves reach the list through the model. Clicks travel
 * the other way: the delegate reports them and this view passes them on as its own signals,
 * without starting a move itself.
 */
#include "Inspector/Views/ScanResultsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Inspector/ScanRowsModel.h"
#include "Inspector/ScanStatusText.h"
#include "Inspector/SizeTexts.h"
#include "Inspector/StorageScan.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Inspector/Views/ScanRowDelegate.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

ScanResultsView::ScanResultsView(StorageScan &scan, ScanRowsModel &model, QWidget *parent)
    : QWidget(parent)
    , m_scan(scan)
    , m_model(model)
{
    const QString secondary = u"color: "_s + InspectorPalette::css(InspectorPalette::secondary(this));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_area = new QStackedWidget(this);
    m_rows = new QListView(m_area);
    m_rows->setFrameShape(QFrame::NoFrame);
    // The list may take one row's height for the rest. That holds because
    // ScanRowDelegate::sizeHint works out the height from fonts alone, never from the row's data.
    m_rows->setUniformItemSizes(true);
    m_rows->setSelectionMode(QAbstractItemView::NoSelection);
    m_rows->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rows->setMouseTracking(true);
    m_rows->setModel(&m_model);
    m_delegate = new ScanRowDelegate(m_rows);
    m_rows->setItemDelegate(m_delegate);
    m_area->addWidget(m_rows);
    connect(m_delegate,
        &ScanRowDelegate::controlClicked,
        this,
        [this](const QModelIndex &index, ScanRowRules::Control control) {
            // A running move is passed on by its path, a new move by its row number, which is good
            // only as long as the model keeps its order. Other control values send nothing.
            if (control == ScanRowRules::Control::Moving)
                Q_EMIT movingClicked(index.data(ScanRowsModel::PathRole).toString());
            else if (control == ScanRowRules::Control::MoveToDrive)
                Q_EMIT moveClicked(index.row());
        });
    connect(m_delegate, &ScanRowDelegate::revealClicked, this, &ScanResultsView::revealClicked);

    auto *empty = new QWidget(m_area);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setPixmap(SymbolImage::pixmap(
        u"externaldrive.badge.checkmark"_s, QSize(36, 36), InspectorPalette::grey(), devicePixelRatioF()));
    m_emptyTitle = new QLabel(empty);
    m_emptyDetail = new QLabel(empty);
    m_emptyDetail->setStyleSheet(secondary);
    m_emptyDetail->setWordWrap(true);
    for (QLabel *label : { m_emptyIcon, m_emptyTitle, m_emptyDetail }) {
        label->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(label);
    }
    emptyColumn->addStretch(1);
    m_area->addWidget(empty);
    column->addWidget(m_area, 1);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(16, 8, 16, 8);
    m_status = new QLabel(this);
    // The simple window has no popover: its Home tab's Quillo does the same work.
    auto *hint = new QLabel(UserDefaults::shared().advancedInterface()
            ? u"Rows marked ACTIONABLE can be moved or cleaned via the popover's Free Up Space."_s
            : u"Rows marked ACTIONABLE can be moved or cleaned by Quillo on the Home tab."_s,
        this);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    for (QLabel *label : { m_status, hint }) {
        label->setFont(caption);
        label->setStyleSheet(secondary);
    }
    // The status text keeps its room; the hint gives way when the column is narrow.
    m_status->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusRow->addWidget(m_status);
    statusRow->addWidget(hint, 1);
    column->addLayout(statusRow);

    connect(&m_scan, &StorageScan::changed, this, &ScanResultsView::refresh);
    // The signal reports later changes only, so the first page and status text are set here.
    refresh();
}

QListView *ScanResultsView::rowsList() const
{
    return m_rows;
}

ScanRowDelegate *ScanResultsView::delegate() const
{
    return m_delegate;
}

// Asks the delegate for the same rectangle it paints and tests clicks against, so the point
// follows any change to the layout. A row whose control is None has an empty rectangle, and its
// centre marks no control.
QPoint ScanResultsView::controlCentre(int row) const
{
    const QModelIndex index = m_model.index(row);
    const auto control = ScanRowRules::Control(index.data(ScanRowsModel::ControlRole).toInt());
    return m_delegate->controlRect(m_rows->visualRect(index), control).center();
}

QPoint ScanResultsView::revealCentre(int row) const
{
    return m_delegate->revealRect(m_rows->visualRect(m_model.index(row))).center();
}

bool ScanResultsView::showsEmptyState() const
{
    // Page numbers follow the addWidget calls in the constructor: the list is 0, the message 1.
    // refresh relies on the same order.
    return m_area->currentIndex() == 1;
}

QString ScanResultsView::emptyStateText() const
{
    // While the detail is empty the joined text ends in a line break, which trimmed removes:
    // "Starting scan…" comes back without it.
    return (m_emptyTitle->text() + u'\n' + m_emptyDetail->text()).trimmed();
}

QString ScanResultsView::statusText() const
{
    return m_status->text();
}

void ScanResultsView::refresh()
{
    const QList<StorageScan::Row> &rows = m_scan.rows();
    // A running scan that has found nothing yet shows the empty list, not the message, so "Nothing
    // relocated yet" can't appear before the scan has ended.
    const bool empty = rows.isEmpty() && !m_scan.isRunning();
    m_area->setCurrentIndex(empty ? 1 : 0);
    if (empty) {
        // Before the first scan the message page says that one is starting, with the icon hidden
        // and no detail.
        const bool scanned = m_scan.hasScannedOnce();
        m_emptyIcon->setVisible(scanned);
        m_emptyTitle->setText(scanned ? u"Nothing relocated yet"_s : u"Starting scan…"_s);
        m_emptyDetail->setText(
            scanned ? u"Move a folder or app to your fast drive and it'll show up here."_s : QString());
    }
    m_status->setText(scanStatusText(m_scan));
    // Measured after the text is set, and again at each refresh, so that a longer status widens
    // its label and takes the room from the hint.
    m_status->setMinimumWidth(m_status->sizeHint().width());
}
