/*
 * Builds a Remote and turns it to and from JSON. A decoded type passes through the constructor, so
 * it is trimmed like any other: " s3 " becomes "s3", which exact comparisons with the type depend
 * on.
 */
#include "Cloud/Remote.h"

#include "Foundation/RecordJson.h"

Remote::Remote(QString name, const QString &type, QString displayName)
    : name(std::move(name))
    , type(type.trimmed())
    , displayName(std::move(displayName))
{
}

std::optional<Remote> Remote::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const std::optional<QString> name = RecordJson::string(object, "name");
    const std::optional<QString> type = RecordJson::string(object, "type");
    if (!name || !type)
        return std::nullopt;
    return Remote(*name, *type);
}

nlohmann::json Remote::toJson() const
{
    return { { "name", name.toStdString() }, { "type", type.toStdString() } };
}
