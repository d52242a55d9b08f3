#pragma once

#include <QWidget>

class FullDiskAccess;
class QLabel;
class QPushButton;
class UserNotifier;

// The Permissions tab: whether Full Disk Access and notifications are granted, checked again
// when the pane comes on screen and on "Re-check". The Full Disk Access row follows the shared
// object, which anyone may update; the notifications row is "Unknown" until the first answer of
// this pane's own check, and the answer that arrives last decides. It never asks for a
// permission itself, and this system has no settings pages to open.
class PermissionsPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PermissionsPane)

public:
    enum class Status { Unknown, Granted, NotGranted };

    PermissionsPane(FullDiskAccess &access, UserNotifier &notifier, QWidget *parent = nullptr);

    Status notificationStatus() const;
    // The badge texts: "Granted", "Not granted" or "Unknown".
    QString fullDiskAccessBadge() const;
    QString notificationsBadge() const;
    QPushButton *recheckButton() const;

    // Probes Full Disk Access into the shared object and asks the notifier again.
    void recheck();

Q_SIGNALS:
    void notificationStatusChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Row {
        QLabel *symbol = nullptr;
        QLabel *badge = nullptr;
    };
    Row makeRow(const QString &title, const QString &description, QWidget *parent);
    static void renderRow(const Row &row, Status status);
    void renderAccess();

    FullDiskAccess &m_access;
    UserNotifier &m_notifier;
    Status m_notifications = Status::Unknown;
    Row m_accessRow;
    Row m_notificationsRow;
    QPushButton *m_recheck = nullptr;
};
