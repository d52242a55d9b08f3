/*
 * Writes a point in time by converting it to local time, asking the locale for a date and a time
 * pattern that fit the two styles, and joining the results. An empty part, as from the style None,
 * leaves the other standing alone without a separator. Only the medium date pattern is derived
 * here; the others are the locale's own.
 */
#include "Platform/DateTimeFormatter.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace
{

// Qt has no medium date: the locale's long date with the month abbreviated and the weekday
// left out ("dddd, MMMM d, yyyy" becomes "MMM d, yyyy").
QString mediumDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Four d's stand for the weekday's name. A comma or dot after it and the blanks that follow go
    // too, while the d or dd of the day number stays.
    static const QRegularExpression weekday(u"d{4}[,.]?\\s*"_s);
    format.remove(weekday);
    format.replace(u"MMMM"_s, u"MMM"_s);
    // Where the weekday comes last, removing it leaves a blank at the end.
    return format.trimmed();
}

QString dateFormat(DateTimeFormatter::Style style, const QLocale &locale)
{
    switch (style) {
    case DateTimeFormatter::Style::None:
        return {};
    case DateTimeFormatter::Style::Short:
        return locale.dateFormat(QLocale::ShortFormat);
    case DateTimeFormatter::Style::Medium:
        return mediumDateFormat(locale);
    // Both take the same pattern and differ only in how string() joins the time to it.
    case DateTimeFormatter::Style::Long:
    case DateTimeFormatter::Style::Full:
        return locale.dateFormat(QLocale::LongFormat);
    }
    return {};
}

QString timeFormat(DateTimeFormatter::Style style, const QLocale &locale)
{
    switch (style) {
    case DateTimeFormatter::Style::None:
        return {};
    case DateTimeFormatter::Style::Short:
        return locale.timeFormat(QLocale::ShortFormat);
    case DateTimeFormatter::Style::Medium:
    case DateTimeFormatter::Style::Long:
    case DateTimeFormatter::Style::Full:
        return locale.timeFormat(QLocale::LongFormat);
    }
    return {};
}

} // namespace

QString DateTimeFormatter::string(const QDateTime &time, const QLocale &locale) const
{
    const QDateTime local = time.toLocalTime();
    const QString datePart =
        dateStyle == Style::None ? QString() : locale.toString(local.date(), dateFormat(dateStyle, locale));
    const QString timePart =
        timeStyle == Style::None ? QString() : locale.toString(local.time(), timeFormat(timeStyle, locale));
    if (datePart.isEmpty())
        return timePart;
    if (timePart.isEmpty())
        return datePart;
    return datePart + (dateStyle == Style::Full ? u" at "_s : u", "_s) + timePart;
}
