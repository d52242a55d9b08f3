#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include "CleanupRules/RuleSpec.h"

// How safe a rule is to apply: 1 at once, 2 after review, 3 only ever proposed, 4 no rule.
// Ordered by value.
enum class CleanupTier { One = 1, Two = 2, Three = 3, Four = 4 };

// The review state of a generated rule; approved and auto rules are active.
enum class GeneratedRuleStatus { Auto, Proposed, Approved, Dismissed };

QString rawValue(GeneratedRuleStatus status);
std::optional<GeneratedRuleStatus> generatedRuleStatusFromRaw(const QString &raw);

// A rule proposed by synthesis, with the user's decision about it; its identity is its id.
struct GeneratedRule {
    QString id;
    RuleSpec spec;
    CleanupTier tier = CleanupTier::Four;
    QString reason;
    GeneratedRuleStatus status = GeneratedRuleStatus::Proposed;
    qint64 bytes = 0;
    QDateTime generatedAt;
    std::optional<qint64> dismissedAtBytes;
    std::optional<QDateTime> dismissedAt;

    bool operator==(const GeneratedRule &other) const = default;

    bool isActive() const;

    // Absent dismissal fields are left out.
    nlohmann::json toJson() const;
    // None when a required key is missing or has another type, the status is none of the
    // four, or the tier is outside 1 to 4. Unknown keys are ignored.
    static std::optional<GeneratedRule> fromJson(const nlohmann::json &object);
};
