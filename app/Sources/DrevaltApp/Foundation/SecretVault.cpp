#include "Foundation/SecretVault.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "Platform/AtomicFile.h"
#include "Foundation/CanonicalJson.h"
#include "Foundation/FoundationLog.h"
#include "Platform/InternetDate.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/ProductSettings.h"
#include "Foundation/SealedParts.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/BackupExclusion.h"
#include "Platform/Crypto.h"
#include "Platform/SecureRandom.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kVaultVersion = 1;
constexpr int kPepperSize = 32;
constexpr auto kVaultPathDefault = "VLSecretVaultPath"_L1;
constexpr auto kNotJson = "Envelope didn't parse as JSON."_L1;
constexpr auto kMalformedBase64 = "Envelope contains malformed base64."_L1;
constexpr auto kContentsUndecodable = "Vault contents didn't decode."_L1;

template <typename T> Result<T, VaultError> fail(const VaultError &error)
{
    return Result<T, VaultError>::failure(error);
}

std::optional<SecretVault::Entries> decodeEntries(const QByteArray &plaintext)
{
    const nlohmann::json root =
        nlohmann::json::parse(plaintext.constData(), plaintext.constData() + plaintext.size(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    SecretVault::Entries entries;
    for (const auto &[entryKey, fields] : root.items()) {
        if (!fields.is_object())
            return std::nullopt;
        QMap<QString, QString> &entry = entries[QString::fromStdString(entryKey)];
        for (const auto &[field, value] : fields.items()) {
            if (!value.is_string())
                return std::nullopt;
            entry.insert(QString::fromStdString(field), QString::fromStdString(value.get<std::string>()));
        }
    }
    return entries;
}

std::optional<QByteArray> encodeEntries(const SecretVault::Entries &entries)
{
    nlohmann::json root = nlohmann::json::object();
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        nlohmann::json fields = nlohmann::json::object();
        for (auto field = entry.value().cbegin(); field != entry.value().cend(); ++field)
            fields[field.key().toStdString()] = field.value().toStdString();
        root[entry.key().toStdString()] = std::move(fields);
    }
    const std::optional<std::string> text = CanonicalJson::serialize(root);
    if (!text)
        return std::nullopt;
    return QByteArray::fromStdString(*text);
}

QString home()
{
    return QDir::homePath();
}

// The VLSecretVaultPath user default, when it is text.
QString vaultPathDefault()
{
    const QVariant value = UserDefaults::shared().value(kVaultPathDefault);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

VaultError VaultError::corrupted(const QString &detail)
{
    return { Code::Corrupted, detail, 0 };
}

VaultError VaultError::unsupportedVersion(qint64 version)
{
    return { Code::UnsupportedVersion, QString(), version };
}

VaultError VaultError::of(Code code, const QString &detail)
{
    return { code, detail, 0 };
}

QString message(const VaultError &error)
{
    switch (error.code) {
    case VaultError::Code::Corrupted:
        return u"Credential vault is corrupted: "_s + error.detail;
    case VaultError::Code::UnsupportedVersion:
        return u"Credential vault format v%1 isn't supported by this build."_s.arg(error.version);
    case VaultError::Code::EncryptFailed:
        return u"Couldn't encrypt the credential vault. Check that the secrets directory is writable."_s;
    case VaultError::Code::DecryptFailed:
        return u"Couldn't decrypt the credential vault. This usually means the vault was created on a different Mac, "
               "or the key material was reset. Open Preferences → Accounts → Reset Vault to start over (you'll need "
               "to re-enter every stored credential)."_s;
    case VaultError::Code::InvalidCipherParameters:
        return u"Credential vault can't be opened: its nonce or authentication tag has the wrong size."_s;
    case VaultError::Code::ReadFailed:
        return u"Couldn't read the credential vault: "_s + error.detail;
    case VaultError::Code::WriteFailed:
        return u"Couldn't save the credential vault: "_s + error.detail;
    }
    return {};
}

SecretVault &SecretVault::shared()
{
    static SecretVault vault;
    return vault;
}

QString SecretVault::secretsFolder() const
{
    return home() + u"/.velmora/secrets"_s;
}

QString SecretVault::pepperPath() const
{
    return secretsFolder() + u"/.pepper"_s;
}

QString SecretVault::vaultURL() const
{
    const QString fallback = secretsFolder() + u"/vault.enc"_s;
    QString configured = vaultPathDefault();
    if (configured.isEmpty())
        return fallback;
    if (configured == u"~"_s || configured.startsWith(u"~/"_s))
        configured = home() + configured.mid(1);
    if (!QDir::isAbsolutePath(configured)) {
        SystemLog::write(u"SecretVault: ignoring %1 \"%2\": not an absolute path; using %3"_s.arg(
            kVaultPathDefault, configured, fallback));
        return fallback;
    }
    return QDir::cleanPath(configured);
}

Result<SecretVault::Entries, VaultError> SecretVault::load() const
{
    return loadFrom(vaultURL());
}

Result<SecretVault::Entries, VaultError> SecretVault::loadFrom(const QString &path) const
{
    const Result<QByteArray, FileError> read = StoreFileReader::read(path);
    if (!read && read.error().code == ENOENT)
        return Entries();
    if (!read)
        return fail<Entries>(VaultError::of(VaultError::Code::ReadFailed, read.error().description()));
    const QByteArray &bytes = read.value();

    const nlohmann::json envelope =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (envelope.is_discarded() || !envelope.is_object())
        return fail<Entries>(VaultError::corrupted(kNotJson));
    const auto version = envelope.find("v");
    const auto savedAt = envelope.find("saved_at");
    if (version == envelope.end() || !version->is_number_integer() || savedAt == envelope.end() || !savedAt->is_string()
        || !SealedParts::hasTexts(envelope))
        return fail<Entries>(VaultError::corrupted(kNotJson));
    if (version->get<qint64>() != kVaultVersion)
        return fail<Entries>(VaultError::unsupportedVersion(version->get<qint64>()));

    const std::optional<SealedParts> parts = SealedParts::fromEnvelope(envelope);
    if (!parts)
        return fail<Entries>(VaultError::corrupted(kMalformedBase64));
    if (parts->iv.size() != Crypto::kAesGcmNonceSize || parts->tag.size() != Crypto::kAesGcmTagSize)
        return fail<Entries>(VaultError::of(VaultError::Code::InvalidCipherParameters));

    const Result<QByteArray, VaultError> key = deriveVaultKey();
    if (!key)
        return fail<Entries>(VaultError::of(VaultError::Code::DecryptFailed));
    const std::optional<QByteArray> plaintext = parts->open(key.value());
    if (!plaintext)
        return fail<Entries>(VaultError::of(VaultError::Code::DecryptFailed));
    std::optional<Entries> entries = decodeEntries(*plaintext);
    if (!entries)
        return fail<Entries>(VaultError::corrupted(kContentsUndecodable));
    return std::move(*entries);
}

Result<void, VaultError> SecretVault::save(const Entries &entries, const QString &path) const
{
    // Never replace a vault that does not open: its credentials would be gone for good.
    if (QFileInfo::exists(path)) {
        if (const Result<Entries, VaultError> existing = loadFrom(path); !existing) {
            SystemLog::write(
                u"SecretVault: refusing to replace %1, which doesn't open: %2"_s.arg(path, message(existing.error())));
            return fail<void>(existing.error());
        }
    }

    const std::optional<QByteArray> plaintext = encodeEntries(entries);
    if (!plaintext)
        return fail<void>(VaultError::of(VaultError::Code::WriteFailed, u"the entries couldn't be encoded."_s));
    const Result<QByteArray, VaultError> key = deriveVaultKey();
    if (!key)
        return fail<void>(key.error());
    const std::optional<SealedParts> parts = SealedParts::seal(key.value(), *plaintext);
    if (!parts)
        return fail<void>(VaultError::of(VaultError::Code::EncryptFailed));
    nlohmann::json envelope = {
        { "v", kVaultVersion },
        { "saved_at", InternetDate::format(QDateTime::currentDateTimeUtc()).toStdString() },
    };
    parts->writeTo(envelope);
    const std::optional<std::string> text = CanonicalJson::serialize(envelope);
    if (!text)
        return fail<void>(VaultError::of(VaultError::Code::EncryptFailed));

    const QString folder = QFileInfo(path).absolutePath();
    if (const Result<void, FileError> made = AtomicFile::createFolders(folder, 0700); !made)
        return fail<void>(VaultError::of(VaultError::Code::WriteFailed, made.error().description()));
    AtomicFile::Options options;
    options.mode = 0600;
    options.temporaryName = u"vault.enc."_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".tmp"_s;
    if (const Result<void, FileError> written = AtomicFile::write(path, QByteArray::fromStdString(*text), options);
        !written)
        return fail<void>(VaultError::of(VaultError::Code::WriteFailed, written.error().description()));
    // Only our own secrets folder is marked: a folder the user chose may hold other files
    // that must stay in their backups.
    if (QDir(folder) == QDir(secretsFolder()))
        BackupExclusion::excludeFolder(folder);
    return {};
}

Result<void, VaultError> SecretVault::removeEntry(const QString &entry) const
{
    Result<Entries, VaultError> entries = load();
    if (!entries)
        return fail<void>(entries.error());
    Entries remaining = std::move(entries).value();
    remaining.remove(entry);
    return save(remaining, vaultURL());
}

Result<std::optional<QString>, VaultError> SecretVault::setAside() const
{
    using Moved = std::optional<QString>;
    Result<Moved, FileError> moved = AtomicFile::setAsideUnreadable(vaultURL());
    if (!moved)
        return fail<Moved>(VaultError::of(VaultError::Code::WriteFailed, moved.error().description()));
    if (moved.value())
        SystemLog::write(u"SecretVault: set the unreadable vault aside as %1"_s.arg(*moved.value()));
    return Moved(moved.value());
}

void SecretVault::setValue(const QString &value, const QString &field, const QString &entry, Entries &entries)
{
    if (value.isEmpty()) {
        const auto it = entries.find(entry);
        if (it != entries.end())
            it->remove(field);
        return;
    }
    entries[entry][field] = value;
}

Result<QByteArray, VaultError> SecretVault::deriveVaultKey() const
{
    const Result<QByteArray, VaultError> pepper = loadOrCreatePepper();
    if (!pepper)
        return fail<QByteArray>(pepper.error());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(MachineIdentity::machineFingerprint().toUtf8());
    hash.addData(pepper.value());
    hash.addData(QByteArrayView(ProductSettings::kVaultLabel));
    return hash.result();
}

Result<QByteArray, VaultError> SecretVault::loadOrCreatePepper() const
{
    const QString path = pepperPath();
    // Anything already there (a link, a FIFO, an unreadable file) is never replaced: a new
    // pepper would make every stored secret unreadable.
    Result<QByteArray, FileError> read = StoreFileReader::read(path);
    if (read)
        return std::move(read).value();
    if (read.error().code != ENOENT)
        return fail<QByteArray>(VaultError::of(VaultError::Code::ReadFailed, read.error().description()));
    if (const Result<void, FileError> made = AtomicFile::createFolders(secretsFolder(), 0700); !made)
        return fail<QByteArray>(VaultError::of(VaultError::Code::WriteFailed, made.error().description()));
    const std::optional<QByteArray> pepper = SecureRandom::bytes(kPepperSize);
    if (!pepper)
        return fail<QByteArray>(VaultError::of(VaultError::Code::EncryptFailed));
    if (const Result<void, FileError> written = AtomicFile::write(path, *pepper); !written)
        return fail<QByteArray>(VaultError::of(VaultError::Code::WriteFailed, written.error().description()));
    BackupExclusion::excludeFolder(secretsFolder());
    return *pepper;
}
