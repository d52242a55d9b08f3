/*
 * Drives crash reports, telemetry, performance samples, debug logs and feedback from the command
 * line. Each command's function checks its arguments before any request goes out and answers a
 * mismatch with a usage line and kUsageExit; after that, 0 stands for success and 1 for a failure
 * it detects. The shared services answer through futures, which awaitWithinLimit waits on while
 * this thread's Qt events keep running. Commands that need a current manifest call refreshManifest
 * first, so the later step works from what that fetch left behind.
 */
#include "DiagnosticsCommands.h"

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <map>
#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFuture>

#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/CrashReporter.h"
#include "Diagnostics/DebugLogCollector.h"
#include "Diagnostics/DebugLogUploader.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/FeedbackClient.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Diagnostics/PerfReporter.h"
#include "Diagnostics/TelemetryClient.h"
#include "Platform/InternetDate.h"
#include "Foundation/MachineIdentity.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

// Longer than any request's own limit (the upload's is 120 s).
constexpr int kWaitLimitMs = 180000;

// Works for a future of any result type, since it only asks whether the future has finished. False
// means the limit passed; the future is not cancelled, and its work may still be going on.
template <typename F> bool awaitWithinLimit(const F &future)
{
    QDeadlineTimer deadline(kWaitLimitMs);
    // Events are processed here instead of blocking in waitForFinished, because work that
    // completes through this thread's event loop could otherwise never finish.
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asks the future again rather than the deadline, so work that finishes just as the limit
    // expires still counts.
    return future.isFinished();
}

// The manifest as the service publishes it now (the cache stays when the fetch fails).
void refreshManifest()
{
    // The answer is dropped on purpose of the flow: callers go on after a failure or a timeout
    // too. A command that refreshes and then waits for its own call can therefore take up to two
    // limits, 360 s.
    awaitWithinLimit(ManifestFetcherV2::shared().fetch());
}

// "--note N" as the only option, or nothing; false for anything else.
bool readNote(const QStringList &arguments, std::optional<QString> &note)
{
    // No arguments is valid and leaves the note unset, which stays distinct from a note that is
    // given but empty.
    if (arguments.isEmpty())
        return true;
    // The value is taken as it stands: "--note" alone is refused for its count, while "--note
    // --note" gives the note "--note".
    if (arguments.size() == 2 && arguments.first() == u"--note"_s) {
        note = arguments.at(1);
        return true;
    }
    return false;
}

int telemetry(const QStringList &arguments)
{
    const QString usage = u"usage: velmora-tool telemetry event <name> [key=value...]"_s;
    // The count is tested first, since at(1) needs a second argument to exist.
    if (arguments.size() < 2 || arguments.first() != u"event"_s || arguments.at(1).isEmpty()) {
        printError(usage);
        return kUsageExit;
    }
    // Stays unset when no pair is given, so sendEvent receives no map at all rather than an empty
    // one.
    std::optional<std::map<QString, QString>> props;
    for (const QString &pair : arguments.mid(2)) {
        const qsizetype equals = pair.indexOf(u'=');
        // Splits at the first equals sign: "a=b=c" gives key "a" and value "b=c", and "a=" gives
        // an empty value. "a" (index -1) and "=b" (index 0) are refused. A repeated key keeps its
        // last value.
        if (equals <= 0) {
            printError(usage);
            return kUsageExit;
        }
        if (!props)
            props.emplace();
        (*props)[pair.left(equals)] = pair.mid(equals + 1);
    }
    refreshManifest();
    // Status 0 says that the send finished within the limit; the future's own result is not read.
    return awaitWithinLimit(TelemetryClient::shared().sendEvent(arguments.at(1), props)) ? 0 : 1;
}

// The signals a crash can be raised with, by name.
const std::map<QString, int> kRaisable { { u"SIGSEGV"_s, SIGSEGV }, { u"SIGABRT"_s, SIGABRT }, { u"SIGBUS"_s, SIGBUS },
    { u"SIGILL"_s, SIGILL }, { u"SIGFPE"_s, SIGFPE } };

void throwError()
{
    throw std::runtime_error("velmora-tool crash raise: uncaught exception");
}

[[noreturn]] void throwUncaught() noexcept
{
    // An exception leaving a noexcept function ends the process through the terminate hook,
    // the exception still current there.
    throwError();
    // Not reached, as throwError always throws; it keeps the [[noreturn]] promise should that ever
    // change.
    std::abort();
}

int crash(const QStringList &arguments)
{
    const QString usage = u"usage: velmora-tool crash resend | raise <SIGSEGV|SIGABRT|SIGBUS|SIGILL|SIGFPE|exception>"_s;
    // Compares the whole list, so "resend" with an extra word does not match here and ends at the
    // usage line below.
    if (arguments == QStringList { u"resend"_s }) {
        // As the next launch does: the cached manifest decides, the client is made here.
        TelemetryClient &client = TelemetryClient::shared();
        return awaitWithinLimit(CrashReporter::resendPendingReports(CrashReporter::defaultPendingFolder(), client)) ? 0
                                                                                                                    : 1;
    }
    if (arguments.size() != 2 || arguments.first() != u"raise"_s) {
        printError(usage);
        return kUsageExit;
    }
    const QString how = arguments.at(1);
    const auto signal = kRaisable.find(how);
    // An unknown name is turned away before the core limit and the crash handlers of this process
    // are touched.
    if (signal == kRaisable.end() && how != u"exception"_s) {
        printError(usage);
        return kUsageExit;
    }
    // A deliberate crash leaves no core file behind.
    const struct rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Must come before the raise: the reporter can only record a crash that happens once it is
    // installed.
    CrashReporter::install();
    if (signal != kRaisable.end())
        std::raise(signal->second);
    else
        throwUncaught();
    // Reached only when raise comes back, for example because the signal is ignored or its handler
    // returned; the crash did not happen, so this is a failure.
    return 1;
}

// The logger's state, and the capture folder's snapshots, one a line.
void printLoggerState(const LocalDebugLogger &logger)
{
    QByteArray out = "active: " + QByteArray(logger.isActive() ? "yes" : "no") + "\npending consent: "
        + QByteArray(logger.pendingConsent() ? "yes" : "no") + "\n";
    // Lists plain files by name, without their folder. An empty or absent folder adds no lines.
    for (const QString &name : QDir(LocalDebugLogger::captureFolder()).entryList(QDir::Files, QDir::Name))
        out += "snapshot: " + QFile::encodeName(name) + '\n';
    printOut(out);
}

// Runs `change`; a capture it starts has its first snapshot written before the state prints.
int changeLogger(const std::function<void(LocalDebugLogger &)> &change)
{
    LocalDebugLogger &logger = LocalDebugLogger::shared();
    // Read before the change, since only the step from inactive to active calls for a wait.
    const bool wasActive = logger.isActive();
    bool written = false;
    // Connected before the change runs, so a snapshot finished during the change itself is seen
    // too; connecting afterwards could miss it and wait out the whole limit.
    const QMetaObject::Connection done
        = QObject::connect(&logger, &LocalDebugLogger::snapshotDone, [&written] { written = true; });
    change(logger);
    // A capture that was already running, or one that did not start, for instance while consent is
    // pending, skips the wait and prints at once.
    if (logger.isActive() && !wasActive) {
        QDeadlineTimer deadline(kWaitLimitMs);
        while (!written && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The slot writes to a local variable and the shared logger outlives this call, so the
    // connection must not survive it.
    QObject::disconnect(done);
    printLoggerState(logger);
    return 0;
}

int debugLog(const QStringList &arguments)
{
    // Any count other than one becomes an empty command, which matches no branch and ends at the
    // usage line.
    const QString command = arguments.size() == 1 ? arguments.first() : QString();
    if (command == u"apply"_s) {
        // The fetched manifest's targets reach the logger as they do in the app.
        return changeLogger([](LocalDebugLogger &) { refreshManifest(); });
    }
    if (command == u"accept"_s) {
        // The manifest comes first, so the consent is given to the state that the fetched targets
        // leave in the logger.
        return changeLogger([](LocalDebugLogger &logger) {
            refreshManifest();
            logger.acceptConsent();
        });
    }
    if (command == u"snapshot"_s) {
        // Waits on the future of this very snapshot, so the list printed afterwards is read once
        // the write has ended. On a timeout no state is printed.
        if (!awaitWithinLimit(LocalDebugLogger::shared().writeSnapshot()))
            return 1;
        printLoggerState(LocalDebugLogger::shared());
        return 0;
    }
    if (command == u"size"_s) {
        printOut(QByteArray::number(LocalDebugLogger::captureFolderSize()) + '\n');
        return 0;
    }
    printError(u"usage: velmora-tool debug-log apply | accept | snapshot | size"_s);
    return kUsageExit;
}

int perf(const QStringList &arguments)
{
    if (arguments != QStringList { u"sample"_s }) {
        printError(u"usage: velmora-tool perf sample"_s);
        return kUsageExit;
    }
    refreshManifest();
    // The reporter is a local object and has to live while its sample is awaited, so the wait
    // belongs in this function and the future must not be handed to a caller.
    PerfReporter reporter(ManifestFetcherV2::shared(), TelemetryClient::shared(), nullptr, PerfReporter::Sources::system());
    return awaitWithinLimit(reporter.sampleAndSend()) ? 0 : 1;
}

int debugBundle(const QStringList &arguments)
{
    std::optional<QString> note;
    if (!readNote(arguments, note)) {
        printError(u"usage: velmora-tool debug bundle [--note N]"_s);
        return kUsageExit;
    }
    const Result<QByteArray, DebugLogCollector::BundleError> bundle
        = DebugLogCollector::buildBundle(note, applicationID(), MachineIdentity::machineInfo());
    if (!bundle) {
        printError(DebugLogCollector::message(bundle.error()));
        return 1;
    }
    // The bundle's bytes go out as they are, with no label or newline added, so that the output
    // can be redirected to a file; errors go through printError instead.
    printOut(bundle.value());
    return 0;
}

int debugPin(const QStringList &arguments)
{
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments.first() != u"--rotate"_s)) {
        printError(u"usage: velmora-tool debug pin [--rotate]"_s);
        return kUsageExit;
    }
    // Only the rotate option replaces the PIN; the plain command just reads the current one.
    const QString pin = arguments.isEmpty() ? currentDebugPIN() : rotateDebugPIN();
    printOut(pin.toUtf8() + '\n');
    return 0;
}

int debugStatus(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool debug status"_s);
        return kUsageExit;
    }
    refreshManifest();
    printOut(u"Application ID: %1\n%2\n"_s.arg(applicationID(), DebugLogUploader::debugTargetingMessage()).toUtf8());
    return 0;
}

int debugUpload(const QStringList &arguments)
{
    std::optional<QString> note;
    if (!readNote(arguments, note)) {
        printError(u"usage: velmora-tool debug upload [--note N]"_s);
        return kUsageExit;
    }
    QFuture<Result<DebugLogUploadResult, DebugLogUploadError>> upload = DebugLogUploader::uploadDebugBundle(note);
    // A finished future may still hold no result, as a cancelled one does, and result() must not
    // be called then. The wait comes first, because the count means little before the end.
    if (!awaitWithinLimit(upload) || upload.resultCount() != 1) {
        printError(u"velmora-tool: the upload did not end"_s);
        return 1;
    }
    const Result<DebugLogUploadResult, DebugLogUploadError> outcome = upload.result();
    // A second layer of failure: the future ended properly, but the upload itself reports an error
    // with its own description.
    if (!outcome) {
        printError(outcome.error().description());
        return 1;
    }
    const DebugLogUploadResult &result = outcome.value();
    printOut(u"log_id: %1\nsize_bytes: %2\nsha256: %3\nexpires_at: %4\n"_s
                 .arg(result.logID)
                 .arg(result.sizeBytes)
                 .arg(result.sha256, result.expiresAt)
                 .toUtf8());
    return 0;
}

int debugDisable(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool debug disable"_s);
        return kUsageExit;
    }
    QFuture<bool> disable = DebugLogUploader::disable();
    // Three endings are told apart: no answer in time or no result, a refusal by the service, and
    // acceptance. Only the last exits with 0.
    if (!awaitWithinLimit(disable) || disable.resultCount() != 1) {
        printError(u"velmora-tool: the switch-off did not end"_s);
        return 1;
    }
    const bool accepted = disable.result();
    printOut(accepted ? "switched off\n" : "the service did not accept the switch-off; the PIN was rotated\n");
    return accepted ? 0 : 1;
}

int debug(const QStringList &arguments)
{
    // value(0) yields an empty string for an empty list, where first() would be invalid, so a bare
    // "debug" falls through to the usage line.
    const QString sub = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (sub == u"bundle"_s)
        return debugBundle(rest);
    if (sub == u"pin"_s)
        return debugPin(rest);
    if (sub == u"status"_s)
        return debugStatus(rest);
    if (sub == u"upload"_s)
        return debugUpload(rest);
    if (sub == u"disable"_s)
        return debugDisable(rest);
    printError(u"usage: velmora-tool debug bundle [--note N] | pin [--rotate] | status | upload [--note N] | disable"_s);
    return kUsageExit;
}

// The outcome of one feedback call: the result printed, or the error's sentence and status 1.
template<typename T>
int feedbackOutcome(const QFuture<Result<T, FeedbackAPIError>> &call, const std::function<QByteArray(const T &)> &show)
{
    // The same guard as for the upload: result() is read only from a future that ended with
    // exactly one result.
    if (!awaitWithinLimit(call) || call.resultCount() != 1) {
        printError(u"velmora-tool: the feedback call did not end"_s);
        return 1;
    }
    const Result<T, FeedbackAPIError> result = call.result();
    if (!result) {
        printError(result.error().description());
        return 1;
    }
    printOut(show(result.value()));
    return 0;
}

// `key=value` arguments with the submission's JSON keys; false for an unknown key.
bool readSubmission(const QStringList &pairs, FeedbackSubmission &submission)
{
    // Each setter holds a reference to the caller's submission, so the table is built per call and
    // must not outlive it.
    const std::map<QString, std::function<void(const QString &)>> fields {
        { u"name"_s, [&](const QString &v) { submission.name = v; } },
        { u"email"_s, [&](const QString &v) { submission.email = v; } },
        { u"mobile"_s, [&](const QString &v) { submission.mobile = v; } },
        { u"category"_s, [&](const QString &v) { submission.category = v; } },
        { u"severity"_s, [&](const QString &v) { submission.severity = v; } },
        { u"affected_feature"_s, [&](const QString &v) { submission.affectedFeature = v; } },
        { u"frequency"_s, [&](const QString &v) { submission.frequency = v; } },
        { u"message_html"_s, [&](const QString &v) { submission.messageHTML = v; } },
        { u"message_plain"_s, [&](const QString &v) { submission.messagePlain = v; } },
        { u"app_version"_s, [&](const QString &v) { submission.appVersion = v; } },
    };
    // Fields are set as the pairs are read, so after a false return the submission may be partly
    // filled; the caller must not send it.
    for (const QString &pair : pairs) {
        const qsizetype equals = pair.indexOf(u'=');
        const auto field = fields.find(pair.left(equals));
        // Both tests are needed: with no equals sign, left(-1) returns the whole string, so a bare
        // "name" is found in the table and only the index test refuses it.
        if (equals <= 0 || field == fields.end())
            return false;
        field->second(pair.mid(equals + 1));
    }
    return true;
}

int feedback(const QStringList &arguments)
{
    const QString usage = u"usage: velmora-tool feedback request-otp <email> | verify <email> <code> | "
                          u"submit <token> <expires-in> <issued-at> [key=value...]"_s;
    const QString sub = arguments.value(0);
    FeedbackClient &client = FeedbackClient::shared();
    if (sub == u"request-otp"_s && arguments.size() == 2) {
        // The result type is spelled out because it cannot be deduced from a lambda passed as a
        // std::function.
        return feedbackOutcome<qint64>(client.requestOTP(arguments.at(1)),
            [](const qint64 &lifetime) { return "expires_in: " + QByteArray::number(lifetime) + '\n'; });
    }
    if (sub == u"verify"_s && arguments.size() == 3) {
        return feedbackOutcome<FeedbackVerifyToken>(
            client.verifyOTP(arguments.at(1), arguments.at(2)), [](const FeedbackVerifyToken &token) {
                // Prints the three values in the order in which submit takes them, with the time
                // in the format that submit parses back.
                return (u"token: %1\nexpires_in: %2\nissued_at: %3\n"_s)
                    .arg(token.token)
                    .arg(token.expiresIn)
                    .arg(InternetDate::format(token.issuedAt))
                    .toUtf8();
            });
    }
    if (sub == u"submit"_s && arguments.size() >= 4) {
        bool lifetimeOk = false;
        const qint64 lifetime = arguments.at(2).toLongLong(&lifetimeOk);
        const std::optional<QDateTime> issued = InternetDate::parse(arguments.at(3));
        FeedbackSubmission submission;
        // The order matters: the pairs are read only once the number and the date have parsed, and
        // the date is dereferenced only inside this branch.
        if (lifetimeOk && issued && readSubmission(arguments.mid(4), submission)) {
            const FeedbackVerifyToken token { arguments.at(1), lifetime, *issued };
            // The form never sends with a token past its end.
            if (!token.isUsableAt(QDateTime::currentDateTime())) {
                printError(u"velmora-tool: the verification has expired; verify again"_s);
                return 1;
            }
            return feedbackOutcome<QString>(
                client.submit(token, submission), [](const QString &id) { return "id: " + id.toUtf8() + '\n'; });
        }
    }
    // Also reached by a submit with a bad number, date or field, whereas an expired token exits
    // above with 1.
    printError(usage);
    return kUsageExit;
}

} // namespace

// Each entry pairs a command word with its help text and its function. The help texts repeat the
// usage strings inside the functions without the "usage: velmora-tool" prefix, so a change to a
// command's syntax has to be made in both places.
std::vector<ToolCommand> diagnosticsCommands()
{
    std::vector<ToolCommand> commands;
    commands.push_back({ u"crash"_s, u"crash resend | raise <SIGSEGV|SIGABRT|SIGBUS|SIGILL|SIGFPE|exception>"_s, crash });
    commands.push_back({ u"debug"_s,
        u"debug bundle [--note N] | pin [--rotate] | status | upload [--note N] | disable"_s, debug });
    commands.push_back({ u"debug-log"_s, u"debug-log apply | accept | snapshot | size"_s, debugLog });
    commands.push_back({ u"feedback"_s,
        u"feedback request-otp <email> | verify <email> <code> | submit <token> <expires-in> <issued-at> [key=value...]"_s,
        feedback });
    commands.push_back({ u"perf"_s, u"perf sample"_s, perf });
    commands.push_back({ u"telemetry"_s, u"telemetry event <name> [key=value...]"_s, telemetry });
    return commands;
}
