/*
 * Measures a volume with one `statvfs` call, timed by a clock that callers can replace, and turns
 * its block counts into bytes. `measureAll` repeats this for a list, each path waiting for the one
 * before.
 */
#include "Foundation/VolumeMeasurement.h"

#include <chrono>
#include <limits>
#include <sys/statvfs.h>

#include <QFile>

#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kSlowSeconds = 1.0;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

qint64 bytesOf(unsigned long long blocks, unsigned long long blockSize)
{
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    // Dividing first avoids the overflow it tests for: with 4096-byte blocks, counts above 2^51 -
    // 1 are held at the largest qint64. The zero check keeps the division valid.
    if (blockSize != 0 && blocks > kMax / blockSize)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * blockSize);
}

} // namespace

std::optional<VolumeMeasurement> VolumeMeasurement::measure(const QString &path)
{
    return measure(path, steadySeconds);
}

std::optional<VolumeMeasurement> VolumeMeasurement::measure(const QString &path, const Clock &clock)
{
    const double start = clock();
    struct statvfs facts {
    };
    // An empty path fails here without a query.
    const bool answered = !path.isEmpty() && ::statvfs(QFile::encodeName(path).constData(), &facts) == 0;
    const double elapsed = clock() - start;
    // Tested before the failure return, so a slow query that fails is logged too.
    if (elapsed > kSlowSeconds) {
        SystemLog::write(u"[SpaceCalculator] SLOW measure(%1) took %2s — a statfs stall this long freezes the UI "
                         "if it runs on the main thread."_s.arg(path, QString::number(elapsed, 'f', 1)));
    }
    if (!answered)
        return std::nullopt;

    VolumeMeasurement measurement;
    measurement.path = path;
    // `statvfs` counts blocks in units of `f_frsize`, not `f_bsize`.
    measurement.totalBytes = bytesOf(facts.f_blocks, facts.f_frsize);
    // Linux keeps no space that it would purge on demand: available for important use is the
    // plain available figure, so free and available are the same.
    measurement.availableBytes = bytesOf(facts.f_bavail, facts.f_frsize);
    measurement.freeBytes = measurement.availableBytes;
    measurement.measuredAt = QDateTime::currentDateTimeUtc();
    return measurement;
}

QMap<QString, VolumeMeasurement> VolumeMeasurement::measureAll(const QStringList &paths)
{
    QMap<QString, VolumeMeasurement> measurements;
    for (const QString &path : paths) {
        // A path that fails has no entry in the map, so callers must look it up rather than expect
        // one per path.
        if (std::optional<VolumeMeasurement> measurement = measure(path))
            measurements.insert(path, *measurement);
    }
    return measurements;
}
