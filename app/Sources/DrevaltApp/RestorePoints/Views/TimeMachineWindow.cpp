/*
 * Builds the window once and from then on redraws it from TimeMachineWindowState and its manager.
 * Each changed signal leads to refresh(), which sets the figures and buttons, picks one of three
 * pages and then brings the rows, the two sheets and the alert into line. Clicks go the other way,
 * to the state or the manager, and show up here through the next refresh. The list holds rows for
 * the first m_built points only; growRows() adds more as scrolling, resizing or a refresh calls
 * for them.
 */
#include "RestorePoints/Views/TimeMachineWindow.h"

#include <algorithm>
#include <set>

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Inspector/Views/ActivityIndicator.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePoints/TimeMachineWindowState.h"
#include "RestorePoints/Views/RestorePointRow.h"
#include "RestorePoints/Views/RestorePointsStyle.h"
#include "RestorePoints/Views/RestoreSettingsSheet.h"
#include "RestorePoints/Views/RollbackSheet.h"

using namespace Qt::StringLiterals;
using RestorePointsStyle::TextStyle;

namespace
{

constexpr int kMinimumWidth = 620;
constexpr int kMinimumHeight = 520;
// Each of these texts is both the caption of a figure and its key in m_statValues. refresh() looks
// the value labels up by the same constants, so a figure needs its statCell() before the first
// refresh.
const QString kPointsStat = u"Restore points"_s;
const QString kBatchesStat = u"Batches"_s;
const QString kSpaceStat = u"Space used"_s;
const QString kLastRollbackStat = u"Last rollback"_s;

// Makes a spinner with a caption, named so that it can be looked up. It starts hidden and takes no
// room in the row of buttons until refresh() shows it.
QWidget *busyLine(const QString &name, const QString &text, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(name);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ActivityIndicator(12, line));
    row->addWidget(RestorePointsStyle::label(text, TextStyle::Caption, RestorePointsStyle::secondary(parent), line));
    line->hide();
    return line;
}

// Starts empty; refresh() supplies the text. The empty page and the list page each need their own
// label, because a widget can sit in only one parent.
QLabel *retentionLabel(QWidget *parent)
{
    QLabel *note =
        RestorePointsStyle::label(QString(), TextStyle::Caption2, RestorePointsStyle::secondary(parent), parent, true);
    note->setObjectName(u"retentionNote"_s);
    return note;
}

} // namespace

// The order matters: the pages and both sheets must exist before the first refresh(), which uses
// them without checking for null. The state is a child of the window, so Qt deletes it along with
// the window.
TimeMachineWindow::TimeMachineWindow(Workspace *workspace, QWidget *parent)
    : QWidget(parent)
    , m_state(new TimeMachineWindowState(TimeMachineManager::shared(), workspace, this))
{
    setObjectName(u"TimeMachineWindow"_s);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(RestorePointsStyle::divider(this));
    m_content = new QStackedWidget(this);
    m_content->setObjectName(u"content"_s);
    m_disconnected = buildEmptyState(u"disconnected"_s,
        u"externaldrive.badge.xmark"_s,
        u"Connect your drive to see restore points"_s,
        u"Restore points live on your fast drive. Plug it in and they’ll appear here."_s);
    m_noPoints = buildEmptyState(u"noPoints"_s,
        u"clock.arrow.2.circlepath"_s,
        u"No restore points yet"_s,
        u"Move some files or apps to your fast drive and they’ll be recorded here so you can undo them."_s);
    m_list = buildList();
    m_content->addWidget(m_disconnected);
    m_content->addWidget(m_noPoints);
    m_content->addWidget(m_list);
    column->addWidget(m_content, 1);

    m_rollbackSheet = new RollbackSheet(*m_state, this);
    m_restoreSettingsSheet = new RestoreSettingsSheet(*m_state, this);
    connect(m_state, &TimeMachineWindowState::changed, this, &TimeMachineWindow::refresh);
    // Draws the present state at once instead of waiting for the first changed signal.
    refresh();
}

TimeMachineWindow::~TimeMachineWindow() = default;

TimeMachineWindowState &TimeMachineWindow::state() const
{
    return *m_state;
}

// Refers to the live map, not a copy: a refresh can drop entries and delete their rows, so neither
// the reference nor a row pointer is a lasting snapshot.
const std::map<QUuid, RestorePointRow *> &TimeMachineWindow::rows() const
{
    return m_rows;
}

QWidget *TimeMachineWindow::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"header"_s);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const QColor secondary = RestorePointsStyle::secondary(this);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(
        RestorePointsStyle::symbol(u"clock.arrow.2.circlepath"_s, 26, RestorePointsStyle::indigo(), header),
        0,
        Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = RestorePointsStyle::label(
        u"Restore Points"_s, TextStyle::Title2, RestorePointsStyle::primary(this), header, false, QFont::Bold);
    title->setObjectName(u"title"_s);
    titles->addWidget(title);
    QLabel *intro = RestorePointsStyle::label(
        u"Roll back a batch of moves whenever you need to, and keep a safe copy of Velmora’s own records and settings "
        u"so it never forgets what it moved. Your files are never copied or deleted here."_s,
        TextStyle::Caption,
        secondary,
        header,
        true);
    intro->setObjectName(u"intro"_s);
    titles->addWidget(intro);
    titleRow->addLayout(titles, 1);
    m_enabled = new QCheckBox(u"On"_s, header);
    m_enabled->setObjectName(u"enabled"_s);
    m_enabled->setToolTip(u"When on, each batch of moves is recorded so you can roll it back."_s);
    // Fires for changes made by the user; refresh() blocks the signal while it sets the box
    // itself.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_state->manager().setEnabled(on); });
    titleRow->addWidget(m_enabled, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    auto *stats = new QWidget(header);
    stats->setObjectName(u"statistics"_s);
    auto *statsRow = new QHBoxLayout(stats);
    statsRow->setContentsMargins(0, 0, 0, 0);
    statsRow->setSpacing(20);
    for (const QString &label : { kPointsStat, kBatchesStat, kSpaceStat })
        statsRow->addWidget(statCell(label, stats));
    // Kept in a member, unlike the other cells, because refresh() hides the whole cell, caption
    // included, when there is no rollback to report.
    m_lastRollbackCell = statCell(kLastRollbackStat, stats);
    statsRow->addWidget(m_lastRollbackCell);
    statsRow->addStretch();
    column->addWidget(stats);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_rollBackLast = new QPushButton(u"Roll Back Last Batch"_s, header);
    m_rollBackLast->setObjectName(u"rollBackLastBatch"_s);
    m_rollBackLast->setIcon(SymbolImage::icon(u"arrow.uturn.backward"_s, Qt::white));
    m_rollBackLast->setMinimumWidth(200);
    m_rollBackLast->setMinimumHeight(30);
    const QColor red = RestorePointsStyle::red();
    // The disabled look needs its own rule: the style sheet fixes the background, so without it a
    // button that cannot be pressed would keep the full red.
    m_rollBackLast->setStyleSheet(u"QPushButton { background: "_s + InspectorPalette::css(red)
        + u"; color: white; border: none; border-radius: 6px; padding: 6px 14px; }"_s
        + u"QPushButton:disabled { background: "_s + InspectorPalette::css(InspectorPalette::faded(red, 0.35))
        + u"; color: rgba(255, 255, 255, 0.8); }"_s);
    connect(m_rollBackLast, &QPushButton::clicked, this, [this] { m_state->rollBackLastBatch(); });
    actions->addWidget(m_rollBackLast);
    m_create = new QPushButton(u"Create Restore Point"_s, header);
    m_create->setObjectName(u"createRestorePoint"_s);
    m_create->setIcon(SymbolImage::icon(u"camera.aperture"_s, RestorePointsStyle::primary(this)));
    m_create->setMinimumHeight(30);
    m_create->setToolTip(
        u"Snapshots whatever is on your fast drive right now, so you can return to this point later."_s);
    connect(m_create, &QPushButton::clicked, this, [this] { m_state->saveRestorePoint(); });
    actions->addWidget(m_create);
    m_creatingLine = busyLine(u"creatingPoint"_s, u"Saving a restore point…"_s, header);
    actions->addWidget(m_creatingLine);
    m_rollingBackLine = busyLine(u"rollingBack"_s, u"Rolling back…"_s, header);
    actions->addWidget(m_rollingBackLine);
    actions->addStretch();
    column->addLayout(actions);

    QLabel *note = RestorePointsStyle::label(
        u"Create Restore Point saves a checkpoint of everything currently on your fast drive — along with Velmora’s "
        u"own records and settings — so you can return to this exact point later."_s,
        TextStyle::Caption2,
        secondary,
        header,
        true);
    note->setObjectName(u"note"_s);
    column->addWidget(note);
    return header;
}

// Builds a figure above its caption and files the value label in m_statValues under that caption.
// A second cell with the same caption would take over the entry, and the first would no longer be
// updated.
QWidget *TimeMachineWindow::statCell(const QString &label, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setObjectName(u"stat."_s + label);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *value = RestorePointsStyle::label(QString(), TextStyle::Headline, RestorePointsStyle::primary(this), cell);
    value->setObjectName(u"value"_s);
    column->addWidget(value);
    QLabel *caption = RestorePointsStyle::label(label, TextStyle::Caption2, RestorePointsStyle::secondary(this), cell);
    caption->setObjectName(u"label"_s);
    column->addWidget(caption);
    m_statValues[label] = value;
    return cell;
}

// Centres a symbol, a heading and a text between two stretches, which share the spare height above
// and below them.
QWidget *TimeMachineWindow::buildEmptyState(
    const QString &name, const QString &symbol, const QString &title, const QString &text)
{
    auto *page = new QWidget(this);
    page->setObjectName(name);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch();
    const QColor secondary = RestorePointsStyle::secondary(this);
    column->addWidget(RestorePointsStyle::symbol(symbol, 40, secondary, page), 0, Qt::AlignHCenter);
    QLabel *heading = RestorePointsStyle::label(title, TextStyle::Headline, RestorePointsStyle::primary(this), page);
    heading->setObjectName(u"heading"_s);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    QLabel *body = RestorePointsStyle::label(text, TextStyle::Caption, secondary, page, true);
    body->setObjectName(u"body"_s);
    body->setAlignment(Qt::AlignHCenter);
    column->addWidget(body);
    column->addStretch();
    // The name decides which page gets the note. refresh() writes to m_emptyRetentionNote without
    // a null check, so this comparison and the name passed by the constructor must change
    // together. The note comes after the last stretch and therefore sits at the bottom edge.
    if (name == u"noPoints"_s) {
        m_emptyRetentionNote = retentionLabel(page);
        m_emptyRetentionNote->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_emptyRetentionNote);
    }
    return page;
}

QWidget *TimeMachineWindow::buildList()
{
    auto *page = new QWidget(this);
    page->setObjectName(u"list"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(page);
    m_scroll->setObjectName(u"scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // An always visible bar keeps the width of the rows the same when the list outgrows the
    // viewport.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(m_scroll);
    m_rowsHost->setObjectName(u"rows"_s);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // Takes up the space below the rows so that a short list stays at the top. Rows are inserted
    // by index in front of it: with three rows it is item 3 of the layout.
    m_rowsLayout->addStretch();
    m_scroll->setWidget(m_rowsHost);
    // Scrolling changes the value; added rows or a new viewport height change the range. Rows
    // added by growRows() may trigger it again through the range, which settles because it adds
    // nothing once enough height is filled.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TimeMachineWindow::growRows);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TimeMachineWindow::growRows);
    column->addWidget(m_scroll, 1);
    m_listRetentionNote = retentionLabel(page);
    auto *noteBox = new QVBoxLayout;
    noteBox->setContentsMargins(16, 10, 16, 10);
    noteBox->addWidget(m_listRetentionNote);
    column->addLayout(noteBox);
    return page;
}

// Tells the state whenever the window is shown, so reopening it counts as well as the first time.
void TimeMachineWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->appear();
}

// A taller viewport can need rows that have not been made yet.
void TimeMachineWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    growRows();
}

// Runs after every change of the state, whatever it was, so each step must be harmless when
// repeated with the same values.
void TimeMachineWindow::refresh()
{
    const TimeMachineManager &manager = m_state->manager();
    const TimeMachineInsights &insights = manager.insights();
    {
        // Without the blocker, setChecked() would emit toggled and send the manager's own value
        // back to it through setEnabled(). The braces end the blocking right after the call.
        const QSignalBlocker quiet(m_enabled);
        m_enabled->setChecked(manager.enabled());
    }
    m_statValues[kPointsStat]->setText(QString::number(insights.pointCount));
    m_statValues[kBatchesStat]->setText(QString::number(insights.batchCount));
    m_statValues[kSpaceStat]->setText(m_state->spaceUsedText());
    const std::optional<QString> lastRollback = m_state->lastRollbackText(QDateTime::currentDateTimeUtc());
    m_statValues[kLastRollbackStat]->setText(lastRollback.value_or(QString()));
    // No value hides the cell; the empty text set above also keeps an old figure from lingering in
    // it.
    m_lastRollbackCell->setVisible(lastRollback.has_value());
    m_rollBackLast->setEnabled(m_state->canRollBackLastBatch());
    m_create->setEnabled(m_state->canCreateRestorePoint());
    m_creatingLine->setVisible(m_state->isCreatingPoint());
    m_rollingBackLine->setVisible(manager.isRollingBack());
    const QString retention = m_state->retentionNote();
    m_emptyRetentionNote->setText(retention);
    m_listRetentionNote->setText(retention);
    // The page is chosen before refreshRows(), because growRows() does nothing while another page
    // is current.
    switch (m_state->content()) {
    case TimeMachineWindowState::Content::DriveDisconnected:
        m_content->setCurrentWidget(m_disconnected);
        break;
    case TimeMachineWindowState::Content::NoPoints:
        m_content->setCurrentWidget(m_noPoints);
        break;
    case TimeMachineWindowState::Content::List:
        m_content->setCurrentWidget(m_list);
        break;
    }
    refreshRows();
    refreshSheets();
    refreshAlert();
}

// Matches the rows to the points in three passes: drop rows whose point is gone, give the first
// m_built points a row in the right place, then drop rows pushed past them. Say A, B and C have
// rows and N arrives on top: N gets a new row at 0, A and B follow at 1 and 2, and C, now at 3, is
// dropped. growRows() then makes C again if there is room.
void TimeMachineWindow::refreshRows()
{
    const std::vector<RestorePoint> &points = m_state->manager().points();
    std::set<QUuid> present;
    for (const RestorePoint &point : points)
        present.insert(point.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        // Its Delete button may be the click being handled: delete the row afterwards.
        it->second->hide();
        // Leaves the layout now although the row is deleted later; otherwise it would still count
        // in the indexOf() checks below.
        m_rowsLayout->removeWidget(it->second);
        it->second->deleteLater();
        it = m_rows.erase(it);
    }
    // Fewer points than rows lowers the count: with 8 rows built and 4 points left it becomes 4,
    // which keeps points[index] in range. Otherwise it stays, and points that moved up fill the
    // gaps.
    m_built = std::min<int>(m_built, static_cast<int>(points.size()));
    for (int index = 0; index < m_built; ++index) {
        const RestorePoint &point = points[index];
        RestorePointRow *row = nullptr;
        if (const auto found = m_rows.find(point.id); found != m_rows.end()) {
            row = found->second;
            row->update(point);
        } else {
            row = new RestorePointRow(*m_state, point, m_rowsHost);
            m_rows[point.id] = row;
        }
        // Only a misplaced row is moved, and a new one, whose index is -1, is put in. Taking the
        // row out first means the index is counted without it.
        if (m_rowsLayout->indexOf(row) != index) {
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->insertWidget(index, row);
        }
        row->show();
    }
    // Rows past the leading ones (a point that moved down the list) wait until scrolled to.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (m_rowsLayout->indexOf(it->second) < m_built) {
            ++it;
            continue;
        }
        it->second->hide();
        m_rowsLayout->removeWidget(it->second);
        it->second->deleteLater();
        it = m_rows.erase(it);
    }
    growRows();
}

void TimeMachineWindow::growRows()
{
    // m_scroll is null until buildList() runs. With another page showing, rows are left until a
    // refresh brings the list back.
    if (!m_scroll || m_content->currentWidget() != m_list)
        return;
    const std::vector<RestorePoint> &points = m_state->manager().points();
    // The scroll offset plus two viewport heights reaches one page below the visible part. At
    // offset 300 with a 400 pixel viewport that is 1100, or eleven rows of 100. The floor of 200
    // still asks for 400 pixels while the viewport has little or no height.
    const int wanted = m_scroll->verticalScrollBar()->value() + 2 * std::max(m_scroll->viewport()->height(), 200);
    // Adds up size hints rather than actual heights, since rows just inserted have not been laid
    // out yet.
    int height = 0;
    for (int index = 0; index < m_built; ++index) {
        if (const auto found = m_rows.find(points[index].id); found != m_rows.end())
            height += found->second->sizeHint().height();
    }
    // Stops when the height is reached or the points run out, so an empty list makes no rows.
    while (m_built < static_cast<int>(points.size()) && height < wanted) {
        const RestorePoint &point = points[m_built];
        auto *row = new RestorePointRow(*m_state, point, m_rowsHost);
        m_rows[point.id] = row;
        m_rowsLayout->insertWidget(m_built, row);
        row->show();
        height += row->sizeHint().height();
        // m_built is the index of the next point as well as its place in the layout, so it must
        // rise with each inserted row.
        ++m_built;
    }
}

void TimeMachineWindow::refreshSheets()
{
    // Content is refreshed before the sheet appears, so it never opens with old text. A sheet
    // already open is redrawn in place, and one that stays closed is left alone.
    const auto present = [](ConfirmationSheet *sheet, bool shown) {
        if (shown) {
            sheet->refresh();
            if (!sheet->isVisible())
                sheet->show();
        } else if (sheet->isVisible()) {
            sheet->hide();
        }
    };
    present(m_rollbackSheet, m_state->showRollbackSheet());
    present(m_restoreSettingsSheet, m_state->showRestoreSettingsSheet());
}

// Shows, updates or hides a single message box to match the state. It is made for the first alert
// and reused; m_alert is a QPointer, so it reads null if the box is destroyed and another is then
// made.
void TimeMachineWindow::refreshAlert()
{
    if (!m_state->showAlert()) {
        if (m_alert && m_alert->isVisible())
            m_alert->hide();
        return;
    }
    if (!m_alert) {
        m_alert =
            new QMessageBox(QMessageBox::NoIcon, u"Restore point"_s, u"Restore point"_s, QMessageBox::NoButton, this);
        m_alert->setObjectName(u"alert"_s);
        m_alert->setWindowModality(Qt::WindowModal);
        // The title in bold above the message, as an alert reads; wide enough for a sentence.
        m_alert->setStyleSheet(u"QLabel { min-width: 280px; }"_s);
        // The label is found by a name internal to Qt Widgets. If the lookup finds nothing, the
        // title simply keeps its default font.
        if (auto *title = m_alert->findChild<QLabel *>(u"qt_msgbox_label"_s))
            title->setFont(RestorePointsStyle::font(this, TextStyle::Headline));
        QPushButton *ok = m_alert->addButton(u"OK"_s, QMessageBox::RejectRole);
        ok->setObjectName(u"ok"_s);
        // Makes Escape and closing the box count as OK.
        m_alert->setEscapeButton(ok);
        m_alert->setDefaultButton(ok);
        // finished covers each way the user can close the box, so the state learns of all of them.
        // Connected only when the box is made; repeating it for each alert would call
        // dismissAlert() several times.
        connect(m_alert, &QMessageBox::finished, this, [this] { m_state->dismissAlert(); });
    }
    // Set on every pass because the box is reused. show() returns at once, unlike exec(), so the
    // refresh is not held up until the user answers.
    m_alert->setInformativeText(m_state->alertMessage().value_or(QString()));
    if (!m_alert->isVisible())
        m_alert->show();
}
