/*
 * Builds one JSON object for each sync operation and passes it to send(), which the subclass
 * implements. Commands that act on an existing pair start from pairCommand(), while those
 * addressed to a partner start from command() and add "peer" before "pairId". Paths relative to
 * the synced folder go through putPath(), which can add a second key with the exact bytes. Key
 * names and command names are the contract with the daemon, so renaming one here breaks the
 * exchange without a compile error.
 */
#include "CollabSync/SyncCommands.h"

#include "CollabSync/SyncPair.h"
#include "CollabSync/SyncRecordFields.h"
#include "Foundation/Base64.h"
#include "Platform/NativeNames.h"

namespace
{

// Sets "cmd" first, and ordered_json keeps insertion order, so it leads the serialised object.
nlohmann::ordered_json command(const char *name)
{
    nlohmann::ordered_json object;
    object["cmd"] = name;
    return object;
}

nlohmann::ordered_json pairCommand(const char *name, const QString &pairID)
{
    nlohmann::ordered_json object = command(name);
    object["pairId"] = pairID.toStdString();
    return object;
}

// A path of the synced folder as its text and, for a name that is not UTF-8 (whose text names its
// U+FFFD twin), also as its bytes, which the daemon acts on; a daemon that reads no bytes takes the text.
void putPath(nlohmann::ordered_json &object, const char *key, const QString &path)
{
    object[key] = displayedNativeName(path).toStdString();
    // The extra key is the given one with "Bytes" appended: "relPath" is joined by "relPathBytes",
    // holding the Base64 of the native path. The text key is sent in either case. Events coming
    // back use the same suffix, which pathOf() in SyncEventDispatch.cpp reads.
    if (!isPlainNativeName(path))
        object[std::string(key) + "Bytes"] = Base64::encode(encodeNativePath(path)).toStdString();
}

// Gives the direction as seen from this machine, since localFlow() has already taken into account
// which side it is. On the side that receives, a one-way pair becomes "pull", and the same pair is
// "push" on the other side.
const char *daemonDirection(const SyncPair &pair)
{
    switch (pair.localFlow()) {
    case SyncPair::Flow::Sends:
        return "push";
    case SyncPair::Flow::Receives:
        return "pull";
    case SyncPair::Flow::Both:
        break;
    }
    return "both";
}

} // namespace

void SyncCommands::syncPairAdd(const SyncPair &pair)
{
    nlohmann::ordered_json object = pairCommand("sync-pair-add", pair.id);
    object["peer"] = pair.peerID.toStdString();
    object["localRoot"] = pair.localRoot.toStdString();
    object["remoteRoot"] = pair.remoteRoot.toStdString();
    // Relative to this machine, unlike the "direction" of the share commands below, which is told
    // from side A. Putting rawValue() here would send words from a different vocabulary, such as
    // "aToB" instead of "push".
    object["direction"] = daemonDirection(pair);
    object["excludes"] = SyncRecordFields::textListJson(pair.excludes);
    object["propagateDeletes"] = pair.propagateDeletes;
    send(object);
}

void SyncCommands::syncPairRemove(const QString &pairID)
{
    send(pairCommand("sync-pair-remove", pairID));
}

void SyncCommands::syncPairPause(const QString &pairID)
{
    send(pairCommand("sync-pair-pause", pairID));
}

void SyncCommands::syncPairResume(const QString &pairID)
{
    send(pairCommand("sync-pair-resume", pairID));
}

void SyncCommands::syncReconcile(const QString &pairID)
{
    send(pairCommand("sync-reconcile", pairID));
}

void SyncCommands::syncPush(const QString &pairID, const QString &relPath)
{
    nlohmann::ordered_json object = pairCommand("sync-push", pairID);
    putPath(object, "relPath", relPath);
    send(object);
}

void SyncCommands::syncShareRequest(const QString &peer,
    const QString &pairID,
    const QString &fromName,
    const QString &sourceRoot,
    const QString &name,
    qint64 sizeBytes,
    qint64 fileCount,
    SyncDirection direction,
    const QStringList &excludes,
    bool propagateDeletes)
{
    nlohmann::ordered_json object = command("sync-share-request");
    object["peer"] = peer.toStdString();
    object["pairId"] = pairID.toStdString();
    object["fromName"] = fromName.toStdString();
    object["sourceRoot"] = sourceRoot.toStdString();
    object["name"] = name.toStdString();
    object["sizeBytes"] = sizeBytes;
    object["fileCount"] = fileCount;
    // Sent in side A's terms so that both machines read the same value; the receiver turns it back
    // with syncDirectionFromRaw() and drops a request whose text does not match.
    object["direction"] = rawValue(direction).toStdString();
    object["excludes"] = SyncRecordFields::textListJson(excludes);
    object["propagateDeletes"] = propagateDeletes;
    send(object);
}

void SyncCommands::syncShareGrant(const QString &peer,
    const QString &pairID,
    const QString &boundRoot,
    SyncDirection direction,
    const QString &byName)
{
    nlohmann::ordered_json object = command("sync-share-grant");
    object["peer"] = peer.toStdString();
    object["pairId"] = pairID.toStdString();
    object["boundRoot"] = boundRoot.toStdString();
    // Must stay the side A form as well, because the partner gets a direction and not a flow
    // relative to itself.
    object["direction"] = rawValue(direction).toStdString();
    object["byName"] = byName.toStdString();
    send(object);
}

void SyncCommands::syncShareDecline(const QString &peer, const QString &pairID, const QString &byName)
{
    nlohmann::ordered_json object = command("sync-share-decline");
    object["peer"] = peer.toStdString();
    object["pairId"] = pairID.toStdString();
    object["byName"] = byName.toStdString();
    send(object);
}

void SyncCommands::syncLock(
    const QString &peer, const QString &pairID, const QString &relPath, const QString &byName, bool acquire)
{
    nlohmann::ordered_json object = command("sync-lock");
    object["peer"] = peer.toStdString();
    object["pairId"] = pairID.toStdString();
    putPath(object, "relPath", relPath);
    object["byName"] = byName.toStdString();
    // Both values travel under the same command name, so this field alone tells the two requests
    // apart.
    object["acquire"] = acquire;
    send(object);
}
