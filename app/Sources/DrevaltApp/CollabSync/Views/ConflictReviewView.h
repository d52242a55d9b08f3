#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>

class ConflictLogStore;
class ConflictRow;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SyncPairStore;
class Workspace;

// The sheet of files that changed on both Macs: every logged conflict, newest first, one
// ConflictRow each, and clearing the history. Rows follow the log by record id, so a row keeps
// its restore's outcome while the log changes around it.
class ConflictReviewView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConflictReviewView)

public:
    ConflictReviewView(ConflictLogStore &log, SyncPairStore &store, Workspace &workspace, QWidget *parent = nullptr);

    // The rows in the order shown.
    QList<ConflictRow *> rows() const;

private:
    void render();
    void clearHistory();

    ConflictLogStore &m_log;
    SyncPairStore &m_store;
    Workspace &m_workspace;
    QHash<QString, QPointer<ConflictRow>> m_rows;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rowColumn = nullptr;
    QWidget *m_empty = nullptr;
    QPushButton *m_clear = nullptr;
};
