/*
 * Chooses how many marks a date axis carries and how they are written. fit() tries the formats in
 * order and, within each, the mark counts from high to low; it writes out the texts of a candidate
 * that is spaced widely enough and takes the first whose texts all differ. The axis range must be
 * set beforehand, since spans and texts are computed from it.
 */
#include "Charts/Views/DateAxisMarks.h"

#include <algorithm>

#include <QDateTimeAxis>
#include <QSet>

using namespace Qt::StringLiterals;

namespace DateAxisMarks
{

namespace
{

constexpr qint64 kSecondMs = 1000;
constexpr qint64 kMinuteMs = 60 * kSecondMs;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

bool allDifferent(const QStringList &marks)
{
    return QSet<QString>(marks.begin(), marks.end()).size() == marks.size();
}

} // namespace

const QList<Format> &daysFirst()
{
    static const QList<Format> formats {
        { u"MMM d"_s, kDayMs },
        { u"MMM d, h AP"_s, kHourMs },
        { u"h:mm AP"_s, kMinuteMs },
        { u"h:mm:ss AP"_s, kSecondMs },
        { u"h:mm:ss.zzz AP"_s, 0 },
    };
    return formats;
}

QStringList texts(const QDateTime &first, const QDateTime &last, int count, const QString &pattern, const QLocale &locale)
{
    QStringList marks;
    const qint64 span = first.msecsTo(last);
    // Multiplies before dividing, which puts the last mark exactly on `last`; a single mark
    // divides by 1 and lands on `first`.
    for (int i = 0; i < count; ++i)
        marks.append(locale.toString(first.addMSecs(span * i / std::max(count - 1, 1)).toLocalTime(), pattern));
    return marks;
}

QStringList texts(const QDateTimeAxis &axis, const QLocale &locale)
{
    return texts(axis.min(), axis.max(), axis.tickCount(), axis.format(), locale);
}

void fit(QDateTimeAxis &axis, int most, int fewest, const QList<Format> &formats, const QLocale &locale)
{
    if (formats.isEmpty())
        return;
    const QDateTime first = axis.min();
    const QDateTime last = axis.max();
    const qint64 span = first.msecsTo(last);
    // At least two marks, so count - 1 below is never 0 and the clamp's bounds stay in order.
    most = std::max(most, 2);
    fewest = std::clamp(fewest, 2, most);
    for (const Format &format : formats) {
        if (span < format.minimumSpanMs)
            continue;
        // Fewer marks stand further apart.
        for (int count = most; count >= fewest; --count) {
            // Three days with `most` at 5: 72 h / 4 = 18 h is too close for days, while 72 h / 3 =
            // 24 h passes with four marks.
            if (span / (count - 1) >= format.minimumSpacingMs
                && allDifferent(texts(first, last, count, format.pattern, locale))) {
                axis.setTickCount(count);
                axis.setFormat(format.pattern);
                return;
            }
        }
    }
    // Too short a span for any marks to differ: the two ends, in the finest format.
    axis.setTickCount(2);
    axis.setFormat(formats.back().pattern);
}

} // namespace DateAxisMarks
