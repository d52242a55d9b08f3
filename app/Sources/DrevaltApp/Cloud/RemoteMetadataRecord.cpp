/*
 * Builds account records and turns them to and from JSON. fromJson insists on an object with a
 * text remoteName and fills gaps in the rest with defaults, so one damaged member does not cost
 * the whole record. toJson writes the same keys, so its output can be read back.
 */
#include "Cloud/RemoteMetadataRecord.h"

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"

namespace
{

// Milliseconds are cut off, not rounded: 10:15:30.900 becomes 10:15:30.000.
QDateTime nowToTheSecond()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return now.addMSecs(-now.time().msec());
}

QStringList warningsIn(const nlohmann::json &object)
{
    const nlohmann::json *value = RecordJson::field(object, "acknowledgedWarnings");
    if (!value || !value->is_array())
        return {};
    QStringList warnings;
    for (const nlohmann::json &item : *value) {
        // One item that is not text discards the whole list: ["a", 3] gives no warnings, not just
        // "a".
        if (!item.is_string())
            return {};
        warnings.append(QString::fromStdString(item.get<std::string>()));
    }
    return warnings;
}

} // namespace

RemoteMetadataRecord RemoteMetadataRecord::made(const QString &name)
{
    RemoteMetadataRecord record;
    record.remoteName = name;
    record.createdAt = nowToTheSecond();
    return record;
}

std::optional<RemoteMetadataRecord> RemoteMetadataRecord::fromJson(const nlohmann::json &object, const QDateTime &now)
{
    if (!object.is_object())
        return std::nullopt;
    const std::optional<QString> name = RecordJson::string(object, "remoteName");
    if (!name)
        return std::nullopt;
    RemoteMetadataRecord record;
    record.remoteName = *name;
    record.displayName = RecordJson::string(object, "displayName").value_or(QString());
    record.acknowledgedWarnings = warningsIn(object);
    record.lastUsedAt = RecordJson::date(object, "lastUsedAt");
    // The caller supplies the fallback time, so records read in one pass can share it.
    record.createdAt = RecordJson::date(object, "createdAt").value_or(now);
    record.defaultBucket = RecordJson::string(object, "defaultBucket");
    return record;
}

nlohmann::json RemoteMetadataRecord::toJson() const
{
    nlohmann::json warnings = nlohmann::json::array();
    for (const QString &warning : acknowledgedWarnings)
        warnings.push_back(warning.toStdString());
    nlohmann::json object = {
        { "remoteName", remoteName.toStdString() },
        { "displayName", displayName.toStdString() },
        { "acknowledgedWarnings", warnings },
        { "createdAt", InternetDate::format(createdAt).toStdString() },
    };
    // An unset optional gets no key at all instead of null, and fromJson reads the missing key
    // back as unset.
    if (lastUsedAt)
        object["lastUsedAt"] = InternetDate::format(*lastUsedAt).toStdString();
    if (defaultBucket)
        object["defaultBucket"] = defaultBucket->toStdString();
    return object;
}
