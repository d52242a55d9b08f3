#pragma once

#include <exception>
#include <optional>

#include <QFuture>
#include <QString>

class TelemetryClient;

// Records this process's fatal crashes as small files in ~/.velmora/state/pending-crashes
// and turns them into crash telemetry at the next launch. A fatal signal (SIGSEGV, SIGABRT,
// SIGBUS, SIGILL, SIGFPE) leaves the one-line marker last-signal.sig, written with
// async-signal-safe calls only; an uncaught C++ exception leaves <UUID>.json with its message
// and stack, then the process aborts (so a "SIGABRT" marker follows). Nothing is sent at
// crash time. The folder is 0700 and every file 0600.
namespace CrashReporter
{

// ~/.velmora/state/pending-crashes of the current HOME.
QString defaultPendingFolder();

// Once, on the main thread, before other threads could crash: creates the folder, prepares
// the marker path and installs the signal handlers and the terminate hook (any earlier hook
// is replaced). Later calls do nothing.
void install();
// The folder installation set; nothing before it.
std::optional<QString> pendingFolder();

// Sends every report in `folder` that the listing taken now holds, one after another, each
// send awaited, and deletes each file whether or not it was sent. Files other than *.json and
// *.sig stay; a report that is not a regular file of at most 1 MiB holding a JSON object is
// deleted unsent. The listing is taken on the calling thread, the files are read on workers;
// the future ends after the last file (cancelled if the client goes first).
QFuture<void> resendPendingReports(const QString &folder, TelemetryClient &telemetry);

// The signal handler: writes the marker, restores the signal's default action and raises it
// again, so the process ends by that signal.
void writeSignalMarker(int signal);
// The terminate hook's record: `exception`'s what() (else its type's name) and the calling
// thread's stack as <UUID>.json. Nothing without an exception or before installation.
void recordUncaughtException(const std::exception_ptr &exception);

} // namespace CrashReporter
