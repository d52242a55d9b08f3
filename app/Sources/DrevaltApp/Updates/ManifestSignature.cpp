/*
 * Checks a manifest's signature by recomputing it. verifyManifestSignature() has canonicalText()
 * reduce the body to one fixed text, takes the HMAC of that text under the key and compares the
 * hex with the signature given. Because the text is rebuilt from the parsed value, the body's
 * whitespace and member order do not affect the result.
 */
#include "Updates/ManifestSignature.h"

#include "Foundation/AppVersion.h"
#include "Foundation/CanonicalJson.h"
#include "Foundation/ProductKeys.h"
#include "Foundation/ProductSettings.h"
#include "Platform/Crypto.h"
#include "Updates/ManifestJson.h"

using namespace Qt::StringLiterals;

namespace ManifestSignature
{

QString manifestSigningKey()
{
    const std::optional<QString> fromBundle = AppVersion::infoDictionaryString(u"VLManifestSigningKey"_s);
    if (fromBundle && !fromBundle->isEmpty()
        && *fromBundle != QLatin1String(ProductSettings::kManifestSigningKeyPlaceholder))
        return *fromBundle;
    return QString::fromUtf8(ProductSettings::kManifestFallbackSigningKey);
}

std::optional<std::string> canonicalText(const QByteArray &body)
{
    const Result<ManifestJson::Parsed, QString> parsed = ManifestJson::parseObject(body);
    // With a duplicate name the parsed value holds just one of the copies, so the signature would
    // not speak for the whole body.
    if (!parsed || parsed.value().hasDuplicateMembers)
        return std::nullopt;
    nlohmann::json unsigned_ = parsed.value().value;
    // Only the top-level member goes, since a signature cannot cover itself; a nested "signature"
    // stays in the signed text. Erasing an absent name does nothing.
    unsigned_.erase("signature");
    return CanonicalJson::serialize(canonicalJSONObject(unsigned_));
}

bool verifyManifestSignature(const QByteArray &body, const QString &signature, const QString &key)
{
    if (key.isEmpty())
        return false;
    const std::optional<std::string> canonical = canonicalText(body);
    if (!canonical)
        return false;
    const QString expected = hmacSHA256Hex(key.toUtf8(), QByteArray::fromStdString(*canonical));
    // Both sides are lowered, so a signature in upper-case hex matches too.
    return constantTimeEquals(expected.toLower(), signature.toLower());
}

nlohmann::json canonicalJSONObject(const nlohmann::json &value)
{
    // The recursion goes as deep as the value nests; canonicalText() passes only values that
    // parseObject() has held to kMaxDepth levels.
    if (value.is_object()) {
        // nlohmann's object is a std::map, so items() already runs in ascending key order.
        nlohmann::json copy = nlohmann::json::object();
        for (const auto &[key, member] : value.items())
            copy[key] = canonicalJSONObject(member);
        return copy;
    }
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        // Elements keep their order, which carries meaning in an array, so reordering them changes
        // the signature.
        for (const auto &element : value)
            copy.push_back(canonicalJSONObject(element));
        return copy;
    }
    return value;
}

QString hmacSHA256Hex(const QString &key, const QString &message)
{
    return hmacSHA256Hex(key.toUtf8(), message.toUtf8());
}

QString hmacSHA256Hex(const QByteArray &key, const QByteArray &message)
{
    return QString::fromLatin1(Crypto::hmacSha256(key, message).toHex());
}

bool constantTimeEquals(const QString &a, const QString &b)
{
    return Crypto::constantTimeEquals(a.toUtf8(), b.toUtf8());
}

} // namespace ManifestSignature
