#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include "Platform/AtomicFile.h"
#include "Platform/Result.h"

// The writer's side of ~/.velmora/state/history.ndjson: appending a line, keeping the newest
// lines, and the one-time repair of drive rows recorded with no free space. Every call blocks
// on file input and output: run them on a worker, one at a time.
namespace HistoryFile
{

// <home>/.velmora/state
QString stateFolder();
// <home>/.velmora/state/.migrations/history-nvme-repair-v1.done
QString repairMarkerPath();

// Appends `line` in the canonical form and a line feed (O_APPEND, so a line is never mixed
// with another writer's), then keeps only the newest `maxRows` lines, replaced atomically.
// The folder is made 0700 and the file 0600 each time. Returns the bytes appended, without
// the line feed. A link or a folder in the file's place is an error, not followed.
Result<QByteArray, FileError> appendLine(const nlohmann::json &line, int maxRows);

// Gives rows whose drive has a size but no free space the free space of the last row before
// them that had some, once per installation (the marker records that it ran, whatever
// happened). Rows are rewritten in the canonical form; a file with nothing to repair is left
// as it is. None when the marker was already there, else the number of rows repaired.
std::optional<int> repairDriveFreeSpaceOnce();

} // namespace HistoryFile
