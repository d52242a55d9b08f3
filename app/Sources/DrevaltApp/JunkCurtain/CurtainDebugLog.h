#pragma once

#include <QString>

// The curtain's plain-text debug log: one line appended per call, the file replaced by the
// line once it has grown past 512000 bytes. 0600 in a 0700 folder, never through a link; a
// path that is a folder or cannot be written is ignored.
namespace CurtainDebugLog
{

inline constexpr qint64 kMaxBytes = 512000;

// <home>/.velmora/state/junk-curtain-debug.log
QString standardPath();

void append(const QString &path, const QString &line);

} // namespace CurtainDebugLog
