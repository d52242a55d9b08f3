#pragma once

#include <variant>

#include <QFuture>
#include <QString>
#include <QStringList>

#include "AppRelocation/EngineError.h"
#include "Platform/Result.h"

// A program that could not be started, as the system reports it; not an engine error.
struct LaunchError {
    QString reason;
};

using SubprocessError = std::variant<EngineError, LaunchError>;

// The sentence of either kind of failure.
QString describe(const SubprocessError &error);

namespace EngineSubprocess
{

// Seconds between the terminate request at the time limit and the kill.
constexpr double kKillGraceSeconds = 0.2;

// The time limits of the engine's programs: a bundle copy may take a day, registering with
// LaunchServices 15 s, indexing 30 s, the Dock refresh and the metadata probe 5 s.
constexpr double kCopyLimitSeconds = 86'400;
constexpr double kRegisterLimitSeconds = 15;
constexpr double kIndexLimitSeconds = 30;
constexpr double kDockLimitSeconds = 5;
constexpr double kProbeLimitSeconds = 5;

// Runs `executable` with `args` (no shell; the application's environment, folder and standard
// input), both output channels read while it runs so a talkative program never stalls. Status
// 0 gives its standard output as UTF-8 (empty when it is not valid UTF-8). Past the limit it is
// asked to terminate and killed 0.2 s later: SubprocessTimeout. Another status: SubprocessFailed
// with standard error, else standard output, else the empty text. Blocks: never the main thread.
Result<QString, SubprocessError> run(
    const QString &executable, const QStringList &args, double timeoutSeconds, const QString &shortName);

// The same on an engine worker; the caller continues on the main thread with thenWhileAlive.
QFuture<Result<QString, SubprocessError>> runSubprocess(
    const QString &executable, const QStringList &args, double timeoutSeconds, const QString &shortName);

} // namespace EngineSubprocess
