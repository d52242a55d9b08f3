#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

// Facts about this machine, read where the platform keeps them. On macOS these are the
// registry's platform UUID, /var/db/.AppleSetupDone and sysctl; here /etc/machine-id, its
// modification time, DMI and os-release; the load figures come from /proc, sysconf,
// getloadavg, the thermal zones' trip points and power-profiles-daemon. Every reader gives nothing when its source is
// missing or empty, and the caller picks the substitute.
namespace MachineInfo
{

// The files the readers look at; tests point them elsewhere.
struct Sources {
    QString machineIdFile;
    QString setupDoneFile;
    QString productNameFile;
    QStringList osReleaseFiles;
    QString memInfoFile;
    QString cpuInfoFile;
    // The folder holding thermal_zone*/ with temp and trip_point_<n>_{type,temp}.
    QString thermalFolder;
    QString deviceTreeModelFile;
    QString kernelReleaseFile;
    // Empty: getloadavg.
    QString loadAverageFile;
    // 0: the processors online, by sysconf.
    int processorCount = 0;
    // Unset: power-profiles-daemon's active profile, asked on the system bus.
    std::optional<QString> activePowerProfile;
    // This process's memory figures in pages (/proc/self/statm).
    QString statmFile;
    // Seconds since boot, then idle seconds (/proc/uptime).
    QString uptimeFile;
};

Sources systemSources();

// The machine id exactly as the file holds it, without its line feed.
std::optional<QString> platformUUID(const Sources &sources);
// An identifier of this machine for this application alone, so that records never carry the
// machine id itself: HMAC-SHA-256 keyed by the machine id over "com.velmora.app", its first
// 16 bytes as an upper-case UUID (marked version 4, RFC 4122 variant). Nothing when the
// machine id cannot be read.
std::optional<QString> appSpecificUUID(const Sources &sources);
// The setup file's modification time as 2023-04-05T06:07:08Z.
std::optional<QString> setupDoneDate(const Sources &sources);
// The hardware model name, trimmed.
std::optional<QString> hardwareModel(const Sources &sources);
// The system's human-readable name and version (os-release PRETTY_NAME, else the kernel's).
QString osVersion(const Sources &sources);
// MemTotal of the memory statistics, in bytes.
std::optional<std::int64_t> physicalMemoryBytes(const Sources &sources);
// Memory in use, MemTotal − MemAvailable, in bytes; nothing when either is missing.
std::optional<std::int64_t> memoryInUseBytes(const Sources &sources);
// This process's resident memory: statm's second figure times the page size, in bytes.
std::optional<std::int64_t> residentMemoryBytes(const Sources &sources);
// Seconds since the machine started, from the uptime file's first figure.
std::optional<double> uptimeSeconds(const Sources &sources);
// Processors online; at least 1.
int activeProcessorCount(const Sources &sources);
// The one-minute load average.
std::optional<double> loadAverageOneMinute(const Sources &sources);
// 0 nominal, 1 fair (within 10 °C of the lowest passive, hot or critical trip point of a
// zone), 2 serious (a hot trip point reached), 3 critical (a passive or critical one reached:
// the kernel throttles). 0 without zones that have trip points.
int thermalState(const Sources &sources);
// The active power profile is "power-saver".
bool lowPowerMode(const Sources &sources);
// The first "model name" of the processor list.
std::optional<QString> processorName(const Sources &sources);
// The board's model as the device tree names it (machines without DMI).
std::optional<QString> deviceTreeModel(const Sources &sources);
// The running kernel's release, e.g. "6.1.0-18-amd64".
std::optional<QString> kernelRelease(const Sources &sources);
// The system's name and version with the kernel release: "Debian GNU/Linux 12 (bookworm),
// kernel 6.1.0-18-amd64".
QString systemVersion(const Sources &sources);
// The processor architecture this program was built for ("x86_64", "arm64").
QString architecture();
// The region of the current locale (LC_ALL, else LC_MESSAGES, else LANG), e.g. "US".
std::optional<QString> localeRegion();
// The region part of a POSIX locale name such as "de_CH.UTF-8@euro"; nothing for "C".
std::optional<QString> regionOfLocaleName(const QString &name);

} // namespace MachineInfo
