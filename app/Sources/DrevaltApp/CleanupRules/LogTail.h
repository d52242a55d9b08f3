#pragma once

#include <optional>

#include <QString>

// The end of a text file as the log window shows it: the content split at every line feed,
// empty pieces kept (a final line feed gives an empty last piece), and the last `maxLines`
// pieces joined with line feeds. Read backwards from the end only as far as those pieces reach,
// so the cost follows the tail, not the file. Blocks the calling thread: never the main one.
namespace LogTail
{

// None when the file is missing, a folder or unreadable, or the part read is not UTF-8.
std::optional<QString> read(const QString &path, qsizetype maxLines);

} // namespace LogTail
