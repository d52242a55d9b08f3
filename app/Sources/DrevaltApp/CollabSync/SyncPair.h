#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include "CollabSync/SyncEnums.h"

struct ShareRequest;

// One folder of this Mac bound to one folder of a partner Mac. A granted pair exists on both
// Macs under the same id: side A proposed it (localIsSideA true), side B accepted it.
// Identified by id; equal only when every field is equal, absent optionals included.
//
// JSON: one object, keys the field names. Keys from id to paused are always written and
// required when read (a wrong JSON type, or a direction or conflict that is not exactly a raw
// text, fails the pair); the four optional keys after them are written only when present, and
// a missing or null one reads as absent.
struct SyncPair {
    QString id;
    QString peerID;
    QString partnerName;
    QString localRoot;
    // Empty on side A until the partner's grant names its folder.
    QString remoteRoot;
    SyncDirection direction = SyncDirection::TwoWay;
    bool localIsSideA = false;
    ConflictPolicy conflict = ConflictPolicy::NewestWins;
    QStringList excludes;
    bool propagateDeletes = false;
    qint64 approvedAtUnix = 0;
    bool paused = false;
    std::optional<qint64> lastSyncedUnix;
    // Absent counts as granted.
    std::optional<GrantState> grantState;
    std::optional<qint64> grantedAtUnix;
    // Absent counts as false.
    std::optional<bool> boundByPartner;

    // What this Mac does with the pair's changes, from direction and localIsSideA.
    enum class Flow { Sends, Receives, Both };

    bool operator==(const SyncPair &) const = default;

    // Watched and registered with the daemon: not paused, and granted (or no grant state).
    bool isActive() const;
    Flow localFlow() const;

    // The exclusions of a pair this Mac proposes, in this order.
    static QStringList defaultExcludes();

    // Side A's pair as it proposes a folder, waiting for the partner's grant. Deletions are
    // never propagated in a two-way pair, whatever was asked.
    static SyncPair proposed(const QString &peerID,
        const QString &partnerName,
        const QString &localRoot,
        SyncDirection direction,
        bool propagateDeletes,
        qint64 nowUnix);
    // Side B's pair as the user grants `request` into `localRoot`.
    static SyncPair granted(
        const ShareRequest &request, const QString &localRoot, SyncDirection direction, qint64 nowUnix);

    nlohmann::ordered_json toJson() const;
    static std::optional<SyncPair> fromJson(const nlohmann::json &object);
};

size_t qHash(const SyncPair &pair, size_t seed = 0);
