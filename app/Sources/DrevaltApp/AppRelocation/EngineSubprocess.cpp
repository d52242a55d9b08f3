#include "AppRelocation/EngineSubprocess.h"

#include <QtConcurrent>

#include "AppRelocation/EngineWorkers.h"
#include "Platform/StrictUtf8.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

QString describe(const SubprocessError &error)
{
    if (const auto *engine = std::get_if<EngineError>(&error))
        return engine->description();
    return std::get<LaunchError>(error).reason;
}

namespace EngineSubprocess
{

Result<QString, SubprocessError> run(
    const QString &executable, const QStringList &args, double timeoutSeconds, const QString &shortName)
{
    using Outcome = Result<QString, SubprocessError>;
    ProcessEngine::Request request;
    request.launchPath = executable;
    request.args = args;
    request.timeoutSeconds = timeoutSeconds;
    request.mergeStderr = false;
    request.captureStderr = true;
    request.killGraceSeconds = kKillGraceSeconds;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    if (!finished.launched)
        return Outcome::failure(LaunchError { finished.launchError });
    if (finished.timedOut)
        return Outcome::failure(EngineError::subprocessTimeout(shortName, timeoutSeconds));
    const std::optional<QString> output = decodeStrictUtf8(finished.output);
    if (finished.status == 0)
        return output.value_or(QString());
    std::optional<QString> text = decodeStrictUtf8(finished.errorOutput);
    if (!text || text->isEmpty())
        text = output;
    return Outcome::failure(EngineError::subprocessFailed(shortName, finished.status, text.value_or(QString())));
}

QFuture<Result<QString, SubprocessError>> runSubprocess(
    const QString &executable, const QStringList &args, double timeoutSeconds, const QString &shortName)
{
    return QtConcurrent::run(&engineWorkers(), [=] { return run(executable, args, timeoutSeconds, shortName); });
}

} // namespace EngineSubprocess
