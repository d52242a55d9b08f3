#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

struct ConflictRecord;
struct SyncPair;

// Putting a conflict's other version back at the file's place, on this Mac only; the sync
// carries the change to the partner like any other edit.
namespace ConflictRestore
{

// The name the daemon gives a conflict copy of `path`: "<stem>.conflict-<host>-<yyyyMMdd-HHmmss><ext>"
// in local time, the folder part kept, ".local" taken out of the host and "thismac" for none.
// The sync never carries such a name.
QString conflictCopyName(const QString &path, const QString &host, const QDateTime &at);

// Writes the bytes of the record's conflict copy over its current file, streaming them into a
// hidden temporary file beside it that then replaces it. Both must lie inside the real folder
// of `pair`, reached without links or other volumes; the copy must be a regular file. The
// current content is first kept beside itself under conflictCopyName(…, host, now); nothing is
// written unless that worked (a missing current file needs none). False, with no file
// changed, when any of this fails or there is no pair. Blocks: run it off the main thread.
bool restore(const ConflictRecord &record, const std::optional<SyncPair> &pair, const QString &host, const QDateTime &now);

} // namespace ConflictRestore
