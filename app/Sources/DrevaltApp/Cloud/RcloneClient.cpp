/*
 * Finds the rclone executable, runs its commands to their end and changes or reads its
 * configuration. runNow and locateRclone do their work on the calling thread; the methods that
 * return a future wrap them in tasks on one private thread pool. A task first refuses arguments
 * rclone would misread, then looks for rclone unless the caller passed its path, and only then
 * starts anything. Settings are written as JSON through RcloneControl, while stored values are
 * read back from a config dump.
 */
#include "Cloud/RcloneClient.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include "Cloud/RcloneControl.h"
#include "Platform/StrictUtf8.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kMarkerText = u"Velmora folder marker — safe to delete.\n";
constexpr auto kNotInstalled = u"rclone is not installed.";
// One blocked thread per running command, and commands may run for hours: the pool must
// never make a short command wait behind long ones.
constexpr int kMostRunningCommands = 512;

QThreadPool &commandPool()
{
    // Made once on first use and deliberately not deleted: a QThreadPool destructor waits for its
    // running tasks, so a long command could otherwise hold up the program's exit.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(kMostRunningCommands);
        return made;
    }();
    return *pool;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Bytes that do not decode give an empty string, not a partial text, so a command can succeed and
// still show no output.
QString decodedOrEmpty(const QByteArray &bytes)
{
    return decodeStrictUtf8(bytes).value_or(QString());
}

RcloneRunResult failedWith(const QString &text)
{
    return { false, text };
}

// T has to be named by the caller and must be exactly what the work returns, since a QFuture of
// another type does not convert. That is why lambdas returning either nullopt or a string spell
// out their return type. They capture by value because the task outlives the call that queued it.
template<typename T, typename Work>
QFuture<T> inPool(Work work)
{
    return QtConcurrent::run(&commandPool(), std::move(work));
}

} // namespace

// Tries the bundled copy, then the known install places, then the search path; the first hit wins.
// The last step runs a process and waits for it.
std::optional<QString> RcloneClient::locateRclone()
{
    if (QFileInfo(PlatformPaths::resourcesPath()).isDir()) {
        const QString bundled = PlatformPaths::binPath() + u"/rclone"_s;
        if (isExecutableFile(bundled))
            return bundled;
    }
    for (const QString &candidate : PlatformTools::rcloneCandidates()) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Env);
    request.args = { u"which"_s, u"rclone"_s };
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished found = ProcessEngine::shared().runToEnd(std::move(request));
    if (!found.launched)
        return std::nullopt;
    // The answer ends in a line break, which trimming removes so that it does not become part of
    // the path.
    const QString path = decodedOrEmpty(found.output).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Only the first character decides: { "photos", "-v" } gives an error carrying "-v", while
// "my-drive" and an empty value pass. The first offender ends the check.
std::optional<CloudError> RcloneClient::refuseOptionLike(const QStringList &values)
{
    for (const QString &value : values) {
        if (value.startsWith(u'-'))
            return CloudError { CloudError::Kind::OptionLikeArgument, value };
    }
    return std::nullopt;
}

// rclone's configuration file keeps one setting per line, so a break inside a value could start
// another setting. The error carries the key alone, which keeps a password in the value out of the
// message.
std::optional<CloudError> RcloneClient::refuseMultiLine(const Pairs &settings)
{
    const auto broken = [](const QString &text) { return text.contains(u'\n') || text.contains(u'\r'); };
    for (const auto &[key, value] : settings) {
        if (broken(key) || broken(value))
            return CloudError { CloudError::Kind::MultiLineSetting, key };
    }
    return std::nullopt;
}

// Blocks until rclone ends or the engine gives up, so call it from a worker thread.
RcloneRunResult RcloneClient::runNow(
    const QString &rclone, const QStringList &args, std::optional<QByteArray> input, std::optional<double> timeLimitSeconds)
{
    ProcessEngine::Request request;
    if (timeLimitSeconds)
        request.timeoutSeconds = *timeLimitSeconds;
    request.launchPath = rclone;
    request.args = args;
    // The channels stay apart so that JSON on standard output still parses when rclone logs to
    // standard error.
    request.mergeStderr = false;
    request.captureStderr = true;
    request.input = std::move(input);
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    if (!finished.launched) {
        RcloneRunResult failed = failedWith(message(CloudError { CloudError::Kind::LaunchFailed, finished.launchError }));
        // Never left empty here, so a caller can tell a program that did not start from one that
        // ran and failed.
        failed.launchError = finished.launchError.isEmpty() ? u"the program could not be started"_s : finished.launchError;
        return failed;
    }
    RcloneRunResult result;
    result.ok = finished.status == 0;
    result.exitStatus = finished.status;
    result.standardOutput = decodedOrEmpty(finished.output);
    result.standardError = decodedOrEmpty(finished.errorOutput);
    QStringList parts;
    // Standard output comes first, and empty channels are skipped: "a" and "b" give "a", a line
    // break, "b", while errors alone give no leading blank line.
    for (const QString *text : { &result.standardOutput, &result.standardError }) {
        if (!text->isEmpty())
            parts.append(*text);
    }
    result.output = parts.join(u'\n');
    return result;
}

// The arguments go through unchecked, so flags work; a name or path from elsewhere needs
// refuseOptionLike first.
QFuture<RcloneRunResult> RcloneClient::run(const QString &rclone, const QStringList &args)
{
    return inPool<RcloneRunResult>([rclone, args] { return runNow(rclone, args); });
}

// The content travels on standard input as UTF-8, so only the target needs the option check. A
// refusal arrives through the future like any other result.
QFuture<RcloneRunResult> RcloneClient::runRcat(const QString &rclone, const QString &input, const QString &target)
{
    return inPool<RcloneRunResult>([rclone, input, target] {
        if (const auto refused = refuseOptionLike({ target }))
            return failedWith(message(*refused));
        return runNow(rclone, { u"rcat"_s, target }, input.toUtf8());
    });
}

QFuture<RcloneRunResult> RcloneClient::configCreate(const QString &name, const QString &type, const Pairs &params)
{
    return inPool<RcloneRunResult>([name, type, params] {
        if (const auto refused = refuseOptionLike({ name, type }))
            return failedWith(message(*refused));
        if (const auto refused = refuseMultiLine(params))
            return failedWith(message(*refused));
        const std::optional<QString> rclone = locateRclone();
        if (!rclone)
            return failedWith(PlatformTexts::rcloneInstallText());
        // Starts as an object because a default JSON value is null, which is what an empty
        // parameter list would otherwise send.
        nlohmann::json parameters = nlohmann::json::object();
        for (const auto &[key, value] : params)
            parameters[key.toStdString()] = value.toStdString();
        // With nonInteractive, rclone returns a pending question instead of waiting for an answer;
        // obscure has it encode plain passwords before storing them.
        const nlohmann::json body = {
            { "name", name.toStdString() },
            { "type", type.toStdString() },
            { "parameters", parameters },
            { "opt", { { "obscure", true }, { "nonInteractive", true } } },
        };
        return RcloneControl::configChange(*rclone, u"config/create"_s, body);
    });
}

QFuture<RcloneRunResult> RcloneClient::configUpdate(
    const QString &name, const QString &key, const QString &value, bool obscure)
{
    return inPool<RcloneRunResult>([name, key, value, obscure] {
        // Key and value travel inside the JSON body, so a value with a leading dash is allowed.
        if (const auto refused = refuseOptionLike({ name }))
            return failedWith(message(*refused));
        if (const auto refused = refuseMultiLine({ { key, value } }))
            return failedWith(message(*refused));
        const std::optional<QString> rclone = locateRclone();
        if (!rclone)
            return failedWith(PlatformTexts::rcloneInstallText());
        // The double braces matter: { { "key", "value" } } builds an object with one member,
        // whereas a single pair would build an array of two strings.
        const nlohmann::json body = {
            { "name", name.toStdString() },
            { "parameters", { { key.toStdString(), value.toStdString() } } },
            { "opt", { { "obscure", obscure }, { "nonInteractive", true } } },
        };
        return RcloneControl::configChange(*rclone, u"config/update"_s, body);
    });
}

// Gives the value as stored, so a password comes back obscured. None covers a missing rclone, a
// failed dump, an unknown remote or key, and a value that is not a string.
QFuture<std::optional<QString>> RcloneClient::remoteConfigValue(const QString &remote, const QString &key)
{
    return inPool<std::optional<QString>>([remote, key]() -> std::optional<QString> {
        const std::optional<QString> rclone = locateRclone();
        if (!rclone)
            return std::nullopt;
        // The dump holds every account's secrets: it is parsed here and never logged.
        const RcloneRunResult dump = runNow(*rclone, { u"config"_s, u"dump"_s });
        if (!dump.ok)
            return std::nullopt;
        // The false turns exceptions off: unreadable text gives a discarded value, tested next.
        const nlohmann::json all = nlohmann::json::parse(dump.standardOutput.toStdString(), nullptr, false);
        if (all.is_discarded() || !all.is_object())
            return std::nullopt;
        const auto account = all.find(remote.toStdString());
        if (account == all.end() || !account->is_object())
            return std::nullopt;
        const auto value = account->find(key.toStdString());
        if (value == account->end() || !value->is_string())
            return std::nullopt;
        return QString::fromStdString(value->get<std::string>());
    });
}

QFuture<std::optional<QString>> RcloneClient::reveal(const QString &value)
{
    return inPool<std::optional<QString>>([value]() -> std::optional<QString> {
        const std::optional<QString> rclone = locateRclone();
        if (!rclone)
            return std::nullopt;
        return RcloneControl::reveal(*rclone, value);
    });
}

// The folder decides the outcome; the marker is an extra whose failure only changes the text.
QFuture<RcloneRunResult> RcloneClient::makeRemoteFolder(const QString &location, bool writeMarker)
{
    return inPool<RcloneRunResult>([location, writeMarker] {
        // The marker's path begins with the location, so this check covers both commands.
        if (const auto refused = refuseOptionLike({ location }))
            return failedWith(message(*refused));
        const std::optional<QString> rclone = locateRclone();
        if (!rclone)
            return failedWith(QString::fromUtf16(kNotInstalled));
        const RcloneRunResult made = runNow(*rclone, { u"mkdir"_s, location });
        if (!made.ok || !writeMarker)
            return made;
        // Both "drive:Photos" and "drive:Photos/" lead to one slash before the marker's name.
        const QString marker
            = location + (location.endsWith(u'/') ? QString() : u"/"_s) + QString::fromUtf16(kMarkerName);
        const RcloneRunResult upload = runNow(*rclone, { u"rcat"_s, marker }, QString::fromUtf16(kMarkerText).toUtf8());
        if (upload.ok)
            return made;
        // Still a success, because mkdir has already worked; reporting failure would suggest that
        // no folder was made.
        return RcloneRunResult { true,
            u"Folder created; marker not written (%1). The folder will appear once you put something in it."_s.arg(
                upload.output.left(kMarkerExcerptLength)) };
    });
}

namespace
{

// One command on one location, as the folder and file removals run.
QFuture<RcloneRunResult> runOnLocation(const QString &verb, const QString &location)
{
    // The verb comes from the two callers below as a fixed word, so only the location is checked.
    return inPool<RcloneRunResult>([verb, location] {
        if (const auto refused = RcloneClient::refuseOptionLike({ location }))
            return failedWith(message(*refused));
        const std::optional<QString> rclone = RcloneClient::locateRclone();
        if (!rclone)
            return failedWith(QString::fromUtf16(kNotInstalled));
        return RcloneClient::runNow(*rclone, { verb, location });
    });
}

} // namespace

// Removes the folder with everything in it.
QFuture<RcloneRunResult> RcloneClient::purge(const QString &location)
{
    return runOnLocation(u"purge"_s, location);
}

// For a single file; unlike purge, rclone's deletefile does not remove a folder.
QFuture<RcloneRunResult> RcloneClient::deleteFile(const QString &location)
{
    return runOnLocation(u"deletefile"_s, location);
}
