/*
 * Turns raw machine readings into rounded numbers, short warnings and full sentences. The
 * functions keep no state: each call queries the sources or host names again, so two calls in a
 * row may disagree slightly. Both summaries are built on the same percentage, processor ratio and
 * limits, but the load summary reports only what is notable while the resource summary describes
 * every reading it could get.
 */
#include "Assistant/MachineFacts.h"

#include <cmath>

#include <QStringList>

#include "Platform/HostNames.h"

using namespace Qt::StringLiterals;

namespace MachineFacts
{

namespace
{

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// Inclusive lower limits, compared with the already rounded percentage: 77.5% rounds to 78 and
// counts as high.
constexpr std::int64_t kHighMemoryPercent = 78;
constexpr std::int64_t kVeryHighMemoryPercent = 90;
// Limits for the load per processor: a load of 6 on 8 processors is 0.75, which is busy, and a
// load of 8 is 1.0, which is very busy.
constexpr double kBusyRatio = 0.6;
constexpr double kVeryBusyRatio = 1.0;

// Only a truly empty string becomes none; a name made of white space passes through.
std::optional<QString> nonEmpty(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The one-minute load per processor; a count below 2 divides by 1.
std::optional<double> processorRatio(const MachineInfo::Sources &sources)
{
    const std::optional<double> load = MachineInfo::loadAverageOneMinute(sources);
    if (!load)
        return std::nullopt;
    const int processors = MachineInfo::activeProcessorCount(sources);
    return *load / (processors >= 2 ? processors : 1);
}

QString memoryLevel(std::int64_t percent)
{
    if (percent >= kVeryHighMemoryPercent)
        return u"very high"_s;
    if (percent >= kHighMemoryPercent)
        return u"high"_s;
    return u"normal"_s;
}

QString processorLevel(double ratio)
{
    if (ratio >= kVeryBusyRatio)
        return u"very busy"_s;
    if (ratio >= kBusyRatio)
        return u"busy"_s;
    return u"mostly idle"_s;
}

QString heatLevel(int state)
{
    switch (state) {
    case 1:
        return u"slightly warm"_s;
    case 2:
        return u"running hot"_s;
    case 3:
        return u"very hot and throttling"_s;
    // State 0 and any value outside 1 to 3 read as normal.
    default:
        return u"normal"_s;
    }
}

} // namespace

std::int64_t physicalMemoryGB(const MachineInfo::Sources &sources)
{
    const std::optional<std::int64_t> bytes = MachineInfo::physicalMemoryBytes(sources);
    // 17179869184 bytes give 16. The 0 for an unreadable size is what callers test before quoting
    // a number.
    return bytes ? static_cast<std::int64_t>(std::round(static_cast<double>(*bytes) / kGiB)) : 0;
}

std::optional<std::int64_t> memoryInUsePercent(const MachineInfo::Sources &sources)
{
    const std::optional<std::int64_t> total = MachineInfo::physicalMemoryBytes(sources);
    const std::optional<std::int64_t> inUse = MachineInfo::memoryInUseBytes(sources);
    // The zero check keeps the division below defined. The result is not capped, so a use above
    // the total would give more than 100; 12 GiB of 16 gives 75.
    if (!total || !inUse || *total == 0)
        return std::nullopt;
    return static_cast<std::int64_t>(std::round(static_cast<double>(*inUse) / static_cast<double>(*total) * 100.0));
}

std::optional<double> loadAverageOneMinute(const MachineInfo::Sources &sources)
{
    return MachineInfo::loadAverageOneMinute(sources);
}

std::optional<QString> computerName()
{
    return nonEmpty(HostNames::computerName());
}

std::optional<QString> localHostName()
{
    return nonEmpty(HostNames::localHostName());
}

std::optional<QString> sysctlString(const QString &name, const MachineInfo::Sources &sources)
{
    if (name == u"hw.model"_s) {
        if (const std::optional<QString> model = MachineInfo::hardwareModel(sources))
            return model;
        return MachineInfo::deviceTreeModel(sources);
    }
    if (name == u"machdep.cpu.brand_string"_s)
        return MachineInfo::processorName(sources);
    return std::nullopt;
}

// The order is fixed: memory, heat, power mode, processor. Milder states stay out, so a slightly
// warm Mac or a ratio of 0.7 adds nothing.
QString machineLoadSummary(const MachineInfo::Sources &sources)
{
    QStringList items;
    if (const std::optional<std::int64_t> percent = memoryInUsePercent(sources)) {
        if (*percent >= kVeryHighMemoryPercent)
            items << u"memory is under heavy pressure"_s;
        else if (*percent >= kHighMemoryPercent)
            items << u"memory is getting tight"_s;
    }
    const int heat = MachineInfo::thermalState(sources);
    if (heat == 3)
        items << u"the Mac is very hot and throttling"_s;
    else if (heat == 2)
        items << u"the Mac is running hot"_s;
    if (MachineInfo::lowPowerMode(sources))
        items << u"Low Power Mode is on"_s;
    if (const std::optional<double> ratio = processorRatio(sources); ratio && *ratio >= kVeryBusyRatio)
        items << u"the processor is very busy"_s;
    return items.join(u"; "_s);
}

QString systemResourcesSummary(const MachineInfo::Sources &sources)
{
    QStringList sentences;
    // Leaves the sentence out both for an unreadable size and for one that rounds to 0.
    if (const std::int64_t gigabytes = physicalMemoryGB(sources); gigabytes >= 1)
        sentences << u"Total memory (RAM): about %1 GB."_s.arg(gigabytes);
    if (const std::optional<std::int64_t> percent = memoryInUsePercent(sources))
        sentences << u"Memory in use: about %1% (%2 memory pressure)."_s.arg(*percent).arg(memoryLevel(*percent));
    // The processor count is printed as reported, while processorRatio() divides by at least 1.
    // Without a load reading the sentence keeps the count and drops the rating.
    const int processors = MachineInfo::activeProcessorCount(sources);
    if (const std::optional<double> ratio = processorRatio(sources))
        sentences << u"CPU: %1 cores, currently %2."_s.arg(processors).arg(processorLevel(*ratio));
    else
        sentences << u"CPU: %1 cores."_s.arg(processors);
    // The power mode has no sentence of its own; it is appended to the temperature, which is
    // always written and so keeps the summary from being empty.
    const QString lowPower = MachineInfo::lowPowerMode(sources) ? u"; Low Power Mode is on"_s : QString();
    sentences << u"Temperature: "_s + heatLevel(MachineInfo::thermalState(sources)) + lowPower + u'.';
    return sentences.join(u' ');
}

} // namespace MachineFacts
