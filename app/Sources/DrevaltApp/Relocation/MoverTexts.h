#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "Relocation/MoveManifest.h"

// The folder mover's user-facing texts and the readers of rsync's progress quantities.
// Pure functions: any thread may call them.
namespace MoverTexts
{

QString phaseTitle(MovePhase phase);

// The item in typographic quotes (its last path component), or "this item" for an empty path.
QString itemName(const QString &path);

// One calm sentence for a failed move of the source at `itemName`, by its last error.
QString friendlyFailureMessage(const QString &itemName, const std::optional<QString> &reason);
// The sentence a failed move shows: friendlyFailureMessage's, unless it calls safe an original
// of which nothing is left at its path. Reads the path.
QString shownFailureMessage(const QString &itemName, const std::optional<QString> &reason);

// What a non-zero rsync exit status means for the source at `path`.
QString rsyncFailureMessage(int exitCode, const QString &path);

// The move of the source at `path` stopped because its manifest could not be saved in
// `folder`; `errorCode` is the errno of the failed write.
QString journalFailureMessage(const QString &path, const QString &folder, int errorCode, const QString &description);

// The copy of the source at `path` ran out of space on the drive.
QString driveFullMessage(const QString &path);
// A move refused because its destination lies in the folder it moves.
QString intoItselfMessage(const QString &path, const QString &destinationParent);
// A move refused because another move, not yet ended, names the same folder or one in or around it.
QString busyPathMessage(const QString &path, const QString &otherSource, const QString &otherCopy);

// An overwrite refused because the destination `finalDst` is, or holds, the copy `copy` of a
// relocated folder.
QString relocatedDestinationMessage(const QString &finalDst, const QString &copy);

// The move of the source at `path` was refused: the destination keeps no ACLs and `example`
// has one.
QString aclsNotKeptMessage(const QString &path, const QString &example);
// The copy's ACLs differ from the original's at these relative paths.
QString aclMismatchMessage(const QList<QByteArray> &paths);

// Bytes from a text such as "12.34MB/s" or "512K"; 0 when it does not read. Saturates
// at the 64-bit limits.
qint64 parseByteQuantity(const QString &text);

// Seconds from a clock text such as "0:01:05"; 0 when a piece is not a whole number.
// Saturates at the 64-bit limits.
qint64 parseClockDuration(const QString &text);

} // namespace MoverTexts
