/*
 * Turns byte and second counts into short texts by plain arithmetic, and converts KiB to bytes
 * with clamping at both ends.
 */
#include "Inspector/SizeTexts.h"

#include <array>
#include <limits>

using namespace Qt::StringLiterals;

QString formatBytes(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + u" B"_s;
    static const std::array<QString, 4> kUnits { u"KB"_s, u"MB"_s, u"GB"_s, u"TB"_s };
    double value = double(bytes) / 1000.0;
    size_t unit = 0;
    // 1,500,000 bytes starts as 1500.0 KB and takes one more step to 1.5 MB; the index check stops
    // at TB, so larger values just grow there.
    while (value >= 1000.0 && unit + 1 < kUnits.size()) {
        value /= 1000.0;
        ++unit;
    }
    return QString::asprintf("%.1f ", value) + kUnits[unit];
}

QString formatDuration(qint64 seconds)
{
    if (seconds <= 0)
        return u"—"_s;
    if (seconds < 60)
        return QString::number(seconds) + u's';
    if (seconds < 3600) {
        const qint64 minutes = seconds / 60;
        const qint64 rest = seconds % 60;
        return rest == 0 ? QString::number(minutes) + u'm'
                         : QString::number(minutes) + u"m "_s + QString::number(rest) + u's';
    }
    const qint64 hours = seconds / 3600;
    const qint64 rest = seconds % 3600;
    // A remainder under a minute is dropped: 3659 gives "1h" and 3660 gives "1h 1m".
    return rest <= 59 ? QString::number(hours) + u'h'
                      : QString::number(hours) + u"h "_s + QString::number(rest / 60) + u'm';
}

qint64 bytesFromKiB(qint64 kib)
{
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 1024;
    // Compared before multiplying, since signed overflow is undefined.
    if (kib > kLimit)
        return std::numeric_limits<qint64>::max();
    if (kib < 0)
        return 0;
    return kib * 1024;
}
