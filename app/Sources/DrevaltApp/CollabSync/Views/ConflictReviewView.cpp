/*
 * Lists the conflict log's records in a fixed-size dialog and follows the log through
 * recordsChanged. Rows are kept in m_rows by record id, so render() updates a row that is still
 * wanted in place and creates or removes just the ones that differ. The layout, not m_rows, holds
 * the order on screen. Clearing the history writes to the log and touches no row itself.
 */
#include "CollabSync/Views/ConflictReviewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/Views/ConflictRow.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

ConflictReviewView::ConflictReviewView(ConflictLogStore &log, SyncPairStore &store, Workspace &workspace, QWidget *parent)
    : QDialog(parent)
    , m_log(log)
    , m_store(store)
    , m_workspace(workspace)
{
    setObjectName(u"ConflictReviewView"_s);
    setWindowTitle(u"Files changed on both Macs"_s);
    setFixedSize(640, 460);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->addWidget(SetupStyle::label(u"Files changed on both Macs"_s, SetupStyle::TextStyle::Title2, QFont::Bold, this));
    header->addStretch(1);
    auto *done = new QPushButton(u"Done"_s, this);
    done->setObjectName(u"doneButton"_s);
    // Push buttons in a QDialog are auto-default, so without this Return could close the dialog.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));

    auto *scroll = new QScrollArea(this);
    m_list = scroll;
    scroll->setObjectName(u"conflictList"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Rows have to fit the width of the dialog, as there is no way to scroll sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(scroll);
    auto *rowsOuter = new QVBoxLayout(rows);
    rowsOuter->setContentsMargins(20, 8, 20, 8);
    // Holds nothing but rows, so an index in it is a row's position; the stretch below them is in
    // the outer layout.
    m_rowColumn = new QVBoxLayout;
    m_rowColumn->setSpacing(0);
    rowsOuter->addLayout(m_rowColumn);
    rowsOuter->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);

    m_empty = new QWidget(this);
    m_empty->setObjectName(u"conflictEmpty"_s);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    QLabel *emptyText = SetupStyle::secondaryLabel(u"No conflicts yet. If both Macs edit the same file, it shows up here — "
                                                   u"the newer version is kept and nothing is ever lost."_s,
        SetupStyle::TextStyle::Body, m_empty, true);
    emptyText->setObjectName(u"emptyText"_s);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyText->setMaximumWidth(380);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(m_empty, 1);
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addWidget(SetupStyle::secondaryLabel(
        u"The newer version was kept automatically. “Restore” puts the other one back and syncs it."_s,
        SetupStyle::TextStyle::Caption, this));
    footer->addStretch(1);
    m_clear = new QPushButton(u"Clear history"_s, this);
    m_clear->setObjectName(u"clearButton"_s);
    // Keeps Return from clearing the history by accident.
    m_clear->setAutoDefault(false);
    connect(m_clear, &QPushButton::clicked, this, &ConflictReviewView::clearHistory);
    footer->addWidget(m_clear);
    column->addLayout(footer);

    connect(&m_log, &ConflictLogStore::recordsChanged, this, &ConflictReviewView::render);
    // Shows the records the log holds already; the signal covers later changes.
    render();
}

QList<ConflictRow *> ConflictReviewView::rows() const
{
    // Read from the layout, so the rows come in the order shown on screen.
    QList<ConflictRow *> shown;
    for (int i = 0; i < m_rowColumn->count(); ++i) {
        if (auto *row = qobject_cast<ConflictRow *>(m_rowColumn->itemAt(i)->widget()))
            shown.append(row);
    }
    return shown;
}

void ConflictReviewView::render()
{
    const QList<ConflictRecord> &records = m_log.records();
    // Collects the ids first, so the pass below can find rows whose record has gone with one
    // lookup each.
    QSet<QString> present;
    for (const ConflictRecord &record : records)
        present.insert(record.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // A null pointer means the row was destroyed elsewhere. Its entry is dropped here, and the
        // second pass makes a new row if the record still exists.
        if (!present.contains(it.key()) || !*it) {
            // Later: the button whose click caused this change may still be in its signal.
            if (ConflictRow *row = *it) {
                // Leaves the layout at once, so the positions below count live rows; the widget
                // stays a child of the host until deletion, hence the hide.
                m_rowColumn->removeWidget(row);
                row->hide();
                row->deleteLater();
            }
            // erase returns the next entry, so the iterator is advanced by hand only in the other
            // branch.
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // The widget the nested layout belongs to; new rows need it as their parent to appear inside
    // the scroll area.
    QWidget *host = m_rowColumn->parentWidget();
    int at = 0;
    for (const ConflictRecord &record : records) {
        // Looking up an unknown id inserts a null pointer, which the test below takes as a request
        // for a new row.
        QPointer<ConflictRow> &row = m_rows[record.id];
        if (!row)
            row = new ConflictRow(record, m_log, m_store, m_workspace, host);
        else
            row->setRecord(record);
        // Taking each row out and putting it back at its index brings the layout into record
        // order. With A, B on screen and records B, A: B goes to 0, giving B, A, then A goes back
        // to 1. For a new row the removal does nothing.
        m_rowColumn->removeWidget(row);
        m_rowColumn->insertWidget(at++, row);
    }
    // Either the list or the empty text is shown, and there is nothing to clear without records.
    m_list->setHidden(records.isEmpty());
    m_empty->setHidden(!records.isEmpty());
    m_clear->setEnabled(!records.isEmpty());
}

void ConflictReviewView::clearHistory()
{
    // The log is emptied before it is saved, so the saved state is the empty one; the rows go when
    // recordsChanged reaches render().
    m_log.setRecords({});
    m_log.save();
}
