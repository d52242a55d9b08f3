#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QString>

// One cleanup rule as the storage service runs it: the five columns of a rule string.
struct RuleSpec {
    QString action;
    QString source;
    QString dest;
    qint64 ageDays = 0;
    QString extras;

    bool operator==(const RuleSpec &other) const = default;

    nlohmann::json toJson() const;
    // None when any of the five keys is missing or has another type.
    static std::optional<RuleSpec> fromJson(const nlohmann::json &object);
};
