#include "CollabSync/SyncRecordFields.h"

#include "Foundation/RecordJson.h"

namespace SyncRecordFields
{

std::optional<bool> boolean(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<QStringList> textList(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList texts;
    for (const nlohmann::json &element : *value) {
        if (!element.is_string())
            return std::nullopt;
        texts << QString::fromStdString(element.get_ref<const std::string &>());
    }
    return texts;
}

bool isAbsent(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    return !value || value->is_null();
}

nlohmann::ordered_json textListJson(const QStringList &texts)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    return list;
}

} // namespace SyncRecordFields
