/*
 * Converts a background issue to and from its JSON record and hashes it for use as a key. Reading
 * is all or nothing: one bad field rejects the whole record.
 */
#include "Foundation/BackgroundIssue.h"

#include <QHashFunctions>

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"

nlohmann::ordered_json BackgroundIssue::toJson() const
{
    nlohmann::ordered_json json;
    json["signature"] = signature.toStdString();
    json["feature"] = rawValue(feature).toStdString();
    json["message"] = message.toStdString();
    // Leaving the key out keeps an absent name apart from an empty one when the record is read
    // back.
    if (itemName)
        json["itemName"] = itemName->toStdString();
    json["count"] = count;
    json["firstSeen"] = InternetDate::format(firstSeen).toStdString();
    json["lastSeen"] = InternetDate::format(lastSeen).toStdString();
    return json;
}

std::optional<BackgroundIssue> BackgroundIssue::fromJson(const nlohmann::json &json)
{
    const auto signature = RecordJson::string(json, "signature");
    const auto feature = RecordJson::string(json, "feature");
    const auto message = RecordJson::string(json, "message");
    const auto count = RecordJson::int64(json, "count");
    const auto firstSeen = RecordJson::date(json, "firstSeen");
    const auto lastSeen = RecordJson::date(json, "lastSeen");
    if (!signature || !feature || !message || !count || !firstSeen || !lastSeen)
        return std::nullopt;
    const auto service = transferServiceFromRaw(*feature);
    if (!service)
        return std::nullopt;
    std::optional<QString> itemName;
    if (const nlohmann::json *item = RecordJson::field(json, "itemName"); item && !item->is_null()) {
        // An item name of the wrong type rejects the record, although the key itself is optional.
        if (!item->is_string())
            return std::nullopt;
        itemName = QString::fromStdString(item->get_ref<const std::string &>());
    }
    // The values are matched to the struct's fields by position, so reordering the fields means
    // reordering them here.
    return BackgroundIssue { *signature, *service, *message, itemName, *count, *firstSeen, *lastSeen };
}

size_t qHash(const BackgroundIssue &issue, size_t seed)
{
    // Presence is hashed beside the text because an absent name and an empty one compare unequal
    // but would otherwise hash alike.
    return qHashMulti(seed,
        issue.signature,
        rawValue(issue.feature),
        issue.message,
        issue.itemName.has_value(),
        issue.itemName.value_or(QString()),
        issue.count,
        issue.firstSeen,
        issue.lastSeen);
}
