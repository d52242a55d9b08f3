#include "AppCatalogue/EngineFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QFile>

#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Relocation/ParallelRuns.h"
#include "Relocation/TreeQuickCompare.h"

using namespace Qt::StringLiterals;

namespace
{

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

EngineFiles::Outcome failed(const QString &what, int error)
{
    return EngineFiles::Outcome::failure(what + u": "_s + reason(error));
}

QString quoted(const QString &path)
{
    return u"“"_s + path + u"”"_s;
}

// Entries of one folder that one thread removes in a row, by name in that folder.
constexpr std::size_t kRemovalRunLength = 64;

void keepFirst(std::atomic<int> &first, int error)
{
    int none = 0;
    first.compare_exchange_strong(none, error);
}

// Removes a folder tree bottom-up without following links; the first error is the answer, the
// rest is still removed where it can be. On one thread the walk removes as it goes. On more,
// the walk lists every entry first; then the entries that are not folders go, each folder's
// run on one thread by name in that folder, as many runs in flight as the disk takes; then
// the folders, children before parents.
int removeTree(const QByteArray &root, bool onThreads)
{
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!fts)
        return errno;
    struct Listed {
        QByteArray path;
        qsizetype nameAt = 0;
    };
    std::vector<Listed> files; // in walk order: a folder's entries next to each other
    std::vector<QByteArray> folders; // in the walk's post-order: children before parents
    int error = 0;
    while (FTSENT *entry = ::fts_read(fts)) {
        switch (entry->fts_info) {
        case FTS_D:
            break;
        case FTS_DP:
            if (onThreads)
                folders.emplace_back(entry->fts_accpath);
            else if (::rmdir(entry->fts_accpath) != 0 && error == 0)
                error = errno;
            break;
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            if (error == 0)
                error = entry->fts_errno ? entry->fts_errno : EIO;
            break;
        default:
            if (onThreads)
                files.push_back({ QByteArray(entry->fts_accpath, static_cast<qsizetype>(entry->fts_pathlen)),
                    static_cast<qsizetype>(entry->fts_pathlen - entry->fts_namelen) });
            else if (::unlink(entry->fts_accpath) != 0 && error == 0)
                error = errno;
            break;
        }
    }
    ::fts_close(fts);
    if (!onThreads)
        return error;
    std::atomic<int> firstError { error };
    const auto runs = runsOf(
        0,
        files.size(),
        kRemovalRunLength,
        [](std::size_t) { return true; },
        [&files](std::size_t i) {
            return std::string_view(files[i].path.constData(), static_cast<std::size_t>(files[i].nameAt));
        });
    forEachRun(runs, diskBoundThreads(), [&](const ParallelRun &run) {
        // The folder as the walk met it: a folder swapped for a link meanwhile leads nowhere.
        const Listed &first = files[run.from];
        const QByteArray folder = first.nameAt > 1 ? first.path.left(first.nameAt - 1) : QByteArray("/");
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            keepFirst(firstError, errno);
            return true;
        }
        for (std::size_t i = run.from; i < run.to; ++i) {
            if (::unlinkat(fd, files[i].path.constData() + files[i].nameAt, 0) != 0)
                keepFirst(firstError, errno);
        }
        ::close(fd);
        return true;
    });
    for (const QByteArray &folder : folders) {
        if (::rmdir(folder.constData()) != 0)
            keepFirst(firstError, errno);
    }
    return firstError.load();
}

// A link or file unlinked, a folder with its tree, on one thread or on several.
EngineFiles::Outcome removeUsing(const QString &path, bool onThreads)
{
    const QByteArray bytes = encoded(path);
    struct stat facts {
    };
    if (::lstat(bytes.constData(), &facts) != 0)
        return failed(u"Couldn’t remove "_s + quoted(path), errno);
    const int error =
        S_ISDIR(facts.st_mode) ? removeTree(bytes, onThreads) : (::unlink(bytes.constData()) == 0 ? 0 : errno);
    if (error != 0)
        return failed(u"Couldn’t remove "_s + quoted(path), error);
    return {};
}

} // namespace

namespace EngineFiles
{

bool exists(const QString &path)
{
    struct stat facts {
    };
    return ::stat(encoded(path).constData(), &facts) == 0;
}

bool isSymlink(const QString &path)
{
    struct stat facts {
    };
    return ::lstat(encoded(path).constData(), &facts) == 0 && S_ISLNK(facts.st_mode);
}

bool isDirectory(const QString &path)
{
    struct stat facts {
    };
    return ::stat(encoded(path).constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

bool isWritable(const QString &path)
{
    return ::access(encoded(path).constData(), W_OK) == 0;
}

Outcome createFolders(const QString &path)
{
    const QByteArray bytes = encoded(path);
    QByteArray partial;
    const QList<QByteArray> parts = bytes.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            partial += '/';
        partial += parts[i];
        if (parts[i].isEmpty())
            continue;
        if (::mkdir(partial.constData(), 0755) != 0 && errno != EEXIST)
            return failed(u"Couldn’t create the folder "_s + quoted(path), errno);
    }
    if (!isDirectory(path))
        return failed(u"Couldn’t create the folder "_s + quoted(path), ENOTDIR);
    return {};
}

Outcome removeItem(const QString &path)
{
    return removeUsing(path, false);
}

Outcome removeItemOnThreads(const QString &path)
{
    return removeUsing(path, true);
}

Outcome moveItem(const QString &from, const QString &to)
{
    const QString what = u"Couldn’t move "_s + quoted(from) + u" to "_s + quoted(to);
    struct stat facts {
    };
    if (::lstat(encoded(to).constData(), &facts) == 0)
        return failed(what, EEXIST);
    if (::rename(encoded(from).constData(), encoded(to).constData()) == 0)
        return {};
    if (errno != EXDEV)
        return failed(what, errno);
    // Another volume: a whole copy first, so an interrupted move never loses the original.
    ProcessEngine::Request copy;
    copy.launchPath = PlatformTools::path(Tool::Cp);
    copy.args = { u"-a"_s, u"--"_s, from, to };
    copy.mergeStderr = false;
    copy.captureStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(copy));
    if (!finished.launched || finished.status != 0) {
        if (::lstat(encoded(to).constData(), &facts) == 0)
            removeItem(to);
        const QString detail = QString::fromUtf8(finished.errorOutput).trimmed();
        return Outcome::failure(what + u": "_s + (detail.isEmpty() ? finished.launchError : detail));
    }
    if (const Outcome removed = removeItem(from); !removed)
        return Outcome::failure(what + u": the copy was made but the original stayed ("_s + removed.error() + u")"_s);
    return {};
}

Outcome createSymlink(const QString &path, const QString &target)
{
    if (::symlink(encoded(target).constData(), encoded(path).constData()) != 0)
        return failed(u"Couldn’t create the link "_s + quoted(path), errno);
    return {};
}

QString readLink(const QString &path)
{
    return linkTarget(path).value_or(QString());
}

bool isCanonicalAppPath(const QString &path)
{
    if (!path.startsWith(u'/'))
        return false;
    const QString standard = standardizedPath(path) + u'/';
    const QStringList roots { PlatformPaths::applicationsFolder(),
        PlatformPaths::userApplicationsFolder(),
        PlatformPaths::setappFolder(),
        PlatformPaths::utilitiesFolder() };
    for (const QString &root : roots) {
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (standard.startsWith(prefix) && standard.size() > prefix.size())
            return true;
    }
    return false;
}

} // namespace EngineFiles
