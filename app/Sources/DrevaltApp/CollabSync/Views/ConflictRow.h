#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "CollabSync/ConflictRecord.h"

class ConflictLogStore;
class QLabel;
class QPushButton;
class SyncPairStore;
class Workspace;

// One logged conflict in the review sheet: its file, where it lies and with whom, and Reveal,
// Restore and (while unresolved) Dismiss. A restore runs on the thread pool while the row is
// busy; its outcome stays under the row while the row is shown.
class ConflictRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConflictRow)

public:
    ConflictRow(ConflictRecord record, ConflictLogStore &log, SyncPairStore &store, Workspace &workspace,
        QWidget *parent = nullptr);

    const ConflictRecord &record() const;
    // The log's newer copy of the same record.
    void setRecord(const ConflictRecord &record);
    bool busy() const;
    std::optional<QString> message() const;

private:
    void reveal();
    void restore();
    void dismissConflict();
    void render();

    ConflictRecord m_record;
    ConflictLogStore &m_log;
    SyncPairStore &m_store;
    Workspace &m_workspace;
    bool m_busy = false;
    std::optional<QString> m_message;

    QLabel *m_symbol = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_where = nullptr;
    QLabel *m_messageLabel = nullptr;
    QPushButton *m_reveal = nullptr;
    QPushButton *m_restore = nullptr;
    QPushButton *m_dismiss = nullptr;
};
