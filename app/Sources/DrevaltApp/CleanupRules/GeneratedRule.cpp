/*
 * Turns a generated rule into a JSON object and back. One table of status texts serves both
 * directions, so what toJson writes for a status is what fromJson accepts. Reading collects the
 * required fields first and builds the rule only once they have passed; the optional dismissal
 * fields are filled in afterwards and can still reject the record.
 */
#include "CleanupRules/GeneratedRule.h"

#include <array>
#include <utility>

#include "CleanupRules/RawValues.h"
#include "CleanupRules/ReferenceDate.h"
#include "Foundation/RecordJson.h"

namespace
{

// These texts are stored in the rules file: changing one makes records already saved with it
// unreadable.
constexpr std::array<std::pair<GeneratedRuleStatus, const char16_t *>, 4> kStatuses { {
    { GeneratedRuleStatus::Auto, u"auto" },
    { GeneratedRuleStatus::Proposed, u"proposed" },
    { GeneratedRuleStatus::Approved, u"approved" },
    { GeneratedRuleStatus::Dismissed, u"dismissed" },
} };

} // namespace

QString rawValue(GeneratedRuleStatus status)
{
    return RawValues::rawOf(kStatuses, status);
}

std::optional<GeneratedRuleStatus> generatedRuleStatusFromRaw(const QString &raw)
{
    // The comparison is exact, so "Auto" with a capital gives no status.
    return RawValues::valueOf<GeneratedRuleStatus>(kStatuses, raw);
}

bool GeneratedRule::isActive() const
{
    return status == GeneratedRuleStatus::Approved || status == GeneratedRuleStatus::Auto;
}

nlohmann::json GeneratedRule::toJson() const
{
    nlohmann::json object {
        { "id", id.toStdString() },
        { "spec", spec.toJson() },
        { "tier", int(tier) },
        { "reason", reason.toStdString() },
        { "status", rawValue(status).toStdString() },
        { "bytes", bytes },
        { "generatedAt", ReferenceDate::seconds(generatedAt) },
    };
    if (dismissedAtBytes)
        object["dismissedAtBytes"] = *dismissedAtBytes;
    if (dismissedAt)
        object["dismissedAt"] = ReferenceDate::seconds(*dismissedAt);
    return object;
}

std::optional<GeneratedRule> GeneratedRule::fromJson(const nlohmann::json &object)
{
    const auto id = RecordJson::string(object, "id");
    const nlohmann::json *specObject = RecordJson::field(object, "spec");
    // A missing spec and a malformed one both end as an empty optional, which the joint check
    // below rejects.
    const auto spec = specObject ? RuleSpec::fromJson(*specObject) : std::nullopt;
    const nlohmann::json *tier = RecordJson::field(object, "tier");
    const auto reason = RecordJson::string(object, "reason");
    const auto statusText = RecordJson::string(object, "status");
    const auto status = statusText ? generatedRuleStatusFromRaw(*statusText) : std::nullopt;
    const auto bytes = RecordJson::int64(object, "bytes");
    const nlohmann::json *generated = RecordJson::field(object, "generatedAt");
    const auto generatedAt = generated ? ReferenceDate::fromJson(*generated) : std::nullopt;
    if (!id || !spec || !tier || !tier->is_number_integer() || !reason || !status || !bytes || !generatedAt)
        return std::nullopt;
    const auto tierValue = RecordJson::int64(object, "tier");
    // Checked before the cast to CleanupTier, so the enumeration never holds a value without a
    // name; 0 and 5 are rejected, 4 is accepted.
    if (!tierValue || *tierValue < 1 || *tierValue > 4)
        return std::nullopt;
    GeneratedRule rule { *id, *spec, CleanupTier(*tierValue), *reason, *status, *bytes, *generatedAt, {}, {} };
    // A null reads as absent, as an optional field does.
    const nlohmann::json *dismissedBytes = RecordJson::field(object, "dismissedAtBytes");
    if (dismissedBytes && !dismissedBytes->is_null()) {
        // An empty result here means a value of the wrong type. The whole record is then refused,
        // rather than read as a rule without that field.
        rule.dismissedAtBytes = RecordJson::int64(object, "dismissedAtBytes");
        if (!rule.dismissedAtBytes)
            return std::nullopt;
    }
    const nlohmann::json *dismissed = RecordJson::field(object, "dismissedAt");
    if (dismissed && !dismissed->is_null()) {
        rule.dismissedAt = ReferenceDate::fromJson(*dismissed);
        if (!rule.dismissedAt)
            return std::nullopt;
    }
    return rule;
}
