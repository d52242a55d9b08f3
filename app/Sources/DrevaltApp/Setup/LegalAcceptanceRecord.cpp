/*
 * Turns an acceptance record into JSON text and back. encode() writes whatever the record holds,
 * while decode() is strict: it checks each field it knows through small helpers that give nothing
 * on a wrong type, and one bad field refuses the whole record. No partly filled record ever
 * reaches the caller.
 */
#include "Setup/LegalAcceptanceRecord.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "Platform/InternetDate.h"

using namespace Qt::StringLiterals;

namespace
{

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A JSON null counts as absent, so "deviceUUID": null reads like no key at all, while a null in a
// required field refuses the record. The pointer leads into the given object and is valid only as
// long as that lives.
const nlohmann::json *presentField(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<QString> stringValue(const nlohmann::json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// The written form alone: whole seconds and "Z"; an offset or a fraction is refused.
std::optional<QDateTime> dateValue(const nlohmann::json *value)
{
    const std::optional<QString> text = stringValue(value);
    if (!text || !text->endsWith(u'Z'))
        return std::nullopt;
    return InternetDate::parse(*text);
}

// Both strings must be present, but their content isn't checked, so a hash of the wrong length
// still loads and simply matches no document.
std::optional<LegalDocumentSnapshot> snapshotValue(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> version = stringValue(presentField(value, "version"));
    const std::optional<QString> sha256 = stringValue(presentField(value, "sha256"));
    if (!version || !sha256)
        return std::nullopt;
    return LegalDocumentSnapshot { *version, *sha256 };
}

} // namespace

QByteArray LegalAcceptanceRecord::encode() const
{
    // nlohmann::json keeps object keys sorted, at every level.
    nlohmann::json documentsObject = nlohmann::json::object();
    for (const auto &[key, snapshot] : documents)
        documentsObject[utf8(key)] = { { "sha256", utf8(snapshot.sha256) }, { "version", utf8(snapshot.version) } };
    nlohmann::json object = {
        { "acceptedAt", utf8(InternetDate::format(acceptedAt)) },
        { "acceptedByUsername", utf8(acceptedByUsername) },
        { "documents", documentsObject },
        { "language", utf8(language) },
        { "version", version },
    };
    // Optional fields are added only when set, so an absent one leaves no key instead of a null.
    if (deviceUUID)
        object["deviceUUID"] = utf8(*deviceUUID);
    if (withdrawnAt)
        object["withdrawnAt"] = utf8(InternetDate::format(*withdrawnAt));
    // Indented by two blanks, with non-ASCII text left as UTF-8. By default dump() throws on
    // invalid UTF-8; the replace handler writes a replacement character instead.
    return QByteArray::fromStdString(object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<LegalAcceptanceRecord> LegalAcceptanceRecord::decode(const QByteArray &bytes)
{
    // With exceptions turned off, malformed text yields a discarded value, which the next check
    // catches.
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;

    LegalAcceptanceRecord record;
    const nlohmann::json *version = presentField(json, "version");
    // The library keeps non-negative integers as unsigned, so one above the signed 64-bit range
    // would change its value when converted. 9223372036854775807 passes, 9223372036854775808 is
    // refused, and so is 1.0, which is a floating-point number. The version isn't compared with
    // kFormatVersion.
    if (!version || !version->is_number_integer()
        || (version->is_number_unsigned() && version->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return std::nullopt;
    record.version = version->get<qint64>();

    const std::optional<QDateTime> acceptedAt = dateValue(presentField(json, "acceptedAt"));
    const std::optional<QString> username = stringValue(presentField(json, "acceptedByUsername"));
    const std::optional<QString> language = stringValue(presentField(json, "language"));
    const nlohmann::json *documents = presentField(json, "documents");
    if (!acceptedAt || !username || !language || !documents || !documents->is_object())
        return std::nullopt;
    record.acceptedAt = *acceptedAt;
    record.acceptedByUsername = *username;
    record.language = *language;
    for (const auto &[key, value] : documents->items()) {
        const std::optional<LegalDocumentSnapshot> snapshot = snapshotValue(value);
        if (!snapshot)
            return std::nullopt;
        record.documents[QString::fromStdString(key)] = *snapshot;
    }

    // Absent is fine, but present with the wrong type refuses the record; otherwise a damaged
    // withdrawnAt below would pass for no withdrawal.
    if (const nlohmann::json *device = presentField(json, "deviceUUID")) {
        record.deviceUUID = stringValue(device);
        if (!record.deviceUUID)
            return std::nullopt;
    }
    if (const nlohmann::json *withdrawn = presentField(json, "withdrawnAt")) {
        record.withdrawnAt = dateValue(withdrawn);
        if (!record.withdrawnAt)
            return std::nullopt;
    }
    return record;
}
