#include "Diagnostics/CrashReporter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/DiagnosticsLog.h"
#include "Diagnostics/TelemetryClient.h"
#include "Platform/AtomicFile.h"
#include "Platform/InternetDate.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/MachineInfo.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr char kMarkerName[] = "last-signal.sig";
constexpr int kMessageLimit = 2000;
constexpr int kStackLimit = 16000;
constexpr int kStackFrames = 128;
// Far past anything the terminate hook writes (its two texts are cut to 18,000 characters).
constexpr qint64 kReportLimit = 1024 * 1024;
// A marker is one name and a line feed.
constexpr qint64 kMarkerLimit = 64;
constexpr int kSignals[] = { SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE };

struct SignalName {
    const char *text;
    size_t length;
};

template<size_t N>
constexpr SignalName name(const char (&text)[N])
{
    return { text, N - 1 };
}

// Preformatted, so the handler formats nothing.
constexpr SignalName kIll = name("SIGILL\n");
constexpr SignalName kAbrt = name("SIGABRT\n");
constexpr SignalName kFpe = name("SIGFPE\n");
constexpr SignalName kBus = name("SIGBUS\n");
constexpr SignalName kSegv = name("SIGSEGV\n");
constexpr SignalName kOtherName = name("SIGNAL\n");

// Set once by install() and never changed or freed, so the handlers may read them at any time.
bool s_installed = false;
const QString *s_pendingFolder = nullptr;
const char *s_markerPath = nullptr;

// By the platform's numbers: SIGBUS is 10 on macOS but 7 here.
SignalName nameOf(int signal)
{
    switch (signal) {
    case SIGILL:
        return kIll;
    case SIGABRT:
        return kAbrt;
    case SIGFPE:
        return kFpe;
    case SIGBUS:
        return kBus;
    case SIGSEGV:
        return kSegv;
    default:
        return kOtherName;
    }
}

void onSignal(int signal)
{
    CrashReporter::writeSignalMarker(signal);
}

void onTerminate()
{
    CrashReporter::recordUncaughtException(std::current_exception());
    std::abort();
}

QString machineName()
{
    struct utsname facts {};
    if (::uname(&facts) != 0)
        return {};
    return QString::fromUtf8(facts.machine);
}

QString now()
{
    return InternetDate::formatWithMilliseconds(QDateTime::currentDateTimeUtc());
}

// The first `limit` characters, never ending inside a surrogate pair.
QString cut(QString text, int limit)
{
    if (text.size() <= limit)
        return text;
    text.truncate(limit);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

QString exceptionMessage(const std::exception_ptr &exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        if (!type)
            return {};
        int status = 0;
        char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
        std::free(demangled);
        return name;
    }
}

QString callStack()
{
    void *frames[kStackFrames];
    const int count = ::backtrace(frames, kStackFrames);
    char **symbols = ::backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString::fromUtf8(symbols[i]);
    std::free(symbols);
    return lines.join(u'\n');
}

std::optional<QString> stringMember(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

void removeEntry(const QString &path)
{
    // Removes a link itself, never what it points at.
    ::unlink(QFile::encodeName(path).constData());
}

// An exception report's payload; nothing for a file that is deleted unsent.
std::optional<TelemetryClient::CrashPayload> readExceptionReport(const QString &path)
{
    const Result<QByteArray, FileError> read = StoreFileReader::read(path, kReportLimit);
    if (!read) {
        removeEntry(path);
        return std::nullopt;
    }
    const QByteArray &bytes = read.value();
    const nlohmann::json report = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (report.is_discarded() || !report.is_object()) {
        removeEntry(path);
        return std::nullopt;
    }
    TelemetryClient::CrashPayload payload;
    payload.occurredAt = stringMember(report, "occurred_at").value_or(now());
    payload.arch = stringMember(report, "arch");
    payload.osVersion = stringMember(report, "os_version");
    payload.stackTrace = stringMember(report, "stack_trace");
    payload.crashMessage = stringMember(report, "crash_message");
    return payload;
}

// A marker's payload: its name, its time, and this machine as it is now.
TelemetryClient::CrashPayload readSignalMarker(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    QString occurredAt = now();
    struct stat facts {};
    if (::lstat(encoded.constData(), &facts) == 0) {
        const qint64 ms = static_cast<qint64>(facts.st_mtim.tv_sec) * 1000 + facts.st_mtim.tv_nsec / 1000000;
        occurredAt = InternetDate::formatWithMilliseconds(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    QString signalName = u"SIGNAL"_s;
    if (const Result<QByteArray, FileError> read = StoreFileReader::read(path, kMarkerLimit)) {
        const QByteArray &bytes = read.value();
        if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            signalName = QString::fromLatin1(bytes).trimmed();
    }
    TelemetryClient::CrashPayload payload;
    payload.occurredAt = occurredAt;
    payload.arch = machineName();
    payload.osVersion = MachineInfo::osVersion(MachineInfo::systemSources());
    payload.crashMessage = u"POSIX signal: "_s + signalName + u" (recovered from previous launch)"_s;
    return payload;
}

std::optional<TelemetryClient::CrashPayload> readReport(const QString &path)
{
    if (path.endsWith(u".json"_s))
        return readExceptionReport(path);
    return readSignalMarker(path);
}

struct Resend {
    QStringList paths;
    qsizetype next = 0;
    TelemetryClient *telemetry;
    QPromise<void> promise;
};

// One entry: read on a worker, sent, deleted, then the next. Ends (the promise cancelled)
// when the client goes first.
void resendNext(const std::shared_ptr<Resend> &resend)
{
    if (resend->next >= resend->paths.size()) {
        resend->promise.finish();
        return;
    }
    const QString path = resend->paths.at(resend->next++);
    thenWhileAlive(QtConcurrent::run(QThreadPool::globalInstance(), [path] { return readReport(path); }),
        resend->telemetry, [resend, path](std::optional<TelemetryClient::CrashPayload> payload) {
            if (!payload) {
                resendNext(resend);
                return;
            }
            thenWhileAlive(resend->telemetry->sendCrash(*payload), resend->telemetry, [resend, path] {
                removeEntry(path);
                resendNext(resend);
            });
        });
}

} // namespace

namespace CrashReporter
{

QString defaultPendingFolder()
{
    return QDir::homePath() + u"/.velmora/state/pending-crashes"_s;
}

void install()
{
    if (s_installed)
        return;
    s_installed = true;
    const QString folder = defaultPendingFolder();
    // Failures are left to the handlers, whose writes then fail silently.
    (void)AtomicFile::createFolders(folder, 0700);
    const QByteArray encodedFolder = QFile::encodeName(folder);
    struct stat facts {};
    if (::lstat(encodedFolder.constData(), &facts) == 0 && S_ISDIR(facts.st_mode) && (facts.st_mode & 07777) != 0700)
        ::chmod(encodedFolder.constData(), 0700);
    s_pendingFolder = new QString(folder);

    const QByteArray marker = QFile::encodeName(folder + u'/' + QLatin1StringView(kMarkerName));
    s_markerPath = ::strdup(marker.constData());
    if (s_markerPath) {
        for (const int signal : kSignals)
            ::signal(signal, onSignal);
    } else {
        qCCritical(lcDiagnostics, "crashreporter: strdup failed; POSIX signal handlers NOT installed");
    }
    std::set_terminate(onTerminate);
    qCDebug(lcDiagnostics).noquote() << u"crashreporter: installed (dir: %1)"_s.arg(folder);
}

std::optional<QString> pendingFolder()
{
    if (!s_pendingFolder)
        return std::nullopt;
    return *s_pendingFolder;
}

void writeSignalMarker(int signal)
{
    // Signal context: open, write, close, signal and raise only.
    if (s_markerPath) {
        const int fd = ::open(s_markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const SignalName name = nameOf(signal);
            (void)!::write(fd, name.text, name.length);
            ::close(fd);
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void recordUncaughtException(const std::exception_ptr &exception)
{
    if (!s_pendingFolder || !exception)
        return;
    try {
        const nlohmann::json report {
            { "occurred_at", now().toStdString() },
            { "kind", "ns_exception" },
            { "crash_message", cut(exceptionMessage(exception), kMessageLimit).toStdString() },
            { "stack_trace", cut(callStack(), kStackLimit).toStdString() },
            { "arch", machineName().toStdString() },
            { "os_version", MachineInfo::osVersion(MachineInfo::systemSources()).toStdString() },
        };
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".json"_s;
        (void)AtomicFile::write(*s_pendingFolder + u'/' + name, QByteArray::fromStdString(report.dump()));
    } catch (...) {
        // Nothing is written and nothing is logged: the process is ending anyway.
    }
}

QFuture<void> resendPendingReports(const QString &folder, TelemetryClient &telemetry)
{
    auto resend = std::make_shared<Resend>();
    resend->telemetry = &telemetry;
    resend->promise.start();
    QFuture<void> done = resend->promise.future();
    const QDir dir(folder);
    if (dir.exists()) {
        const QStringList names
            = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : names) {
            // Exactly these lower-case extensions, after a name of at least one character.
            if ((name.size() > 5 && name.endsWith(u".json"_s)) || (name.size() > 4 && name.endsWith(u".sig"_s)))
                resend->paths << folder + u'/' + name;
        }
    }
    resendNext(resend);
    return done;
}

} // namespace CrashReporter
