/*
 * Builds the panel's fixed frame once and refills only its list of rows. The owner pushes state in
 * through the setters, and the close and re-scan clicks go out as signals, while clicks inside a
 * row go straight to the callbacks given to setActions. Rows receive those callbacks when they are
 * built, so setActions has to come before the setItems call that should use them. setItems
 * replaces the whole list each time and switches between the list and the empty state.
 */
#include "Inspector/Views/RelocatedPanelView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Inspector/Views/ActivityIndicator.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

RelocatedPanelView::RelocatedPanelView(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    const QColor secondary = InspectorPalette::secondary(this);
    // Worked out once here and shared by the secondary labels below as a fixed style string.
    const QString secondaryCss = u"color: "_s + InspectorPalette::css(secondary);
    const QFont small = InspectorPalette::font(this, -2);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(8);
    header->addWidget(
        InspectorPalette::symbolLabel(u"arrow.uturn.left.circle.fill"_s, 20, InspectorPalette::accent(this), this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *title = new QLabel(u"Relocated to NVMe"_s, this);
    title->setFont(InspectorPalette::font(this, 0, QFont::DemiBold));
    m_count = new QLabel(this);
    m_count->setFont(small);
    m_count->setStyleSheet(secondaryCss);
    titles->addWidget(title);
    titles->addWidget(m_count);
    header->addLayout(titles);
    header->addStretch(1);
    m_close = new QPushButton(SymbolImage::icon(u"xmark"_s, secondary), QString(), this);
    m_close->setFlat(true);
    m_close->setToolTip(u"Close panel"_s);
    m_close->setAccessibleName(u"Close"_s);
    connect(m_close, &QPushButton::clicked, this, &RelocatedPanelView::closeClicked);
    header->addWidget(m_close);
    column->addLayout(header);

    column->addWidget(InspectorPalette::separatorLine(this));

    auto *rescanRow = new QHBoxLayout;
    rescanRow->setContentsMargins(14, 8, 14, 0);
    rescanRow->setSpacing(8);
    m_rescan = new QPushButton(SymbolImage::icon(u"arrow.clockwise"_s, InspectorPalette::accent(this)), u"Re-scan"_s, this);
    m_rescan->setIconSize(QSize(12, 12));
    m_rescan->setFont(small);
    m_rescan->setToolTip(u"Re-scan manifests AND walk the NVMe tree."_s);
    connect(m_rescan, &QPushButton::clicked, this, &RelocatedPanelView::rescanClicked);
    rescanRow->addWidget(m_rescan);
    // The spinner and its text sit in one holder so that setRefreshing can swap them with the
    // Re-scan button in a single step.
    m_scanning = new QWidget(this);
    auto *scanningRow = new QHBoxLayout(m_scanning);
    scanningRow->setContentsMargins(0, 0, 0, 0);
    scanningRow->setSpacing(8);
    scanningRow->addWidget(new ActivityIndicator(12, m_scanning));
    auto *scanningText = new QLabel(u"Scanning…"_s, m_scanning);
    scanningText->setFont(small);
    scanningText->setStyleSheet(secondaryCss);
    scanningRow->addWidget(scanningText);
    m_scanning->hide();
    rescanRow->addWidget(m_scanning);
    rescanRow->addStretch(1);
    column->addLayout(rescanRow);

    m_diagnostic = new QLabel(this);
    // Plain text keeps characters such as < or & in the line as they are, instead of letting the
    // label detect markup.
    m_diagnostic->setTextFormat(Qt::PlainText);
    QFont mono = monospacedFont();
    mono.setPointSizeF(font().pointSizeF() - 3);
    m_diagnostic->setFont(mono);
    m_diagnostic->setStyleSheet(secondaryCss);
    m_diagnostic->setWordWrap(true);
    m_diagnostic->setContentsMargins(14, 4, 14, 4);
    column->addWidget(m_diagnostic);
    m_autoSync = new QLabel(this);
    m_autoSync->setTextFormat(Qt::PlainText);
    m_autoSync->setFont(small);
    m_autoSync->setStyleSheet(secondaryCss);
    m_autoSync->setWordWrap(true);
    m_autoSync->setContentsMargins(14, 0, 14, 8);
    column->addWidget(m_autoSync);

    column->addWidget(InspectorPalette::separatorLine(this));

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(14, 14, 14, 14);
    empty->setSpacing(8);
    auto *emptyTitleRow = new QHBoxLayout;
    emptyTitleRow->setSpacing(10);
    QLabel *check = InspectorPalette::symbolLabel(u"checkmark.circle"_s, 20, secondary, m_empty);
    auto *emptyTitle = new QLabel(u"Nothing relocated yet"_s, m_empty);
    emptyTitle->setFont(InspectorPalette::font(this, 0, QFont::Medium));
    emptyTitleRow->addWidget(check);
    emptyTitleRow->addWidget(emptyTitle);
    emptyTitleRow->addStretch(1);
    empty->addLayout(emptyTitleRow);
    // The text format is left at its default here, so the label recognises the bold tags as rich
    // text.
    auto *emptyText =
        new QLabel(u"Click <b>Move to NVMe</b> on any actionable row in the main list. Once a folder is "
                   u"relocated, it appears here with a one-click <b>Move back</b> button to bring it home."_s,
            m_empty);
    emptyText->setWordWrap(true);
    emptyText->setFont(small);
    emptyText->setStyleSheet(secondaryCss);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    // The empty state and the scroll area below both take the remaining height with stretch 1.
    // Just one of them is shown at a time, so whichever it is fills the panel.
    column->addWidget(m_empty, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the row width from jumping when the list outgrows the
    // panel.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *list = new QWidget(m_scroll);
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // This stretch stays the last entry of the layout and pushes the rows to the top; setItems
    // inserts in front of it and relies on it being there.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(list);
    m_scroll->hide();
    column->addWidget(m_scroll, 1);
    // Until the first setItems call the panel reads "0 items" with the empty state showing.
    setItemCount(0);
}

void RelocatedPanelView::setActions(const RelocatedRowView::Actions &actions)
{
    // Affects rows built from now on; existing rows keep the callbacks they were constructed with.
    m_actions = actions;
}

void RelocatedPanelView::setItems(const std::vector<RelocatedItem> &items,
    const std::set<QUuid> &moveBackInProgress,
    const std::vector<AutoSyncPolicy> &policies,
    const QDateTime &now)
{
    // Deletion waits for the event loop, because this call may be reached from a click on a button
    // inside one of these rows, and that button must outlive its own signal.
    for (RelocatedRowView *row : std::as_const(m_rows))
        row->deleteLater();
    m_rows.clear();
    // Rows and their separators; the trailing stretch stays.
    while (m_rowsLayout->count() > 1) {
        // Two rows leave five entries (row, line, row, line, stretch), so this runs four times and
        // stops at the stretch.
        QLayoutItem *entry = m_rowsLayout->takeAt(0);
        // Rows were already scheduled for deletion above, so only the separator lines are left to
        // handle here.
        if (entry->widget() && !qobject_cast<RelocatedRowView *>(entry->widget()))
            entry->widget()->deleteLater();
        // takeAt hands over the layout entry but not its widget, so the entry is freed separately.
        delete entry;
    }
    QWidget *list = m_scroll->widget();
    int at = 0;
    for (const RelocatedItem &item : items) {
        const QString &source = item.manifest.src;
        std::optional<AutoSyncPolicy> policy;
        // The first policy whose internal path equals the source exactly wins; with no match the
        // row gets an empty policy.
        for (const AutoSyncPolicy &candidate : policies) {
            if (candidate.internalPath == source) {
                policy = candidate;
                break;
            }
        }
        // Looked up by source rather than taken from the loop: if two items share a source, both
        // rows get the first of them as the item for the auto-sync icon.
        std::optional<RelocatedItem> itemForSource;
        for (const RelocatedItem &candidate : items) {
            if (candidate.manifest.src == source) {
                itemForSource = candidate;
                break;
            }
        }
        auto *row = new RelocatedRowView(
            item, moveBackInProgress.contains(item.id()), policy, itemForSource, now, m_actions, list);
        // Each item takes two slots, so the first row lands at 0 and its line at 1, the second row
        // at 2 and its line at 3, all ahead of the stretch.
        m_rowsLayout->insertWidget(at++, row);
        m_rowsLayout->insertWidget(at++, InspectorPalette::separatorLine(list));
        m_rows << row;
    }
    m_empty->setVisible(items.empty());
    m_scroll->setVisible(!items.empty());
    setItemCount(int(items.size()));
}

void RelocatedPanelView::setRefreshing(bool refreshing)
{
    // The two are exact opposites, so a second re-scan cannot be clicked while one is marked as
    // running.
    m_rescan->setVisible(!refreshing);
    m_scanning->setVisible(refreshing);
}

void RelocatedPanelView::setDiagnostic(const QString &line)
{
    m_diagnostic->setText(line);
}

void RelocatedPanelView::setAutoSyncSummary(const QString &line)
{
    m_autoSync->setText(line);
}

void RelocatedPanelView::setItemCount(int count)
{
    // Only a count of one is singular: "0 items", "1 item", "2 items".
    m_count->setText(QString::number(count) + (count == 1 ? u" item"_s : u" items"_s));
}

QString RelocatedPanelView::countText() const
{
    return m_count->text();
}

QString RelocatedPanelView::diagnosticText() const
{
    return m_diagnostic->text();
}

QString RelocatedPanelView::autoSyncSummaryText() const
{
    return m_autoSync->text();
}

bool RelocatedPanelView::showsEmptyState() const
{
    // Asks for the widget's own hidden flag instead of isVisible(), which would be false for as
    // long as the panel itself is not on screen.
    return !m_empty->isHidden();
}

bool RelocatedPanelView::showsScanning() const
{
    return !m_scanning->isHidden();
}

QList<RelocatedRowView *> RelocatedPanelView::rows() const
{
    // The list is a copy but the pointers are the live rows; the next setItems call schedules them
    // for deletion.
    return m_rows;
}

QPushButton *RelocatedPanelView::closeButton() const
{
    return m_close;
}

QPushButton *RelocatedPanelView::rescanButton() const
{
    return m_rescan;
}
