#pragma once

#include "Platform/ByteCountFormatter.h"
#include "Platform/DateTimeFormatter.h"
#include "Platform/DurationFormatter.h"
#include "Platform/RelativeDateFormatter.h"

// The formatters the whole application shares, each made on first use and kept for the life
// of the process. They hold no state that changes, so any thread may use them.
namespace Formatters
{

// File count style, bytes through terabytes, count and unit shown, fractions not padded.
const ByteCountFormatter &sharedByteCountFormatter();
// The same units in the memory count style (1 KB = 1,024 bytes).
const ByteCountFormatter &memoryByteCountFormatter();
// Dates and times by style in the user's locale; kept per style pair.
const DateTimeFormatter &dateTimeFormatter(DateTimeFormatter::Style dateStyle, DateTimeFormatter::Style timeStyle);
// Relative dates in whole words ("2 hours ago") or abbreviated units ("2 hr. ago").
const RelativeDateFormatter &relativeDateFormatter(
    RelativeDateFormatter::UnitsStyle style = RelativeDateFormatter::UnitsStyle::Full);

} // namespace Formatters
