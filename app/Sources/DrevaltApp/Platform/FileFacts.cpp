/*
 * Answers questions about a path by asking the kernel at the moment of the call, keeping nothing
 * between calls. Volume questions compare device numbers or file system types, with the casefold
 * flag as a second check where the type alone does not settle the matter. Hidden names come from
 * the leading dot and from the folder's .hidden file, which is read with a size limit.
 */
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

#include "Platform/UniqueFd.h"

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
// Fallback for kernel headers that do not define the flag.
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
    // A folder that cannot be opened, or whose flags cannot be read, counts as not casefolded.
    if (fd < 0)
        return false;
    unsigned flags = 0;
    const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return ok && (flags & kCasefoldFlag) != 0;
}

// A .hidden file longer than this is not a list of names anyone keeps by hand.
constexpr qsizetype kMaxHiddenListBytes = 1024 * 1024;

// Names stay raw bytes, as a Linux file name need not be valid text. Blanks are kept; only the
// carriage return of a CRLF line goes, and empty lines are skipped.
QSet<QByteArray> parseHiddenList(const QByteArray &text)
{
    QSet<QByteArray> names;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            names.insert(line);
    }
    return names;
}

} // namespace

namespace FileFacts
{

// With a drive mounted at /media/usb, /media/usb/a/b steps up to a, then to usb, and stops there
// because /media has another device number.
std::optional<QString> volumeRoot(const QString &path)
{
    // Made absolute and cleaned, so that the steps up end at "/", where the loop stops.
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
    // These two can fold case folder by folder, so the type alone does not answer.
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

QSet<QByteArray> hiddenNamesAt(int folder)
{
    // O_NOFOLLOW refuses a .hidden that is a link, and O_NONBLOCK keeps a FIFO of that name from
    // holding up the open until a writer comes.
    const UniqueFd list(::openat(folder, ".hidden", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (list.get() < 0)
        return {};
    struct stat st {
    };
    // fstat looks at the file already open, so what is checked is what is read, even if the name
    // is replaced meanwhile.
    if (::fstat(list.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHiddenListBytes)
        return {};
    QByteArray text;
    char buffer[8192];
    for (ssize_t got; (got = ::read(list.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, got);
        // Checked again while reading, since the file can grow after fstat. The whole list is then
        // ignored, not cut short.
        if (text.size() > kMaxHiddenListBytes)
            return {};
    }
    return parseHiddenList(text);
}

QSet<QByteArray> hiddenNames(const QString &folder)
{
    const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return {};
    return hiddenNamesAt(fd.get());
}

bool isHidden(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.startsWith(u'.'))
        return true;
    // A path that ends in a slash, such as "/", has no last name to look up.
    if (name.isEmpty())
        return false;
    return hiddenNames(info.path()).contains(QFile::encodeName(name));
}

bool hasPackageSuffix(const QString &name)
{
    static constexpr const char16_t *kSuffixes[] = {
        u".app",
        u".appex",
        u".bundle",
        u".framework",
        u".plugin",
        u".kext",
        u".xpc",
        u".rtfd",
        u".pkg",
    };
    for (const char16_t *suffix : kSuffixes) {
        if (name.endsWith(QStringView(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isPackage(const QString &path)
{
    // lstat does not follow a link, so a link to a bundle is no package here.
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return hasPackageSuffix(QFileInfo(path).fileName());
}

} // namespace FileFacts
