#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

// A restore point: one batch of moves between this computer and the drive, with what is
// needed to undo each of them. Its JSON form is the file the store keeps on the drive; it is
// read leniently (absent or null keys take their defaults) but strictly about types (a value
// of the wrong type or an unknown raw text fails the point, or only the item it is in).

enum class RestorePointStatus { Creating, Active, Complete, RolledBack, PartiallyRolledBack, Failed, Quarantined };
enum class RestoreTrigger { Tier, AppMove, Offload, MoveBack, SmartCare, AutoSync, FreeUpSpace, Manual };
enum class RestoreItemKind { Folder, App };
enum class RestoreOp { Move, Offload, MoveBack };

// Raw texts: the case names ("creating", "partiallyRolledBack", "appMove", …).
QString rawValue(RestorePointStatus status);
QString rawValue(RestoreTrigger trigger);
QString rawValue(RestoreItemKind kind);
QString rawValue(RestoreOp op);
std::optional<RestorePointStatus> restorePointStatus(const QString &raw);
std::optional<RestoreTrigger> restoreTrigger(const QString &raw);
std::optional<RestoreItemKind> restoreItemKind(const QString &raw);
std::optional<RestoreOp> restoreOp(const QString &raw);

struct RestorePointItem {
    QUuid id;
    QString originalPath; // on this computer
    QString relocatedPath; // the moved copy
    RestoreItemKind kind = RestoreItemKind::Folder;
    RestoreOp op = RestoreOp::Move;
    qint64 sizeKB = 0;
    bool symlinkAtOriginal = false;
    std::optional<QUuid> moveManifestID;
    bool reversible = true;
    std::optional<QString> reason; // why it is no longer reversible

    friend bool operator==(const RestorePointItem &, const RestorePointItem &) = default;

    nlohmann::json toJson() const;
    // Nothing when a present key has the wrong type or an unknown raw text.
    static std::optional<RestorePointItem> fromJson(const nlohmann::json &object);
};

struct RestorePoint {
    QUuid id;
    qint64 version = 1;
    QUuid batchID;
    QDateTime createdAt; // UTC
    std::optional<QDateTime> completedAt;
    RestorePointStatus status = RestorePointStatus::Active;
    RestoreTrigger trigger = RestoreTrigger::Tier;
    QString summary;
    std::optional<QString> driveUUID;
    std::vector<RestorePointItem> items;

    friend bool operator==(const RestorePoint &, const RestorePoint &) = default;

    nlohmann::json toJson() const;
    // `now` stands in for a missing createdAt. Items that do not decode are dropped.
    static std::optional<RestorePoint> fromJson(const nlohmann::json &object, const QDateTime &now);

    // Pretty-printed, keys sorted, dates to the whole second in UTC; nothing when a text
    // has no UTF-8 form.
    std::optional<QByteArray> encode() const;
    static std::optional<RestorePoint> decode(const QByteArray &bytes, const QDateTime &now);

    // "just now", "<n> min ago", "<n> hr ago", "<n> days ago", counted from createdAt to `now`.
    QString relativeAge(const QDateTime &now) const;
    QString relativeAge() const;
};
