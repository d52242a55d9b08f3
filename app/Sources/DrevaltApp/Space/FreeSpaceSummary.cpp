/*
 * Turns the key=value text of a free-space run into a FreeSpaceSummary and words its one-line
 * headline. parse() maps known keys to fields through a table of member pointers, reads numbers
 * with a strict integer reader, then fills missing byte figures from the coarser GB ones. Unknown
 * keys and malformed lines are skipped, so parsing never fails; fields without a line keep their
 * defaults.
 */
#include <QHash>

#include "Platform/Formatters.h"
#include "Space/FreeSpaceResult.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kBytesPerGB = 1'000'000'000;

// An optional sign and decimal digits within the 64-bit range; anything else is 0.
qint64 summaryFileInteger(QStringView value)
{
    qsizetype at = 0;
    bool negative = false;
    if (!value.isEmpty() && (value[0] == u'+' || value[0] == u'-')) {
        negative = value[0] == u'-';
        at = 1;
    }
    if (at == value.size())
        return 0;
    // The 128-bit accumulator lets the range test run after each digit without overflowing itself.
    __int128 number = 0;
    for (; at < value.size(); ++at) {
        const char16_t c = value[at].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        number = number * 10 + (c - u'0');
        // One past the maximum is let through because the minimum has that magnitude:
        // "-9223372036854775808" parses, while the same digits without the sign are turned down by
        // the final range check.
        if (number > static_cast<__int128>(std::numeric_limits<qint64>::max()) + 1)
            return 0;
    }
    if (negative)
        number = -number;
    if (number > std::numeric_limits<qint64>::max() || number < std::numeric_limits<qint64>::min())
        return 0;
    return static_cast<qint64>(number);
}

// GB times 10^9, held at the 64-bit limit.
qint64 summaryGigabytesAsBytes(qint64 gb)
{
    qint64 bytes = 0;
    if (__builtin_mul_overflow(gb, kBytesPerGB, &bytes))
        return gb < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return bytes;
}

} // namespace

FreeSpaceSummary FreeSpaceSummary::parse(QStringView text)
{
    FreeSpaceSummary s;
    const QHash<QString, qint64 FreeSpaceSummary::*> integers {
        { u"before_free_gb"_s, &FreeSpaceSummary::beforeFreeGB },
        { u"after_free_gb"_s, &FreeSpaceSummary::afterFreeGB },
        { u"delta_gb"_s, &FreeSpaceSummary::deltaGB },
        { u"before_free_bytes"_s, &FreeSpaceSummary::beforeFreeBytes },
        { u"after_free_bytes"_s, &FreeSpaceSummary::afterFreeBytes },
        { u"delta_bytes"_s, &FreeSpaceSummary::deltaBytes },
        { u"files_moved"_s, &FreeSpaceSummary::filesMoved },
        { u"caches_cleaned"_s, &FreeSpaceSummary::cachesCleaned },
        { u"bytes_moved"_s, &FreeSpaceSummary::bytesMoved },
        { u"bytes_cleaned"_s, &FreeSpaceSummary::bytesCleaned },
        { u"cloud_bytes_freed"_s, &FreeSpaceSummary::cloudBytesFreed },
        { u"apps_gb"_s, &FreeSpaceSummary::appsGB },
        { u"documents_gb"_s, &FreeSpaceSummary::documentsGB },
        { u"desktop_gb"_s, &FreeSpaceSummary::desktopGB },
        { u"apfs_snapshot_count"_s, &FreeSpaceSummary::apfsSnapshotCount },
    };
    for (QStringView line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // Leading equals signs are not part of the key: "=files_moved=3" still sets filesMoved to
        // 3.
        qsizetype keyStart = 0;
        while (keyStart < line.size() && line[keyStart] == u'=')
            ++keyStart;
        const qsizetype equals = line.indexOf(u'=', keyStart);
        // A line with no separator or nothing after it is ignored, so "delta_gb=" leaves an
        // earlier value standing.
        if (equals < 0 || equals + 1 >= line.size())
            continue;
        const QString key = line.mid(keyStart, equals - keyStart).toString();
        const QStringView value = line.mid(equals + 1);
        // Later lines win over earlier ones with the same key, and a number that cannot be read
        // overwrites with 0.
        if (const auto it = integers.constFind(key); it != integers.cend())
            s.*(it.value()) = summaryFileInteger(value);
        else if (key == u"started_at"_s)
            s.startedAt = value.toString();
        else if (key == u"finished_at"_s)
            s.finishedAt = value.toString();
        else if (key == u"user_has_cache_rule"_s)
            s.userHasCacheRule = value == u"1"_s;
    }
    // A byte figure of 0 counts as absent: before_free_gb=12 alone gives 12,000,000,000 bytes.
    if (s.beforeFreeBytes == 0 && s.beforeFreeGB > 0)
        s.beforeFreeBytes = summaryGigabytesAsBytes(s.beforeFreeGB);
    if (s.afterFreeBytes == 0 && s.afterFreeGB > 0)
        s.afterFreeBytes = summaryGigabytesAsBytes(s.afterFreeGB);
    // Unlike the free figures, a delta may be negative, so -2 GB becomes -2,000,000,000 bytes.
    if (s.deltaBytes == 0 && s.deltaGB != 0)
        s.deltaBytes = summaryGigabytesAsBytes(s.deltaGB);
    return s;
}

QString FreeSpaceSummary::headline() const
{
    if (filesMoved == 0 && cachesCleaned == 0)
        return u"Already optimized \u2014 nothing to clean up"_s;
    const qint64 total = totalFreedBytes();
    // With no positive total, the headline falls back to the counts and claims no freed space.
    if (total > 0)
        return u"Freed "_s + Formatters::sharedByteCountFormatter().string(total) + u" \u2014 "_s
            + QString::number(filesMoved) + u" files moved, "_s + QString::number(cachesCleaned)
            + u" caches cleaned"_s;
    return u"Cleaned "_s + QString::number(filesMoved) + u" files and "_s + QString::number(cachesCleaned)
        + u" caches"_s;
}
