#pragma once

#include <optional>

#include <QByteArray>
#include <QMap>
#include <QString>

#include "Platform/Result.h"

// Why a vault operation failed; message() is the sentence shown to the user.
struct VaultError {
    enum class Code {
        // The envelope or its plaintext is not what a vault holds (detail says which).
        Corrupted,
        UnsupportedVersion,
        // The secure random generator failed while making the pepper.
        EncryptFailed,
        // The key could not be derived, or the contents did not authenticate.
        DecryptFailed,
        // The envelope's nonce or tag has the wrong size for the cipher.
        InvalidCipherParameters,
        ReadFailed,
        WriteFailed,
    };

    Code code;
    QString detail;
    qint64 version = 0;

    static VaultError corrupted(const QString &detail);
    static VaultError unsupportedVersion(qint64 version);
    static VaultError of(Code code, const QString &detail = QString());
};

QString message(const VaultError &error);

// Account secrets in one AES-256-GCM file, ~/.velmora/secrets/vault.enc, next to a random
// per-installation pepper. The key is SHA-256(fingerprint ‖ pepper ‖ label), derived for each
// operation and never stored, so a vault copied to another machine or whose pepper was lost
// does not open. Nothing is cached: every load reads the files, every save writes the vault.
//
// A vault that exists but does not open is never replaced by a save or a removal: doing so
// would silently destroy every stored credential. setAside() moves it out of the way, under a
// new name, for the reset the user asks for.
class SecretVault
{
public:
    // entry key ("remote.<account>") -> field name -> secret
    using Entries = QMap<QString, QMap<QString, QString>>;

    static SecretVault &shared();

    // VLSecretVaultPath (a leading "~" expanded) when it is an absolute path, else the default.
    QString vaultURL() const;
    // Always ~/.velmora/secrets/.pepper, also when the vault lives elsewhere.
    QString pepperPath() const;

    // An absent vault gives an empty map and creates nothing.
    Result<Entries, VaultError> load() const;
    Result<void, VaultError> save(const Entries &entries, const QString &path) const;
    Result<void, VaultError> removeEntry(const QString &entry) const;
    // Renames the vault at vaultURL() to "<name>.unreadable-<UTC stamp>" and returns the new
    // path; nothing when there is no vault. The next save starts a new one.
    Result<std::optional<QString>, VaultError> setAside() const;

    // Sets one field of one entry in the caller's map; an empty value removes the field.
    static void setValue(const QString &value, const QString &field, const QString &entry, Entries &entries);

    Result<QByteArray, VaultError> deriveVaultKey() const;
    Result<QByteArray, VaultError> loadOrCreatePepper() const;

private:
    Result<Entries, VaultError> loadFrom(const QString &path) const;
    QString secretsFolder() const;
};
