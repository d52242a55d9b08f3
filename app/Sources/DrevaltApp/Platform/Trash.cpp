#include "Platform/Trash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Platform/AtomicFile.h"
#include "Platform/NativeNames.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

bool existsNoFollow(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

bool ensureFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return true;
    struct stat info {
    };
    return errno == EEXIST && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The trash folder of the volume the item (by its bytes) is on: the home's when it shares the home's
// volume, else "<top>/.Trash-<uid>" at the top of the item's volume.
QString trashFolderFor(const QByteArray &item, const struct stat &itemStat, const QString &homeTrash)
{
    struct stat home {
    };
    const QString homeParent = QFileInfo(homeTrash).path();
    if (::stat(QFile::encodeName(homeParent).constData(), &home) == 0 && home.st_dev == itemStat.st_dev)
        return homeTrash;
    QByteArray top = item;
    for (;;) {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        struct stat up {
        };
        if (parent == top || ::stat(parent.constData(), &up) != 0 || up.st_dev != itemStat.st_dev)
            break;
        top = parent;
    }
    return decodeNativeName(top) + u"/.Trash-"_s + QString::number(::getuid());
}

// An item whose name is not UTF-8: Qt would name other bytes, so it is moved by its own bytes, under
// its name as shown (U+FFFD for each odd byte) in files/, its info keeping the exact path.
std::optional<QString> moveToTrashByBytes(const QString &path, const QString &homeTrash)
{
    const QByteArray bytes = encodeNativePath(path);
    struct stat info {
    };
    if (::lstat(bytes.constData(), &info) != 0)
        return std::nullopt;
    const QString folder = trashFolderFor(bytes, info, homeTrash);
    const QString name = Trash::freeTrashName(folder, displayedNativeName(QFileInfo(path).fileName()));
    if (name.isEmpty())
        return std::nullopt;
    const QString target = folder + u"/files/"_s + name;
    if (!Trash::writeTrashInfo(folder, name, path, QDateTime::currentDateTime()))
        return std::nullopt;
    if (::rename(bytes.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(QFile::encodeName(folder + u"/info/"_s + name + u".trashinfo"_s).constData());
        return std::nullopt;
    }
    return target;
}

} // namespace

namespace Trash
{

QString homeTrashFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + u"/.local/share"_s;
    return data + u"/Trash"_s;
}

std::optional<QString> moveToTrash(const QString &path)
{
    // With something other than a folder where the home Trash belongs, Qt moves the item into
    // files/ and info/ of the process's working folder, where nobody would look for it.
    const QString home = homeTrashFolder();
    struct stat info {
    };
    if (::lstat(QFile::encodeName(home).constData(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        SystemLog::write(u"Trash: could not move to the Trash: "_s + path);
        return std::nullopt;
    }
    if (!isPlainNativeName(path)) {
        const std::optional<QString> moved = moveToTrashByBytes(path, home);
        if (!moved)
            SystemLog::write(u"Trash: could not move to the Trash: "_s + displayedNativeName(path));
        return moved;
    }
    QString newPath;
    if (!QFile::moveToTrash(path, &newPath)) {
        SystemLog::write(u"Trash: could not move to the Trash: "_s + path);
        return std::nullopt;
    }
    return newPath;
}

QString freeTrashName(const QString &trashFolder, const QString &fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName == u"."_s || fileName == u".."_s)
        return {};
    if (!ensureFolder(trashFolder) || !ensureFolder(trashFolder + u"/files"_s)
        || !ensureFolder(trashFolder + u"/info"_s))
        return {};
    // "Notes.app" → "Notes", ".app"; a dot name or one without a dot keeps no extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 1; n < 100000; ++n) {
        const QString name = n == 1 ? fileName : stem + u' ' + QString::number(n) + extension;
        if (!existsNoFollow(trashFolder + u"/files/"_s + name)
            && !existsNoFollow(trashFolder + u"/info/"_s + name + u".trashinfo"_s))
            return name;
    }
    return {};
}

bool writeTrashInfo(
    const QString &trashFolder, const QString &trashName, const QString &originalPath, const QDateTime &deletedAt)
{
    if (trashName.isEmpty() || trashName.contains(u'/') || !ensureFolder(trashFolder)
        || !ensureFolder(trashFolder + u"/info"_s))
        return false;
    // The path as an escaped URL path; the date in local time, as the trash info format has it.
    // Byte for byte, for a name that is not UTF-8 too.
    const QByteArray text = "[Trash Info]\nPath=" + encodeNativePath(originalPath).toPercentEncoding("/")
        + "\nDeletionDate=" + deletedAt.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss"_s).toLatin1() + "\n";
    const QString infoPath = trashFolder + u"/info/"_s + trashName + u".trashinfo"_s;
    const int fd =
        ::open(QFile::encodeName(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SystemLog::write(u"Trash: could not write "_s + infoPath);
        return false;
    }
    const bool written = AtomicFile::writeAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(QFile::encodeName(infoPath).constData());
        return false;
    }
    return true;
}

} // namespace Trash
