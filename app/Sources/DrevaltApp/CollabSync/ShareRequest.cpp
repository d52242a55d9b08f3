/*
 * Converts a share request to and from its JSON object and hashes it for use in hashed containers.
 * toJson and fromJson use the same eleven keys, so a new field has to be added to both, and
 * records written before it existed would no longer read. These keys spell the pair's identifier
 * "pairID", whereas the daemon's commands and events spell it "pairId", so the two forms are not
 * interchangeable.
 */
#include "CollabSync/ShareRequest.h"

#include "CollabSync/SyncRecordFields.h"
#include "Foundation/RecordJson.h"

nlohmann::ordered_json ShareRequest::toJson() const
{
    nlohmann::ordered_json object;
    object["pairID"] = pairID.toStdString();
    object["peerID"] = peerID.toStdString();
    object["fromName"] = fromName.toStdString();
    object["sourceRoot"] = sourceRoot.toStdString();
    object["name"] = name.toStdString();
    object["sizeBytes"] = sizeBytes;
    object["fileCount"] = fileCount;
    object["direction"] = rawValue(direction).toStdString();
    object["excludes"] = SyncRecordFields::textListJson(excludes);
    object["propagateDeletes"] = propagateDeletes;
    object["createdUnix"] = createdUnix;
    return object;
}

std::optional<ShareRequest> ShareRequest::fromJson(const nlohmann::json &object)
{
    const auto pairID = RecordJson::string(object, "pairID");
    const auto peerID = RecordJson::string(object, "peerID");
    const auto fromName = RecordJson::string(object, "fromName");
    const auto sourceRoot = RecordJson::string(object, "sourceRoot");
    const auto name = RecordJson::string(object, "name");
    const auto sizeBytes = RecordJson::int64(object, "sizeBytes");
    const auto fileCount = RecordJson::int64(object, "fileCount");
    const auto directionText = RecordJson::string(object, "direction");
    const auto excludes = SyncRecordFields::textList(object, "excludes");
    const auto propagateDeletes = SyncRecordFields::boolean(object, "propagateDeletes");
    const auto createdUnix = RecordJson::int64(object, "createdUnix");
    // These tests ask whether each value was read, not what it is: an empty name, a size of 0 or
    // propagateDeletes set to false all pass.
    if (!pairID || !peerID || !fromName || !sourceRoot || !name || !sizeBytes || !fileCount || !directionText
        || !excludes || !propagateDeletes || !createdUnix)
        return std::nullopt;
    const std::optional<SyncDirection> direction = syncDirectionFromRaw(*directionText);
    if (!direction)
        return std::nullopt;
    // The values are matched to the struct's fields by position. Swapping two neighbouring strings
    // here or in the struct would still compile and would silently exchange them.
    return ShareRequest {
        *pairID,
        *peerID,
        *fromName,
        *sourceRoot,
        *name,
        *sizeBytes,
        *fileCount,
        *direction,
        *excludes,
        *propagateDeletes,
        *createdUnix,
    };
}

size_t qHash(const ShareRequest &request, size_t seed)
{
    // Covers the same fields as the defaulted operator==, so equal requests hash equally under the
    // same seed.
    return qHashMulti(seed,
        request.pairID,
        request.peerID,
        request.fromName,
        request.sourceRoot,
        request.name,
        request.sizeBytes,
        request.fileCount,
        int(request.direction),
        request.excludes,
        request.propagateDeletes,
        request.createdUnix);
}
