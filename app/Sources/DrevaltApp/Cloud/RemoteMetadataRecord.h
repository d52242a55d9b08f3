#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>
#include <QStringList>

// The application's own notes about one cloud account, keyed by its rclone remote name.
struct RemoteMetadataRecord {
    QString remoteName;
    QString displayName;
    // Warnings the user confirmed for this account, each once, in the order added.
    QStringList acknowledgedWarnings;
    std::optional<QDateTime> lastUsedAt;
    QDateTime createdAt;
    // For an S3 account, the bucket locations inside it start from.
    std::optional<QString> defaultBucket;

    friend bool operator==(const RemoteMetadataRecord &, const RemoteMetadataRecord &) = default;

    // A fresh record for `name`, created now.
    static RemoteMetadataRecord made(const QString &name);

    // Only "remoteName" is required: a member that is missing or of the wrong kind takes its
    // default (createdAt: `now`). None without a text "remoteName".
    static std::optional<RemoteMetadataRecord> fromJson(const nlohmann::json &object, const QDateTime &now);
    // lastUsedAt and defaultBucket are left out when they hold nothing.
    nlohmann::json toJson() const;
};
