#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

// Where a scanned folder goes on the drive and the opening block of its move's log.
namespace MoveDestination
{

// The drive folder that receives `source`: the relocated items' own layout rule on the
// configured drive path, so both agree on where a folder belongs. None when the drive path
// is not a mount point right now (an unmounted mount point is only an empty folder) or the
// path is not absolute.
std::optional<QString> destinationParent(const QString &source);

// The log header of a move of `source` (sized `sizeBytes`) into `destinationParent`, each
// line ended by a line feed; `time` is the clock text of its first line.
QString logHeader(const QString &time, const QString &source, const QString &destinationParent, qint64 sizeBytes);

// A byte count as the confirmation sheets and log headers show it: decimal units, bytes to GB.
QString sizeText(qint64 bytes);

// The local time of day as a log line's stamp, "14:03:27".
QString clockText();

} // namespace MoveDestination
