#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QHashFunctions>
#include <QString>

// One newest-wins conflict as this Mac logged it. Identified by id; equal only when every
// field is equal. JSON: one object with all nine keys, each required with its type when read;
// unknown keys are ignored.
struct ConflictRecord {
    // pairID + "|" + rel + "|" + atUnix in decimal.
    QString id;
    QString pairID;
    QString partnerName;
    // As the daemon reported it.
    QString rel;
    QString keptSide;
    QString conflictCopyPath;
    // The file at its place; empty when rel was not a safe path below the pair's folder.
    QString currentPath;
    qint64 atUnix = 0;
    bool resolved = false;

    bool operator==(const ConflictRecord &) const = default;

    static QString makeID(const QString &pairID, const QString &rel, qint64 atUnix);

    nlohmann::ordered_json toJson() const;
    static std::optional<ConflictRecord> fromJson(const nlohmann::json &object);
};

size_t qHash(const ConflictRecord &record, size_t seed = 0);
