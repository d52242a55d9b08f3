#pragma once

#include <optional>

#include <QDialog>
#include <QList>

#include "CollabSync/SyncAuditResult.h"
#include "CollabSync/SyncEnums.h"
#include "Foundation/RuzodaRecords.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class SyncCommands;
class SyncPairStore;

// The form in which this Mac (side A) proposes a folder to a partner: partner, folder and
// direction, a check of the folder, then "Send request" stores a requested pair and sends the
// partner the share request. A check's result counts only for the folder chosen now.
class AddSyncFolderSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddSyncFolderSheet)

public:
    AddSyncFolderSheet(
        QList<Ruzoda::DeviceStatus> partners, SyncPairStore &store, SyncCommands &commands, QWidget *parent = nullptr);

    // The name of the chosen partner, "the other Mac" when none of the partners is chosen.
    QString chosenPartnerName() const;
    bool canSend() const;
    // An answer of the folder panel: a folder becomes the choice and drops the last check;
    // anything else changes nothing.
    void folderChosen(const QString &path);

private:
    void chooseFolder();
    void review();
    void send();
    void render();
    SyncDirection direction() const;

    QList<Ruzoda::DeviceStatus> m_partners;
    SyncPairStore &m_store;
    SyncCommands &m_commands;
    QString m_localPath;
    std::optional<SyncAuditResult> m_audit;
    bool m_checking = false;

    QComboBox *m_peer = nullptr;
    QLabel *m_path = nullptr;
    QLabel *m_partnerLabel = nullptr;
    QLabel *m_partnerNote = nullptr;
    QButtonGroup *m_directions = nullptr;
    QCheckBox *m_propagate = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_summaryTitle = nullptr;
    QCheckBox *m_confirmLarge = nullptr;
    QPushButton *m_review = nullptr;
    QPushButton *m_send = nullptr;
};
