#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

enum class MovePhase { Writing, Copying, Hashing, Verifying, CleaningUp, Done, Cancelled, Failed, WaitingForDrive };
enum class MoveConflictPolicy { Merge, Override, MergeKeepNewer };
enum class MoveTriggerSource { UserMove, AutoSync, CollabSync };

// Raw values as stored; a string converts back only on an exact, case-sensitive match.
QString rawValue(MovePhase phase);
QString rawValue(MoveConflictPolicy policy);
QString rawValue(MoveTriggerSource trigger);
std::optional<MovePhase> movePhaseFromRaw(const QString &raw);
std::optional<MoveConflictPolicy> moveConflictPolicyFromRaw(const QString &raw);
std::optional<MoveTriggerSource> moveTriggerSourceFromRaw(const QString &raw);
// done, cancelled and failed.
bool isTerminal(MovePhase phase);

// The journal record of one folder move, ~/.velmora/state/folder-moves/<ID>.json. Its
// file format is shared with the restore points, the drive switch and the two-pane window.
struct MoveManifest {
    QUuid id;
    qint64 version = 1;
    QString src;
    QString dstParent;
    QString finalDst;
    std::optional<QString> driveUUID;
    qint64 srcSizeKB = 0;
    QDateTime startedAt;
    QDateTime updatedAt;
    std::optional<QDateTime> completedAt;
    // Set when the source cleanup begins: from then on the source may already be links into
    // the copy, so a resumed job goes back to the cleanup and never copies again.
    std::optional<QDateTime> cleanupStartedAt;
    // The source folder's device and inode when the move was accepted: before its source is
    // touched a job checks it still has the folder it copied, not a folder or link put in
    // its place. Absent in manifests written before these were kept.
    std::optional<qint64> srcDevice;
    std::optional<qint64> srcInode;
    // The folder the job's rsync runs put their temporaries in (RsyncTempFolder), by the device
    // and inode it had when made: only that folder is ever emptied and removed as the job's.
    // Absent before the job's first copy and in manifests written before these were kept.
    std::optional<qint64> rsyncTempDevice;
    std::optional<qint64> rsyncTempInode;
    MovePhase phase = MovePhase::Writing;
    std::optional<QString> lastError;
    double fractionAtLastWrite = 0;
    std::optional<QString> srcContentHash;
    std::optional<QString> dstContentHash;
    std::optional<QString> statusMessage;
    MoveConflictPolicy conflictPolicy = MoveConflictPolicy::Merge;
    bool replaceSourceWithSymlink = false;
    MoveTriggerSource triggerSource = MoveTriggerSource::UserMove;

    bool operator==(const MoveManifest &other) const = default;

    // Pretty-printed JSON, keys in byte order, absent optionals left out, times to the
    // second in UTC. None when a text cannot be written as JSON (not valid UTF-8).
    std::optional<QByteArray> encode() const;
    // None for anything that is not a whole manifest: a missing or mistyped required key,
    // a mistyped optional one, a date in another form. Unknown enumeration strings read as
    // failed, merge and userMove.
    static std::optional<MoveManifest> decode(const QByteArray &bytes);
};

// The identifier in its stored form: upper-case canonical, without braces.
QString uuidText(const QUuid &id);
