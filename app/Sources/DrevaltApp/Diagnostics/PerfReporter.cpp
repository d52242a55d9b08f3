/*
 * Takes a performance sample on a repeating schedule and passes it to the telemetry client.
 * start() arms a single-shot timer with a random first delay; each timeout calls sampleAndSend()
 * and then scheduleNext(), which reads the manifest afresh. A sample reads memory on the calling
 * thread, measures the disk on the global pool, then continues in the telemetry client's context
 * to count jobs and send.
 */
#include "Diagnostics/PerfReporter.h"

#include <sys/statvfs.h>

#include <limits>

#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Diagnostics/TelemetryClient.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/InternetDate.h"
#include "Platform/MachineInfo.h"
#include "Platform/TestHooks.h"
#include "Transfers/SyncManager.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr int kFirstDelayLowSeconds = 30;
constexpr int kFirstDelayHighSeconds = 120;
constexpr auto kIntervalWithoutManifest = 3600s;
constexpr auto kShortestInterval = 60s;
// A QTimer holds its interval as int milliseconds.
constexpr std::chrono::milliseconds kLongestInterval { std::numeric_limits<int>::max() };

// (total − available for important use) of the volume holding `path`, in 10^9 bytes.
std::optional<qint64> usedGB(const QString &path)
{
    struct statvfs facts {};
    if (::statvfs(QFile::encodeName(path).constData(), &facts) != 0)
        return std::nullopt;
    // Both counts are in units of f_frsize. f_bavail leaves out blocks reserved for the superuser,
    // so those count as used. With 500,107,862,016 bytes in total and 200,000,000,000 available,
    // the difference is 300,107,862,016, which gives 300.
    const auto total = static_cast<qint64>(facts.f_blocks) * static_cast<qint64>(facts.f_frsize);
    const auto available = static_cast<qint64>(facts.f_bavail) * static_cast<qint64>(facts.f_frsize);
    return std::max<qint64>(total - available, 0) / 1000000000;
}

} // namespace

PerfReporter::Sources PerfReporter::Sources::system()
{
    // bounded() excludes its upper end, hence high + 1: for 30 and 120 both ends can be drawn.
    return { [] { return MachineInfo::residentMemoryBytes(MachineInfo::systemSources()); }, u"/"_s,
        [](int low, int high) { return static_cast<int>(QRandomGenerator::global()->bounded(low, high + 1)); } };
}

PerfReporter::PerfReporter(const ManifestFetcherV2 &fetcher, TelemetryClient &telemetry,
    const SyncManager *syncManager, Sources sources, QObject *parent)
    : QObject(parent)
    , m_fetcher(fetcher)
    , m_telemetry(telemetry)
    , m_syncManager(syncManager)
    , m_sources(std::move(sources))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // Coarse: the wake-up may be late by a fraction of the interval, so the system can batch it.
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    // The sample is not awaited: the next wake-up is armed as soon as it has been set going, so a
    // slow send does not hold up the schedule.
    connect(m_timer, &QTimer::timeout, this, [this] {
        sampleAndSend();
        scheduleNext();
    });
}

PerfReporter::~PerfReporter() = default;

void PerfReporter::start()
{
    if (m_didStart)
        return;
    m_didStart = true;
    arm(std::chrono::seconds(m_sources.randomSeconds(kFirstDelayLowSeconds, kFirstDelayHighSeconds)));
}

void PerfReporter::scheduleNext()
{
    m_timer->stop();
    std::chrono::milliseconds interval = kIntervalWithoutManifest;
    if (const std::optional<ManifestV2> &manifest = m_fetcher.manifest()) {
        // A value of 15 gives 900,000 ms; 0 or less is raised to 60 s below. At most 35,791
        // minutes fit an int of milliseconds, and the check divides the limit instead of
        // multiplying the minutes, so a huge value cannot overflow.
        const qint64 minutes = manifest->behaviour.telemetry.perfSampleMinutes;
        // Past what a timer can hold the interval is simply the longest one.
        interval = minutes > kLongestInterval.count() / 60000 ? kLongestInterval : std::chrono::minutes(minutes);
    }
    arm(std::max<std::chrono::milliseconds>(interval, kShortestInterval));
}

void PerfReporter::arm(std::chrono::milliseconds interval)
{
    // Capped after scaling, so the value handed to the timer fits whatever the scale.
    m_timer->start(std::min(TestHooks::scaled(interval), kLongestInterval));
}

std::optional<std::chrono::milliseconds> PerfReporter::armedInterval() const
{
    if (!m_timer->isActive())
        return std::nullopt;
    return std::chrono::milliseconds(m_timer->interval());
}

QFuture<void> PerfReporter::sampleAndSend()
{
    // Shared because the promise outlives this call and is finished from one of two continuations.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    TelemetryClient::PerfPayload payload;
    payload.sampledAt = InternetDate::formatWithMilliseconds(QDateTime::currentDateTimeUtc());
    // Decimal megabytes: 157,286,400 bytes give 157. Without a reading the field stays unset.
    if (const std::optional<qint64> resident = m_sources.residentBytes())
        payload.ramMB = *resident / 1000000;
    // The telemetry client outlives any reporter; the reporter itself may be gone by then.
    QPointer<PerfReporter> self(this);
    thenWhileAlive(
        QtConcurrent::run(QThreadPool::globalInstance(), [path = m_sources.measuredPath] { return usedGB(path); }),
        &m_telemetry,
        [self, payload, promise](std::optional<qint64> used) mutable {
            if (!self) {
                // Nothing is sent in this case, but whoever waits on the future is still released.
                promise->finish();
                return;
            }
            payload.diskUsedGB = used;
            // Counted after the disk was measured, so it can be a little later than sampledAt.
            payload.inFlightMoves = self->runningSyncJobCount();
            TelemetryClient &telemetry = self->m_telemetry;
            thenWhileAlive(telemetry.sendPerf(payload), &telemetry, [promise] { promise->finish(); });
        });
    m_lastSample = promise->future();
    return m_lastSample;
}

// A newer sample replaces the future, so this does not wait for earlier ones still being sent.
QFuture<void> PerfReporter::lastSample() const
{
    return m_lastSample;
}

std::optional<qint64> PerfReporter::diskUsedGB() const
{
    return usedGB(m_sources.measuredPath);
}

int PerfReporter::runningSyncJobCount() const
{
    if (!m_syncManager)
        return 0;
    const QStringList states = m_syncManager->jobStates();
    return static_cast<int>(states.count(u"running"_s));
}
