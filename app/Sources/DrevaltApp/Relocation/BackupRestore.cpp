// Restoring a self-backup into ~/.velmora.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "Foundation/ConfigFile.h"
#include "Relocation/BackupStore.h"
#include "Relocation/MoveManifest.h"

#include <dirent.h>

using namespace Qt::StringLiterals;

namespace
{

// Whether an entry of a tree, by its path below the tree's root, is left out.
using Skip = std::function<bool(const QByteArray &relative, const struct stat &info)>;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray baseName(const QByteArray &relative)
{
    return relative.mid(relative.lastIndexOf('/') + 1);
}

// What stays on this computer and is never taken from a backup: logs, the daemon's
// identity, keys and clipboard scraps, at any depth.
bool isLocalOnly(const QByteArray &relative)
{
    const QByteArray name = baseName(relative);
    return name.endsWith(".log") || name.endsWith(".key") || name == "ruzoda" || name == "junk-items.ndjson"
        || name == "junk-media" || name == "junk-search-index.json";
}

// A manifest that would make the mover act at the next start (a job in flight, a cleanup
// that removes a source) or that does not read as one.
bool isUnsafeManifest(const QByteArray &relative, const QByteArray &path, const struct stat &info)
{
    if (!relative.startsWith("folder-moves/") || relative.count('/') != 1 || !relative.endsWith(".json"))
        return false;
    if (!S_ISREG(info.st_mode))
        return true;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const std::optional<MoveManifest> manifest = MoveManifest::decode(file.readAll());
    return !manifest || !isTerminal(manifest->phase);
}

int copyFile(const QByteArray &from, const QByteArray &to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                error = errno;
                break;
            }
            done += w;
        }
        if (error)
            break;
    }
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    return error;
}

// Copies the tree at `from` to the new path `to`: folders, files and links as links (never
// followed), other kinds left out. Whatever modes the drive kept (exFAT keeps none), the
// settings get the home's own: folders 0700, files 0600. The first failure's errno, 0 on success.
int copyTree(const QByteArray &from, const QByteArray &to, const Skip &skip, const QByteArray &relative = {})
{
    struct stat info {
    };
    if (::lstat(from.constData(), &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode)) {
        char target[PATH_MAX + 1];
        const ssize_t length = ::readlink(from.constData(), target, PATH_MAX);
        if (length < 0)
            return errno;
        target[length] = '\0';
        return ::symlink(target, to.constData()) == 0 ? 0 : errno;
    }
    if (S_ISREG(info.st_mode))
        return copyFile(from, to);
    if (!S_ISDIR(info.st_mode))
        return 0;
    if (::mkdir(to.constData(), 0700) != 0)
        return errno;
    DIR *dir = ::opendir(from.constData());
    if (!dir)
        return errno;
    int error = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray child = from + '/' + name;
        const QByteArray childRelative = relative.isEmpty() ? name : relative + '/' + name;
        struct stat childInfo {
        };
        if (::lstat(child.constData(), &childInfo) != 0) {
            error = errno;
            break;
        }
        if (skip && skip(childRelative, childInfo))
            continue;
        if ((error = copyTree(child, to + '/' + name, skip, childRelative)) != 0)
            break;
    }
    ::closedir(dir);
    return error;
}

int makeParents(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return 0;
    const QByteArray parent = path.left(slash);
    struct stat info {
    };
    if (::lstat(parent.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (const int error = makeParents(parent))
        return error;
    return ::mkdir(parent.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// Moves the local-only entries of the set-aside state folder back into the restored one.
int moveLocalOnlyBack(const QByteArray &stash, const QByteArray &state, const QByteArray &relative = {})
{
    const QByteArray folder = relative.isEmpty() ? stash : stash + '/' + relative;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return errno;
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    for (const QByteArray &name : names) {
        const QByteArray childRelative = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray from = stash + '/' + childRelative;
        struct stat info {
        };
        if (::lstat(from.constData(), &info) != 0)
            return errno;
        if (isLocalOnly(childRelative)) {
            const QByteArray to = state + '/' + childRelative;
            if (const int error = makeParents(to))
                return error;
            if (::rename(from.constData(), to.constData()) != 0)
                return errno;
        } else if (S_ISDIR(info.st_mode)) {
            if (const int error = moveLocalOnlyBack(stash, state, childRelative))
                return error;
        }
    }
    return 0;
}

// The backup's configuration may be taken: a plain file of plain settings.
std::optional<QString> confRefusal(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return u"Could not restore velmora.conf: "_s + errorText(errno);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return u"Could not restore velmora.conf: "_s + file.errorString();
    }
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    std::optional<int> bad;
    for (qsizetype i = 0; i < lines.size() && !bad; ++i) {
        if (!lines[i].isValidUtf8())
            bad = int(i + 1);
    }
    if (!bad)
        bad = ConfigFile::firstNonPlainLine(QString::fromUtf8(bytes));
    if (bad)
        return u"Could not restore velmora.conf: line "_s + QString::number(*bad) + u" is not a plain setting."_s;
    return std::nullopt;
}

} // namespace

std::optional<QString> BackupStore::restore(const QString &folder)
{
    const QString root = QDir::homePath() + u"/.velmora"_s;
    const QString suffix = stashSuffix(QDateTime::currentDateTimeUtc());
    const QStringList items { u"velmora.conf"_s, u"state"_s, u"sync"_s };
    const auto present = [](const QString &path, struct stat *info) {
        return ::lstat(QFile::encodeName(path).constData(), info) == 0;
    };

    // Everything that can refuse the backup does so before anything is set aside.
    for (const QString &name : items) {
        struct stat info {
        };
        const QString from = folder + u'/' + name;
        if (!present(from, &info))
            continue;
        if (name == u"velmora.conf"_s) {
            if (const std::optional<QString> refusal = confRefusal(from))
                return refusal;
        } else if (!S_ISDIR(info.st_mode)) {
            // A link here would send the restored settings, and the keys put back into them,
            // wherever it points.
            return u"Could not restore "_s + name + u": "_s + errorText(ENOTDIR);
        }
    }

    for (const QString &name : items) {
        struct stat info {
        };
        const QString from = folder + u'/' + name;
        if (!present(from, &info))
            continue;
        const QString live = root + u'/' + name;
        const QString stash = live + suffix;
        bool stashed = false;
        if (present(live, &info)) {
            // rename() would replace an earlier set-aside file of the same second.
            if (present(stash, &info))
                return u"Could not stash existing "_s + name + u": "_s + errorText(EEXIST);
            if (::rename(QFile::encodeName(live).constData(), QFile::encodeName(stash).constData()) != 0)
                return u"Could not stash existing "_s + name + u": "_s + errorText(errno);
            stashed = true;
        }
        Skip skip;
        if (name == u"state"_s) {
            const QByteArray base = QFile::encodeName(from);
            skip = [base](const QByteArray &relative, const struct stat &entry) {
                return isLocalOnly(relative) || isUnsafeManifest(relative, base + '/' + relative, entry);
            };
        }
        if (const int error = copyTree(QFile::encodeName(from), QFile::encodeName(live), skip))
            return u"Could not restore "_s + name + u": "_s + errorText(error);
        if (name == u"state"_s && stashed) {
            if (const int error = moveLocalOnlyBack(QFile::encodeName(stash), QFile::encodeName(live)))
                return u"Could not restore "_s + name + u": "_s + errorText(error);
        }
    }
    return std::nullopt;
}
