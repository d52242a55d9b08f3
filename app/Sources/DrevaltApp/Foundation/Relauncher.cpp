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
    if (!helper.startDetached()) {
        SystemLog::write(u"Relauncher: failed to spawn restart helper: "_s + helper.errorString());
        return;
    }
    SystemLog::write(u"Relauncher: spawned detached restart helper"_s);
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { quitRequest()(); }, Qt::QueuedConnection);
}

void setQuitRequest(std::function<void()> request)
{
    quitRequest() = request ? std::move(request) : [] {
        QCoreApplication::quit();
    };
}

} // namespace Relauncher
