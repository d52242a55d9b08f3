/*
 * Builds a drive in two layers: a file system image mounted at m_backing, and a bind mount of that
 * folder at m_mountPath. Plugging and unplugging touch only the bind, so the contents survive in
 * the backing mount. The constructor runs the steps in order and stops at the first failure with a
 * reason in m_skipReason. The flags record which steps took effect, and tearDown() undoes just
 * those.
 */
#include "DriveFixture.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "Platform/MountWatcher.h"

using namespace Qt::StringLiterals;

namespace
{

// The kernel mounts the type itself (it is listed in /proc/filesystems).
bool kernelHasFileSystem(const QByteArray &type)
{
    QFile list(u"/proc/filesystems"_s);
    if (!list.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : list.readAll().split('\n')) {
        // A line is "nodev<tab>proc" or "<tab>ext4", so the name is the second field in both
        // forms; value(1) gives an empty array for a line without a tab.
        if (line.split('\t').value(1).trimmed() == type)
            return true;
    }
    return false;
}

} // namespace

DriveFixture::DriveFixture()
    : DriveFixture(Options {})
{
}

DriveFixture::DriveFixture(const Options &options)
    : m_work(QDir::tempPath() + u"/velmora-drive-XXXXXX"_s)
{
    // Leaving here keeps the flags false and the paths empty, so the destructor has nothing to
    // unmount or remove.
    if (::geteuid() != 0) {
        m_skipReason = u"drive tests need root to loop-mount an ext4 image; skipped"_s;
        return;
    }
    m_image = m_work.filePath(u"drive.img"_s);
    m_backing = m_work.filePath(u"backing"_s);
    // Without a given path the label names the folder, so the default drive's path ends in NVMe.
    m_mountPath = options.mountPath.isEmpty() ? m_work.filePath(options.label) : options.mountPath;
    QDir().mkpath(m_backing);
    // Only a folder made here is removed at the end; one that was there before stays.
    if (!QDir(m_mountPath).exists()) {
        QDir().mkpath(m_mountPath);
        m_createdMountPath = true;
    }
    QFile image(m_image);
    // Sets the length without writing the contents: 128 MiB gives 134217728 bytes.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(options.sizeMiB * 1024 * 1024)) {
        m_skipReason = u"could not create the drive image"_s;
        return;
    }
    image.close();
    QString output;
    if (!makeFileSystem(options, &output)) {
        m_skipReason = u"making the file system failed: "_s + output;
        return;
    }
    if (!mountBacking(options, &output)) {
        m_skipReason = u"mounting is not permitted here ("_s + output.trimmed() + u"); skipped"_s;
        return;
    }
    m_backingMounted = true;
    // The drive's root is world-writable so the unprivileged test user can use it too.
    if (!options.readOnly)
        QFile::setPermissions(m_backing, QFileDevice::Permissions(0x7777));
    // The first plugging in; if the bind fails, it sets the skip reason and the fixture counts as
    // unavailable.
    replug();
}

DriveFixture::~DriveFixture()
{
    tearDown();
}

bool DriveFixture::isAvailable() const
{
    // Speaks of the setup, not of the plug: it stays true after unplug().
    return m_backingMounted && m_skipReason.isEmpty();
}

QString DriveFixture::skipReason() const
{
    return m_skipReason;
}

QString DriveFixture::path() const
{
    return m_mountPath;
}

QString DriveFixture::backingPath() const
{
    return m_backing;
}

bool DriveFixture::isPlugged() const
{
    return m_plugged;
}

bool DriveFixture::unplug()
{
    // Unplugging twice is a success, which lets tearDown() call this in either state.
    if (!m_plugged)
        return true;
    // The lazy detach works even while files on the drive are open.
    if (!run(u"umount"_s, { u"-l"_s, m_mountPath }))
        return false;
    m_plugged = false;
    return true;
}

bool DriveFixture::unplugAndAwaitNotice(int timeoutMs)
{
    // Watching starts before the unmount, so the notice cannot come too early to be seen.
    MountWatcher watcher;
    bool gone = false;
    QObject::connect(&watcher, &MountWatcher::unmounted, &watcher, [&](const QString &path) {
        // Other mounts may go meanwhile; only this drive's path counts, and once seen it stays
        // seen.
        gone = gone || path == m_mountPath;
    });
    return unplug() && QTest::qWaitFor([&] { return gone; }, timeoutMs);
}

bool DriveFixture::shutDown()
{
    // As the kernel's ext4 header has them (not exported to user space on every system).
    constexpr unsigned long kExt4Shutdown = _IOR('X', 125, unsigned int);
    constexpr unsigned int kNoLogFlush = 2;
    // The ioctl acts on the whole file system behind the descriptor, so stopping it through the
    // backing folder stops the bind at m_mountPath too.
    const int fd = ::open(QFile::encodeName(m_backing).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned int flags = kNoLogFlush;
    const bool stopped = ::ioctl(fd, kExt4Shutdown, &flags) == 0;
    ::close(fd);
    // Stays set if a later call fails; only a successful remount in replug() clears it.
    m_shutDown = m_shutDown || stopped;
    return stopped;
}

bool DriveFixture::replug()
{
    // While plugged this does nothing and returns true, so after shutDown() call unplug() first,
    // or the stopped file system stays in place.
    if (m_plugged || !m_backingMounted)
        return m_plugged;
    QString output;
    if (m_shutDown) {
        // The stopped file system may live on while anything still holds it: its image is
        // mounted afresh from a copy, so the kernel cannot hand back the stopped one.
        run(u"umount"_s, { u"-l"_s, m_backing });
        const QString image = m_image + u".replugged"_s;
        QFile::remove(image);
        // The sparse copy leaves runs of zeros unallocated, so a mostly empty image takes little
        // disk space.
        if (!run(u"cp"_s, { u"--sparse=always"_s, m_image, image }, &output)
            || !run(u"mount"_s, { u"-o"_s, u"loop"_s, image, m_backing }, &output)) {
            // With no backing mount left, isAvailable() turns false, further replugs return false
            // and tearDown() skips this unmount.
            m_backingMounted = false;
            m_skipReason = u"remounting the stopped drive failed: "_s + output;
            return false;
        }
        // The copy takes over the old name, so imagePath() keeps naming the file that is mounted.
        QFile::remove(m_image);
        QFile::rename(image, m_image);
        m_shutDown = false;
    }
    if (!run(u"mount"_s, { u"--bind"_s, m_backing, m_mountPath }, &output)) {
        m_skipReason = u"bind mount failed: "_s + output;
        return false;
    }
    m_plugged = true;
    return true;
}

bool DriveFixture::makeFileSystem(const Options &options, QString *output)
{
    switch (options.fileSystem) {
    case FileSystem::Ext4:
        // -F lets mkfs.ext4 work on a plain file instead of a block device.
        return run(u"mkfs.ext4"_s, { u"-q"_s, u"-F"_s, u"-L"_s, options.label, m_image }, output);
    case FileSystem::Ext4Casefold:
        return run(
            u"mkfs.ext4"_s, { u"-q"_s, u"-F"_s, u"-O"_s, u"casefold"_s, u"-L"_s, options.label, m_image }, output);
    case FileSystem::Vfat:
        // FAT labels hold at most 11 characters and are upper case by custom: "NVMe" becomes
        // "NVME".
        return run(u"mkfs.vfat"_s, { u"-n"_s, options.label.left(11).toUpper(), m_image }, output);
    case FileSystem::Btrfs:
        return run(u"mkfs.btrfs"_s, { u"-q"_s, u"-f"_s, u"-L"_s, options.label, m_image }, output);
    case FileSystem::Exfat:
        // Large clusters, as big drives get: allocated sizes then differ from ext4's.
        return run(u"mkfs.exfat"_s, { u"-c"_s, u"128K"_s, u"-L"_s, options.label.left(11), m_image }, output);
    }
    return false;
}

bool DriveFixture::mountBacking(const Options &options, QString *output)
{
    if (options.fileSystem == FileSystem::Vfat) {
        // fusefat mounts read-only unless asked for "rw+".
        return run(u"fusefat"_s, { u"-o"_s, options.readOnly ? u"ro"_s : u"rw+"_s, m_image, m_backing }, output);
    }
    if (options.fileSystem == FileSystem::Exfat && !kernelHasFileSystem("exfat")) {
        // exfat-fuse wants a block device.
        QString device;
        if (!run(u"losetup"_s, { u"-f"_s, u"--show"_s, m_image }, &device))
            return false;
        // losetup prints the device it chose with a newline, such as "/dev/loop3\n". The trimmed
        // name is kept so that tearDown() can detach it.
        m_loopDevice = device.trimmed();
        return run(
            u"mount.exfat-fuse"_s, { u"-o"_s, options.readOnly ? u"ro"_s : u"rw"_s, m_loopDevice, m_backing }, output);
    }
    // With the loop option mount sets up the loop device itself and it is released with the
    // unmount, so m_loopDevice stays empty.
    return run(u"mount"_s, { u"-o"_s, options.readOnly ? u"loop,ro"_s : u"loop"_s, m_image, m_backing }, output);
}

bool DriveFixture::run(const QString &program, const QStringList &args, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Also false when the program could not be started, for instance because it is not installed;
    // errorString() then says so.
    if (!process.waitForFinished(60000)) {
        if (output)
            *output = process.errorString();
        return false;
    }
    // Filled in before the exit code is judged, so a caller can quote what a failed tool printed,
    // errors included.
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void DriveFixture::tearDown()
{
    // The order goes from the outside in: the bind, the backing mount, the loop device beneath it.
    // m_work is destroyed after this, so its recursive removal no longer meets the mounted drive.
    unplug();
    if (m_backingMounted) {
        run(u"umount"_s, { u"-l"_s, m_backing });
        m_backingMounted = false;
    }
    if (!m_loopDevice.isEmpty()) {
        run(u"losetup"_s, { u"-d"_s, m_loopDevice });
        m_loopDevice.clear();
    }
    // rmdir() removes only an empty folder, so anything left at the mount point keeps it.
    if (m_createdMountPath)
        QDir().rmdir(m_mountPath);
}
