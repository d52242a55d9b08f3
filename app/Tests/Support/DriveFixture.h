#pragma once

#include <QString>
#include <QTemporaryDir>

// A real drive for tests: an ext4 image, loop-mounted (as root) and bind-mounted
// at the drive path. unplug() detaches the bind lazily, as a pulled cable would;
// the empty mount-point folder stays behind, as it does on Linux.
class DriveFixture
{
public:
    enum class FileSystem {
        Ext4,
        Ext4Casefold, // mkfs.ext4 -O casefold; needs a kernel with Unicode support
        Vfat, // mkfs.vfat, mounted through FUSE (fusefat) where the kernel has no vfat
        Btrfs, // mkfs.btrfs (btrfs-progs); snapshots need at least the default 128 MiB
        Exfat, // mkfs.exfat (exfatprogs), mounted through FUSE (exfat-fuse) where the kernel has no exFAT
    };

    struct Options {
        QString mountPath; // empty: a fresh path under the temporary folder
        qint64 sizeMiB = 128;
        QString label = QStringLiteral("NVMe");
        FileSystem fileSystem = FileSystem::Ext4;
        bool readOnly = false;
    };

    DriveFixture();
    explicit DriveFixture(const Options &options);
    ~DriveFixture();
    DriveFixture(const DriveFixture &) = delete;
    DriveFixture &operator=(const DriveFixture &) = delete;

    // False when this machine does not allow mounting; skipReason() says why.
    bool isAvailable() const;
    QString skipReason() const;

    QString path() const;
    // The backing mount of the image, which stays mounted while unplugged.
    QString backingPath() const;
    // The ext4 image file itself: what the drive holds once written out.
    QString imagePath() const
    {
        return m_image;
    }
    bool isPlugged() const;

    bool unplug();
    // unplug(), then waits until a watch on the mount table has seen the drive go, so a
    // replug right after reads as a new mount rather than as no change.
    bool unplugAndAwaitNotice(int timeoutMs);
    // The first half of a hard pull: the file system stops at once (the ext4 shutdown ioctl,
    // the log not flushed), so everything not yet committed is lost, yet it stays mounted and
    // answers EIO until unplug(). The next replug() mounts what the image holds then, after
    // its journal's replay, as a drive plugged in again would.
    bool shutDown();
    bool replug();

private:
    bool makeFileSystem(const Options &options, QString *output);
    bool mountBacking(const Options &options, QString *output);
    bool run(const QString &program, const QStringList &args, QString *output = nullptr);
    void tearDown();

    QTemporaryDir m_work;
    QString m_image;
    QString m_backing;
    QString m_loopDevice; // set up here for a FUSE file system that needs a block device
    QString m_mountPath;
    QString m_skipReason;
    bool m_createdMountPath = false;
    bool m_backingMounted = false;
    bool m_plugged = false;
    bool m_shutDown = false;
};

// Skips the current test, with the fixture's reason, when it could not mount.
#define VELMORA_REQUIRE_DRIVE(drive)                                                                                   \
    do {                                                                                                               \
        if (!(drive).isAvailable())                                                                                    \
            GTEST_SKIP() << (drive).skipReason().toStdString();                                                        \
    } while (false)
