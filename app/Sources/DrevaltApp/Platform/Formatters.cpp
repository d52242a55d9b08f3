#include "Platform/Formatters.h"

#include <array>

namespace Formatters
{

const ByteCountFormatter &sharedByteCountFormatter()
{
    static const ByteCountFormatter formatter;
    return formatter;
}

const ByteCountFormatter &memoryByteCountFormatter()
{
    static const ByteCountFormatter formatter = [] {
        ByteCountFormatter memory;
        memory.countStyle = ByteCountFormatter::CountStyle::Memory;
        return memory;
    }();
    return formatter;
}

const DateTimeFormatter &dateTimeFormatter(DateTimeFormatter::Style dateStyle, DateTimeFormatter::Style timeStyle)
{
    static constexpr int kStyles = 5;
    static const std::array<DateTimeFormatter, kStyles * kStyles> formatters = [] {
        std::array<DateTimeFormatter, kStyles * kStyles> all;
        for (int date = 0; date < kStyles; ++date) {
            for (int time = 0; time < kStyles; ++time) {
                all[std::size_t(date * kStyles + time)].dateStyle = DateTimeFormatter::Style(date);
                all[std::size_t(date * kStyles + time)].timeStyle = DateTimeFormatter::Style(time);
            }
        }
        return all;
    }();
    return formatters[std::size_t(int(dateStyle) * kStyles + int(timeStyle))];
}

const RelativeDateFormatter &relativeDateFormatter(RelativeDateFormatter::UnitsStyle style)
{
    static const RelativeDateFormatter full;
    static const RelativeDateFormatter abbreviated = [] {
        RelativeDateFormatter formatter;
        formatter.unitsStyle = RelativeDateFormatter::UnitsStyle::Abbreviated;
        return formatter;
    }();
    return style == RelativeDateFormatter::UnitsStyle::Full ? full : abbreviated;
}

} // namespace Formatters
