/*
 * Maps the service's state to the popover's icon, colour and status text, and its disk figures to
 * the two capacity cards. The three status functions test the service first, installed, then
 * loaded, then reporting, and only then look into the status, so it is never read while absent.
 * Their order of tests is the priority of the messages. Both cards share helpers that turn free
 * and total bytes into a fraction and texts. Time and drive presence are passed in rather than
 * looked up.
 */
#include "Popover/PopoverStatusRules.h"

#include <algorithm>
#include <limits>

#include "Platform/InternetDate.h"
#include "Platform/DrivePresence.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace PopoverStatusRules
{

namespace
{

constexpr std::int64_t kGb = 1000000000;

// Whole gigabytes in bytes; a figure too large for 64 bits stays at the limit.
std::int64_t bytesOf(std::int64_t gb)
{
    std::int64_t bytes = 0;
    // 9223372037 GB no longer fits and gives the largest value. Staying at the limit instead of
    // wrapping keeps comparisons with thresholds in the right order.
    if (__builtin_mul_overflow(gb, kGb, &bytes))
        return gb < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return bytes;
}

// A mount alone is not enough: another disk at the same path fails the marker test.
bool driveReady(const ServiceStatus &s)
{
    return s.mounted && s.markerOk;
}

struct Figures {
    std::int64_t free = 0;
    std::int64_t total = 0;
};

double usedFraction(const Figures &f)
{
    // Keeps an unknown total of 0 from being a divisor. Otherwise 25 free of 100 gives 0.75, and
    // 120 free of 100 is clamped from -0.2 to 0.
    if (f.total < 1)
        return 0;
    return std::clamp((double(f.total) - double(f.free)) / double(f.total), 0.0, 1.0);
}

void fillSizes(CapacityCard &card, const Figures &f)
{
    const ByteCountFormatter &bytes = Formatters::sharedByteCountFormatter();
    card.usedFraction = usedFraction(f);
    card.freeText = bytes.string(f.free) + u" free"_s;
    std::int64_t used = 0;
    // More free than total, or a difference beyond 64 bits, reads as 0 used.
    if (__builtin_sub_overflow(f.total, f.free, &used) || used < 0)
        used = 0;
    card.usageText = bytes.string(used) + u" used of "_s + bytes.string(f.total);
}

} // namespace

DrivePresence realDrivePresence()
{
    return [](const QString &path) { return Platform::isDrivePresent(path); };
}

QString icon(const Inputs &in)
{
    if (!in.serviceInstalled)
        return u"questionmark.circle"_s;
    if (!in.serviceLoaded)
        return u"stop.circle.fill"_s;
    if (!in.status)
        return u"hourglass"_s;
    const ServiceStatus &s = *in.status;
    if (s.paused)
        return u"pause.circle.fill"_s;
    if (driveReady(s) && s.internalFreeGb <= s.lowSpaceCriticalGb)
        return u"exclamationmark.octagon.fill"_s;
    if (driveReady(s) && s.internalFreeGb > s.lowSpaceWarnGb)
        return u"checkmark.circle.fill"_s;
    // Takes what is left: a drive that is not ready, or free space above critical but not above
    // the warning level. With levels 10 and 20, 15 GB free lands here, and colour gives Orange if
    // the drive is ready, else Red.
    return u"exclamationmark.triangle.fill"_s;
}

PopoverColour colour(const Inputs &in)
{
    if (!in.serviceInstalled || !in.serviceLoaded)
        return PopoverColour::Secondary;
    if (!in.status)
        return PopoverColour::Blue;
    const ServiceStatus &s = *in.status;
    if (s.paused)
        return PopoverColour::Orange;
    if (driveReady(s) && s.internalFreeGb > s.lowSpaceCriticalGb)
        return s.internalFreeGb <= s.lowSpaceWarnGb ? PopoverColour::Orange : PopoverColour::Green;
    return PopoverColour::Red;
}

QString text(const Inputs &in, const QDateTime &now, const DrivePresence &drivePresent)
{
    if (!in.serviceInstalled)
        return u"Service not installed"_s;
    if (!in.serviceLoaded)
        return u"Service stopped \u2014 click Start to begin"_s;
    if (!in.status)
        return u"Service starting\u2026"_s;
    const ServiceStatus &s = *in.status;
    // Comes before the pause and disk tests because an old status says nothing about the present.
    // Past the limit, an age of 600 seconds reads "10m". A timestamp that can't be parsed skips
    // the test.
    if (const std::optional<QDateTime> written = InternetDate::parse(s.timestamp)) {
        const qint64 age = written->secsTo(now);
        if (age > kNotRespondingAfter)
            return u"Background service not responding (%1m) \u2014 open Services"_s.arg(age / 60);
    }
    if (s.paused)
        return u"Paused \u2014 automatic actions disabled"_s;
    // An unplugged drive leaves its empty mount-point folder behind: only a mount counts.
    if (!s.nvmePath.isEmpty()) {
        // An empty DrivePresence counts as no drive instead of being called.
        const bool present = drivePresent && drivePresent(s.nvmePath);
        if (!present)
            return u"External drive disconnected"_s;
        if (!s.markerOk)
            return u"Wrong disk at "_s + s.nvmePath;
    }
    if (s.internalFreeGb <= s.lowSpaceCriticalGb)
        return u"Critical \u2014 internal disk full"_s;
    if (s.internalFreeGb <= s.lowSpaceWarnGb)
        return u"Internal disk low"_s;
    return u"All systems normal"_s;
}

CapacityCard internalCard(const ServiceStatus &s)
{
    CapacityCard card;
    card.title = u"Internal"_s;
    // Exact bytes are preferred; whole gigabytes stand in when the status lacks them. The colours
    // below use the same figure, so with a critical level of 10 GB, 10000000000 bytes is Red and
    // one byte more is not.
    const Figures f { s.internalFreeBytes.value_or(bytesOf(s.internalFreeGb)),
        s.internalTotalBytes.value_or(bytesOf(s.internalTotalGb)) };
    fillSizes(card, f);
    if (f.free <= bytesOf(s.lowSpaceCriticalGb))
        card.colour = PopoverColour::Red;
    else if (f.free <= bytesOf(s.lowSpaceWarnGb))
        card.colour = PopoverColour::Orange;
    else
        card.colour = PopoverColour::Accent;
    return card;
}

CapacityCard driveCard(const ServiceStatus &s)
{
    CapacityCard card;
    card.title = u"NVMe"_s;
    // Returns before the sizes are read, so figures reported for an unready drive are not shown.
    if (!driveReady(s)) {
        card.usedFraction = 0;
        card.colour = PopoverColour::Secondary;
        card.freeText = u"\u2014"_s;
        card.usageText = u"Not mounted"_s;
        return card;
    }
    const Figures f { s.nvmeFreeBytes.value_or(bytesOf(s.nvmeFreeGb.value_or(0))),
        s.nvmeTotalBytes.value_or(bytesOf(s.nvmeTotalGb.value_or(0))) };
    fillSizes(card, f);
    card.colour = PopoverColour::Accent;
    return card;
}

} // namespace PopoverStatusRules
