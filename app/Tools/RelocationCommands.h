#pragma once

#include <vector>

#include "ToolCommand.h"

// digest, quick-compare, recent-writes and case-check over the relocation engine.
std::vector<ToolCommand> relocationCommands();

// Control bytes and backslashes as C escapes, everything else as it is, so a name
// with a line feed or tab stays on its one listing line.
QByteArray escapeControlBytes(const QByteArray &bytes);
// A text as UTF-8, escaped the same way.
QByteArray escapedUtf8(const QString &text);
