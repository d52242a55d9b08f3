#pragma once

#include <optional>

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

// The Time Machine destination `tmutil destinationinfo` reports, with the date of its latest
// completed backup (`tmutil latestbackup -d <mount point>`).
struct TimeMachineDestination {
    QString name;
    QString mountPoint;
    std::optional<QDateTime> latestBackup;

    friend bool operator==(const TimeMachineDestination &, const TimeMachineDestination &) = default;
};

// Whether a snapshot's state already lives on the backup destination.
enum class SnapshotBackupState {
    BackedUp, // no later than the destination's latest backup
    NotBackedUp, // no destination, no latest backup, or later than it
    RequiredByMacOS, // a system-update snapshot
    Undetermined, // no date to compare
};

// One local snapshot of the startup volume as `tmutil listlocalsnapshots` names it: a Time
// Machine snapshot "com.apple.TimeMachine.<yyyy-MM-dd-HHmmss>.local" or a system-update
// snapshot "com.apple.os.update-…", which has no date and is never deleted.
struct LocalSnapshot {
    QString name; // the listing line, blanks and tabs trimmed; the identity
    QString identifier; // the argument of `tmutil deletelocalsnapshots`
    std::optional<QDateTime> date; // local time; none for system updates and impossible stamps
    bool isSystemUpdate = false;

    const QString &id() const
    {
        return name;
    }

    // One listing line; none for headers, other owners' snapshots, stamps of another shape,
    // and lines holding control characters (a tab or carriage return inside the name).
    static std::optional<LocalSnapshot> parse(QStringView line);
    // A "yyyy-MM-dd-HHmmss" stamp in the current time zone; none when it is no real time.
    static std::optional<QDateTime> dateFromStamp(const QString &stamp);
    // Seventeen characters, "-" at positions 4, 7 and 10 and a numeric character at every
    // other position (any Unicode numeric, as the deletion check has always accepted).
    static bool isValidIdentifier(const QString &identifier);

    // "2 hours ago" against `now` in full units; the identifier when there is no date.
    QString relativeDateText(const QDateTime &now) const;
    QString relativeDateText() const;
    SnapshotBackupState backupState(const std::optional<TimeMachineDestination> &destination) const;

    friend bool operator==(const LocalSnapshot &, const LocalSnapshot &) = default;
};

size_t qHash(const LocalSnapshot &snapshot, size_t seed = 0) noexcept;
