#pragma once

#include <optional>

#include <QString>

// A process that belongs to a desktop application: what callers show and what they need to
// quit it. The desktop id stands where macOS has the bundle identifier.
struct RunningApplication {
    qint32 pid = 0;
    QString desktopId; // the entry's file name without ".desktop", e.g. "org.gnome.Terminal"
    QString localizedName; // the entry's Name in the user's language; empty when it has none
    QString iconName; // the entry's Icon (a theme name or a path); empty when it has none
    QString executablePath; // what /proc/<pid>/exe names; empty when it cannot be read

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

// Which desktop application a process belongs to. Desktop sessions start each application
// in a systemd user scope or service named for its desktop entry (app-[<launcher>-]<id>-
// <random>.scope or app-[<launcher>-]<id>[@<random>].service), and its children stay there;
// a process whose cgroup names no installed entry is no application.
namespace RunningApps
{

// Reads /proc/<pid>/cgroup and the desktop entry afresh. Blocks on file reads: not on the
// main thread when many pids are asked for.
std::optional<RunningApplication> applicationFor(qint32 pid);

// The desktop ids a unit name could stand for, most likely first (the whole name part, then
// the part after a launcher prefix), systemd's \xNN escapes decoded; empty for a unit that
// is no application's.
QStringList desktopIdsInUnitName(const QString &unit);

// The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), which
// tells a process from a later one that was given the same pid; none when it has exited.
std::optional<quint64> startTime(qint32 pid);

// Sends SIGTERM to `pid` only while it is still the process that started at `startTime`;
// false when it has gone, was replaced or the signal could not be sent.
bool terminateIfSame(qint32 pid, quint64 startTime);

#ifdef VELMORA_TEST_BUILD
// Test builds only: read <root>/<pid>/cgroup and <root>/<pid>/exe instead of /proc's; an
// empty root restores /proc.
void setProcRootForTesting(const QString &root);
#endif

} // namespace RunningApps
