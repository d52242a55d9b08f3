#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

// The signature of the signed remote manifest: HMAC-SHA256, in lower-case hex, of the body's
// canonical form (the body without its top-level "signature", written by CanonicalJson).
namespace ManifestSignature
{

// VLManifestSigningKey of the bundle's Info.plist when it is non-empty text other than the
// build placeholder; otherwise the build's fallback key. Never logged.
QString manifestSigningKey();

// True only when `signature` (any letter case) is the HMAC of the body's canonical form under
// `key`. False for a body that is not a JSON object, nests too deep, names a member twice at
// any level or holds a number without a canonical form, and for an empty key, under which
// anyone could sign.
bool verifyManifestSignature(const QByteArray &body, const QString &signature, const QString &key);

// The text the signature covers; nothing when the body has no canonical form.
std::optional<std::string> canonicalText(const QByteArray &body);

// A deep copy with every object rebuilt in ascending key order and every array element copied
// in turn; other values unchanged.
nlohmann::json canonicalJSONObject(const nlohmann::json &value);

// 64 lower-case hex digits of HMAC-SHA256 over the UTF-8 of `message` under the UTF-8 of `key`.
QString hmacSHA256Hex(const QString &key, const QString &message);
QString hmacSHA256Hex(const QByteArray &key, const QByteArray &message);

// Equal UTF-8 bytes, compared without an early exit.
bool constantTimeEquals(const QString &a, const QString &b);

} // namespace ManifestSignature
