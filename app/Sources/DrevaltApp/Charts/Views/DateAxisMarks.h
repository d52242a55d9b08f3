#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QDateTimeAxis;

// The marks of a date axis, spread evenly over its range as the axis draws them, in the
// coarsest format their spacing allows and never two alike: where a format would write two
// marks the same (hours apart as days, a day that runs 25 hours) fewer marks or the next finer
// format are taken.
namespace DateAxisMarks
{

// A mark format, and the spacing and span of the marks it may write.
struct Format {
    QString pattern;
    qint64 minimumSpacingMs = 0;
    qint64 minimumSpanMs = 0;
};

// The storage charts' formats: the day for marks a day or more apart, else the day and the
// hour, the time to the minute, to the second, to the millisecond.
const QList<Format> &daysFirst();

// The texts of `count` marks from `first` to `last` in `pattern`.
QStringList texts(const QDateTime &first, const QDateTime &last, int count, const QString &pattern, const QLocale &locale);
// The marks `axis` writes now.
QStringList texts(const QDateTimeAxis &axis, const QLocale &locale);
// Gives `axis` (its range already set) between `most` and `fewest` marks, as many as can be,
// in the first of `formats` (coarsest first) that fits their span and spacing and writes no
// two alike.
void fit(QDateTimeAxis &axis, int most, int fewest, const QList<Format> &formats, const QLocale &locale);

} // namespace DateAxisMarks
