/*
 * Keeps the last run's summary in memory and measures the applications folder, announcing updates
 * through changed(). The refresh timer and outside callers go through reload(), which compares the
 * file's time with the stored one, parses the text, updates the dismissal state and credits the
 * heartbeat. Footprint requests take a second path: a restarted delay, a `du` walk on a pool
 * thread, then a result posted back to the main thread. Both paths write m_liveAppsGB, so the
 * later one to finish sets its value. A generation counter discards measurements that a newer
 * request has overtaken.
 */
#include "Space/FreeSpaceResult.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>

#include "AppRelocation/AppRelocatorEngine.h"
#include "Foundation/HeartbeatManager.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/UserDefaults.h"
#include "Service/ServiceHealth.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/ICloudOptimiser.h"

using namespace Qt::StringLiterals;

namespace
{

// `du -sk` counts in units of 1024 bytes, and 1024 x 1024 of them make a gibibyte.
constexpr qint64 kKibibytesPerGibibyte = 1'048'576;
constexpr qint64 kNanosPerMilli = 1'000'000;

// Tells three cases apart: absent, present with a time and size, and present but not readable by
// stat, which leaves `modified` empty.
struct FreeSpaceFileFacts {
    bool present = false; // a file (or a link to one) is there
    std::optional<FreeSpaceResult::FileTime> modified;
    qint64 size = 0;
};

// stat follows links, so a link whose target is missing counts as absent, and so does anything
// that isn't a regular file, such as a folder.
FreeSpaceFileFacts freeSpaceFileFacts(const QString &path)
{
    struct stat facts {
    };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0) {
        // Gone is gone; anything else (a folder we may not search) is there without a time.
        return { errno != ENOENT && errno != ENOTDIR, std::nullopt, 0 };
    }
    if (!S_ISREG(facts.st_mode))
        return {};
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5,000,000,020.
    return { true, static_cast<qint64>(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec, facts.st_size };
}

// The whole file as strict UTF-8 without NUL bytes; none when it cannot be read so.
std::optional<QString> freeSpaceFileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asking for one byte past the limit reveals an oversized file without reading all of it, even
    // if it grew after its size was checked.
    const QByteArray bytes = file.read(FreeSpaceResult::kMaxFileBytes + 1);
    if (bytes.size() > FreeSpaceResult::kMaxFileBytes || bytes.contains('\0'))
        return std::nullopt;
    // Stateless makes a character cut off at the end of the data an error instead of keeping it
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// File times are in nanoseconds and QDateTime counts milliseconds, so `when` is scaled up. With
// `when` at 1,000 ms, a file time of 1,000,000,000 is not after it, but 1,000,000,001 is.
bool freeSpaceModifiedAfter(FreeSpaceResult::FileTime modified, const QDateTime &when)
{
    return modified > when.toMSecsSinceEpoch() * kNanosPerMilli;
}

} // namespace

// Starts the polling but reads nothing yet: latest() stays empty until a caller runs reload() or
// the first interval ends.
FreeSpaceResult::FreeSpaceResult(QObject *parent)
    : QObject(parent)
{
    m_refreshTimer.setInterval(kRefreshIntervalMs);
    m_refreshTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &FreeSpaceResult::reload);
    m_refreshTimer.start();

    m_footprintDelay.setSingleShot(true);
    // Never early: a burst of requests within the delay must collapse into one walk.
    m_footprintDelay.setTimerType(Qt::PreciseTimer);
    m_footprintDelay.setInterval(kFootprintDelayMs);
    connect(&m_footprintDelay, &QTimer::timeout, this, [this] {
        // Remembers which request this walk serves, for comparison when the result arrives.
        const quint64 generation = m_footprintGeneration;
        emit footprintMeasurementStarted();
        const QPointer self(this);
        // The walk blocks until `du` ends, so it runs off the main thread. The worker only carries
        // `self` along and never dereferences it.
        QThreadPool::globalInstance()->start([self, generation] {
            const qint64 gb = measureFootprintGB(PlatformPaths::applicationsFolder());
            // Called from a pool thread, this queues the lambda on the application's thread. The
            // null check and the writes happen there, where the object lives, so it can't be
            // destroyed between them.
            QMetaObject::invokeMethod(qApp, [self, generation, gb] {
                // A later request makes this measurement stale.
                if (!self || self->m_footprintGeneration != generation)
                    return;
                self->m_liveAppsGB = gb;
                emit self->changed();
            });
        });
    });

    AppBus::shared().observe(AppRelocatorEngine::kDidCompleteMove, this, [this](const BusNotification &notice) {
        const QVariant success = notice.userInfo.value(u"success"_s);
        // The type is checked as well because QVariant would also convert other values, such as
        // the string "true", to true.
        if (success.typeId() == QMetaType::Bool && success.toBool())
            refreshAppsFootprint();
    });
    AppBus::shared().observe(
        AppRelocatorEngine::kDidCompleteRestore, this, [this](const BusNotification &) { refreshAppsFootprint(); });
}

FreeSpaceResult::~FreeSpaceResult() = default;

FreeSpaceResult &FreeSpaceResult::shared()
{
    // Kept for the life of the process: its timer and observers are the application's.
    static auto *result = new FreeSpaceResult;
    return *result;
}

void FreeSpaceResult::reportToServiceHealth()
{
    // Both lambdas look up the shared objects when they are called, so each read sees the current
    // state. Without a summary the second one reports no run.
    ServiceHealth::setFreeSpaceReads([] { return FreeSpaceRunner::shared().isRunning(); },
        []() -> std::optional<ServiceHealth::FreeSpaceRun> {
            const std::optional<FreeSpaceSummary> latest = shared().latest();
            if (!latest)
                return std::nullopt;
            return ServiceHealth::FreeSpaceRun { latest->finishedAt, latest->totalFreedBytes() };
        });
}

QString FreeSpaceResult::summaryPath()
{
    return QDir::homePath() + u"/.velmora/state/last-free-space.txt"_s;
}

// A missing file leaves the last summary in place, and an unchanged time ends the call without a
// signal. When the time can't be read, the file is tried again on each call.
void FreeSpaceResult::reload()
{
    const QString path = summaryPath();
    const FreeSpaceFileFacts facts = freeSpaceFileFacts(path);
    if (!facts.present)
        return;
    if (m_fileModTime && facts.modified && *m_fileModTime == *facts.modified)
        return;
    // Stored before the text is read, so an unusable file isn't opened again until its time
    // changes. The earlier summary then stays, but changed() is still emitted because the file
    // time moved.
    m_fileModTime = facts.modified;
    const std::optional<QString> text = facts.size > kMaxFileBytes ? std::nullopt : freeSpaceFileText(path);
    if (!text) {
        emit changed();
        return;
    }
    const Summary summary = Summary::parse(*text);
    m_latest = summary;
    m_liveAppsGB = summary.appsGB;
    // A summary written after the dismissal brings the banner back; one that isn't newer leaves
    // the dismissal standing.
    if (facts.modified && m_acknowledgedAt && freeSpaceModifiedAfter(*facts.modified, *m_acknowledgedAt))
        m_acknowledgedAt.reset();
    if (facts.modified)
        creditHeartbeat(*facts.modified, summary);
    emit changed();
}

// Credits a file time at most once by keeping the newest credited one in the defaults. With 100
// stored, times of 90 and 100 are skipped and 101 is credited. A missing or unreadable entry
// counts as nothing credited yet, and a run that freed nothing leaves the entry alone.
void FreeSpaceResult::creditHeartbeat(FileTime modified, const Summary &summary)
{
    const qint64 total = summary.totalFreedBytes();
    if (total < 1)
        return;
    UserDefaults &defaults = UserDefaults::shared();
    bool known = false;
    const qint64 credited = defaults.value(kHeartbeatDefaultsKey).toString().toLongLong(&known);
    if (known && modified <= credited)
        return;
    HeartbeatManager::shared().recordStorageSaved(total);
    defaults.setValue(kHeartbeatDefaultsKey, QString::number(modified));
}

#ifdef VELMORA_TEST_BUILD
void FreeSpaceResult::resetForTesting()
{
    m_latest.reset();
    m_fileModTime.reset();
    m_acknowledgedAt.reset();
    m_liveAppsGB.reset();
    // Makes a walk already under way drop its result; stopping the timer cancels one that hasn't
    // begun.
    ++m_footprintGeneration;
    m_footprintDelay.stop();
}
#endif

void FreeSpaceResult::setAcknowledgedAt(const std::optional<QDateTime> &when)
{
    m_acknowledgedAt = when;
    emit changed();
}

// Needs a file time as well as a summary, since the time is what a dismissal is compared with. If
// nothing was dismissed, any such summary counts.
bool FreeSpaceResult::hasUnacknowledgedResult() const
{
    if (!m_latest || !m_fileModTime)
        return false;
    return !m_acknowledgedAt || freeSpaceModifiedAfter(*m_fileModTime, *m_acknowledgedAt);
}

// Restarting the timer counts the delay from the latest request: calls at 0, 500 and 1,000 ms lead
// to one walk at about 2,200 ms. The new generation also outdates a walk that is already running.
void FreeSpaceResult::refreshAppsFootprint()
{
    ++m_footprintGeneration;
    m_footprintDelay.start();
    emit footprintRequested();
}

qint64 FreeSpaceResult::measureFootprintGB(const QString &folder)
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Du);
    request.args = { u"-sk"_s, folder };
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(request);
    if (!finished.launched)
        return 0;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(finished.output);
    if (decoder.hasError())
        return 0;
    const QStringList pieces = text.split(QRegularExpression(u"[ \t\n]"_s), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return 0;
    bool ok = false;
    const qint64 kibibytes = pieces.first().toLongLong(&ok);
    // Division drops the fraction: 1,572,864 KiB gives 1. A folder below one gibibyte gives 0, the
    // same value as a failed measurement.
    return ok ? kibibytes / kKibibytesPerGibibyte : 0;
}

FreeSpaceRunner &FreeSpaceResult::freeSpaceRunner() const
{
    return m_freeSpaceRunner ? *m_freeSpaceRunner : FreeSpaceRunner::shared();
}

ICloudOptimiser &FreeSpaceResult::cloudOptimiser() const
{
    return m_cloudOptimiser ? *m_cloudOptimiser : ICloudOptimiser::shared();
}

// The pointers are borrowed and must stay valid while set; null goes back to the shared runner.
// Call this before observeRunning(), which connects to the runners in effect at that moment.
void FreeSpaceResult::setRunners(FreeSpaceRunner *freeSpace, ICloudOptimiser *cloud)
{
    m_freeSpaceRunner = freeSpace;
    m_cloudOptimiser = cloud;
}

bool FreeSpaceResult::freeSpaceRunning() const
{
    return freeSpaceRunner().isRunning();
}

bool FreeSpaceResult::cloudOptimiserRunning() const
{
    return cloudOptimiser().isRunning();
}

void FreeSpaceResult::observeRunning(std::function<void()> changed)
{
    // Both runners report every change of isRunning through runningChanged.
    connect(&freeSpaceRunner(), &FreeSpaceRunner::runningChanged, this, changed);
    connect(&cloudOptimiser(), &ICloudOptimiser::runningChanged, this, changed);
}

void FreeSpaceResult::runFreeSpace()
{
    freeSpaceRunner().run();
}
