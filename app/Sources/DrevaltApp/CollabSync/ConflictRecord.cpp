/*
 * Builds conflict ids and turns a conflict record into JSON and back. Writing and reading use the
 * same nine keys, so a field added to one must be added to the other. Reading is all or nothing,
 * and a stored id is taken as it stands, not recomputed from its parts.
 */
#include "CollabSync/ConflictRecord.h"

#include "CollabSync/SyncRecordFields.h"
#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

// Pair "p1", path "docs/a.txt" and time 1700000000 give "p1|docs/a.txt|1700000000". Two conflicts
// on one path within the same second share an id.
QString ConflictRecord::makeID(const QString &pairID, const QString &rel, qint64 atUnix)
{
    return pairID + u'|' + rel + u'|' + QString::number(atUnix);
}

nlohmann::ordered_json ConflictRecord::toJson() const
{
    nlohmann::ordered_json object;
    object["id"] = id.toStdString();
    object["pairID"] = pairID.toStdString();
    object["partnerName"] = partnerName.toStdString();
    object["rel"] = rel.toStdString();
    object["keptSide"] = keptSide.toStdString();
    object["conflictCopyPath"] = conflictCopyPath.toStdString();
    object["currentPath"] = currentPath.toStdString();
    object["atUnix"] = atUnix;
    object["resolved"] = resolved;
    return object;
}

std::optional<ConflictRecord> ConflictRecord::fromJson(const nlohmann::json &object)
{
    const auto id = RecordJson::string(object, "id");
    const auto pairID = RecordJson::string(object, "pairID");
    const auto partnerName = RecordJson::string(object, "partnerName");
    const auto rel = RecordJson::string(object, "rel");
    const auto keptSide = RecordJson::string(object, "keptSide");
    const auto conflictCopyPath = RecordJson::string(object, "conflictCopyPath");
    const auto currentPath = RecordJson::string(object, "currentPath");
    const auto atUnix = RecordJson::int64(object, "atUnix");
    const auto resolved = SyncRecordFields::boolean(object, "resolved");
    if (!id || !pairID || !partnerName || !rel || !keptSide || !conflictCopyPath || !currentPath || !atUnix
        || !resolved)
        return std::nullopt;
    // Filled by position, so this order must match the order of the struct's fields.
    return ConflictRecord { *id, *pairID, *partnerName, *rel, *keptSide, *conflictCopyPath, *currentPath, *atUnix,
        *resolved };
}

// Hashes the same nine fields that equality compares, so changing even resolved changes the hash.
size_t qHash(const ConflictRecord &record, size_t seed)
{
    return qHashMulti(seed, record.id, record.pairID, record.partnerName, record.rel, record.keptSide,
        record.conflictCopyPath, record.currentPath, record.atUnix, record.resolved);
}
