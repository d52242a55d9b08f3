#pragma once

#include <optional>

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include "Cloud/RcloneClient.h"

// Commits an account the user set up by typing credentials: its secrets into the vault, the
// account into rclone's configuration, its notes into the metadata store, in that order. A
// failed create takes the account's vault entry back out. Keeps no state and shows nothing.
class CredentialSaver final
{
public:
    CredentialSaver() = delete;

    // One secret, filed exactly as given (nothing trimmed) as remote.<name>.<field>; an
    // empty value is skipped.
    struct VaultEntry {
        QString field;
        QString value;
        friend bool operator==(const VaultEntry &, const VaultEntry &) = default;
    };

    struct SaveResult {
        bool ok = false;
        // The sentence for the user when ok is false.
        std::optional<QString> error;
        friend bool operator==(const SaveResult &, const SaveResult &) = default;
    };

    // Main thread. `name` is trimmed of white space and line breaks and used so everywhere.
    // Before anything is written the name is checked (nameProblem) and the vault must open:
    // a name already in rclone's configuration would be replaced by the create, and its
    // vault entry removed by the roll-back.
    static QFuture<SaveResult> save(const QString &name,
        const QString &type,
        const RcloneClient::Pairs &parameters,
        const QList<VaultEntry> &vaultEntries,
        const QString &displayName,
        const QStringList &acknowledgedWarnings);

    // Why the trimmed `name` cannot be a new account: reserved by the application, already in
    // rclone's configuration, or the configuration could not be read (rclone's words, under
    // the create's heading). None when it is free.
    static QFuture<std::optional<QString>> nameProblem(const QString &name);
    // The same answer against names already known (a listing that may be stale), at once.
    static std::optional<QString> nameProblemAmong(const QString &name, const QStringList &names);

    static QString vaultGroup(const QString &trimmedName);
};
