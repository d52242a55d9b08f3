#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers for tests that look at what the code left on disk.
namespace FileChecks
{

// The permission bits of the item itself (links not followed); -1 when missing.
int modeOf(const QString &path);

// The whole content, or "<missing>" when the file cannot be read.
QByteArray contentOf(const QString &path);

} // namespace FileChecks
