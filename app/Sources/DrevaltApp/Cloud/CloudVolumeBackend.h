#pragma once

#include <optional>
#include <sys/types.h>

#include <QList>
#include <QString>
#include <QStringList>

#include "Platform/MountTable.h"

class QObject;
class QProcess;

// What the combined cloud volume asks of the operating system, and how each system answers:
// on macOS a loopback NFS server (rclone serve nfs) mounted with /sbin/mount and unmounted
// with diskutil and umount; on Linux one `rclone mount` child serving the volume over FUSE,
// unmounted with fusermount3. The command lines are built here and the tables parsed here,
// for either system, so both can be checked anywhere; the manager runs them.
class CloudVolumeBackend final
{
public:
    enum class System { Linux, MacOS };
    static System native();

    explicit CloudVolumeBackend(System system = native());
    System system() const
    {
        return m_system;
    }

    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };

    // One mounted file system, from either system's table.
    struct Mount {
        QString source;
        QString mountPoint;
        QString type;
        QString options;
        bool operator==(const Mount &) const = default;
    };

    // What makes a mount the volume's own. Other mounts are never unmounted by the volume:
    // a user's disk that happens to be named like it, or another program's rclone mount.
    struct Ownership {
        QString volumeName; // "Velmora"
        QString combineRemote; // "VelmoraCloud"
        QString mountsRoot; // <support>/mounts
        std::optional<QString> recordedMount; // the state file's mount point
        uid_t uid = 0;
        QStringList volumeRoots;
    };

    // The lines of macOS's /sbin/mount listing: "<source> on <mount point> (<type>, <options>)".
    // A line without " on " or without " (" after it is skipped.
    static QList<Mount> parseMountListing(const QString &listing);
    static QList<Mount> fromMountTable(const QList<Platform::MountRecord> &records);

    // Linux: type fuse.rclone, source "<combineRemote>:", user_id of ours, and at the recorded
    // point, under the mounts root, or named "Velmora" or "Velmora <n>" directly in a volume root.
    // macOS: a loopback NFS source (127.0.0.1: or localhost:) and, as well, under the mounts
    // root, at the recorded point, or with the last component "Velmora" or "Velmora <n>".
    bool isOwnMount(const Mount &mount, const Ownership &ownership) const;
    // The own mounts' points, in table order (duplicates kept).
    QStringList ownMountPoints(const QList<Mount> &mounts, const Ownership &ownership) const;

    // The four unmount attempts, in order. Linux: fusermount3 -u each time (a forced umount
    // would abort a busy FUSE connection and lose what its writers still hold).
    QList<Command> unmountAttempts(const QString &path) const;
    // The one forced unmount with which a mount folder is cleared before mounting.
    Command folderUnmount(const QString &path) const;

    // The server: macOS `rclone serve nfs` on the port; Linux `rclone mount` on the mount
    // point itself, with the same cache settings.
    Command serverCommand(const QString &rclone,
        const QString &combineRemote,
        int port,
        const QString &cacheFolder,
        const QString &mountPoint) const;
    // The mount of the served volume: macOS /sbin/mount over NFS 3; none on Linux, where the
    // server mounts it.
    std::optional<Command> mountCommand(int port, const QString &mountPoint) const;
    // pkill -f's pattern for a server left by an earlier run.
    QString serverPattern(const QString &combineRemote) const;
    // The port the state file records: the server's on macOS, 0 on Linux (no port is used).
    int statePort(int port) const;
    // Linux: none when FUSE can be used, else the failure sentence.
    std::optional<QString> unavailableReason() const;

    // Whether a command line is the volume's server as serverCommand() starts it: rclone (by
    // its file name) with "mount" (Linux) or "serve nfs" (macOS) and "<combineRemote>:".
    bool isServerCommandLine(const QStringList &arguments, const QString &combineRemote) const;
    // Whether `pid` names a live process that is the volume's server, so that a state file left
    // by an earlier run may be adopted: never a pid that is not positive, a process that has
    // ended, or another program that has since been given the same pid. Linux reads
    // /proc/<pid>/cmdline; macOS runs ps.
    bool isServerProcess(qint32 pid, const QString &combineRemote) const;
    // macOS's listing of one process's command line.
    static Command processCommandLine(qint32 pid);

    // Starts the server with its standard output and error appended to `outputFile` (none:
    // discarded). The process is the caller's (child of `parent`); it is not stopped when the
    // application dies, so a later launch can adopt it.
    static QProcess *startServer(const Command &command, const std::optional<QString> &outputFile, QObject *parent);

private:
    System m_system;
};
