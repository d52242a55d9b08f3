/*
 * Spawns a detached shell that outlives this process and opens the bundle. relaunch() uses a fixed
 * delay and queues the quit itself, while relaunchWhenGone() watches a process id and leaves
 * quitting to its caller. relaunch() and requestQuit() run the same replaceable function, kept in
 * quitRequest() without a lock.
 */
#include "Foundation/Relauncher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>

#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// The bundle path reaches open as "$1", never as shell text, so no character in it
// can change what the shell runs; "$0" is open's path.
const QString kHelperScript = u"sleep 0.5; exec \"$0\" -n -a \"$1\""_s;

// "$0" is open, "$1" the process to outlive, "$2" the bundle.
const QString kWhenGoneScript = u"while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 1; done; exec \"$0\" \"$2\""_s;

// Returned by reference so that setQuitRequest can replace the stored function in place.
std::function<void()> &quitRequest()
{
    static std::function<void()> request = [] {
        QCoreApplication::quit();
    };
    return request;
}

} // namespace

namespace Relauncher
{

void relaunch()
{
    QProcess helper;
    helper.setProgram(PlatformTools::path(Tool::Sh));
    helper.setArguments({ u"-c"_s, kHelperScript, PlatformTools::path(Tool::Open), PlatformPaths::bundlePath() });
    // Returning here keeps the application running; quitting without a helper would leave nothing
    // to open it again.
    if (!helper.startDetached()) {
        SystemLog::write(u"Relauncher: failed to spawn restart helper: "_s + helper.errorString());
        return;
    }
    SystemLog::write(u"Relauncher: spawned detached restart helper"_s);
    // The lambda looks the request up when it runs, so one set in the meantime is honoured.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { quitRequest()(); }, Qt::QueuedConnection);
}

bool relaunchWhenGone()
{
    return relaunchWhenGone(
        QCoreApplication::applicationPid(), PlatformTools::path(Tool::Open), PlatformPaths::bundlePath());
}

// kill -0 sends no signal and only tests the id. It also fails for a process this user may not
// signal, which would end the wait early.
bool relaunchWhenGone(qint64 pid, const QString &openPath, const QString &bundlePath)
{
    QProcess helper;
    helper.setProgram(PlatformTools::path(Tool::Sh));
    helper.setArguments({ u"-c"_s, kWhenGoneScript, openPath, QString::number(pid), bundlePath });
    // The shell may go on polling for long, so it gets the null device instead of the streams it
    // would inherit.
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    if (!helper.startDetached()) {
        SystemLog::write(u"Relauncher: failed to spawn restart helper: "_s + helper.errorString());
        return false;
    }
    return true;
}

void setQuitRequest(std::function<void()> request)
{
    // An empty function brings back the default, so the stored request can always be called.
    quitRequest() = request ? std::move(request) : [] {
        QCoreApplication::quit();
    };
}

void requestQuit()
{
    quitRequest()();
}

} // namespace Relauncher
