#pragma once

#include <optional>

#include <QDialog>
#include <QList>

#include "CollabSync/ShareRequest.h"
#include "CollabSync/SyncAuditResult.h"
#include "CollabSync/SyncEnums.h"

class GrantBroker;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

// The sheet in which this Mac (side B) answers a partner's share request: the folder on this
// Mac that keeps the copy, the direction when the request leaves a choice, a check of that
// folder, then Grant or Decline through the broker. A check counts only for the folder chosen now.
class ShareRequestReviewSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShareRequestReviewSheet)

public:
    ShareRequestReviewSheet(ShareRequest request, GrantBroker &broker, QWidget *parent = nullptr);

    // Two-way offers all three, a one-way request only its own direction.
    static QList<SyncDirection> allowedDirections(SyncDirection requested);
    bool canGrant() const;
    SyncDirection direction() const;
    QString localPath() const;
    // An answer of the folder panel: a folder becomes the choice and its check starts; anything
    // else changes nothing.
    void folderChosen(const QString &path);

private:
    void chooseFolder();
    void grantRequest();
    void declineRequest();
    void render();

    ShareRequest m_request;
    GrantBroker &m_broker;
    QString m_localPath;
    std::optional<SyncAuditResult> m_audit;
    // Checks started and not yet finished; the sheet shows "checking" until the current
    // folder's own has come back.
    int m_running = 0;
    bool m_checking = false;

    QLabel *m_path = nullptr;
    QButtonGroup *m_directions = nullptr;
    QWidget *m_checkingRow = nullptr;
    QWidget *m_blockedRow = nullptr;
    QLabel *m_blockReason = nullptr;
    QCheckBox *m_confirmLarge = nullptr;
    QPushButton *m_grant = nullptr;
};
