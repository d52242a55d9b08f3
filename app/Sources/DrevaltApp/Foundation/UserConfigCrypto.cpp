/*
 * Seals a byte string into a JSON envelope on disk and opens it again, with a key derived from the
 * machine's fingerprint. The key is computed anew for each operation and is not put in the
 * envelope, so a file opens only where the same fingerprint is found. Each stage that fails maps
 * to its own kind of error for the caller, while the system's reason for a file error goes to the
 * log.
 */
#include "Foundation/UserConfigCrypto.h"

#include <cerrno>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "Platform/AtomicFile.h"
#include "Foundation/CanonicalJson.h"
#include "Foundation/FoundationLog.h"
#include "Platform/InternetDate.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/ProductSettings.h"
#include "Foundation/SealedParts.h"
#include "Foundation/StoreFileReader.h"

using namespace Qt::StringLiterals;

namespace
{

using CryptoError = UserConfigCrypto::CryptoError;

constexpr int kEnvelopeVersion = 1;
constexpr auto kKeySource = "fingerprint-only";

template <typename T> Result<T, CryptoError> fail(CryptoError error)
{
    return Result<T, CryptoError>::failure(error);
}

} // namespace

namespace UserConfigCrypto
{

QString message(CryptoError error)
{
    // There is no default case, so a compiler that checks enum switches can point out a new error
    // without a text. The empty string after the switch is reached only by a value outside the
    // enum.
    switch (error) {
    case CryptoError::FingerprintUnavailable:
        return u"Couldn't read this machine's fingerprint — encryption requires it."_s;
    case CryptoError::MalformedEnvelope:
        return u"Encrypted file envelope is missing or malformed."_s;
    case CryptoError::DecryptionFailed:
        return u"Couldn't decrypt the file: it was sealed on another machine or has been changed."_s;
    case CryptoError::EncodingFailed:
        return u"Couldn't encode the value for encryption."_s;
    case CryptoError::ReadFailed:
        return u"Couldn't read the encrypted file."_s;
    case CryptoError::WriteFailed:
        return u"Couldn't write the encrypted file."_s;
    case CryptoError::NotJson:
        return u"The encrypted file isn't valid JSON."_s;
    }
    return {};
}

Result<QByteArray, CryptoError> deriveKey(const QString &fingerprint)
{
    // Without this check, all machines lacking a fingerprint would derive the same key from the
    // label alone.
    if (fingerprint.isEmpty())
        return fail<QByteArray>(CryptoError::FingerprintUnavailable);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // SHA-256 over the label followed by the fingerprint in UTF-8 gives a 32-byte key. Changing
    // the label, the order or the encoding changes the key, and files sealed before would no
    // longer open.
    hash.addData(QByteArrayView(ProductSettings::kSealLabel));
    hash.addData(fingerprint.toUtf8());
    return hash.result();
}

Result<QByteArray, CryptoError> deriveKey()
{
    return deriveKey(MachineIdentity::machineFingerprint());
}

// Key, sealing and encoding all come before the first disk access, so a failure in any of them
// leaves an existing file as it was.
Result<void, CryptoError> sealAndWrite(const QByteArray &plaintext, const QString &path)
{
    const Result<QByteArray, CryptoError> key = deriveKey();
    if (!key)
        return fail<void>(key.error());
    const std::optional<SealedParts> parts = SealedParts::seal(key.value(), plaintext);
    if (!parts)
        return fail<void>(CryptoError::EncodingFailed);

    // These three fields stay readable in the file; the sealed parts are added to the same object
    // next to them.
    nlohmann::json envelope = {
        { "key_source", kKeySource },
        { "saved_at", InternetDate::format(QDateTime::currentDateTimeUtc()).toStdString() },
        { "v", kEnvelopeVersion },
    };
    parts->writeTo(envelope);
    const std::optional<std::string> text = CanonicalJson::serialize(envelope);
    if (!text)
        return fail<void>(CryptoError::EncodingFailed);

    const QString folder = QFileInfo(path).absolutePath();
    // The folder must exist before the file can be written into it.
    if (const Result<void, FileError> made = AtomicFile::createFolders(folder); !made) {
        qCWarning(lcFoundation).noquote() << u"Couldn't create %1: %2"_s.arg(folder, made.error().description());
        return fail<void>(CryptoError::WriteFailed);
    }
    if (const Result<void, FileError> written = AtomicFile::write(path, QByteArray::fromStdString(*text)); !written) {
        qCWarning(lcFoundation).noquote() << u"Couldn't write %1: %2"_s.arg(path, written.error().description());
        return fail<void>(CryptoError::WriteFailed);
    }
    return {};
}

// Tells three outcomes apart: a failure, a success without a value when there is no file, and a
// success with the plaintext, which may itself be empty.
Result<std::optional<QByteArray>, CryptoError> readAndOpen(const QString &path)
{
    using Opened = std::optional<QByteArray>;
    const Result<QByteArray, FileError> read = StoreFileReader::read(path);
    // A file that does not exist yet is no error. This is decided before the key is derived, so it
    // holds even on a machine without a fingerprint.
    if (!read && read.error().code == ENOENT)
        return Opened();
    if (!read) {
        qCWarning(lcFoundation).noquote() << u"Couldn't read %1: %2"_s.arg(path, read.error().description());
        return fail<Opened>(CryptoError::ReadFailed);
    }
    const QByteArray &bytes = read.value();

    // The last argument turns exceptions off: bad input, an empty file included, yields a
    // discarded value, which is tested next.
    const nlohmann::json envelope =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (envelope.is_discarded())
        return fail<Opened>(CryptoError::NotJson);
    // Valid JSON of another kind, such as [] or 3, is reported as a malformed envelope rather than
    // as not JSON.
    if (!envelope.is_object())
        return fail<Opened>(CryptoError::MalformedEnvelope);
    const std::optional<SealedParts> parts = SealedParts::fromEnvelope(envelope);
    if (!parts)
        return fail<Opened>(CryptoError::MalformedEnvelope);

    // Derived only once the envelope has its parts, so a malformed file is reported as such even
    // when the fingerprint cannot be read.
    const Result<QByteArray, CryptoError> key = deriveKey();
    if (!key)
        return fail<Opened>(key.error());
    // A nonce or tag of the wrong size cannot form a sealed box: that is a failed decryption.
    std::optional<QByteArray> plaintext = parts->open(key.value());
    if (!plaintext)
        return fail<Opened>(CryptoError::DecryptionFailed);
    return Opened(std::move(*plaintext));
}

} // namespace UserConfigCrypto
