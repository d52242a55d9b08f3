/*
 * Decodes the transfer answer from JSON into a record. One JsonRecordReader collects the failures
 * of all the keys, and the check at the end returns either the full record or none. The defaults
 * given by value_or only keep the reading going and are dropped with the failed record.
 */
#include "Drives/TransferCheck.h"

#include <nlohmann/json.hpp>

#include "Updates/JsonRecordReader.h"

using Presence = JsonRecordReader::Presence;

namespace
{

// Gives none both when the array cannot be read and when an element is not a string. The second
// case has to be reported through reader.fail(), or the caller's value_or would pass it off as an
// empty list.
std::optional<QStringList> texts(JsonRecordReader &reader, const char *key)
{
    const nlohmann::json *array = reader.array(key, Presence::Required);
    if (!array)
        return std::nullopt;
    QStringList list;
    for (const nlohmann::json &element : *array) {
        std::optional<QString> text = JsonRecordReader::textValue(element);
        if (!text) {
            reader.fail(reader.pathOf(QString::fromUtf8(key)), QStringLiteral("holds an element that is not a string"));
            return std::nullopt;
        }
        list.append(*text);
    }
    return list;
}

} // namespace

std::optional<TransferCheck> TransferCheck::decode(const QString &output)
{
    // The runner hands over no text at all for bytes that are not UTF-8.
    const QByteArray bytes = output.toUtf8();
    const nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    std::optional<QString> error;
    JsonRecordReader reader(value, QString(), error);
    TransferCheck check;
    check.verdict = reader.text("verdict", Presence::Required).value_or(QString());
    // Kept as an optional, so a missing assessment verdict can be told from an empty one.
    check.assessVerdict = reader.text("assessVerdict", Presence::Optional);
    check.freeBytes = reader.integer("freeBytes", Presence::Required).value_or(0);
    check.sourceBytes = reader.integer("sourceBytes", Presence::Required).value_or(0);
    check.destHasVelm = reader.boolean("destHasVelm", Presence::Required).value_or(false);
    check.reasons = texts(reader, "reasons").value_or(QStringList());
    check.warnings = texts(reader, "warnings").value_or(QStringList());
    if (reader.failed())
        return std::nullopt;
    return check;
}
