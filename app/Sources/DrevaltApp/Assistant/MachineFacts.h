#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "Platform/MachineInfo.h"

// What the assistant says about the machine itself: memory, processor load, heat, the power
// profile and the machine's names, read afresh at every call. A fact that cannot be read is
// left out, never estimated.
namespace MachineFacts
{

// Physical memory in GiB, rounded half away from zero; 0 when unreadable.
std::int64_t physicalMemoryGB(const MachineInfo::Sources &sources);
// Memory in use as a whole percentage of physical memory.
std::optional<std::int64_t> memoryInUsePercent(const MachineInfo::Sources &sources);
std::optional<double> loadAverageOneMinute(const MachineInfo::Sources &sources);

// The computer's name; none when empty.
std::optional<QString> computerName();
// The network host name; none when empty.
std::optional<QString> localHostName();

// The values the assistant asks for by their system-control names: "hw.model" (the hardware
// model, else the device tree's) and "machdep.cpu.brand_string" (the processor's name).
// None for any other name and for a value that is empty or only white space.
std::optional<QString> sysctlString(const QString &name, const MachineInfo::Sources &sources);

// Short warnings joined with "; " ("memory is getting tight; the Mac is running hot"); empty
// when nothing is notable.
QString machineLoadSummary(const MachineInfo::Sources &sources);

// One sentence per resource, joined with a space; never empty.
QString systemResourcesSummary(const MachineInfo::Sources &sources);

} // namespace MachineFacts
