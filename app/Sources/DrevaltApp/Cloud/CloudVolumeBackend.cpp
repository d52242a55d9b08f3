/*
 * Holds what differs between macOS and Linux for the cloud volume: the commands that serve, mount
 * and unmount it, and the tests that tell our mounts and server from others. On macOS rclone
 * serves NFS on a loopback port and a separate command mounts it; on Linux a single `rclone mount`
 * does both through FUSE. Mount listings and mount table records become the same Mount values,
 * which ownMountPoints() filters. Branches follow the system given to the constructor, not the
 * build, and the command builders run nothing themselves.
 */
#include "Cloud/CloudVolumeBackend.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Platform/PlatformTools.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kFuseUnavailable = u"FUSE is not available on this system";

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/x" has its slash at 0, where left(0) would give an empty parent instead of the root.
    if (slash <= 0)
        return u"/"_s;
    return path.left(slash);
}

// "Velmora", or "Velmora <n>" as the system names a second volume of that name.
bool isVolumeName(const QString &name, const QString &volumeName)
{
    if (name == volumeName)
        return true;
    // The blank must be followed by ASCII digits alone: for "Velmora", "Velmora 2" matches, while
    // "Velmora 2a" and "Velmora-old" do not.
    if (!name.startsWith(volumeName + u' '))
        return false;
    const QString rest = name.mid(volumeName.size() + 1);
    if (rest.isEmpty())
        return false;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isUnder(const QString &path, const QString &folder)
{
    // The added slash keeps "/mnt/vol-old" from counting as under "/mnt/vol". An empty folder is
    // refused first, as its prefix would be "/" and match every absolute path.
    return !folder.isEmpty() && path.startsWith(QDir::cleanPath(folder) + u'/');
}

// The cache settings both servers share: the volume caches whole files.
QStringList cacheArguments(const QString &cacheFolder)
{
    // Size and age limits are applied at each poll, so the cache can pass 20G for up to a minute.
    // A change made elsewhere on the remote can likewise take the directory cache's minute to
    // show.
    return { u"--vfs-cache-mode"_s,
        u"full"_s,
        u"--cache-dir"_s,
        cacheFolder,
        u"--vfs-cache-max-size"_s,
        u"20G"_s,
        u"--vfs-cache-max-age"_s,
        u"168h"_s,
        u"--vfs-cache-poll-interval"_s,
        u"1m"_s,
        u"--buffer-size"_s,
        u"32M"_s,
        u"--vfs-read-ahead"_s,
        u"128M"_s,
        u"--dir-cache-time"_s,
        u"1m"_s,
        u"--log-level"_s,
        u"INFO"_s };
}

} // namespace

CloudVolumeBackend::System CloudVolumeBackend::native()
{
#ifdef Q_OS_MACOS
    return System::MacOS;
#else
    return System::Linux;
#endif
}

CloudVolumeBackend::CloudVolumeBackend(System system)
    : m_system(system)
{
}

QList<CloudVolumeBackend::Mount> CloudVolumeBackend::parseMountListing(const QString &listing)
{
    QList<Mount> mounts;
    for (const QString &line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype on = line.indexOf(u" on "_s);
        if (on < 0)
            continue;
        const qsizetype open = line.indexOf(u" ("_s, on + 4);
        if (open < 0)
            continue;
        Mount mount;
        mount.source = line.left(on);
        mount.mountPoint = line.mid(on + 4, open - on - 4);
        QString inside = line.mid(open + 2);
        if (inside.endsWith(u')'))
            inside.chop(1);
        const qsizetype comma = inside.indexOf(u',');
        mount.type = (comma < 0 ? inside : inside.left(comma)).trimmed();
        mount.options = comma < 0 ? QString() : inside.mid(comma + 1).trimmed();
        mounts.append(std::move(mount));
    }
    return mounts;
}

QList<CloudVolumeBackend::Mount> CloudVolumeBackend::fromMountTable(const QList<Platform::MountRecord> &records)
{
    QList<Mount> mounts;
    mounts.reserve(records.size());
    // The super options are the ones kept, because FUSE lists user_id there and isOwnMount() looks
    // it up.
    for (const Platform::MountRecord &record : records)
        mounts.append({ record.source, record.mountPoint, record.type, record.superOptions });
    return mounts;
}

bool CloudVolumeBackend::isOwnMount(const Mount &mount, const Ownership &ownership) const
{
    const QString point = mount.mountPoint;
    // Both sides are cleaned, so a trailing slash in the recorded path does not hide the mount.
    const bool recorded = ownership.recordedMount && !ownership.recordedMount->isEmpty()
        && QDir::cleanPath(*ownership.recordedMount) == QDir::cleanPath(point);
    const bool underRoot = isUnder(point, ownership.mountsRoot);
    const bool named = isVolumeName(lastComponent(point), ownership.volumeName);
    if (m_system == System::MacOS) {
        // A loopback source alone could be any local NFS server's volume, so the path or name has
        // to fit as well.
        const bool loopback = mount.source.startsWith(u"127.0.0.1:"_s) || mount.source.startsWith(u"localhost:"_s);
        return loopback && (recorded || underRoot || named);
    }
    // Type, source and user must all match before the place is looked at, so a recorded path now
    // used by another file system is not claimed.
    if (mount.type != u"fuse.rclone"_s || mount.source != ownership.combineRemote + u':')
        return false;
    if (Platform::mountOption(mount.options, u"user_id"_s) != QString::number(ownership.uid))
        return false;
    // The name counts only directly inside a known volume root; on macOS it is enough by itself.
    const bool inVolumeRoot = named && ownership.volumeRoots.contains(parentOf(point));
    return recorded || underRoot || inVolumeRoot;
}

QStringList CloudVolumeBackend::ownMountPoints(const QList<Mount> &mounts, const Ownership &ownership) const
{
    QStringList points;
    for (const Mount &mount : mounts) {
        if (isOwnMount(mount, ownership))
            points.append(mount.mountPoint);
    }
    return points;
}

QList<CloudVolumeBackend::Command> CloudVolumeBackend::unmountAttempts(const QString &path) const
{
    if (m_system == System::Linux) {
        // Plain -u fails on a busy mount instead of detaching it; shutdownNow() runs the lazy -uz
        // itself when quitting.
        const Command fuse { PlatformTools::path(Tool::Fusermount3), { u"-u"_s, path } };
        return { fuse, fuse, fuse, fuse };
    }
    // Two tools take turns, so a refusal by one is followed by a try with the other. Both force
    // the unmount, even of a busy volume.
    const Command diskutil { PlatformTools::path(Tool::Diskutil), { u"unmount"_s, u"force"_s, path } };
    const Command umount { PlatformTools::path(Tool::Umount), { u"-f"_s, path } };
    return { diskutil, umount, diskutil, umount };
}

CloudVolumeBackend::Command CloudVolumeBackend::folderUnmount(const QString &path) const
{
    if (m_system == System::Linux)
        return { PlatformTools::path(Tool::Fusermount3), { u"-u"_s, path } };
    return { PlatformTools::path(Tool::Diskutil), { u"unmount"_s, u"force"_s, path } };
}

CloudVolumeBackend::Command CloudVolumeBackend::serverCommand(const QString &rclone,
    const QString &combineRemote,
    int port,
    const QString &cacheFolder,
    const QString &mountPoint) const
{
    // The port has no use here, and the macOS command below ignores the mount point in turn.
    // Without a daemon flag rclone stays in the foreground, so the started process is the server
    // itself.
    if (m_system == System::Linux)
        return { rclone, QStringList { u"mount"_s, combineRemote + u':', mountPoint } + cacheArguments(cacheFolder) };
    const QStringList head { u"serve"_s, u"nfs"_s, combineRemote + u':', u"--addr"_s, u"127.0.0.1:"_s + QString::number(port) };
    return { rclone, head + cacheArguments(cacheFolder) };
}

std::optional<CloudVolumeBackend::Command> CloudVolumeBackend::mountCommand(int port, const QString &mountPoint) const
{
    // The Linux server attaches the volume itself, so there is no second command to run.
    if (m_system == System::Linux)
        return std::nullopt;
    const QString ports = QString::number(port);
    // Port and mountport get the same number because one rclone server answers both protocols, and
    // naming them avoids a portmapper lookup. With soft, a dead server ends in I/O errors after
    // the retries instead of blocking programs for good.
    const QString options = u"vers=3,tcp,soft,nolocks,noresvport,rw,async,timeo=30,retrans=2,rsize=131072,"
                            u"wsize=131072,actimeo=5,port="_s
        + ports + u",mountport="_s + ports;
    return Command { PlatformTools::path(Tool::Mount), { u"-t"_s, u"nfs"_s, u"-o"_s, options, u"127.0.0.1:/"_s, mountPoint } };
}

QString CloudVolumeBackend::serverPattern(const QString &combineRemote) const
{
    // pkill -f in shutdownNow() matches this against whole command lines, so it must keep the word
    // order serverCommand() produces: the remote comes right after `mount`.
    if (m_system == System::Linux)
        return u"rclone mount "_s + combineRemote + u':';
    return u"rclone serve nfs"_s;
}

int CloudVolumeBackend::statePort(int port) const
{
    // A FUSE mount listens on no port, hence 0.
    return m_system == System::Linux ? 0 : port;
}

std::optional<QString> CloudVolumeBackend::unavailableReason() const
{
    if (m_system != System::Linux)
        return std::nullopt;
    // Both are needed: the kernel's device and the helper that lets an ordinary user mount. The
    // device is only checked for existence, so missing access to it is not noticed here.
    const QFileInfo device(TestHooks::fuseDevice().value_or(u"/dev/fuse"_s));
    const QFileInfo helper(PlatformTools::path(Tool::Fusermount3));
    if (!device.exists() || !helper.isExecutable())
        return QString::fromUtf16(kFuseUnavailable);
    return std::nullopt;
}

bool CloudVolumeBackend::isServerCommandLine(const QStringList &arguments, const QString &combineRemote) const
{
    if (arguments.isEmpty() || lastComponent(arguments[0]) != u"rclone"_s)
        return false;
    const QStringList verb = m_system == System::Linux ? QStringList { u"mount"_s } : QStringList { u"serve"_s, u"nfs"_s };
    // The size is checked first so that the index below exists. On Linux "/usr/bin/rclone mount x:
    // /mnt" needs at least three arguments and has its remote at index 2; on macOS `serve nfs`
    // moves it to 3.
    if (arguments.size() < 1 + verb.size() + 1 || arguments.mid(1, verb.size()) != verb)
        return false;
    return arguments[1 + verb.size()] == combineRemote + u':';
}

CloudVolumeBackend::Command CloudVolumeBackend::processCommandLine(qint32 pid)
{
    return { u"/bin/ps"_s, { u"-o"_s, u"command="_s, u"-p"_s, QString::number(pid) } };
}

bool CloudVolumeBackend::isServerProcess(qint32 pid, const QString &combineRemote) const
{
    // Signal 0 only asks whether the pid exists; EPERM means it does, under another user. Zero and
    // negative pids are refused because kill() takes them as process groups.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    QStringList arguments;
    if (m_system == System::Linux) {
        QFile file(u"/proc/%1/cmdline"_s.arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // The arguments that are compared come first, so cutting off a very long command line does
        // no harm.
        const QByteArray text = file.read(64 * 1024);
        for (const QByteArray &argument : text.split('\0'))
            arguments.append(QFile::decodeName(argument));
        // The list ends with a NUL; a zombie's is empty.
        if (!arguments.isEmpty() && arguments.last().isEmpty())
            arguments.removeLast();
    } else {
        QProcess ps;
        const Command command = processCommandLine(pid);
        ps.start(command.program, command.arguments);
        // Blocks the calling thread for up to five seconds. A ps that cannot start, or finds no
        // such pid, also counts as "not our server".
        if (!ps.waitForFinished(5000) || ps.exitCode() != 0)
            return false;
        // ps joins the arguments with blanks; the combine remote's name has none.
        arguments = QString::fromUtf8(ps.readAllStandardOutput()).trimmed().split(u' ', Qt::SkipEmptyParts);
    }
    return isServerCommandLine(arguments, combineRemote);
}

QProcess *CloudVolumeBackend::startServer(
    const Command &command, const std::optional<QString> &outputFile, QObject *parent)
{
    // Returned without waiting for the start, so the caller learns of a failure from the process's
    // state and signals. The parent owns the object, and destroying it while the server runs kills
    // the server.
    auto *process = new QProcess(parent);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file or the null device, not a pipe, so nothing piles up unread in this
    // program. Append keeps the log of earlier runs.
    if (outputFile)
        process->setStandardOutputFile(*outputFile, QIODevice::Append);
    else
        process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    return process;
}
