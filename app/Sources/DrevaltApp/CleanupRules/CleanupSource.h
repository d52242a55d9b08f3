#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

// The kind of a discovered folder.
enum class CleanupCategory { AppCache, DevCache, Cache, UserFolder, Trash, Logs, ExternalVolume, Unknown };

QString rawValue(CleanupCategory category);
std::optional<CleanupCategory> cleanupCategoryFromRaw(const QString &raw);

// One discovered folder that could be cleaned or archived; its identity is its path.
struct CleanupSource {
    QString path;
    QString label;
    qint64 bytes = 0;
    QDateTime lastModified;
    CleanupCategory category = CleanupCategory::Unknown;
    std::optional<QString> bundleID;
    bool readable = true;

    bool operator==(const CleanupSource &other) const = default;

    nlohmann::json toJson() const;
    // None when a required key is missing or has another type.
    static std::optional<CleanupSource> fromJson(const nlohmann::json &object);
};
