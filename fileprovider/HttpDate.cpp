/*
 * Reads the date by fixed positions. The length and separators are checked first, so every later
 * substr and digit read stays inside the 29 characters. Names are matched against the two tables,
 * numbers go through digitsAt, and std::chrono decides whether the day exists; a failure at any
 * step gives nullopt.
 */
#include "HttpDate.h"

#include <array>

namespace
{

constexpr std::array<std::string_view, 7> kWeekdays = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
constexpr std::array<std::string_view, 12> kMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"
};

// The number in text[at, at + digits), or -1 when any of them is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t digits)
{
    // The caller must make sure that at + digits lies within the text, because operator[] does not
    // check.
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<Timestamp> parseHttpDate(std::string_view text)
{
    using namespace std::chrono;
    // "Sun, 06 Nov 1994 08:49:37 GMT": 25 characters and the zone.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' '
        || text[19] != ':' || text[22] != ':' || text[25] != ' ')
        return std::nullopt;
    bool weekdayKnown = false;
    for (const auto name : kWeekdays)
        weekdayKnown = weekdayKnown || text.substr(0, 3) == name;
    // Real months start at 1, so 0 is left to mean that no name matched.
    unsigned monthNumber = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i) {
        if (text.substr(8, 3) == kMonths[i])
            monthNumber = i + 1;
    }
    const std::string_view zone = text.substr(26);
    if (!weekdayKnown || monthNumber == 0 || (zone != "GMT" && zone != "UTC"))
        return std::nullopt;
    const int dayNumber = digitsAt(text, 5, 2);
    const int yearNumber = digitsAt(text, 12, 4);
    const int hours = digitsAt(text, 17, 2);
    const int minutes = digitsAt(text, 20, 2);
    const int seconds = digitsAt(text, 23, 2);
    // A second of 60 is refused, so a leap second gives nullopt.
    if (dayNumber < 0 || yearNumber < 0 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0
        || seconds > 59)
        return std::nullopt;
    const year_month_day date { year(yearNumber), month(monthNumber), day(unsigned(dayNumber)) };
    // digitsAt lets through any two digits; days the month lacks, such as 00 or 31 Feb, are
    // stopped here.
    if (!date.ok())
        return std::nullopt;
    return Timestamp(
        sys_days(date) + std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds));
}
