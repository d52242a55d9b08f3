#include "Platform/Formatters.h"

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
