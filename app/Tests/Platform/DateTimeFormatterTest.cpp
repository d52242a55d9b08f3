/*
 * Formats one fixed moment in pinned US and German locales and compares each result with a table
 * of expected strings. The strings are gathered while TZ is UTC; the zone is put back before the
 * comparisons start.
 */
#include "Platform/DateTimeFormatter.h"

#include <gtest/gtest.h>

#include "Platform/Formatters.h"
#include "Support/ScopedEnvironment.h"

#include <time.h>

using namespace Qt::StringLiterals;

namespace
{

// Qt may put a narrow no-break space before the day period.
QString plain(QString text)
{
    return text.replace(QChar(0x202F), u' ');
}

TEST(DateTimeFormatterTest, StylesInPinnedLocales)
{
    ScopedEnvironment zone;
    // tzset makes the C library read TZ again, so it follows the change here and again after the
    // restore.
    zone.set("TZ", u"UTC"_s);
    ::tzset();
    using Style = DateTimeFormatter::Style;
    const QDateTime time(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        Style date;
        Style time;
        QLocale locale;
        QString expected;
    } rows[] = {
        { Style::None, Style::Short, us, u"2:05 PM"_s },
        { Style::Medium, Style::None, us, u"Mar 1, 2025"_s },
        { Style::Medium, Style::Short, us, u"Mar 1, 2025, 2:05 PM"_s },
        { Style::None, Style::Short, german, u"14:05"_s },
        { Style::Medium, Style::Short, german, u"1. März 2025, 14:05"_s },
        { Style::None, Style::None, us, QString() },
        { Style::Full, Style::Short, us, u"Saturday, March 1, 2025 at 2:05 PM"_s },
        { Style::Full, Style::None, us, u"Saturday, March 1, 2025"_s },
    };
    QStringList got;
    // A None/None row expects an empty string, and plain() evens out the space before PM so the
    // table can use an ordinary one.
    for (const auto &row : rows)
        got.append(plain(Formatters::dateTimeFormatter(row.date, row.time).string(time, row.locale)));
    zone.restore();
    ::tzset();
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(got.at(qsizetype(i)), rows[i].expected) << i;
}

} // namespace
