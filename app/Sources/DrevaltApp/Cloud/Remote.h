#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QString>

// One configured cloud account: an rclone remote.
struct Remote {
    QString name; // the rclone remote name, the account's identity
    QString type; // the backend type id, trimmed of white space and line breaks
    QString displayName; // shown instead of name when set; never in JSON

    Remote() = default;
    Remote(QString name, const QString &type, QString displayName = {});

    friend bool operator==(const Remote &, const Remote &) = default;

    // {"name", "type"}, both text; other members ignored.
    static std::optional<Remote> fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
};
