#pragma once

#include <functional>

// Restarts the application in place: a detached shell waits half a second and opens
// the running bundle again as a new instance, and this instance quits.
namespace Relauncher
{

// Main thread. When the helper starts, the quit request is queued after the current
// work of the main thread; when it cannot start, only a log line records it.
void relaunch();

// The quit request relaunch() queues. By default QCoreApplication::quit(); the app
// shell sets its own termination path here.
void setQuitRequest(std::function<void()> request);

} // namespace Relauncher
