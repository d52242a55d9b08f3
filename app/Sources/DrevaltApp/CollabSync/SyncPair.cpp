#include "CollabSync/SyncPair.h"

#include <QUuid>

#include "CollabSync/ShareRequest.h"
#include "CollabSync/SyncRecordFields.h"
#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

size_t hashOptional(const auto &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

} // namespace

bool SyncPair::isActive() const
{
    return !paused && grantState.value_or(GrantState::Granted) == GrantState::Granted;
}

SyncPair::Flow SyncPair::localFlow() const
{
    switch (direction) {
    case SyncDirection::AToB:
        return localIsSideA ? Flow::Sends : Flow::Receives;
    case SyncDirection::BToA:
        return localIsSideA ? Flow::Receives : Flow::Sends;
    case SyncDirection::TwoWay:
        break;
    }
    return Flow::Both;
}

QStringList SyncPair::defaultExcludes()
{
    return {
        u".DS_Store"_s,
        u"._*"_s,
        u"*.lock"_s,
        u"*.tmp"_s,
        u"*.partial"_s,
        u"Cache.db-wal"_s,
        u"Cache.db-shm"_s,
        u"*.cache"_s,
        u"Caches"_s,
    };
}

SyncPair SyncPair::proposed(const QString &peerID,
    const QString &partnerName,
    const QString &localRoot,
    SyncDirection direction,
    bool propagateDeletes,
    qint64 nowUnix)
{
    SyncPair pair;
    pair.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    pair.peerID = peerID;
    pair.partnerName = partnerName;
    pair.localRoot = localRoot;
    pair.direction = direction;
    pair.localIsSideA = true;
    pair.excludes = defaultExcludes();
    pair.propagateDeletes = direction != SyncDirection::TwoWay && propagateDeletes;
    pair.approvedAtUnix = nowUnix;
    pair.grantState = GrantState::Requested;
    pair.boundByPartner = false;
    return pair;
}

SyncPair SyncPair::granted(
    const ShareRequest &request, const QString &localRoot, SyncDirection direction, qint64 nowUnix)
{
    SyncPair pair;
    pair.id = request.pairID;
    pair.peerID = request.peerID;
    pair.partnerName = request.fromName;
    pair.localRoot = localRoot;
    pair.remoteRoot = request.sourceRoot;
    pair.direction = direction;
    pair.localIsSideA = false;
    pair.excludes = request.excludes;
    pair.propagateDeletes = direction != SyncDirection::TwoWay && request.propagateDeletes;
    pair.approvedAtUnix = nowUnix;
    pair.grantState = GrantState::Granted;
    pair.grantedAtUnix = nowUnix;
    pair.boundByPartner = true;
    return pair;
}

nlohmann::ordered_json SyncPair::toJson() const
{
    nlohmann::ordered_json object;
    object["id"] = id.toStdString();
    object["peerID"] = peerID.toStdString();
    object["partnerName"] = partnerName.toStdString();
    object["localRoot"] = localRoot.toStdString();
    object["remoteRoot"] = remoteRoot.toStdString();
    object["direction"] = rawValue(direction).toStdString();
    object["localIsSideA"] = localIsSideA;
    object["conflict"] = rawValue(conflict).toStdString();
    object["excludes"] = SyncRecordFields::textListJson(excludes);
    object["propagateDeletes"] = propagateDeletes;
    object["approvedAtUnix"] = approvedAtUnix;
    object["paused"] = paused;
    if (lastSyncedUnix)
        object["lastSyncedUnix"] = *lastSyncedUnix;
    if (grantState)
        object["grantState"] = rawValue(*grantState).toStdString();
    if (grantedAtUnix)
        object["grantedAtUnix"] = *grantedAtUnix;
    if (boundByPartner)
        object["boundByPartner"] = *boundByPartner;
    return object;
}

std::optional<SyncPair> SyncPair::fromJson(const nlohmann::json &object)
{
    using SyncRecordFields::isAbsent;
    const auto id = RecordJson::string(object, "id");
    const auto peerID = RecordJson::string(object, "peerID");
    const auto partnerName = RecordJson::string(object, "partnerName");
    const auto localRoot = RecordJson::string(object, "localRoot");
    const auto remoteRoot = RecordJson::string(object, "remoteRoot");
    const auto directionText = RecordJson::string(object, "direction");
    const auto localIsSideA = SyncRecordFields::boolean(object, "localIsSideA");
    const auto conflictText = RecordJson::string(object, "conflict");
    const auto excludes = SyncRecordFields::textList(object, "excludes");
    const auto propagateDeletes = SyncRecordFields::boolean(object, "propagateDeletes");
    const auto approvedAtUnix = RecordJson::int64(object, "approvedAtUnix");
    const auto paused = SyncRecordFields::boolean(object, "paused");
    if (!id || !peerID || !partnerName || !localRoot || !remoteRoot || !directionText || !localIsSideA || !conflictText
        || !excludes || !propagateDeletes || !approvedAtUnix || !paused)
        return std::nullopt;
    const std::optional<SyncDirection> direction = syncDirectionFromRaw(*directionText);
    const std::optional<ConflictPolicy> conflict = conflictPolicyFromRaw(*conflictText);
    if (!direction || !conflict)
        return std::nullopt;

    SyncPair pair { *id,
        *peerID,
        *partnerName,
        *localRoot,
        *remoteRoot,
        *direction,
        *localIsSideA,
        *conflict,
        *excludes,
        *propagateDeletes,
        *approvedAtUnix,
        *paused };
    // Present optionals must hold their type; a present value of another type fails the pair.
    if (!isAbsent(object, "lastSyncedUnix")) {
        pair.lastSyncedUnix = RecordJson::int64(object, "lastSyncedUnix");
        if (!pair.lastSyncedUnix)
            return std::nullopt;
    }
    if (!isAbsent(object, "grantState")) {
        const auto text = RecordJson::string(object, "grantState");
        pair.grantState = text ? grantStateFromRaw(*text) : std::nullopt;
        if (!pair.grantState)
            return std::nullopt;
    }
    if (!isAbsent(object, "grantedAtUnix")) {
        pair.grantedAtUnix = RecordJson::int64(object, "grantedAtUnix");
        if (!pair.grantedAtUnix)
            return std::nullopt;
    }
    if (!isAbsent(object, "boundByPartner")) {
        pair.boundByPartner = SyncRecordFields::boolean(object, "boundByPartner");
        if (!pair.boundByPartner)
            return std::nullopt;
    }
    return pair;
}

size_t qHash(const SyncPair &pair, size_t seed)
{
    seed = qHashMulti(seed,
        pair.id,
        pair.peerID,
        pair.partnerName,
        pair.localRoot,
        pair.remoteRoot,
        int(pair.direction),
        pair.localIsSideA,
        int(pair.conflict),
        pair.excludes,
        pair.propagateDeletes,
        pair.approvedAtUnix,
        pair.paused);
    seed = hashOptional(pair.lastSyncedUnix, seed);
    seed = hashOptional(pair.grantState ? std::optional<int>(int(*pair.grantState)) : std::nullopt, seed);
    seed = hashOptional(pair.grantedAtUnix, seed);
    return hashOptional(pair.boundByPartner, seed);
}
