#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// A point in time as the platform's date formatter writes it in a locale, by a date style and
// a time style: short time "2:05 PM", medium date "Mar 1, 2025", both joined as
// "Mar 1, 2025, 2:05 PM" (en_US). Shown in the time zone of this computer.
class DateTimeFormatter
{
public:
    // Full: the long date with its weekday ("Friday, June 6, 2025"), joined to a time by " at ".
    enum class Style { None, Short, Medium, Long, Full };

    Style dateStyle = Style::None;
    Style timeStyle = Style::None;

    QString string(const QDateTime &time, const QLocale &locale = QLocale()) const;
};
