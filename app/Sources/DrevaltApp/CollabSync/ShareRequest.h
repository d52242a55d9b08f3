#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include "CollabSync/SyncEnums.h"

// One Mac's proposal to the other to create a sync pair: what side A offers, as the partner
// receives it. Identified by pairID; equal only when every field is equal. Every key is
// required when read; a missing key or one of the wrong JSON type fails the request.
struct ShareRequest {
    QString pairID;
    QString peerID;
    QString fromName;
    QString sourceRoot;
    QString name;
    qint64 sizeBytes = 0;
    qint64 fileCount = 0;
    SyncDirection direction = SyncDirection::TwoWay;
    QStringList excludes;
    bool propagateDeletes = false;
    qint64 createdUnix = 0;

    bool operator==(const ShareRequest &) const = default;

    nlohmann::ordered_json toJson() const;
    static std::optional<ShareRequest> fromJson(const nlohmann::json &object);
};

size_t qHash(const ShareRequest &request, size_t seed = 0);
