#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

// File chores shared by the line-delimited record stores (background jobs, transfer
// events). Every function here refuses to run on the main thread: the stores do their file
// work on a worker, and a call from the main thread is a fault that would freeze the
// interface.
namespace RecordFiles
{

// True off the main thread; on it, logs the refusal of `operation` and gives false.
bool offMainThread(const char *operation);

// The whole file when it reads and is valid UTF-8; nothing otherwise.
std::optional<QByteArray> readUtf8(const QString &path);

// The non-empty lines of `text`, split at line feeds, bytes unchanged.
QList<QByteArray> lines(const QByteArray &text);

// Creates the file's folder and its missing parents, then gives the folder 0700; failures
// are left for the write that follows to meet.
void prepareFolder(const QString &filePath);

} // namespace RecordFiles
