/*
 * Lists the store's backups and lets the user make one, refresh, open a folder or restore. The
 * buttons call the store, whose changed signal leads back to render; render redraws from the store
 * and from the box's own restore outcome. A restore takes two steps: requestRestore clears the old
 * outcome and opens an alert, and the alert's buttons lead to performRestore or cancelRestore.
 * Rows are rebuilt only when the records differ from those last shown.
 */
#include "Preferences/Views/SelfBackupBox.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Preferences/Views/PaneFonts.h"
#include "Preferences/Views/PaneStyle.h"
#include "Preferences/Views/StatusNote.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;
using Reason = BackupEmptyReason::Kind;

namespace
{

constexpr int kBackupSymbolSide = 16;

// Takes the last part of the folder path as the day's name: /backups/monday gives monday. A path
// ending in a slash would give an empty name.
QString backupDay(const BackupRecord &record)
{
    return QFileInfo(record.folder).fileName();
}

} // namespace

SelfBackupBox::SelfBackupBox(BackupStore &store, Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_workspace(workspace)
{
    setObjectName(u"SelfBackupBox"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"Self-backup"_s, u"externaldrive.badge.checkmark"_s, 10, 10, this, &box);
    outer->addWidget(group);
    box->addWidget(SetupStyle::secondaryLabel(u"Velmora automatically backs up its config, transfer history, and rule "
                                              u"state to your NVMe drive once per day. Seven days of backups are "
                                              u"retained; older ones are pruned."_s,
        TextStyle::Caption,
        group,
        true));

    m_list = new QWidget(group);
    m_list->setObjectName(u"backupList"_s);
    m_list->setAttribute(Qt::WA_StyledBackground);
    // The rule is tied to the object name, so the rows and labels inside don't take on the
    // background and the rounded corners. Renaming the object would drop the styling.
    m_list->setStyleSheet(u"#backupList { background: palette(window); border-radius: 6px; }"_s);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(6, 6, 6, 6);
    m_listColumn->setSpacing(0);
    box->addWidget(m_list);

    // Stands in the same column as the list; render shows exactly one of the two.
    m_empty = new QWidget(group);
    auto *emptyRow = new QHBoxLayout(m_empty);
    emptyRow->setContentsMargins(0, 0, 0, 0);
    emptyRow->setSpacing(6);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setFixedSize(14, 14);
    emptyRow->addWidget(m_emptySymbol, 0, Qt::AlignTop);
    m_emptyText = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, m_empty, true);
    m_emptyText->setObjectName(u"backupEmptyReason"_s);
    emptyRow->addWidget(m_emptyText, 1);
    box->addWidget(m_empty);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_backupNow = new QPushButton(group);
    // A fixed name, unlike the two buttons below that take theirs from the label: render changes
    // this button's text while a backup runs.
    m_backupNow->setObjectName(u"Backup now"_s);
    connect(m_backupNow, &QPushButton::clicked, this, [this] { m_store.backupNow(); });
    m_refresh = new QPushButton(u"Refresh"_s, group);
    m_refresh->setObjectName(m_refresh->text());
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_store.refresh(); });
    m_openFolder = new QPushButton(u"Open backup folder"_s, group);
    m_openFolder->setObjectName(m_openFolder->text());
    connect(m_openFolder, &QPushButton::clicked, this, [this] {
        // front() needs at least one record. The folder revealed is that of the first record, the
        // top row of the list.
        if (!m_store.records().empty())
            m_workspace.reveal(m_store.records().front().folder);
    });
    for (QPushButton *button : { m_backupNow, m_refresh, m_openFolder }) {
        button->setFont(SetupStyle::font(TextStyle::Callout));
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    box->addLayout(buttons);

    m_manualResult = new StatusNote(group);
    m_manualResult->setObjectName(u"manualBackupResult"_s);
    box->addWidget(m_manualResult);
    m_restoreErrorNote = new StatusNote(group);
    m_restoreErrorNote->setObjectName(u"restoreError"_s);
    box->addWidget(m_restoreErrorNote);
    m_restoreMessageNote = new StatusNote(group);
    m_restoreMessageNote->setObjectName(u"restoreMessage"_s);
    box->addWidget(m_restoreMessageNote);

    connect(&m_store, &BackupStore::changed, this, &SelfBackupBox::render);
    render();
}

// Builds one row and also appends its button and day to m_restoreButtons and m_rowDays. It has to
// be called in list order, after renderList has cleared both, or their indexes no longer match the
// rows.
QWidget *SelfBackupBox::makeRow(const BackupRecord &record, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(6, 6, 6, 6);
    line->setSpacing(10);
    line->addWidget(
        SetupStyle::symbol(u"doc.zipper"_s, kBackupSymbolSide, SetupStyle::accent(), row), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(SetupStyle::label(backupDay(record), TextStyle::Callout, QFont::Medium, row));
    auto *path = new QLabel(row);
    // By default QLabel guesses the format, and a path that looks like markup would be drawn as
    // rich text.
    path->setTextFormat(Qt::PlainText);
    path->setFont(monospacedPaneFont(TextStyle::Caption2));
    QPalette palette = path->palette();
    palette.setColor(QPalette::WindowText, SetupStyle::secondaryText());
    path->setPalette(palette);
    // Measured with the label's own metrics, so the font must be set before this. A path wider
    // than 420 pixels loses its middle, which keeps the start and the day at the end readable; the
    // tooltip holds it whole.
    path->setText(path->fontMetrics().elidedText(record.folder, Qt::ElideMiddle, 420));
    path->setToolTip(record.folder);
    texts->addWidget(path);
    // Needs both values: a record with only a host or only a version gets no such line.
    if (record.host && record.version) {
        texts->addWidget(SetupStyle::secondaryLabel(
            u"Host: "_s + *record.host + u" · Version: "_s + *record.version, TextStyle::Caption2, row));
    }
    line->addLayout(texts, 1);
    auto *restore = new QPushButton(u"Restore"_s, row);
    restore->setObjectName(u"Restore "_s + backupDay(record));
    restore->setFont(SetupStyle::font(TextStyle::Callout));
    // The lambda keeps its own copy, because the reference passed in points into the store's list,
    // which can change while the row still exists.
    connect(restore, &QPushButton::clicked, this, [this, record] { requestRestore(record); });
    line->addWidget(restore, 0, Qt::AlignVCenter);
    m_restoreButtons.append(restore);
    m_rowDays.append(backupDay(record));
    return row;
}

void SelfBackupBox::renderList()
{
    const std::vector<BackupRecord> &records = m_store.records();
    // m_shownRecords starts unset, so the first call goes on even when there are no records. After
    // that an equal list returns here and leaves the rows in place, for instance when a click on
    // Restore renders again.
    if (m_shownRecords && *m_shownRecords == records)
        return;
    m_shownRecords = records;
    // A row's own button may be the sender of the change: the old rows go once it returns.
    while (QLayoutItem *item = m_listColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The widget lives on until the event loop deletes it, so it is hidden now to keep it
            // from showing among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which doesn't own its widget, so the two are freed
        // separately.
        delete item;
    }
    // These pointers belong to rows that are about to be deleted, so they must go before new ones
    // are appended.
    m_restoreButtons.clear();
    m_rowDays.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        m_listColumn->addWidget(makeRow(records[i], m_list));
        // Dividers stand between rows only: three records get two.
        if (i + 1 < records.size())
            m_listColumn->addWidget(SetupStyle::divider(Qt::Horizontal, m_list));
    }
}

// Sets every changing part afresh, so it can be called again at any time. The constructor, the
// store's signal and the restore steps rely on that.
void SelfBackupBox::render()
{
    renderList();
    const bool empty = m_store.records().empty();
    const BackupEmptyReason &reason = m_store.emptyReason();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    // Set even while rows show, so emptySymbol() then still gives a name, whereas emptyText()
    // gives nothing.
    m_emptySymbolName = reason.kind == Reason::DriveNotMounted ? u"externaldrive.badge.xmark"_s : u"tray"_s;
    m_emptySymbol->setPixmap(
        SymbolImage::pixmap(m_emptySymbolName, QSize(14, 14), SetupStyle::secondaryText(), devicePixelRatioF()));
    m_emptyText->setText(reason.sentence());

    const bool running = m_store.isBackingUpNow();
    // Goes by the reason alone and not by whether the list is empty, so "Backup now" can be
    // disabled while rows are on show.
    const bool driveAway = reason.kind == Reason::DriveNotMounted;
    m_backupNow->setText(running ? u"Backing up…"_s : u"Backup now"_s);
    m_backupNow->setIcon(
        running ? QIcon() : SymbolImage::icon(u"arrow.clockwise.icloud"_s, palette().color(QPalette::ButtonText)));
    m_backupNow->setEnabled(!running && !driveAway);
    m_backupNow->setToolTip(driveAway
            ? u"NVMe drive isn't mounted — connect it first."_s
            : u"Run `velmora.sh backup-self` immediately instead of waiting for the daily snapshot."_s);
    m_openFolder->setEnabled(!empty);

    const bool succeeded = m_store.lastManualSucceeded();
    m_manualResult->setNote(m_store.lastManualResult(),
        succeeded ? u"checkmark.circle.fill"_s : u"exclamationmark.triangle"_s,
        succeeded ? SetupStyle::green() : SetupStyle::orange());
    // An unset field hides its note. At most one of the two is set at a time, so a restore error
    // and a success message don't show together.
    m_restoreErrorNote->setNote(m_restoreError, u"exclamationmark.triangle"_s, SetupStyle::orange());
    m_restoreMessageNote->setNote(m_restoreMessage, u"checkmark.circle.fill"_s, SetupStyle::green());
}

// Asks for confirmation and returns at once; nothing is restored until the destructive button is
// clicked. The last outcome is cleared and redrawn first, so an old message can't be taken for the
// result of this request.
void SelfBackupBox::requestRestore(const BackupRecord &record)
{
    m_restoreError.reset();
    m_restoreMessage.reset();
    m_pendingRestore = record;
    render();
    const QString day = backupDay(record);
    auto *alert = new QMessageBox(window());
    // The alert deletes itself on closing. m_alert is a QPointer and turns null then, so it
    // doesn't dangle.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(u"Restore Velmora settings?"_s);
    alert->setText(u"Restore Velmora settings?"_s);
    alert->setInformativeText(u"Your current config, state, and Transfers history will be moved aside with a "
                              u"`.pre-restore-<timestamp>` suffix, then the "_s
        + day + u" backup will be copied into place. You can undo by restoring the side files manually."_s);
    QPushButton *restore = alert->addButton(u"Restore from "_s + day, QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Enter and Escape both lead to Cancel, so a stray key press doesn't start a restore.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // The answer comes after this method has returned, so the record is captured by value and not
    // by reference.
    connect(alert, &QMessageBox::buttonClicked, this, [this, restore, record](QAbstractButton *clicked) {
        if (clicked == restore)
            performRestore(record);
        else
            cancelRestore();
    });
    // Any other way of closing it forgets the pending restore too.
    connect(alert, &QMessageBox::finished, this, [this] { m_pendingRestore.reset(); });
    m_alert = alert;
    // Doesn't wait for an answer, unlike exec(), so the handlers must be connected before this.
    alert->open();
}

// Runs the restore through the store and keeps the outcome. A returned value is the failure's text
// and an unset one means success; afterwards exactly one of m_restoreError and m_restoreMessage is
// set.
void SelfBackupBox::performRestore(const BackupRecord &record)
{
    const std::optional<QString> failure = m_store.restore(record.folder);
    if (failure) {
        m_restoreError = failure;
        m_restoreMessage.reset();
    } else {
        m_restoreMessage = u"Restored from "_s + backupDay(record)
            + u". Pre-restore files were saved alongside with `.pre-restore-<timestamp>` suffixes. The daemon will "
              u"pick up the new config within 30 seconds."_s;
        m_restoreError.reset();
    }
    m_pendingRestore.reset();
    // The outcome is held by this box and not by the store, so it is drawn here without counting
    // on a store signal.
    render();
}

// Needs no redraw, since render doesn't read the pending record.
void SelfBackupBox::cancelRestore()
{
    m_pendingRestore.reset();
}

QPushButton *SelfBackupBox::backupNowButton() const
{
    return m_backupNow;
}

QPushButton *SelfBackupBox::refreshButton() const
{
    return m_refresh;
}

QPushButton *SelfBackupBox::openFolderButton() const
{
    return m_openFolder;
}

QList<QPushButton *> SelfBackupBox::restoreButtons() const
{
    return m_restoreButtons;
}

QStringList SelfBackupBox::rowDays() const
{
    return m_rowDays;
}

QString SelfBackupBox::emptyText() const
{
    // isVisibleTo tells whether the row would show once this box does. isVisible would be false
    // while the box itself is still hidden, and the text would seem empty.
    return m_empty->isVisibleTo(this) ? m_emptyText->text() : QString();
}

QString SelfBackupBox::emptySymbol() const
{
    return m_emptySymbolName;
}

QString SelfBackupBox::manualResult() const
{
    return m_manualResult->text();
}

QString SelfBackupBox::manualResultSymbol() const
{
    return m_manualResult->symbol();
}

QString SelfBackupBox::restoreError() const
{
    // Read from the note and not from m_restoreError, so it is what was last drawn, and empty
    // while the note is hidden.
    return m_restoreErrorNote->text();
}

QString SelfBackupBox::restoreMessage() const
{
    return m_restoreMessageNote->text();
}

QMessageBox *SelfBackupBox::restoreAlert() const
{
    // Null before the first request and again once the alert has been deleted.
    return m_alert;
}
