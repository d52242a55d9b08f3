/*
 * Measures a list of folders with a few du processes at once and publishes all sizes together.
 * refresh() starts up to kConcurrentMeasurements chains over one shared Measurement; whenever a du
 * ends, its callback stores the size and starts the next path. The callback that finishes the last
 * path queues publishResults to the probe's thread, which replaces the map and emits the signals.
 * The probe's own members have no lock, so refresh() belongs on that same thread.
 */
#include "CleanupRules/CloudUsageProbe.h"

#include <mutex>

#include <QPointer>

#include "CleanupRules/CleanupDiscovery.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

// One refresh's measurements: the next path to start and the results so far. Shared by the
// engine callbacks, which start the next du as each one ends.
struct CloudUsageProbe::Measurement {
    QStringList paths;
    QPointer<CloudUsageProbe> probe;
    // Guards next, finished and results. The paths and the probe are set before the first du
    // starts. Once the last path is finished nothing writes any more, so publishing reads the
    // results without the lock.
    std::mutex mutex;
    qsizetype next = 0;
    qsizetype finished = 0;
    Sizes results;

    static void startNext(const std::shared_ptr<Measurement> &measurement);
};

namespace
{

// Stricter than CleanupDiscovery::diskUsageBytes, which counts a partial total and turns failures
// into 0: here an unknown size stays distinct from 0 bytes.
std::optional<qint64> sizeFrom(const ProcessEngine::Finished &finished)
{
    // A folder read only in part, a failure or the watchdog's terminate: no value.
    if (!finished.launched || finished.timedOut || finished.status != 0)
        return std::nullopt;
    return CleanupDiscovery::bytesFromDiskUsageOutput(finished.output);
}

} // namespace

void CloudUsageProbe::Measurement::startNext(const std::shared_ptr<Measurement> &measurement)
{
    QString path;
    {
        // Held only while a path is taken. The callback locks the same non-recursive mutex, so it
        // must be free before start() is called.
        std::lock_guard lock(measurement->mutex);
        if (measurement->next >= measurement->paths.size())
            return;
        path = measurement->paths.at(measurement->next++);
    }
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Du);
    request.args = { u"-sk"_s, CleanupDiscovery::diskUsageArgument(path) };
    request.timeoutSeconds = kMeasurementLimitSeconds;
    request.mergeStderr = false;
    request.discardStderr = true;
    ProcessEngine::shared().start(std::move(request), [measurement, path](ProcessEngine::Finished finished) {
        bool complete = false;
        {
            std::lock_guard lock(measurement->mutex);
            measurement->results.insert(path, sizeFrom(finished));
            // Each index is handed out once, so exactly one callback sees the counts match: with
            // three paths, the third to end.
            complete = ++measurement->finished == measurement->paths.size();
        }
        if (!complete) {
            startNext(measurement);
            return;
        }
        // Queued to the probe's thread; dropped when the probe is gone.
        if (CloudUsageProbe *probe = measurement->probe.data()) {
            QMetaObject::invokeMethod(
                probe,
                [measurement] {
                    if (measurement->probe)
                        measurement->probe->publishResults(measurement->paths, measurement->results);
                },
                Qt::QueuedConnection);
        }
    });
}

CloudUsageProbe &CloudUsageProbe::shared()
{
    // Never deleted, so no destructor runs at exit. The probe lives in the thread that calls this
    // first, and queued results arrive there.
    static CloudUsageProbe *instance = new CloudUsageProbe();
    return *instance;
}

CloudUsageProbe::CloudUsageProbe(QObject *parent)
    : QObject(parent)
{
}

CloudUsageProbe::~CloudUsageProbe() = default;

const CloudUsageProbe::Sizes &CloudUsageProbe::sizesByPath() const
{
    return m_sizesByPath;
}

std::optional<QDateTime> CloudUsageProbe::lastRefresh() const
{
    return m_lastRefresh;
}

bool CloudUsageProbe::isRefreshing() const
{
    return m_isRefreshing;
}

void CloudUsageProbe::refresh(const QStringList &paths)
{
    // With no paths no du would run and no callback would ever publish, so the empty result is set
    // here directly.
    if (paths.isEmpty()) {
        m_sizesByPath.clear();
        m_lastRefresh = QDateTime::currentDateTimeUtc();
        emit sizesByPathChanged();
        emit lastRefreshChanged();
        return;
    }
    setRefreshing(true);
    // New paths appear at once without a value; known ones keep their previous size until the new
    // results arrive.
    for (const QString &path : paths) {
        if (!m_sizesByPath.contains(path))
            m_sizesByPath.insert(path, std::nullopt);
    }
    emit sizesByPathChanged();
    auto measurement = std::make_shared<Measurement>();
    measurement->paths = paths;
    measurement->probe = this;
    // With fewer paths than chains, the surplus calls find nothing left and return.
    for (int i = 0; i < kConcurrentMeasurements; ++i)
        Measurement::startNext(measurement);
}

void CloudUsageProbe::publishResults(const QStringList &paths, const Sizes &results)
{
    Sizes sizes;
    // Built from the requested paths alone, so entries from earlier refreshes that are no longer
    // listed disappear.
    for (const QString &path : paths)
        sizes.insert(path, results.value(path));
    m_sizesByPath = sizes;
    m_lastRefresh = QDateTime::currentDateTimeUtc();
    emit sizesByPathChanged();
    emit lastRefreshChanged();
    setRefreshing(false);
}

// Emits only on a real change, so repeating the current value notifies nobody.
void CloudUsageProbe::setRefreshing(bool refreshing)
{
    if (m_isRefreshing == refreshing)
        return;
    m_isRefreshing = refreshing;
    emit isRefreshingChanged(refreshing);
}
