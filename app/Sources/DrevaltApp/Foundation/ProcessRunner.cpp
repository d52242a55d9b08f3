#include "Foundation/ProcessRunner.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "Foundation/StrictUtf8.h"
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
    // Lives on the calling thread until the result is delivered there; the context's
    // guard is checked on that same thread.
    auto *relay = new QObject;
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);

    ProcessEngine::Request request;
    request.launchPath = launchPath;
    request.args = args;
    request.timeoutSeconds = timeoutSeconds;
    request.env = env;
    ProcessEngine::shared().start(
        std::move(request), [relay, guarded, guard, done = std::move(done)](ProcessEngine::Finished finished) mutable {
            // Decoded here, on the engine's thread, to keep the caller's thread free.
            ProcessResult result = resultOf(finished);
            QMetaObject::invokeMethod(
                relay,
                [relay, guarded, guard, done = std::move(done), result = std::move(result)] {
                    relay->deleteLater();
                    if (guarded && !guard)
                        return;
                    done(result);
                },
                Qt::QueuedConnection);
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
