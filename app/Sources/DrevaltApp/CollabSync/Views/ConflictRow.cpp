#include "CollabSync/Views/ConflictRow.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/ConflictRestore.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/Views/CollabSyncTexts.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Workspace.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kConflictWhereWidth = 250;

} // namespace

ConflictRow::ConflictRow(
    ConflictRecord record, ConflictLogStore &log, SyncPairStore &store, Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_record(std::move(record))
    , m_log(log)
    , m_store(store)
    , m_workspace(workspace)
{
    setObjectName(u"conflictRow"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(u"conflictSymbol"_s);
    m_symbol->setFixedSize(18, 18);
    row->addWidget(m_symbol);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name = SetupStyle::label(QString(), SetupStyle::TextStyle::Callout, QFont::Medium, this);
    m_name->setObjectName(u"conflictName"_s);
    lines->addWidget(m_name);
    m_where = SetupStyle::secondaryLabel(QString(), SetupStyle::TextStyle::Caption, this);
    m_where->setObjectName(u"conflictWhere"_s);
    // The texts are shortened to fit; they never widen the row.
    for (QLabel *line : { m_name, m_where })
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_where);
    m_messageLabel = SetupStyle::secondaryLabel(QString(), SetupStyle::TextStyle::Caption2, this);
    m_messageLabel->setObjectName(u"conflictMessage"_s);
    lines->addWidget(m_messageLabel);
    row->addLayout(lines, 1);
    m_reveal = new QPushButton(u"Reveal"_s, this);
    m_reveal->setObjectName(u"revealButton"_s);
    m_reveal->setAutoDefault(false);
    connect(m_reveal, &QPushButton::clicked, this, &ConflictRow::reveal);
    row->addWidget(m_reveal);
    m_restore = new QPushButton(u"Restore"_s, this);
    m_restore->setObjectName(u"restoreButton"_s);
    m_restore->setAutoDefault(false);
    connect(m_restore, &QPushButton::clicked, this, &ConflictRow::restore);
    row->addWidget(m_restore);
    m_dismiss = new QPushButton(u"Dismiss"_s, this);
    m_dismiss->setObjectName(u"dismissButton"_s);
    m_dismiss->setAutoDefault(false);
    connect(m_dismiss, &QPushButton::clicked, this, &ConflictRow::dismissConflict);
    row->addWidget(m_dismiss);
    render();
}

const ConflictRecord &ConflictRow::record() const
{
    return m_record;
}

void ConflictRow::setRecord(const ConflictRecord &record)
{
    m_record = record;
    render();
}

bool ConflictRow::busy() const
{
    return m_busy;
}

std::optional<QString> ConflictRow::message() const
{
    return m_message;
}

void ConflictRow::reveal()
{
    if (!m_record.conflictCopyPath.isEmpty())
        m_workspace.reveal(m_record.conflictCopyPath);
}

void ConflictRow::restore()
{
    if (m_busy || m_record.resolved)
        return;
    m_busy = true;
    render();
    const ConflictRecord record = m_record;
    const std::optional<SyncPair> pair = m_store.pair(record.pairID);
    // Owned by the log, so a restore that ends after its sheet closed still marks its record.
    auto *watcher = new QFutureWatcher<bool>(&m_log);
    connect(watcher, &QFutureWatcher<bool>::finished, &m_log, [row = QPointer(this), log = &m_log, watcher, record] {
        watcher->deleteLater();
        const bool restored = watcher->result();
        if (restored)
            log->markResolved(record.id);
        if (!row)
            return;
        row->m_message = restored
            ? u"Restored — it will sync to "_s + CollabSyncTexts::oneLine(record.partnerName) + u"."_s
            : u"Couldn't restore that version."_s;
        row->m_busy = false;
        row->render();
    });
    watcher->setFuture(QtConcurrent::run(ConflictRestore::restore, record, pair, QSysInfo::machineHostName(),
        QDateTime::currentDateTime()));
}

void ConflictRow::dismissConflict()
{
    m_log.markResolved(m_record.id);
}

void ConflictRow::render()
{
    const bool resolved = m_record.resolved;
    const QString symbol = resolved ? u"checkmark.circle.fill"_s : u"arrow.triangle.branch"_s;
    m_symbol->setPixmap(SymbolImage::pixmap(
        symbol, QSize(18, 18), resolved ? SetupStyle::green() : SetupStyle::orange(), devicePixelRatioF()));
    m_symbol->setProperty("symbolName", symbol);
    const QString rel = CollabSyncTexts::oneLine(m_record.rel);
    const QString name = CollabSyncTexts::folderName(rel);
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideMiddle, kConflictWhereWidth));
    m_name->setToolTip(name);
    const QString where = rel + u" · with "_s + CollabSyncTexts::oneLine(m_record.partnerName);
    m_where->setText(m_where->fontMetrics().elidedText(where, Qt::ElideMiddle, kConflictWhereWidth));
    m_where->setToolTip(where);
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
    // A record without both paths has nothing to show or put back.
    const bool hasPaths = !m_record.conflictCopyPath.isEmpty() && !m_record.currentPath.isEmpty();
    m_reveal->setEnabled(!m_record.conflictCopyPath.isEmpty());
    m_restore->setEnabled(!m_busy && !resolved && hasPaths);
    m_dismiss->setVisible(!resolved);
}
