/*
 * Switches Spotlight indexing off for a drive and reads whether it is on, both through mdutil.
 * Switching off needs administrator rights: the path is checked first, then a pool thread runs the
 * command through PrivilegedSession and maps its report to a SpotlightFailure. Reading the state
 * needs no such rights and blocks the caller, giving no value whenever the answer is unclear.
 */
#include "Space/SpotlightHelper.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/PrivilegedSession.h"
#include "Foundation/ShellQuote.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

namespace
{

using SpotlightResult = Result<void, SpotlightFailure>;

// `mdutil -s` reads one marker; a drive that does not answer in this time counts as unknown.
constexpr double kStatusLimitSeconds = 10;

// The 14 characters the path check refuses, line feed and carriage return as themselves.
const QRegularExpression &rejectedPathCharacters()
{
    static const QRegularExpression pattern(u"[\"'`$;&|<>()\\\\\n\r]"_s);
    return pattern;
}

SpotlightResult switchOffAsAdministrator(const QString &path)
{
    const QString mdutil = PlatformTools::path(Tool::Mdutil);
    // Checked before the session is used, so a missing tool brings up no password prompt.
    if (!QFileInfo(mdutil).isExecutable())
        return SpotlightResult::failure(SpotlightError::scriptUnavailable());
    // The command goes through a shell, hence the quoting of both words; 2>&1 puts mdutil's error
    // text into the output that becomes the failure message.
    const PrivilegedReport report =
        PrivilegedSession::shared().runReporting(shellQuote(mdutil) + u" -i off "_s + shellQuote(path) + u" 2>&1"_s);
    // The outcome is consulted only for a command that started.
    if (!report.started)
        return SpotlightResult::failure(SpotlightError::scriptUnavailable());
    switch (report.outcome) {
    case PrivilegedOutcome::Success:
        return {};
    case PrivilegedOutcome::Cancelled:
        return SpotlightResult::failure(SpotlightError::cancelled());
    case PrivilegedOutcome::Failed:
        break;
    }
    QString message = QString::fromUtf8(report.output).trimmed();
    // A command that fails silently still gets a message, built from its status.
    if (message.isEmpty())
        message = u"Unknown AppleScript error "_s + QString::number(report.status);
    return SpotlightResult::failure(SpotlightError::scriptFailed(report.status, message));
}

} // namespace

SpotlightError::SpotlightError(Kind kind, int code, QString message)
    : m_kind(kind)
    , m_code(code)
    , m_message(std::move(message))
{
}

SpotlightError SpotlightError::scriptFailed(int code, const QString &message)
{
    return SpotlightError(Kind::ScriptFailed, code, message);
}

SpotlightError SpotlightError::scriptUnavailable()
{
    return SpotlightError(Kind::ScriptUnavailable, 0, {});
}

SpotlightError SpotlightError::cancelled()
{
    return SpotlightError(Kind::Cancelled, 0, {});
}

QString SpotlightError::errorDescription() const
{
    switch (m_kind) {
    case Kind::ScriptFailed:
        return u"Couldn't disable Spotlight (code "_s + QString::number(m_code) + u"): "_s + m_message;
    case Kind::ScriptUnavailable:
        return u"Couldn't build the Spotlight-disable script."_s;
    // Leaves the switch for the return below, which also gives the function a result on every
    // path.
    case Kind::Cancelled:
        break;
    }
    return u"Password prompt was dismissed."_s;
}

QString SpotlightPathError::errorDescription() const
{
    return u"The drive's mount path contains unexpected characters; skipping Spotlight change for safety."_s;
}

QString errorDescription(const SpotlightFailure &failure)
{
    return std::visit([](const auto &error) { return error.errorDescription(); }, failure);
}

namespace SpotlightHelper
{

QFuture<SpotlightResult> disableSpotlight(const QString &path)
{
    // Refused paths get a future that is already finished, so callers handle this failure like the
    // others.
    if (path.contains(rejectedPathCharacters()))
        return QtFuture::makeReadyFuture(SpotlightResult::failure(SpotlightPathError {}));
    // The prompt and the command block: never on the main thread.
    return QtConcurrent::run([path] { return switchOffAsAdministrator(path); });
}

std::optional<bool> indexingEnabled(const QString &path)
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Mdutil);
    request.args = { u"-s"_s, path };
    request.timeoutSeconds = kStatusLimitSeconds;
    request.mergeStderr = false;
    // Error text is kept out because the state is taken from the last line of the output.
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    // A timeout, a failed launch and a nonzero status all mean unknown, never disabled.
    if (!finished.launched || finished.timedOut || finished.status != 0)
        return std::nullopt;
    // "<path>:" then "\tIndexing enabled." (or disabled); the path itself may hold either text.
    const QByteArray state = finished.output.mid(finished.output.lastIndexOf('\n', finished.output.size() - 2) + 1).trimmed();
    // For "/Volumes/X:\n\tIndexing enabled.\n" the search starts before the final line feed, stops
    // at the one after the colon, and trimming drops the tab. Only an exact match counts; other
    // wording gives no value.
    if (state == "Indexing enabled.")
        return true;
    if (state == "Indexing disabled.")
        return false;
    return std::nullopt;
}

} // namespace SpotlightHelper
