/*
 * Replaces whole files through a synced temporary file and a rename, creates folders, moves
 * unreadable files aside and clears temporary files whose writer is gone. write() opens the
 * target's folder and hands the descriptor to writeAt(), which does the work relative to it;
 * createFolders() likewise finds the deepest existing folder and leaves the rest to
 * openFolderAt(). The names from freshTemporaryName() must keep matching the pattern in
 * removeStaleTemporaries(), which reads the process id out of them. Errors are reported through
 * errno, so it has to be read before another call can change it.
 */
#include "Platform/AtomicFile.h"
#include "Platform/StaleTemporaries.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{

#ifdef VELMORA_TEST_BUILD
std::function<void(const QString &)> s_beforeRename;
#endif

Result<void, FileError> lastError()
{
    return Result<void, FileError>::failure(FileError { errno });
}


// For target "a.json" in process 4242 this gives ".a.json.tmp.4242." and a random number in base
// 36. The process id later tells whether the writer still lives, and the random part keeps writes
// within one process apart. Each thread has its own generator, so no lock is needed.
QByteArray freshTemporaryName(const QByteArray &target)
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    return '.' + target + ".tmp." + QByteArray::number(qulonglong(::getpid())) + '.'
        + QByteArray::number(qulonglong(random()), 36);
}

constexpr int kSetAsideAttempts = 1000;

} // namespace

QString FileError::description() const
{
    return qt_error_string(code);
}

Result<void, FileError> AtomicFile::write(const QString &path, const QByteArray &data)
{
    return write(path, data, Options {});
}

Result<void, FileError> AtomicFile::write(const QString &path, const QByteArray &data, const Options &options)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "name" gives ".", "/name" gives "/" and "/a/name" gives "/a".
    const QString folderPath = slash < 0 ? u"."_s : (slash == 0 ? u"/"_s : path.left(slash));
    // Holding the folder open keeps the temporary file and the rename in the same folder even if
    // its path is renamed meanwhile.
    UniqueFd folder(::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return lastError();
    return writeAt(folder.get(), path.mid(slash + 1), data, options);
}

Result<void, FileError> AtomicFile::writeAt(
    int folder, const QString &name, const QByteArray &data, const Options &options)
{
    const QByteArray target = QFile::encodeName(name);
    // The name must be a single component, since a slash would let openat() leave the folder. A
    // path ending in "/" arrives here as an empty name and fails with EINVAL.
    if (target.isEmpty() || target.contains('/'))
        return Result<void, FileError>::failure(FileError { EINVAL });
    const QByteArray temporary =
        options.temporaryName.isEmpty() ? freshTemporaryName(target) : QFile::encodeName(options.temporaryName);
    // A fresh name must not exist yet, hence O_EXCL. A caller's fixed name may be left from an
    // earlier attempt, so that file is emptied and reused.
    const int flags =
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (options.temporaryName.isEmpty() ? O_EXCL : O_TRUNC);
    UniqueFd file(::openat(folder, temporary.constData(), flags, 0600));
    if (!file.valid())
        return lastError();
    // errno is saved first because unlinkat() may overwrite it.
    const auto fail = [&]() {
        const int saved = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        return Result<void, FileError>::failure(FileError { saved });
    };
    // Ownership is set before the mode because a change of owner can clear the set-user and
    // set-group bits. An id of -1 leaves that half unchanged.
    if (options.owner || options.group) {
        // Keeping another user's ownership needs privileges we may not have;
        // the content still belongs in the file.
        (void)::fchown(file.get(), options.owner.value_or(uid_t(-1)), options.group.value_or(gid_t(-1)));
    }
    // fchmod() gives the exact mode, which the umask could have reduced at creation. The data is
    // synced before the rename, or a crash could leave the target's name on content that never
    // reached the disk.
    if (::fchmod(file.get(), options.mode) != 0 || !writeAll(file.get(), data) || ::fsync(file.get()) != 0)
        return fail();
    if (::close(file.release()) != 0)
        return fail();
#ifdef VELMORA_TEST_BUILD
    if (s_beforeRename)
        s_beforeRename(name);
#endif
    if (::renameat(folder, temporary.constData(), folder, target.constData()) != 0) {
        const int saved = errno;
        // A temporary file with a name of our choosing is ours to clean up; a
        // caller-named one stays for the caller to find.
        if (options.temporaryName.isEmpty())
            ::unlinkat(folder, temporary.constData(), 0);
        return Result<void, FileError>::failure(FileError { saved, true });
    }
    ::fsync(folder);
    return {};
}

Result<UniqueFd, FileError> AtomicFile::openFolderAt(int base, const QString &relative, bool create, mode_t mode)
{
    // Working on a duplicate leaves the caller's descriptor open. An empty relative path therefore
    // returns a second descriptor for the base itself.
    UniqueFd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (!current.valid())
        return Result<UniqueFd, FileError>::failure(FileError { errno });
    for (const QString &component : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u"."_s)
            continue;
        // Going up could leave the base folder, so ".." is an error, while empty parts and "." are
        // skipped: "a//./b" opens a, then b.
        if (component == u".."_s)
            return Result<UniqueFd, FileError>::failure(FileError { EINVAL });
        const QByteArray part = QFile::encodeName(component);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), part.constData(), flags);
        if (next < 0 && errno == ENOENT && create) {
            // Another process may create the folder between the failed open and this call, so
            // EEXIST is accepted. The second open still insists on a real folder and not a link.
            if (::mkdirat(current.get(), part.constData(), mode) != 0 && errno != EEXIST)
                return Result<UniqueFd, FileError>::failure(FileError { errno });
            next = ::openat(current.get(), part.constData(), flags);
        }
        if (next < 0)
            return Result<UniqueFd, FileError>::failure(FileError { errno });
        current.reset(next);
    }
    return current;
}

Result<void, FileError> AtomicFile::createFolders(const QString &path, mode_t mode)
{
    // Cleaning resolves ".." and doubled slashes beforehand, as openFolderAt() would refuse the
    // former.
    QString existing = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QStringList missing;
    struct stat facts {
    };
    // Walks up until something exists: for "/a/b/c" with only "/a" present, missing becomes b, c
    // and existing "/a". Errors other than ENOENT end the walk, as does a failure at the root.
    while (::stat(QFile::encodeName(existing).constData(), &facts) != 0) {
        if (errno != ENOENT || existing == u"/"_s)
            return Result<void, FileError>::failure(FileError { errno });
        const qsizetype slash = existing.lastIndexOf(u'/');
        missing.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? u"/"_s : existing.left(slash);
    }
    if (!S_ISDIR(facts.st_mode))
        return Result<void, FileError>::failure(FileError { ENOTDIR });
    if (missing.isEmpty())
        return {};
    UniqueFd base(::open(QFile::encodeName(existing).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
        return Result<void, FileError>::failure(FileError { errno });
    const Result<UniqueFd, FileError> made = openFolderAt(base.get(), missing.join(u'/'), true, mode);
    if (!made)
        return Result<void, FileError>::failure(made.error());
    return {};
}

#ifdef VELMORA_TEST_BUILD
void AtomicFile::setBeforeRenameHook(std::function<void(const QString &name)> hook)
{
    s_beforeRename = std::move(hook);
}
#endif

Result<std::optional<QString>, FileError> AtomicFile::setAsideUnreadable(const QString &path, SetAside what)
{
    using Moved = std::optional<QString>;
    const QByteArray source = QFile::encodeName(path);
    struct stat facts {
    };
    // lstat() looks at the entry itself, so a link with a missing target still counts as present
    // and can be moved.
    if (::lstat(source.constData(), &facts) != 0) {
        if (errno == ENOENT)
            return Moved();
        return Result<Moved, FileError>::failure(FileError { errno });
    }
    if (what == SetAside::FilesAndLinks && !S_ISREG(facts.st_mode) && !S_ISLNK(facts.st_mode))
        return Moved();
    const QString base = path + u".unreadable-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    for (int attempt = 1; attempt <= kSetAsideAttempts; ++attempt) {
        const QString target = attempt == 1 ? base : base + u'-' + QString::number(attempt);
        const QByteArray name = QFile::encodeName(target);
        // RENAME_NOREPLACE makes testing the name and taking it one step, so an entry created in
        // between is not overwritten; EEXIST just moves on to the next number.
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                continue;
            return Result<Moved, FileError>::failure(FileError { errno });
        }
        // Through a descriptor that never follows a link, so a link moved aside keeps its
        // target's mode; a path descriptor needs no read access to the file.
        const UniqueFd moved(::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat movedFacts {
        };
        // fchmod() does not work on an O_PATH descriptor, so the mode is changed through its /proc
        // entry, which leads to this very file even if the name has changed hands.
        if (moved.get() >= 0 && ::fstat(moved.get(), &movedFacts) == 0 && S_ISREG(movedFacts.st_mode))
            ::chmod(("/proc/self/fd/" + QByteArray::number(moved.get())).constData(), 0600);
        return Moved(target);
    }
    return Result<Moved, FileError>::failure(FileError { EEXIST });
}

bool AtomicFile::writeAll(int fd, const QByteArray &data)
{
    const char *cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // After a short write the loop goes on from the first unwritten byte: 4 of 10 bytes
        // written leaves 6.
        cursor += written;
        left -= written;
    }
    return true;
}

// Names are collected first and removed once the listing is closed, so deleting does not disturb
// readdir(). The result counts files really removed; a folder that cannot be opened gives 0.
int removeStaleTemporaries(const QString &folder)
{
    static const QRegularExpression temporary(u"^\\..+\\.tmp\\.([0-9]+)\\.[0-9a-z]+$"_s);
    UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return 0;
    // closedir() also closes the descriptor it was given, and fd is still needed for the removals,
    // so the listing gets a duplicate.
    DIR *listing = ::fdopendir(::dup(fd.get()));
    if (!listing)
        return 0;
    QList<QByteArray> stale;
    while (const dirent *entry = ::readdir(listing)) {
        const QRegularExpressionMatch match = temporary.match(QFile::decodeName(entry->d_name));
        if (!match.hasMatch())
            continue;
        // Process id 0 would make kill() address the caller's own group, hence the test for a
        // positive number. A value that does not fit pid_t, such as 4294967297, changes in the
        // cast and names no process, so its file counts as stale.
        const qlonglong pid = match.captured(1).toLongLong();
        // Alive (or another user's) when the signal test does not say "no such process".
        if (pid > 0 && pid == qlonglong(pid_t(pid)) && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue;
        stale.append(QByteArray(entry->d_name));
    }
    ::closedir(listing);
    int removed = 0;
    for (const QByteArray &name : stale) {
        struct stat facts {
        };
        // Only regular files are removed; a link or folder with a matching name stays.
        if (::fstatat(fd.get(), name.constData(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(facts.st_mode)
            && ::unlinkat(fd.get(), name.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}
