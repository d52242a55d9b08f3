#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "Cloud/Remote.h"

// The sheet that changes an S3, SFTP or FTP account's settings through its credential form in
// edit mode. The name is the rclone remote name and stays fixed; other types get a note.
class EditRemoteSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditRemoteSheet)

public:
    static constexpr QSize kMinimumSize { 580, 600 };

    // `onComplete`: true once the form has saved, false when closed or cancelled.
    EditRemoteSheet(Remote remote, std::function<void(bool saved)> onComplete, QWidget *parent = nullptr);

    const Remote &remote() const
    {
        return m_remote;
    }
    QString nickname() const
    {
        return m_nickname;
    }
    // "Edit " + the type's display name + " account".
    static QString title(const QString &type);
    static QString subtitle(const QString &name);
    // The embedded form, none for a type without one.
    QWidget *form() const
    {
        return m_form;
    }

private:
    Remote m_remote;
    std::function<void(bool)> m_onComplete;
    QString m_nickname;
    QWidget *m_form = nullptr;
};
