#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Cloud/Remote.h"

// The state behind the folder browser of one cloud account: the folder shown, its subfolders,
// the trail back to the root and the new-folder form. Locations are rclone path text: the
// remote's name, ":" and the path inside it (for an S3 account the path starts with the
// bucket). Main thread only; listing and creation run in rclone off it.
class RemoteFolderBrowserModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteFolderBrowserModel)

public:
    struct Crumb {
        QString label;
        QString target; // the path a click goes to
        friend bool operator==(const Crumb &, const Crumb &) = default;
    };

    explicit RemoteFolderBrowserModel(Remote remote, QObject *parent = nullptr);

    const Remote &remote() const;
    // The type is exactly "s3".
    bool isS3Account() const;
    // The S3 account's default bucket, looked up afresh; none for any other account.
    std::optional<QString> defaultBucket() const;

    // Folder names joined by "/", no "/" at either end; empty is the root.
    const QString &path() const;
    // The subfolders of the last listing that counts, in rclone's order.
    const QStringList &folders() const;
    bool loading() const;
    QList<Crumb> crumbs() const;
    // The footer's text: for an S3 account the default bucket is left out.
    QString destinationPreview() const;

    // "Browse " and the account's display name (its remote name without one).
    QString title() const;
    QString typeName() const;
    QString homeHelp() const;
    QString symbolName() const;

    // Shown: opens at the default bucket of an S3 account, else at the root, and lists.
    void appear();
    void enter(const QString &folder);
    void goHome();
    void goTo(const QString &target);
    // Lists `path` again. Only the newest listing's answer is taken.
    void reload();
    // The location handed back: the remote's name, ":" and `path`, nothing left out.
    QString choose() const;

    // The new-folder form.
    void beginNewFolder();
    void cancelNewFolder();
    bool showNewFolder() const;
    const QString &newFolderName() const;
    void setNewFolderName(const QString &name);
    bool isValidFolderName() const;
    bool creating() const;
    const std::optional<QString> &createError() const;
    // "Inside " and the current location.
    QString newFolderLocation() const;
    // Creates the trimmed name here (with the marker file on an S3 account) and opens it.
    void createFolder();
    // A note from the last creation (its marker file not written); cleared by navigation.
    const std::optional<QString> &notice() const;

    static constexpr const char16_t *kRefusedText = u"rclone refused to create the folder.";

Q_SIGNALS:
    void changed();
    // A creation succeeded: the form is closed.
    void folderCreated(const QString &name);

private:
    void navigate(const QString &path);

    Remote m_remote;
    QString m_path;
    QStringList m_folders;
    bool m_loading = false;
    quint64 m_listing = 0;
    bool m_showNewFolder = false;
    QString m_newFolderName;
    bool m_creating = false;
    std::optional<QString> m_createError;
    std::optional<QString> m_notice;
};
