#include "Foundation/ProcessRunner.h"

#include "Foundation/CallingThreadReply.h"
#include "Platform/StrictUtf8.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

namespace
{

ProcessResult resultOf(const ProcessEngine::Finished &finished)
{
    if (!finished.launched)
        return { -1, u"Launch failed: "_s + finished.launchError };
    return { finished.status, decodeStrictUtf8(finished.output).value_or(QString()) };
}

} // namespace

void runProcess(const QString &launchPath,
    const QStringList &args,
    double timeoutSeconds,
    const QMap<QString, QString> &env,
    QObject *context,
    ProcessCompletion done)
{
    std::function<void(ProcessResult)> reply = replyOnCallingThread<ProcessResult>(context, std::move(done));
    ProcessEngine::Request request;
    request.launchPath = launchPath;
    request.args = args;
    request.timeoutSeconds = timeoutSeconds;
    request.env = env;
    ProcessEngine::shared().start(std::move(request), [reply = std::move(reply)](ProcessEngine::Finished finished) {
        // Decoded here, on the engine's thread, to keep the caller's thread free.
        reply(resultOf(finished));
    });
}

void runScript(const QString &scriptPath,
    const QStringList &args,
    double timeoutSeconds,
    const QMap<QString, QString> &env,
    QObject *context,
    ProcessCompletion done)
{
    runProcess(PlatformTools::path(Tool::Bash),
        QStringList { scriptPath } + args,
        timeoutSeconds,
        env,
        context,
        std::move(done));
}
