#pragma once

#include <QString>

class QProcess;

// Processes a test started, known by the home it gave them or as its own children. A pid recorded earlier (a pid file,
// a launch record, a started program's marker) may name another test's process by the time it is
// read: tests run side by side, and the kernel hands an ended process's pid out again.
namespace HomeProcesses
{

// Whether `pid` is a process that started with HOME set to `home` (a test's own temporary home).
bool isOfHome(qint64 pid, const QString &home);

// Sends `signal` to `pid` only while it is a process of `home`, held by a pidfd from the check to
// the signal; true when sent.
bool signal(qint64 pid, int signal, const QString &home);

// Sends `signal` to the process's program while it is still our unreaped child; a finished one
// has the pid 0, which names this program's whole process group (and ctest's with it). True
// when sent.
bool signalChild(const QProcess &process, int signal);

} // namespace HomeProcesses
