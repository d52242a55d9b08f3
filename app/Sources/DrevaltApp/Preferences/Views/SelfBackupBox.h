#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "Relocation/BackupStore.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;
class StatusNote;
class Workspace;

// The "Self-backup" box of the Advanced tab: the daily backups of the settings on the drive,
// newest first, "Backup now", "Refresh", "Open backup folder", and on each row "Restore",
// which asks first and then puts that backup in place, the replaced items set aside. The list
// and the last backup's outcome belong to the shared store; the restore's outcome and the
// pending confirmation are this box's and start empty at each showing of the tab.
class SelfBackupBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelfBackupBox)

public:
    SelfBackupBox(BackupStore &store, Workspace &workspace, QWidget *parent = nullptr);

    QPushButton *backupNowButton() const;
    QPushButton *refreshButton() const;
    QPushButton *openFolderButton() const;
    // One per record, in the order of the list.
    QList<QPushButton *> restoreButtons() const;
    // The day names of the rows shown.
    QStringList rowDays() const;
    // The empty state's text; empty while rows show.
    QString emptyText() const;
    QString emptySymbol() const;
    QString manualResult() const;
    QString manualResultSymbol() const;
    QString restoreError() const;
    QString restoreMessage() const;
    // The confirmation while one is shown.
    QMessageBox *restoreAlert() const;

    void requestRestore(const BackupRecord &record);
    void performRestore(const BackupRecord &record);
    void cancelRestore();

private:
    void render();
    void renderList();
    QWidget *makeRow(const BackupRecord &record, QWidget *parent);

    BackupStore &m_store;
    Workspace &m_workspace;
    std::optional<BackupRecord> m_pendingRestore;
    std::optional<QString> m_restoreError;
    std::optional<QString> m_restoreMessage;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
    std::optional<std::vector<BackupRecord>> m_shownRecords;
    QList<QPushButton *> m_restoreButtons;
    QStringList m_rowDays;
    QWidget *m_empty = nullptr;
    QLabel *m_emptySymbol = nullptr;
    QString m_emptySymbolName;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_backupNow = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_openFolder = nullptr;
    StatusNote *m_manualResult = nullptr;
    StatusNote *m_restoreErrorNote = nullptr;
    StatusNote *m_restoreMessageNote = nullptr;
    QPointer<QMessageBox> m_alert;
};
