// The audit's run, its schedule and the probes of the state folder, the log, the LaunchAgent
// and liveness. The script probe is in SelfHealAuditScript.cpp.

#include "Service/SelfHealAudit.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTimer>

#include "Platform/AtomicFile.h"
#include "Foundation/Launchctl.h"
#include "Platform/StrictUtf8.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemEvents.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kServiceLabel = "com.velmora.service"_L1;
constexpr double kPrintLimit = 5;
constexpr int kStatusChecks = 10;
constexpr int kStatusCheckMs = 500;
constexpr qsizetype kLogTailLines = 6;
constexpr double kTimerTolerance = 0.2;

struct KindText {
    SelfHealAudit::ProbeKind kind;
    const char16_t *title;
};

constexpr KindText kKinds[] = {
    { SelfHealAudit::ProbeKind::StateDirectory, u"State directory" },
    { SelfHealAudit::ProbeKind::LogFile, u"Daemon log file" },
    { SelfHealAudit::ProbeKind::DaemonScript, u"Daemon script" },
    { SelfHealAudit::ProbeKind::LaunchAgent, u"LaunchAgent" },
    { SelfHealAudit::ProbeKind::Liveness, u"Daemon liveness" },
};

QString reasonOf(int code)
{
    return FileError { code }.description();
}

bool writable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// launchctl print shows "pid = <n>" while the job runs.
bool printShowsRunningJob(const QString &output)
{
    static const QRegularExpression pid(uR"(^[ \t]*pid = [0-9]+[ \t]*$)"_s, QRegularExpression::MultilineOption);
    return pid.match(output).hasMatch();
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin).toString();
}

// An optional sign and digits only, within 64 bits.
std::optional<qint64> wholeNumber(const QString &text)
{
    static const QRegularExpression number(uR"(^[+-]?[0-9]+$)"_s);
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = (text.startsWith(u'+') ? text.mid(1) : text).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<QDateTime> SelfHealAudit::modificationTime(const QString &path)
{
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(
        qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// ---- Report ----

SelfHealAudit::Counts SelfHealAudit::Report::counts() const
{
    Counts counts;
    for (const ProbeResult &result : results) {
        switch (result.status) {
        case Status::Ok:
            ++counts.ok;
            break;
        case Status::Repaired:
            ++counts.repaired;
            break;
        case Status::Warned:
            ++counts.warned;
            break;
        }
    }
    return counts;
}

std::optional<QString> SelfHealAudit::Report::selfCheckSummary() const
{
    const Counts c = counts();
    if (c.repaired == 0 && c.warned == 0)
        return std::nullopt;
    QStringList parts;
    if (c.repaired >= 1)
        parts.append(u"repaired %1"_s.arg(c.repaired));
    if (c.warned >= 1)
        parts.append(u"%1 needs attention"_s.arg(c.warned));
    return u"Velmora self-check: "_s + parts.join(u", "_s);
}

QString SelfHealAudit::Report::logSummary() const
{
    const Counts c = counts();
    QString summary = u"ok=%1 repaired=%2 warned=%3"_s.arg(c.ok).arg(c.repaired).arg(c.warned);
    QStringList entries;
    for (const ProbeResult &result : results) {
        if (result.status != Status::Ok)
            entries.append(rawValue(result.kind) + u": "_s + result.detail);
    }
    if (!entries.isEmpty())
        summary += u" ["_s + entries.join(u" | "_s) + u']';
    return summary;
}

// ---- The audit ----

SelfHealAudit &SelfHealAudit::shared()
{
    static SelfHealAudit audit;
    return audit;
}

SelfHealAudit::SelfHealAudit(QObject *parent)
    : QObject(parent)
    , m_statusChecks(kStatusChecks)
{
}

SelfHealAudit::~SelfHealAudit() = default;

QList<SelfHealAudit::ProbeKind> SelfHealAudit::allKinds()
{
    QList<ProbeKind> kinds;
    for (const KindText &k : kKinds)
        kinds.append(k.kind);
    return kinds;
}

QString SelfHealAudit::rawValue(ProbeKind kind)
{
    for (const KindText &k : kKinds) {
        if (k.kind == kind)
            return QString::fromUtf16(k.title);
    }
    return {};
}

std::optional<SelfHealAudit::ProbeKind> SelfHealAudit::kindFromRaw(const QString &raw)
{
    for (const KindText &k : kKinds) {
        if (raw == QStringView(k.title))
            return k.kind;
    }
    return std::nullopt;
}

QString SelfHealAudit::homeVelmora() const
{
    return QDir::homePath() + u"/.velmora"_s;
}

QString SelfHealAudit::launchAgentsDir() const
{
    return QDir::homePath() + u"/Library/LaunchAgents"_s;
}

QString SelfHealAudit::serviceLabel() const
{
    return kServiceLabel;
}

QString SelfHealAudit::plistPath() const
{
    return launchAgentsDir() + u'/' + serviceLabel() + u".plist"_s;
}

QString SelfHealAudit::statusFilePath() const
{
    return homeVelmora() + u"/state/status.json"_s;
}

const std::optional<SelfHealAudit::Report> &SelfHealAudit::lastReport() const
{
    return m_lastReport;
}

bool SelfHealAudit::isRunning() const
{
    return m_isRunning;
}

double SelfHealAudit::currentInterval() const
{
    return m_currentInterval;
}

void SelfHealAudit::setCurrentInterval(double seconds)
{
    m_currentInterval = seconds;
}

bool SelfHealAudit::isWatchTimerRunning() const
{
    return m_watchTimer != nullptr;
}

double SelfHealAudit::watchTimerInterval() const
{
    return m_watchTimer ? m_watchTimer->interval() / 1000.0 : 0;
}

const std::optional<SelfHealAudit::ScriptCheck> &SelfHealAudit::lastScriptSyntaxCheck() const
{
    return m_lastScriptSyntaxCheck;
}

const std::optional<SelfHealAudit::LaunchctlPrint> &SelfHealAudit::lastLaunchctlPrint() const
{
    return m_lastLaunchctlPrint;
}

void SelfHealAudit::setRunning(bool running)
{
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

void SelfHealAudit::run(std::function<void(const Report &)> done)
{
    m_waiting.push_back(std::move(done));
    // A caller arriving during a run gets that run's report.
    if (m_isRunning)
        return;
    setRunning(true);
    runProbes(0, {});
}

void SelfHealAudit::runProbes(int index, QList<ProbeResult> results)
{
    using Probe = void (SelfHealAudit::*)(std::function<void(const ProbeResult &)>);
    static constexpr Probe kProbes[] = {
        &SelfHealAudit::probeStateDirectory,
        &SelfHealAudit::probeLogFile,
        &SelfHealAudit::probeDaemonScript,
        &SelfHealAudit::probeLaunchAgent,
        &SelfHealAudit::probeLiveness,
    };
    if (index == int(std::size(kProbes))) {
        finishRun(Report { std::move(results), QDateTime::currentDateTimeUtc() });
        return;
    }
    // Each probe starts from the event loop, so a long run never nests completions deeply.
    QTimer::singleShot(0, this, [this, index, results = std::move(results)]() mutable {
        (this->*kProbes[index])([this, index, results = std::move(results)](const ProbeResult &result) mutable {
            results.append(result);
            runProbes(index + 1, std::move(results));
        });
    });
}

void SelfHealAudit::finishRun(const Report &report)
{
    m_lastReport = report;
    Q_EMIT lastReportChanged();
    if (report.counts().repaired > 0 || report.counts().warned > 0)
        SystemLog::write(u"Velmora: SelfHealAudit — "_s + report.logSummary());
    std::vector<std::function<void(const Report &)>> waiting;
    waiting.swap(m_waiting);
    setRunning(false);
    for (const auto &done : waiting) {
        if (done)
            done(report);
    }
}

// ---- Schedule ----

void SelfHealAudit::observeSystemEvents(SystemEvents *events)
{
    if (m_observing)
        return;
    m_observing = true;
    SystemEvents &source = events ? *events : SystemEvents::shared();
    connect(&source, &SystemEvents::applicationBecameActive, this, &SelfHealAudit::handleAppBecameActive);
    connect(&source, &SystemEvents::applicationResignedActive, this, &SelfHealAudit::handleAppResignedActive);
    connect(&source, &SystemEvents::systemWillSleep, this, &SelfHealAudit::handleSystemWillSleep);
    connect(&source, &SystemEvents::systemDidWake, this, &SelfHealAudit::handleSystemDidWake);
    source.watch();
}

void SelfHealAudit::scheduleTimer(double interval)
{
    delete m_watchTimer;
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(int(interval * 1000));
    // Coarse timers keep within a few percent, well inside the fifth of the interval allowed.
    static_assert(kTimerTolerance >= 0.05);
    m_watchTimer->setTimerType(Qt::CoarseTimer);
    connect(m_watchTimer, &QTimer::timeout, this, [self = QPointer(this)] {
        if (self)
            self->run();
    });
    m_watchTimer->start();
}

void SelfHealAudit::handleAppBecameActive()
{
    if (m_currentInterval == kActiveInterval)
        return;
    m_currentInterval = kActiveInterval;
    if (m_watchTimer)
        scheduleTimer(kActiveInterval);
}

void SelfHealAudit::handleAppResignedActive()
{
    if (m_currentInterval == kInactiveInterval)
        return;
    m_currentInterval = kInactiveInterval;
    if (m_watchTimer)
        scheduleTimer(kInactiveInterval);
}

void SelfHealAudit::handleSystemWillSleep()
{
    delete m_watchTimer;
    m_watchTimer = nullptr;
}

void SelfHealAudit::handleSystemDidWake()
{
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (!self)
            return;
        self->run([self](const Report &) {
            if (self)
                self->scheduleTimer(self->m_currentInterval);
        });
    });
}

#ifdef VELMORA_TEST_BUILD
void SelfHealAudit::resetForTesting()
{
    delete m_watchTimer;
    m_watchTimer = nullptr;
    m_currentInterval = kActiveInterval;
    m_lastScriptSyntaxCheck.reset();
    m_lastLaunchctlPrint.reset();
    m_lastReport.reset();
    m_statusChecks = kStatusChecks;
}

void SelfHealAudit::setLastReportForTesting(std::optional<Report> report)
{
    m_lastReport = std::move(report);
    Q_EMIT lastReportChanged();
}

void SelfHealAudit::setStatusReportChecksForTesting(int checks)
{
    m_statusChecks = std::max(1, checks);
}
#endif

// ---- Probes 1 and 2 ----

void SelfHealAudit::probeStateDirectory(std::function<void(const ProbeResult &)> done)
{
    const QString path = homeVelmora() + u"/state"_s;
    if (QFileInfo(path).isDir() && writable(path)) {
        done({ ProbeKind::StateDirectory, Status::Ok, u"present + writeable"_s });
        return;
    }
    const Result<void, FileError> created = AtomicFile::createFolders(path, 0700);
    int failure = created ? 0 : created.error().code;
    if (!failure && ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        failure = errno;
    if (failure) {
        done({ ProbeKind::StateDirectory, Status::Warned,
            u"couldn't recreate %1: %2"_s.arg(path, reasonOf(failure)) });
        return;
    }
    done({ ProbeKind::StateDirectory, Status::Repaired, u"recreated "_s + path });
}

void SelfHealAudit::probeLogFile(std::function<void(const ProbeResult &)> done)
{
    const QString path = homeVelmora() + u"/velmora.log"_s;
    const QByteArray native = QFile::encodeName(path);
    if (QFileInfo::exists(path) && writable(path)) {
        done({ ProbeKind::LogFile, Status::Ok, u"writeable"_s });
        return;
    }
    if (!QFileInfo::exists(path)) {
        // Whether this worked shows in the permission change below.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    if (::chmod(native.constData(), 0600) != 0) {
        done({ ProbeKind::LogFile, Status::Warned, u"couldn't make %1 writeable: %2"_s.arg(path, reasonOf(errno)) });
        return;
    }
    done({ ProbeKind::LogFile, Status::Repaired, u"recreated velmora.log"_s });
}

// ---- Probe 4 ----

std::optional<qint64> SelfHealAudit::parseLastExitCode(const QString &output)
{
    for (const QString &raw : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = trimBlanks(raw);
        if (!line.startsWith(u"last exit code"_s) && !line.startsWith(u"last exit reason"_s))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        if (const std::optional<qint64> code = wholeNumber(trimBlanks(QStringView(line).mid(equals + 1))))
            return code;
    }
    return std::nullopt;
}

QString SelfHealAudit::tidyOutput(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.trimmed().split(u'\n', Qt::SkipEmptyParts)) {
        const QString text = line.endsWith(u'\r') ? line.chopped(1) : line;
        if (!text.trimmed().isEmpty())
            lines.append(text);
    }
    return lines.join(u" | "_s);
}

void SelfHealAudit::probeLaunchAgent(std::function<void(const ProbeResult &)> done)
{
    if (!QFileInfo::exists(plistPath())) {
        done({ ProbeKind::LaunchAgent, Status::Ok, u"plist not installed (wizard hasn't run)"_s });
        return;
    }
    launchctlList(serviceLabel(), this, [this, done = std::move(done)](bool loaded) mutable {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (m_lastLaunchctlPrint && loaded && m_lastLaunchctlPrint->at <= now
            && m_lastLaunchctlPrint->at.msecsTo(now) < qint64(kPrintCacheSeconds * 1000)) {
            decideLaunchAgent(loaded, m_lastLaunchctlPrint->exitCode, m_lastLaunchctlPrint->running, std::move(done));
            return;
        }
        const QString target = u"gui/"_s + QString::number(::getuid()) + u'/' + serviceLabel();
        runProcess(PlatformTools::path(Tool::Launchctl),
            { u"print"_s, target },
            kPrintLimit,
            {},
            this,
            [this, loaded, done = std::move(done)](const ProcessResult &print) mutable {
                const std::optional<qint64> exitCode = parseLastExitCode(print.output);
                // A loaded job that never ran reports no exit code: only a live process or a
                // status file the loop renewed lately shows that the service runs.
                const std::optional<QDateTime> status = modificationTime(statusFilePath());
                const bool fresh = status
                    && std::abs(status->secsTo(QDateTime::currentDateTimeUtc())) < kFreshStatusSeconds;
                const bool running = printShowsRunningJob(print.output) || fresh;
                m_lastLaunchctlPrint = LaunchctlPrint { QDateTime::currentDateTimeUtc(), exitCode, running };
                decideLaunchAgent(loaded, exitCode, running, std::move(done));
            });
    });
}

void SelfHealAudit::decideLaunchAgent(
    bool loaded, std::optional<qint64> exitCode, bool running, std::function<void(const ProbeResult &)> done)
{
    const bool clean = !exitCode || *exitCode == 0;
    if (loaded && clean && running) {
        done({ ProbeKind::LaunchAgent, Status::Ok, u"loaded, last exit clean"_s });
        return;
    }
    // Loaded but stopped, or not loaded and never run: both are an unloaded service.
    if (clean && (loaded || !exitCode)) {
        bounceAgent(std::nullopt, std::move(done));
        return;
    }
    bounceAgent(exitCode, std::move(done));
}

void SelfHealAudit::reloadAndStart(std::function<void(const ProcessResult &load)> done)
{
    launchctlReload(plistPath(), this, [this, done = std::move(done)](const ProcessResult &load) mutable {
        m_lastLaunchctlPrint.reset();
        if (load.status != 0) {
            done(load);
            return;
        }
        // The agent does not run at load: the kick-start starts its loop. Its result shows in
        // the status file and in the next run.
        launchctlKickstart(serviceLabel(), this, [load, done = std::move(done)](const ProcessResult &) {
            done(load);
        });
    });
}

void SelfHealAudit::bounceAgent(std::optional<qint64> crashCode, std::function<void(const ProbeResult &)> done)
{
    launchctlReload(plistPath(), this, [this, crashCode, done = std::move(done)](const ProcessResult &load) mutable {
        m_lastLaunchctlPrint.reset();
        if (load.status != 0) {
            done({ ProbeKind::LaunchAgent, Status::Warned,
                u"couldn't reload LaunchAgent (%1): %2"_s.arg(load.status).arg(tidyOutput(load.output)) });
            return;
        }
        // Noted before the kick-start: a loop quick to write its first status counts too.
        const QDateTime since = QDateTime::currentDateTimeUtc();
        launchctlKickstart(serviceLabel(), this, [this, since, crashCode, done = std::move(done)](
                                                     const ProcessResult &) mutable {
            waitForStatusReport(since, m_statusChecks, [this, crashCode, done = std::move(done)](bool reported) {
                if (!reported) {
                    done(lastLogLinesResult());
                    return;
                }
                done({ ProbeKind::LaunchAgent, Status::Repaired,
                    crashCode ? u"was crashed (exit=%1), now running"_s.arg(*crashCode)
                              : u"was unloaded, now running"_s });
            });
        });
    });
}

void SelfHealAudit::waitForStatusReport(const QDateTime &since, int checksLeft, std::function<void(bool)> done)
{
    QTimer::singleShot(kStatusCheckMs, this, [this, since, checksLeft, done = std::move(done)]() mutable {
        const std::optional<QDateTime> modified = modificationTime(statusFilePath());
        if (modified && *modified > since) {
            done(true);
            return;
        }
        if (checksLeft <= 1) {
            done(false);
            return;
        }
        waitForStatusReport(since, checksLeft - 1, std::move(done));
    });
}

SelfHealAudit::ProbeResult SelfHealAudit::lastLogLinesResult() const
{
    const QString lead = u"started the background service but it didn't report in within 5 seconds. "_s;
    QFile log(homeVelmora() + u"/velmora.log"_s);
    std::optional<QString> text;
    if (log.open(QIODevice::ReadOnly))
        text = decodeStrictUtf8(log.readAll());
    QStringList lines;
    if (text) {
        for (const QString &line : text->split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.trimmed().isEmpty())
                lines.append(line);
        }
    }
    if (lines.isEmpty())
        return { ProbeKind::LaunchAgent, Status::Warned,
            lead + u"Check Console.app or `~/.velmora/velmora.log` for details."_s };
    return { ProbeKind::LaunchAgent, Status::Warned,
        lead + u"Last log lines: "_s + tidyOutput(lines.mid(std::max<qsizetype>(0, lines.size() - kLogTailLines)).join(u" | "_s)) };
}

// ---- Probe 5 ----

void SelfHealAudit::probeLiveness(std::function<void(const ProbeResult &)> done)
{
    // The loop renews the status file every tick; the history file is the application's.
    const QString path = statusFilePath();
    if (!QFileInfo::exists(path)) {
        done({ ProbeKind::Liveness, Status::Ok, u"no history file yet (first run)"_s });
        return;
    }
    const std::optional<QDateTime> modified = modificationTime(path);
    if (!modified) {
        done({ ProbeKind::Liveness, Status::Ok, u"couldn't read mtime — skipping"_s });
        return;
    }
    const qint64 age = modified->secsTo(QDateTime::currentDateTimeUtc());
    const qint64 hours = age / 3600;
    if (age < kStaleSeconds) {
        done({ ProbeKind::Liveness, Status::Ok, u"snapshot updated %1h ago"_s.arg(hours) });
        return;
    }
    if (!QFileInfo::exists(plistPath())) {
        done({ ProbeKind::Liveness, Status::Warned,
            u"snapshot stale (%1h old) and no LaunchAgent plist installed"_s.arg(hours) });
        return;
    }
    reloadAndStart([hours, done = std::move(done)](const ProcessResult &) {
        done({ ProbeKind::Liveness, Status::Repaired,
            u"snapshot stale (%1h old) — bounced LaunchAgent to unwedge"_s.arg(hours) });
    });
}
