#include "Platform/FileFacts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

// statfs(2) f_type values (linux/magic.h).
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kExt4Magic = 0xEF53;
constexpr long kXfsMagic = 0x58465342;
constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kTmpfsMagic = 0x01021994;

#ifndef FS_CASEFOLD_FL
constexpr unsigned kCasefoldFlag = 0x40000000;
#else
constexpr unsigned kCasefoldFlag = FS_CASEFOLD_FL;
#endif

// Case folding is a property of the folder that holds a name, so a file asks its parent.
bool hasCasefoldFlag(const QByteArray &path)
{
    struct stat st {
    };
    QByteArray folder = path;
    if (::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned flags = 0;
    const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return ok && (flags & kCasefoldFlag) != 0;
}

} // namespace

namespace FileFacts
{

std::optional<QString> volumeRoot(const QString &path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st {
    };
    if (::stat(QFile::encodeName(current).constData(), &st) != 0)
        return std::nullopt;
    const dev_t device = st.st_dev;
    while (current != QLatin1String("/")) {
        const QString parent = QFileInfo(current).path();
        struct stat parentStat {
        };
        if (::stat(QFile::encodeName(parent).constData(), &parentStat) != 0)
            return std::nullopt;
        if (parentStat.st_dev != device)
            return current;
        current = parent;
    }
    return current;
}

std::optional<bool> reportsCaseSensitiveNames(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct statfs fs {
    };
    if (::statfs(encoded.constData(), &fs) != 0)
        return std::nullopt;
    switch (static_cast<long>(fs.f_type)) {
    case kMsdosMagic: // vfat and msdos
    case kExfatMagic:
        return false;
    case kExt4Magic:
    case kTmpfsMagic:
        return !hasCasefoldFlag(encoded);
    case kXfsMagic:
    case kBtrfsMagic:
        return true;
    default:
        return std::nullopt;
    }
}

bool isWritable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace FileFacts
