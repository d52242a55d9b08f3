/*
 * Writes the five columns of a rule as a JSON object and reads them back. Reading is all or
 * nothing: a single unusable key yields no spec, so callers never see one partly filled. Empty
 * strings are accepted; columns are not checked for meaning.
 */
#include "CleanupRules/RuleSpec.h"

#include "Foundation/RecordJson.h"

nlohmann::json RuleSpec::toJson() const
{
    return nlohmann::json {
        { "action", action.toStdString() },
        { "source", source.toStdString() },
        { "dest", dest.toStdString() },
        { "ageDays", ageDays },
        { "extras", extras.toStdString() },
    };
}

std::optional<RuleSpec> RuleSpec::fromJson(const nlohmann::json &object)
{
    const auto action = RecordJson::string(object, "action");
    const auto source = RecordJson::string(object, "source");
    const auto dest = RecordJson::string(object, "dest");
    const auto ageDays = RecordJson::int64(object, "ageDays");
    const auto extras = RecordJson::string(object, "extras");
    if (!action || !source || !dest || !ageDays || !extras)
        return std::nullopt;
    return RuleSpec { *action, *source, *dest, *ageDays, *extras };
}
