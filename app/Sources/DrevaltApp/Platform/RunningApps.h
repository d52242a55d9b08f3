#pragma once

#include <optional>

#include <QList>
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

// A process whose program is an application bundle's: <bundle>.app/Contents/MacOS/<program>.
struct RunningBundleApplication {
    qint32 pid = 0;
    quint64 startTime = 0; // tells this process from a later one given the same pid
    QString bundlePath; // the bundle the program lies in, every link resolved (as /proc/<pid>/exe)
    QString bundleIdentifier; // CFBundleIdentifier; empty when the bundle declares none
    QString localizedName; // CFBundleDisplayName, else CFBundleName, else the bundle's file name
    QString executablePath;
    qint64 ownerID = -1; // the user id it runs as (its /proc entry's owner); -1 when unknown

    friend bool operator==(const RunningBundleApplication &, const RunningBundleApplication &) = default;
};

// Which desktop application a process belongs to. Desktop sessions start each application
// in a systemd user scope or service named for its desktop entry (app-[<launcher>-]<id>-
// <random>.scope or app-[<launcher>-]<id>[@<random>].service), and its children stay there;
// a process whose cgroup names no installed entry is no application.
namespace RunningApps
{

// Reads /proc/<pid>/cgroup and the desktop entry afresh. Blocks on file reads: not on the
// main thread when many pids are asked for. A process that no desktop entry claims but whose
// program lies in an application bundle is that bundle's, with its identifier as desktop id.
std::optional<RunningApplication> applicationFor(qint32 pid);

// The bundle enclosing a program at <bundle>.app/Contents/MacOS/<program>; none for any other
// path (one " (deleted)" mark of a replaced program is not part of the path).
std::optional<QString> enclosingBundle(const QString &executablePath);
// The bundle application the process runs; none when its program is no bundle's.
std::optional<RunningBundleApplication> bundleApplicationFor(qint32 pid);
// Every process of a bundle application that can be seen, by pid; with an identifier, those
// of bundles that declare it. A bundle started through a link is found at its real place, so
// the identifier finds it either way. Reads all of /proc: not on the main thread.
QList<RunningBundleApplication> bundleApplications();
QList<RunningBundleApplication> bundleApplications(const QString &bundleIdentifier);
// SIGTERM, or SIGKILL for the forced form, while the process is still the one found; false
// when it has gone, was replaced or the signal could not be sent.
bool terminate(const RunningBundleApplication &app);
bool forceTerminate(const RunningBundleApplication &app);

// The desktop ids a unit name could stand for, most likely first (the whole name part, then
// the part after a launcher prefix), systemd's \xNN escapes decoded; empty for a unit that
// is no application's.
QStringList desktopIdsInUnitName(const QString &unit);

// The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), which
// tells a process from a later one that was given the same pid; none when it has exited (a
// zombie, whose parent has not collected it, has exited too).
std::optional<quint64> startTime(qint32 pid);

// Sends SIGTERM to `pid` only while it is still the process that started at `startTime`;
// false when it has gone, was replaced or the signal could not be sent.
bool terminateIfSame(qint32 pid, quint64 startTime);

// Test builds only: read <root>/<pid>/cgroup and <root>/<pid>/exe instead of /proc's; an
// empty root restores /proc.
void setProcRootForTesting(const QString &root);

} // namespace RunningApps
