#include "Relocation/RsyncTempFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "Foundation/StateFiles.h"
#include "Relocation/MoverShared.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// rsync names a temporary "." + the file's name + "." + six characters of mkstemp's.
constexpr qsizetype kRandomPart = 6;

QString temporariesFolderName(const MoveManifest &manifest)
{
    return u".vl-rsync-"_s + uuidText(manifest.id);
}

bool isRecorded(const MoveManifest &manifest, const struct stat &facts)
{
    // On the drive, plugged in again, the folder may come back under another device number; its
    // inode still tells it apart (the job checks the drive's own identity before it copies).
    const bool sameDeviceExpected = !MoverShared::isUnder(manifest.dstParent, drivePath());
    return manifest.rsyncTempDevice && manifest.rsyncTempInode
        && (!sameDeviceExpected || *manifest.rsyncTempDevice == static_cast<qint64>(facts.st_dev))
        && *manifest.rsyncTempInode == static_cast<qint64>(facts.st_ino);
}

// How many entries the open folder holds after its files and links went (when `unlinkFiles`);
// a folder or anything else stays. Unreadable counts as one.
int entriesLeft(int folder, bool unlinkFiles)
{
    const int own = ::dup(folder);
    DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return 1;
    }
    int left = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat facts {
        };
        if (unlinkFiles && ::fstatat(folder, entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) == 0
            && (S_ISREG(facts.st_mode) || S_ISLNK(facts.st_mode)) && ::unlinkat(folder, entry->d_name, 0) == 0)
            continue;
        ++left;
    }
    ::closedir(dir);
    return left;
}

// `.<name>.XXXXXX`: the name, or none for any other.
std::optional<QByteArray> temporaryOf(const QByteArray &entry)
{
    const qsizetype dot = entry.size() - kRandomPart - 1;
    if (dot < 2 || entry.front() != '.' || entry[dot] != '.')
        return std::nullopt;
    for (qsizetype i = dot + 1; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return std::nullopt;
    }
    return entry.mid(1, dot - 1);
}

} // namespace

namespace RsyncTempFolder
{

QString pathOf(const MoveManifest &manifest)
{
    return manifest.dstParent + u'/' + temporariesFolderName(manifest);
}

std::optional<QString> claim(MoveManifest &manifest)
{
    const QString path = pathOf(manifest);
    const QByteArray encoded = QFile::encodeName(path);
    const bool made = ::mkdir(encoded.constData(), 0700) == 0;
    if (!made && errno != EEXIST) {
        // A parent this user may not write to (a merge into a folder of its own inside it): the
        // copy goes as it did before there was a folder, its temporaries beside its files.
        manifest.rsyncTempDevice = std::nullopt;
        manifest.rsyncTempInode = std::nullopt;
        return std::nullopt;
    }
    const int folder = ::open(encoded.constData(), kFolderFlags);
    struct stat facts {
    };
    bool taken = folder >= 0 && ::fstat(folder, &facts) == 0;
    if (taken && !made) {
        // The one this job recorded, emptied of what a killed run left in it; or an empty one of
        // this user's that no one else may enter, made just before a crash kept it from the journal.
        if (isRecorded(manifest, facts))
            (void)entriesLeft(folder, true);
        else
            taken = facts.st_uid == ::geteuid() && (facts.st_mode & 077) == 0 && entriesLeft(folder, false) == 0;
    }
    if (folder >= 0)
        ::close(folder);
    if (!taken)
        return u"Something unexpected is in the way at "_s + path;
    manifest.rsyncTempDevice = static_cast<qint64>(facts.st_dev);
    manifest.rsyncTempInode = static_cast<qint64>(facts.st_ino);
    return std::nullopt;
}

std::optional<QString> option(const MoveManifest &manifest)
{
    const QString path = pathOf(manifest);
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISDIR(facts.st_mode)
        || !isRecorded(manifest, facts))
        return std::nullopt;
    return u"--temp-dir="_s + path;
}

void remove(const MoveManifest &manifest)
{
    if (!manifest.rsyncTempDevice || !manifest.rsyncTempInode)
        return;
    const int parent = ::open(QFile::encodeName(manifest.dstParent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    const QByteArray name = QFile::encodeName(temporariesFolderName(manifest));
    const int folder = ::openat(parent, name.constData(), kFolderFlags);
    struct stat facts {
    };
    // rmdir takes only an empty folder: one put at the name meanwhile loses nothing.
    if (folder >= 0 && ::fstat(folder, &facts) == 0 && isRecorded(manifest, facts) && entriesLeft(folder, true) == 0)
        (void)::unlinkat(parent, name.constData(), AT_REMOVEDIR);
    if (folder >= 0)
        ::close(folder);
    ::close(parent);
}

void removeStrayTemporaries(const QString &copy, const QString &source)
{
    QByteArray root = QFile::encodeName(copy);
    const QByteArray from = QFile::encodeName(source);
    char *roots[] = { root.data(), nullptr };
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return;
    while (FTSENT *entry = ::fts_read(walk)) {
        // mkstemp makes its file owner-only; rsync sets the mode only once it renames it.
        const struct stat *facts = entry->fts_statp;
        if (entry->fts_info != FTS_F || entry->fts_level == 0 || facts->st_nlink != 1 || (facts->st_mode & 077) != 0
            || facts->st_uid != ::geteuid())
            continue;
        const QByteArray name(entry->fts_name, entry->fts_namelen);
        const std::optional<QByteArray> original = temporaryOf(name);
        if (!original)
            continue;
        const QByteArray path(entry->fts_path, entry->fts_pathlen);
        const QByteArray place = from + path.mid(root.size(), path.size() - root.size() - name.size());
        struct stat there {
        };
        if (::lstat((place + name).constData(), &there) == 0 || errno != ENOENT)
            continue;
        if (::lstat((place + *original).constData(), &there) != 0 || !S_ISREG(there.st_mode))
            continue;
        (void)::unlink(entry->fts_accpath);
    }
    ::fts_close(walk);
}

} // namespace RsyncTempFolder
