#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include "CollabSync/SyncEnums.h"

struct SyncPair;

// The bridge daemon's collaborative-sync commands. Each operation builds its one JSON command
// and hands it to send(), which delivers it without waiting for, retrying or reporting the
// reply: the repeated refresh steps make up for a lost command.
class SyncCommands
{
public:
    virtual ~SyncCommands() = default;

    // The channel the collaborative-sync components use by default.
    static SyncCommands &shared();

    // "direction" as the daemon takes it: "both" for two-way, else "push" when this Mac sends.
    void syncPairAdd(const SyncPair &pair);
    void syncPairRemove(const QString &pairID);
    void syncPairPause(const QString &pairID);
    void syncPairResume(const QString &pairID);
    void syncReconcile(const QString &pairID);
    void syncPush(const QString &pairID, const QString &relPath);
    void syncShareRequest(const QString &peer,
        const QString &pairID,
        const QString &fromName,
        const QString &sourceRoot,
        const QString &name,
        qint64 sizeBytes,
        qint64 fileCount,
        SyncDirection direction,
        const QStringList &excludes,
        bool propagateDeletes);
    void syncShareGrant(const QString &peer,
        const QString &pairID,
        const QString &boundRoot,
        SyncDirection direction,
        const QString &byName);
    void syncShareDecline(const QString &peer, const QString &pairID, const QString &byName);
    void syncLock(
        const QString &peer, const QString &pairID, const QString &relPath, const QString &byName, bool acquire);

protected:
    // One command object with its "cmd" key; fire and forget.
    virtual void send(const nlohmann::ordered_json &command) = 0;
};
