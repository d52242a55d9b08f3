#include "Platform/InternetDate.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{

// The decimal value of text[at, at + count), or -1 unless every character is an ASCII digit.
int digits(const QString &text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

namespace InternetDate
{

QString format(const QDateTime &time)
{
    return time.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

QString formatWithMilliseconds(const QDateTime &time)
{
    return time.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"_s);
}

std::optional<QDateTime> parse(const QString &text)
{
    // 2025-03-04T10:20:30Z or 2025-03-04T10:20:30+01:00
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    const auto at = [&](qsizetype i, char16_t c) {
        return text.at(i).unicode() == c;
    };
    if (!at(4, u'-') || !at(7, u'-') || !at(10, u'T') || !at(13, u':') || !at(16, u':'))
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (!at(19, u'Z'))
            return std::nullopt;
    } else {
        const bool plus = at(19, u'+');
        if ((!plus && !at(19, u'-')) || !at(22, u':'))
            return std::nullopt;
        const int offsetHours = digits(text, 20, 2);
        const int offsetMinutes = digits(text, 23, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (plus ? 1 : -1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

std::optional<QDateTime> parseWithFractionalSeconds(const QString &text)
{
    if (text.size() < 21 || text.at(19) != u'.')
        return std::nullopt;
    qsizetype end = 20;
    while (end < text.size() && text.at(end).unicode() >= u'0' && text.at(end).unicode() <= u'9')
        ++end;
    if (end == 20)
        return std::nullopt;
    const std::optional<QDateTime> whole = parse(text.left(19) + text.mid(end));
    if (!whole)
        return std::nullopt;
    // Milliseconds from the first three digits; further digits are below the clock's grain.
    const QString fraction = (text.mid(20, std::min<qsizetype>(end - 20, 3)) + u"00"_s).left(3);
    return whole->addMSecs(fraction.toInt());
}

} // namespace InternetDate
