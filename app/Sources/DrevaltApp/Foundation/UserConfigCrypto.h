#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "Platform/Result.h"

// Sealed state files: a small JSON envelope around the AES-256-GCM encryption of the owner's
// bytes, under a key derived at run time from a fixed label and the machine fingerprint and
// never stored. A file sealed on another machine, or changed, does not open.
//
// Envelope, written canonically (compact, keys sorted, "/" as \/):
//   {"ct":<base64>,"iv":<base64 of 12 bytes>,"key_source":"fingerprint-only",
//    "saved_at":"2025-01-02T03:04:05Z","tag":<base64 of 16 bytes>,"v":1}
namespace UserConfigCrypto
{

enum class CryptoError {
    FingerprintUnavailable,
    MalformedEnvelope,
    DecryptionFailed,
    EncodingFailed,
    // What the file system or the JSON parser reported.
    ReadFailed,
    WriteFailed,
    NotJson,
};

QString message(CryptoError error);

// Seals the bytes and replaces the file atomically (0600), creating missing parent folders.
Result<void, CryptoError> sealAndWrite(const QByteArray &plaintext, const QString &path);
// The plaintext, or nothing when no file exists there. A file that fails to open is left as it is.
Result<std::optional<QByteArray>, CryptoError> readAndOpen(const QString &path);

// The 32-byte key: SHA-256 of the label's bytes followed by the fingerprint's.
Result<QByteArray, CryptoError> deriveKey();
Result<QByteArray, CryptoError> deriveKey(const QString &fingerprint);

} // namespace UserConfigCrypto
