/*
 * Routes a daemon event to the engine, the grant broker or the lock manager. The event's name
 * selects the key of its payload object, the small readers above the dispatcher pull out the
 * fields, and one call on the matching target finishes the work. Most missing fields turn into
 * defaults instead of failing the event, so the targets must cope with empty texts and zeros. The
 * target pointer that an event uses must be set before it is dispatched.
 */
#include "CollabSync/SyncEventDispatch.h"

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/GrantBroker.h"
#include "CollabSync/LockManager.h"
#include "CollabSync/SyncNames.h"
#include "Foundation/Base64.h"
#include "Foundation/RecordJson.h"
#include "Foundation/RuzodaRecords.h"
#include "Platform/NativeNames.h"

using namespace Qt::StringLiterals;

namespace
{

QString text(const nlohmann::json &object, const char *key, const QString &fallback = {})
{
    return RecordJson::string(object, key).value_or(fallback);
}

// A path in the synced folder: its bytes when the daemon sent them (a name that is not UTF-8, whose
// text stands for other bytes and may name another file), else its text.
std::optional<QString> pathOf(const nlohmann::json &object, const char *key)
{
    // The bytes are tried first, so for "rel" the key "relBytes" is read before "rel". If they are
    // absent or are not strict Base64, the text is used.
    if (const std::optional<QString> bytes = RecordJson::string(object, (std::string(key) + "Bytes").c_str())) {
        if (const std::optional<QByteArray> decoded = Base64::decodeStrict(bytes->toLatin1()))
            return decodeNativeName(*decoded);
    }
    return RecordJson::string(object, key);
}

// For targets that take a plain string: a missing path becomes empty and can no longer be told
// from one sent empty.
QString path(const nlohmann::json &object, const char *key)
{
    return pathOf(object, key).value_or(QString());
}

// Any number, a fraction cut off; 0 otherwise.
qint64 number(const nlohmann::json &object, const char *key)
{
    return Ruzoda::integerOr0(object, key);
}

bool flag(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    // Only a JSON true counts; 1, "true" or a missing key gives false. A share result without a
    // proper "granted" is thus passed on as not granted.
    return value && value->is_boolean() && value->get<bool>();
}

// The text elements of a list; anything else is left out.
QStringList texts(const nlohmann::json &object, const char *key)
{
    QStringList out;
    const nlohmann::json *value = RecordJson::field(object, key);
    if (!value || !value->is_array())
        return out;
    for (const nlohmann::json &element : *value) {
        if (element.is_string())
            out << QString::fromStdString(element.get<std::string>());
    }
    return out;
}

QList<LockManager::LockInfo> lockList(const nlohmann::json &object)
{
    QList<LockManager::LockInfo> locks;
    const nlohmann::json *value = RecordJson::field(object, "locks");
    if (!value || !value->is_array())
        return locks;
    // Elements that are not objects are skipped one by one, so a bad entry does not lose the rest.
    // A lock without a holder's name is shown under the general name for the other Mac.
    for (const nlohmann::json &element : *value) {
        if (!element.is_object())
            continue;
        locks << LockManager::LockInfo { path(element, "rel"),
            text(element, "by", QString::fromUtf16(SyncNames::kOtherMac)), number(element, "sinceUnix") };
    }
    return locks;
}

} // namespace

bool dispatchSyncEvent(const nlohmann::json &event, const SyncEventTargets &targets)
{
    const QString name = text(event, "event");
    static const std::map<QString, const char *> kPayloadKeys {
        { u"sync-status"_s, "syncStatus" },
        { u"sync-issue"_s, "syncIssue" },
        { u"sync-applied"_s, "syncApplied" },
        { u"sync-delete"_s, "syncDelete" },
        { u"sync-conflict"_s, "syncConflict" },
        { u"sync-share-request"_s, "shareRequest" },
        { u"sync-share-result"_s, "shareResult" },
        { u"sync-lock"_s, "lockChange" },
    };
    const auto key = kPayloadKeys.find(name);
    // False means only that the name is not a sync event. A known event with an unusable payload
    // is dropped but still returns true, so the caller can tell "not mine" from "handled".
    if (key == kPayloadKeys.end())
        return false;
    const nlohmann::json *payloadField = RecordJson::field(event, key->second);
    if (!payloadField || !payloadField->is_object())
        return true;
    const nlohmann::json &payload = *payloadField;
    if (name == u"sync-status") {
        targets.engine->updateStatus(text(payload, "pairId"), text(payload, "state"),
            number(payload, "lastSyncedUnix"), number(payload, "pendingCount"));
    } else if (name == u"sync-issue") {
        // Uses pathOf() and not path(), so an issue without a path reaches the engine as no value
        // instead of an empty path.
        targets.engine->noteIssue(text(payload, "pairId"), text(payload, "message"), pathOf(payload, "pathHint"));
    } else if (name == u"sync-applied") {
        targets.engine->markRecentlyApplied(text(payload, "root"), path(payload, "rel"), number(payload, "mtimeUnix"));
    } else if (name == u"sync-delete") {
        targets.engine->applyRemoteDelete(text(payload, "root"), path(payload, "rel"));
    } else if (name == u"sync-conflict") {
        targets.engine->recordConflict(text(payload, "pairId"), path(payload, "rel"), text(payload, "keptSide"),
            path(payload, "conflictCopyPath"));
    } else if (name == u"sync-share-request") {
        // Direction is the one field of a request with no default: guessing it could make files
        // flow the wrong way, so the whole request is dropped.
        const std::optional<SyncDirection> direction = syncDirectionFromRaw(text(payload, "direction"));
        if (!direction)
            return true;
        targets.broker->receive(ShareRequest {
            text(payload, "pairId"),
            text(payload, "peer"),
            text(payload, "fromName", QString::fromUtf16(SyncNames::kOtherMac)),
            text(payload, "sourceRoot"),
            text(payload, "name"),
            number(payload, "sizeBytes"),
            number(payload, "fileCount"),
            *direction,
            texts(payload, "excludes"),
            flag(payload, "propagateDeletes"),
            number(payload, "createdUnix"),
        });
    } else if (name == u"sync-share-result") {
        // The direction is handed over as raw text, unlike in the request above, so interpreting
        // it is left to the broker.
        targets.broker->applyShareResult(text(payload, "peer"), text(payload, "pairId"), flag(payload, "granted"),
            text(payload, "boundRoot"), text(payload, "direction"));
    } else {
        // Reached only by "sync-lock", because the lookup has already turned away names outside
        // the map. A new map entry needs its own branch above, or its payload would be applied as
        // locks. A missing "locks" list arrives as an empty one.
        targets.locks->applyPartnerLocks(text(payload, "pairId"), lockList(payload));
    }
    return true;
}
