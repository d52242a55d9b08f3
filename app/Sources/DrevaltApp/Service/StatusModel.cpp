/*
 * Keeps the application's picture of the storage service and publishes it through change signals.
 * A refresh goes through three stages: an existence test for the script, the question to launchd
 * or its cached answer, then readStatus() on the thread pool, whose outcome applyOutcome() stores
 * back on the model's thread. That order matters, because applyOutcome() consults the loaded flag
 * set one stage earlier. Script commands and agent starts and stops put their name in the
 * in-flight set, run their process and end in finishCommand(), which refreshes before it reports
 * completion.
 */
#include "Service/StatusModel.h"

#include <cerrno>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "Foundation/Launchctl.h"
#include "Foundation/ProcessRunner.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformPaths.h"
#include "Platform/TestHooks.h"
#include "Service/ServiceLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kServiceLabel = "com.velmora.service"_L1;
// Counted in UTF-16 units of process output quoted in lastError; longer output is cut there.
constexpr qsizetype kErrorExcerpt = 200;

// Decimal gigabytes to the nearest whole number, halves away from zero.
std::int64_t roundedGb(std::int64_t bytes)
{
    // For example, 1,500,000,000 bytes gives 2 and 1,499,999,999 gives 1.
    return std::int64_t(std::llround(double(bytes) / 1e9));
}

QString statusFilePath()
{
    return QDir::homePath() + u"/.velmora/state/status.json"_s;
}

} // namespace

StatusModel::StatusModel(QObject *parent, Measure measure)
    : QObject(parent)
    , m_measure(std::move(measure))
{
}

#ifdef VELMORA_TEST_BUILD
// Each refresh copies the function into its background task, so a read already under way keeps the
// one it started with.
void StatusModel::setMeasureForTesting(Measure measure)
{
    m_measure = std::move(measure);
}
#endif

const std::optional<ServiceStatus> &StatusModel::status() const
{
    return m_status;
}

bool StatusModel::serviceInstalled() const
{
    return m_serviceInstalled;
}

bool StatusModel::serviceLoaded() const
{
    return m_serviceLoaded;
}

const std::optional<QString> &StatusModel::lastError() const
{
    return m_lastError;
}

const QSet<QString> &StatusModel::actionsInFlight() const
{
    return m_actionsInFlight;
}

const QString &StatusModel::actionOutput() const
{
    return m_actionOutput;
}

double StatusModel::pollInterval() const
{
    return kPollInterval;
}

double StatusModel::serviceLoadedTTL() const
{
    return kServiceLoadedTTL;
}

bool StatusModel::cachedServiceLoaded() const
{
    return m_cachedServiceLoaded;
}

QDateTime StatusModel::lastServiceLoadedCheck() const
{
    return m_lastServiceLoadedCheck;
}

void StatusModel::setLastServiceLoadedCheck(const QDateTime &when)
{
    m_lastServiceLoadedCheck = when;
}

// startPolling() makes the timer and nothing here stops it, so once true this stays true.
bool StatusModel::isPolling() const
{
    return m_timer != nullptr;
}

QString StatusModel::agentPlistPath()
{
    return QDir::homePath() + u"/Library/LaunchAgents/com.velmora.service.plist"_s;
}

QString StatusModel::scriptPath()
{
    return QDir::homePath() + u"/.velmora/velmora.sh"_s;
}

void StatusModel::startPolling()
{
    // Queued to the event loop, so no signal is emitted before this call returns. Calling again
    // while polling still brings one immediate refresh, but no second timer.
    QTimer::singleShot(0, this, [this] { refresh(); });
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    // Through the time hook, as the app's other long waits: a test of the whole app need not
    // wait six seconds for each status the loop writes.
    m_timer->setInterval(TestHooks::scaled(std::chrono::milliseconds(qint64(kPollInterval * 1000))));
    // Coarse timers may drift by about 5 %, some 300 ms at the 6000 ms interval, which lets the
    // system group wake-ups.
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { refresh(); });
    m_timer->start();
}

void StatusModel::refresh(std::function<void()> done)
{
    // The only file access on the main thread: one existence test.
    setServiceInstalled(QFileInfo::exists(scriptPath()));
    // With a fresh cached answer this continuation runs at once, inside refresh(); otherwise it
    // waits for launchctl. The lambda is mutable so that the completion can be moved onward
    // instead of copied.
    isServiceLoaded([this, done = std::move(done)](bool loaded) mutable {
        setServiceLoaded(loaded);
        const QString path = statusFilePath();
        // The path and the measuring function are captured by value, so the worker thread touches
        // no member of the model.
        thenWhileAlive(QtConcurrent::run(QThreadPool::globalInstance(), [path, measure = m_measure] {
            return readStatus(path, measure);
        }), this, [this, done = std::move(done)](const StatusRefreshOutcome &outcome) {
            applyOutcome(outcome);
            if (done)
                done();
        });
    });
}

// Static and fed only by its arguments, so it can run off the main thread. Every failure comes
// back as an outcome with a message.
StatusRefreshOutcome StatusModel::readStatus(const QString &path, const Measure &measure)
{
    const Result<QByteArray, FileError> read = StoreFileReader::read(path);
    // Only ENOENT counts as missing. Any other read error, such as a denied permission, is an
    // ordinary failure that applyOutcome() publishes in lastError.
    if (!read && read.error().code == ENOENT)
        return StatusRefreshOutcome::failed(message(ServiceError::StatusFileMissing), true);
    if (!read)
        return StatusRefreshOutcome::failed(message(ServiceError::StatusFileUnreadable), false);
    auto decoded = ServiceStatus::decode(read.value());
    if (!decoded)
        return StatusRefreshOutcome::failed(message(decoded.error()), false);
    ServiceStatus status = std::move(decoded).value();
    // Measured figures replace those in the file; if the measurement yields nothing, the file's
    // own figures stand.
    if (const auto internal = measure(u"/"_s)) {
        const std::int64_t important = std::max(internal->freeBytes, internal->availableBytes);
        status.internalFreeBytes = important;
        status.internalTotalBytes = internal->totalBytes;
        // With 120 GB free and 100 GB available, the free figure is 120 GB and the purgeable part
        // 20 GB. With 90 GB free and 100 GB available, the maximum above picks 100 GB and the
        // purgeable part is 0.
        status.internalPurgeableBytes = std::max<std::int64_t>(important - internal->availableBytes, 0);
        status.internalFreeGb = roundedGb(important);
        status.internalTotalGb = roundedGb(internal->totalBytes);
    }
    // An unmounted drive leaves its empty mount-point folder here, which would measure
    // as the internal disk: only a mounted drive path is measured.
    if (!status.nvmePath.isEmpty() && Platform::isDrivePresent(status.nvmePath)) {
        // Same correction as for the internal disk, without a purgeable figure. A drive that is
        // absent or cannot be measured keeps the values from the file.
        if (const auto drive = measure(status.nvmePath)) {
            const std::int64_t important = std::max(drive->freeBytes, drive->availableBytes);
            status.nvmeFreeBytes = important;
            status.nvmeTotalBytes = drive->totalBytes;
            status.nvmeFreeGb = roundedGb(important);
            status.nvmeTotalGb = roundedGb(drive->totalBytes);
        }
    }
    return StatusRefreshOutcome::loaded(std::move(status));
}

// A failed read drops the last good record only when the service is not loaded; while it is
// loaded, the old record stays. A missing file is neither logged nor put in lastError. The
// refreshed signal comes last, so listeners see the final state.
void StatusModel::applyOutcome(const StatusRefreshOutcome &outcome)
{
    if (outcome.kind == StatusRefreshOutcome::Kind::Loaded) {
        setStatus(outcome.status);
        setLastError(std::nullopt);
    } else {
        if (!outcome.isMissing) {
            qCWarning(lcService) << "status file:" << outcome.message;
            setLastError(outcome.message);
        }
        if (!m_serviceLoaded)
            setStatus(std::nullopt);
    }
    emit statusRefreshed();
}

void StatusModel::isServiceLoaded(std::function<void(bool)> done)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An answer is reused for 30,000 ms. The last condition covers a clock set back: a check
    // stamped ten seconds in the future gives -10,000 ms, which would pass the age test alone, so
    // launchd is asked again.
    if (m_lastServiceLoadedCheck.isValid() && m_lastServiceLoadedCheck.msecsTo(now) < qint64(kServiceLoadedTTL * 1000)
        && m_lastServiceLoadedCheck <= now) {
        done(m_cachedServiceLoaded);
        return;
    }
    launchctlList(kServiceLabel, this, [this, done = std::move(done)](bool loaded) {
        m_cachedServiceLoaded = loaded;
        // Stamped when the answer arrives, so the time launchctl takes does not shorten the
        // cache's life.
        m_lastServiceLoadedCheck = QDateTime::currentDateTimeUtc();
        done(loaded);
    });
}

double StatusModel::commandLimit(const QString &command)
{
    static const QStringList kUnlimited = { u"relocate-now"_s, u"clean-app-caches"_s, u"rollback --yes"_s };
    // The whole text must match: "rollback --yes" runs without a limit, "rollback" alone gets 60
    // seconds. runServiceCommand() does not consult this; its caller passes the result as the
    // limit.
    return kUnlimited.contains(command) ? kNoLimit : kCommandTimeout;
}

void StatusModel::clearActionOutput()
{
    setActionOutput(QString());
}

void StatusModel::runServiceCommand(
    const QString &command, std::function<void(const QString &)> done, double limitSeconds)
{
    // The full command text is the key, and finishCommand() must remove the same text.
    addAction(command);
    // "rollback --yes" becomes two arguments. There is no quoting, so an argument cannot contain a
    // blank.
    const QStringList args = command.split(u' ', Qt::SkipEmptyParts);
    // Test builds may shorten a limit; none stays none.
    const double limit = std::isfinite(limitSeconds) ? limitSeconds * TestHooks::timeScale() : limitSeconds;
    runScript(scriptPath(),
        args,
        limit,
        {},
        this,
        [this, command, done = std::move(done)](const ProcessResult &result) mutable {
            const QString trimmed = result.output.trimmed();
            setActionOutput(trimmed);
            if (result.status != 0)
                setLastError(u"exit %1 \u2014 "_s.arg(result.status) + trimmed.left(kErrorExcerpt));
            finishCommand(command, result.output, std::move(done));
        });
}

void StatusModel::startService(std::function<void(const QString &)> done)
{
    const QString action = u"start-service"_s;
    addAction(action);
    // A failed load ends the action here, without a kick-start. A failed kick-start shows only in
    // lastError, since the action output and the completion carry the load's output.
    launchctlReload(agentPlistPath(), this, [this, action, done = std::move(done)](const ProcessResult &load) mutable {
        setActionOutput(load.output.trimmed());
        if (load.status != 0) {
            setLastError(u"Start failed: "_s + load.output.left(kErrorExcerpt));
            finishCommand(action, load.output, std::move(done));
            return;
        }
        // The agent does not run at load: without a kick-start the loop would stay stopped.
        launchctlKickstart(kServiceLabel,
            this,
            [this, action, loadOutput = load.output, done = std::move(done)](const ProcessResult &kick) mutable {
                if (kick.status != 0)
                    setLastError(u"Start failed: "_s + kick.output.left(kErrorExcerpt));
                finishCommand(action, loadOutput, std::move(done));
            });
    });
}

void StatusModel::stopService(std::function<void(const QString &)> done)
{
    const QString action = u"stop-service"_s;
    addAction(action);
    launchctlUnload(
        agentPlistPath(), this, [this, action, done = std::move(done)](const ProcessResult &result) mutable {
            if (result.status != 0)
                setLastError(u"Stop failed: "_s + result.output.left(kErrorExcerpt));
            setActionOutput(result.output.trimmed());
            finishCommand(action, result.output, std::move(done));
        });
}

void StatusModel::finishCommand(const QString &action, const QString &output, std::function<void(const QString &)> done)
{
    // The action stays in flight until the refresh ends, so when its name disappears and the
    // completion runs, the published state has already been read anew.
    refresh([this, action, output, done = std::move(done)] {
        removeAction(action);
        if (done)
            done(output);
    });
}

void StatusModel::setStatus(std::optional<ServiceStatus> status)
{
    // The comparison covers every field, timestamp included, so a rewritten file that differs only
    // in its timestamp still signals.
    if (status == m_status)
        return;
    m_status = std::move(status);
    emit statusChanged();
}

void StatusModel::setServiceInstalled(bool installed)
{
    m_serviceInstalled = installed;
    emit serviceInstalledChanged();
}

void StatusModel::setServiceLoaded(bool loaded)
{
    m_serviceLoaded = loaded;
    emit serviceLoadedChanged();
}

void StatusModel::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

void StatusModel::setActionOutput(QString output)
{
    m_actionOutput = std::move(output);
    emit actionOutputChanged();
}

void StatusModel::addAction(const QString &action)
{
    m_actionsInFlight.insert(action);
    emit actionsInFlightChanged();
}

void StatusModel::removeAction(const QString &action)
{
    m_actionsInFlight.remove(action);
    emit actionsInFlightChanged();
}
