#pragma once

#include <functional>

#include <QString>

// Restarts the application in place: a detached shell waits half a second and opens
// the running bundle again as a new instance, and this instance quits.
namespace Relauncher
{

// Main thread. When the helper starts, the quit request is queued after the current
// work of the main thread; when it cannot start, only a log line records it.
void relaunch();

// Restarts after this process has gone: a detached shell polls once a second until this
// process's id is free and then opens the bundle. Only starts the helper; the caller quits.
// False (and a log line) when the helper cannot start.
bool relaunchWhenGone();
// The same for any process id, open program and bundle; each reaches the shell as a
// positional argument, never as shell text.
bool relaunchWhenGone(qint64 pid, const QString &openPath, const QString &bundlePath);

// The quit request relaunch() queues. By default QCoreApplication::quit(); the app
// shell sets its own termination path here.
void setQuitRequest(std::function<void()> request);
// Asks the application to quit through that path, now (main thread).
void requestQuit();

} // namespace Relauncher
