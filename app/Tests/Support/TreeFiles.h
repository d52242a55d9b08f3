#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small real-file builders for tests that lay out trees. Paths are bytes where a
// name may not be valid UTF-8. Each returns false (and the test should fail) when
// the system call fails.
namespace TreeFiles
{

bool writeFile(const QByteArray &path, const QByteArray &content, unsigned mode = 0644);
bool writeFile(const QString &path, const QByteArray &content, unsigned mode = 0644);
bool makeFolder(const QString &path, unsigned mode = 0755);
bool makeLink(const QString &target, const QString &path);
// Sets the modification (and access) time; nanoseconds kept.
bool setModified(const QString &path, qint64 seconds, long nanoseconds = 0, bool followLink = true);
// Moves the modification time this many seconds into the past from now.
bool setAge(const QString &path, double secondsAgo);
// Runs a program to completion; false unless it exits 0. The output (both channels) on request.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);
// One line for the root and each entry below it, sorted by path: the relative path, the type
// (d, f, l), the permission bits and, for a file, its size and SHA-256, for a link its target.
// Two trees that list alike hold the same names, modes, contents and links.
QStringList listing(const QString &root);
// How many descriptors this process has open (entries of /proc/self/fd).
int openDescriptorCount();
// Whether one of this process's descriptors is open on the file.
bool isOpenHere(const QString &path);

} // namespace TreeFiles
