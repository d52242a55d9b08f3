#include "Relocation/RelocateWalk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QStringList>

#include "Platform/UniqueFd.h"
#include "Relocation/ParallelRuns.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kMaxProblems = 5;
// Files of one folder that one thread relinks in a row; a folder's changes take its lock.
constexpr std::size_t kRunLength = 64;
// The look ahead is bound by system calls per file; the relink removes files, which can wait
// on the disk, so it keeps more in flight and its threads mostly sleep.
const std::size_t kCheckThreads = callBoundThreads();
const std::size_t kRelinkThreads = diskBoundThreads();

QString errorDescription(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QByteArray> resolved(const QByteArray &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.constData(), buffer))
        return std::nullopt;
    return QByteArray(buffer);
}

// A link made beside a file before it takes the file's place. A walk that was stopped between
// the two steps leaves one behind: the next walk over the folder removes it.
constexpr char kPendingLinkPrefix[] = ".velmora-relink.";

QByteArray pendingLinkName()
{
    static std::atomic<quint32> counter { 0 };
    return kPendingLinkPrefix + QByteArray::number(static_cast<qint64>(::getpid())) + '.'
        + QByteArray::number(counter.fetch_add(1));
}

// Replaces the entry `name` of the folder `folder` (an fd, or AT_FDCWD with a whole path) by
// a link to `target`: the link is made under a name of its own, then renamed over the file,
// so the path always names either the file or its link, even when the process dies between.
// The error number when a step fails; the file is then left as it was.
int relinkAt(int folder, const char *name, const QByteArray &target, const QByteArray &pendingIn = {})
{
    const QByteArray pending = pendingIn + pendingLinkName();
    if (::symlinkat(target.constData(), folder, pending.constData()) != 0)
        return errno;
    if (::renameat(folder, pending.constData(), folder, name) != 0) {
        const int error = errno;
        ::unlinkat(folder, pending.constData(), 0);
        return error;
    }
    return 0;
}

int relink(const QByteArray &path, const QByteArray &target)
{
    const qsizetype slash = path.lastIndexOf('/');
    return relinkAt(AT_FDCWD, path.constData(), target, slash < 0 ? QByteArray() : path.left(slash + 1));
}

// A link a stopped walk left under its pending name, aimed into the copy.
bool isPendingLink(const FTSENT *entry, const QByteArray &destinationRoot)
{
    if (std::strncmp(entry->fts_name, kPendingLinkPrefix, sizeof kPendingLinkPrefix - 1) != 0)
        return false;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(entry->fts_path, buffer, sizeof buffer);
    return length > 0 && QByteArrayView(buffer, length).startsWith(destinationRoot);
}

RelocateResult walkFile(const QString &source, const QString &destination)
{
    RelocateResult result;
    result.singleFile = true;
    struct stat info {
    };
    if (::stat(QFile::encodeName(destination).constData(), &info) != 0) {
        result.errors = 1;
        result.errorText =
            u"Single-file relocate aborted: destination missing ("_s + destination + u"); source left intact."_s;
        return result;
    }
    if (const int error = relink(QFile::encodeName(source), QFile::encodeName(destination))) {
        result.errors = 1;
        result.errorText = u"Single-file relocate failed: "_s + errorDescription(error);
        return result;
    }
    result.relinked = 1;
    return result;
}

// One entry of the walk, in the order the walk meets it.
struct WalkEntry {
    bool file = false; // a regular file to relink; otherwise an entry counted as skipped
    QByteArray path;
    qsizetype nameAt = 0; // where the entry's name starts in `path`
    dev_t device = 0;
    ino_t inode = 0;
};

// What the look ahead, which changes nothing, found for a file.
enum class Check : quint8 { Clear, Missing, Outside, Foreseen };

// What happened to a file in a parallel pass.
enum class Done : quint8 { No, Relinked, Failed };

struct Walk {
    QByteArray source;
    QByteArray prefix; // source + "/"
    QByteArray destinationRoot; // destination + "/"
    std::vector<WalkEntry> entries;
    std::vector<Check> checks;
    std::vector<Done> done;
    std::vector<int> errors; // the error number of a failed parallel relink
};

using Run = ParallelRun;

QByteArray counterpartOf(const Walk &walk, const WalkEntry &entry)
{
    return walk.destinationRoot + entry.path.mid(walk.prefix.size());
}

// The sequential walk's own test: no counterpart, or one that leads back to this very file
// (relinking would leave a link to itself and lose the data). The inode settles it cheaply;
// only the same inode (a hard link, or the file itself) needs the resolved paths.
bool counterpartMissing(const QByteArray &path, const QByteArray &counterpart, const struct stat &found)
{
    struct stat there {
    };
    if (::stat(counterpart.constData(), &there) != 0)
        return true;
    if (there.st_dev != found.st_dev || there.st_ino != found.st_ino)
        return false;
    const std::optional<QByteArray> target = resolved(counterpart);
    return !target || target == resolved(path);
}

QByteArray folderOf(const WalkEntry &entry)
{
    return entry.path.left(entry.nameAt - 1);
}

// The folder's fd for relinking by name: the walk never follows a link below the root.
UniqueFd openFolder(const Walk &walk, const QByteArray &folder)
{
    const int noFollow = folder == walk.source ? 0 : O_NOFOLLOW;
    return UniqueFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow));
}

// What the system already says about relinking in one folder.
struct FolderFacts {
    // No write or search access (a read-only mount too), or an immutable or append-only folder.
    bool refuses = false;
    // A sticky folder this user does not own: another user's file cannot be taken out of it.
    bool guardsOthers = false;
};

FolderFacts factsOf(const QByteArray &folder)
{
    FolderFacts facts;
    struct statx about {
    };
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0
        || ::statx(AT_FDCWD, folder.constData(), AT_SYMLINK_NOFOLLOW, STATX_MODE | STATX_UID, &about) != 0) {
        facts.refuses = true;
        return facts;
    }
    facts.refuses = (about.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
    const uid_t user = ::geteuid();
    facts.guardsOthers = (about.stx_mode & S_ISVTX) && user != 0 && user != about.stx_uid;
    return facts;
}

// Whether the file itself cannot be removed: immutable or append-only, or another user's in a
// sticky folder.
bool fileRefuses(const FolderFacts &folder, const WalkEntry &entry)
{
    struct statx about {
    };
    if (::statx(AT_FDCWD, entry.path.constData(), AT_SYMLINK_NOFOLLOW, STATX_UID, &about) != 0)
        return true;
    if ((about.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0)
        return true;
    return folder.guardsOthers && about.stx_uid != ::geteuid();
}

// Lists the walk: every entry the sequential walk would count, in its order.
std::optional<Walk> listWalk(const QString &source, const QString &destination)
{
    Walk walk;
    walk.source = QFile::encodeName(source);
    char *roots[] = { const_cast<char *>(walk.source.constData()), nullptr };
    // Physical: links are entries of their own and never lead the walk elsewhere; the root
    // itself may be a link to a folder.
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!fts)
        return std::nullopt;
    // Paths are compared and joined as bytes: a name that is not valid UTF-8 keeps its exact
    // bytes in the link and in the counterpart's path.
    walk.prefix = walk.source + '/';
    walk.destinationRoot = QFile::encodeName(destination) + '/';
    while (FTSENT *entry = ::fts_read(fts)) {
        if (entry->fts_level == FTS_ROOTLEVEL)
            continue;
        WalkEntry listed;
        switch (entry->fts_info) {
        case FTS_SL:
        case FTS_SLNONE:
            if (isPendingLink(entry, walk.destinationRoot)) {
                ::unlink(entry->fts_path);
                continue;
            }
            break;
        case FTS_D:
        case FTS_DEFAULT:
            break;
        case FTS_F:
            listed.file = true;
            listed.path = QByteArray(entry->fts_path, static_cast<qsizetype>(entry->fts_pathlen));
            listed.nameAt = static_cast<qsizetype>(entry->fts_pathlen - entry->fts_namelen);
            listed.device = entry->fts_statp->st_dev;
            listed.inode = entry->fts_statp->st_ino;
            break;
        default:
            // An unreadable folder was already counted when it was listed; an entry whose
            // properties cannot be read counts nowhere; post-order folders are seen twice.
            continue;
        }
        walk.entries.push_back(std::move(listed));
    }
    ::fts_close(fts);
    walk.checks.assign(walk.entries.size(), Check::Clear);
    walk.done.assign(walk.entries.size(), Done::No);
    walk.errors.assign(walk.entries.size(), 0);
    return walk;
}

// The runs of the walk's files, at most kRunLength each.
std::vector<Run> runsOf(const Walk &walk, std::size_t from, std::size_t to)
{
    return ::runsOf(
        from,
        to,
        kRunLength,
        [&walk](std::size_t i) { return walk.entries[i].file; },
        [&walk](std::size_t i) {
            const WalkEntry &entry = walk.entries[i];
            return std::string_view(entry.path.constData(), static_cast<std::size_t>(entry.nameAt));
        });
}

// The look ahead over every file: its counterpart, and whether the system already says that
// relinking it will fail.
void checkAll(Walk &walk)
{
    forEachRun(runsOf(walk, 0, walk.entries.size()), kCheckThreads, [&walk](const Run &run) {
        const FolderFacts folder = factsOf(folderOf(walk.entries[run.from]));
        for (std::size_t i = run.from; i < run.to; ++i) {
            const WalkEntry &entry = walk.entries[i];
            struct stat found {
            };
            found.st_dev = entry.device;
            found.st_ino = entry.inode;
            if (!entry.path.startsWith(walk.prefix))
                walk.checks[i] = Check::Outside;
            else if (counterpartMissing(entry.path, counterpartOf(walk, entry), found))
                walk.checks[i] = Check::Missing;
            else if (folder.refuses || fileRefuses(folder, entry))
                walk.checks[i] = Check::Foreseen;
        }
        return true;
    });
}

// Relinks the clear files of [from, to) in parallel, folder by folder, by name in each
// folder. Stops taking files at the first one that fails, or whose counterpart went away
// since the look ahead; what it did not do is left to the sequential walk.
void relinkInParallel(Walk &walk, std::size_t from, std::size_t to)
{
    std::atomic_bool trouble { false };
    forEachRun(runsOf(walk, from, to), kRelinkThreads, [&](const Run &run) {
        const QByteArray folder = folderOf(walk.entries[run.from]);
        const UniqueFd fd = openFolder(walk, folder);
        if (!fd.valid()) {
            trouble.store(true);
            return false;
        }
        for (std::size_t i = run.from; i < run.to; ++i) {
            if (trouble.load(std::memory_order_relaxed))
                return false;
            const WalkEntry &entry = walk.entries[i];
            const QByteArray counterpart = counterpartOf(walk, entry);
            struct stat found {
            };
            found.st_dev = entry.device;
            found.st_ino = entry.inode;
            if (counterpartMissing(entry.path, counterpart, found)) {
                trouble.store(true);
                return false;
            }
            const char *name = entry.path.constData() + entry.nameAt;
            if (const int error = relinkAt(fd.get(), name, counterpart)) {
                walk.errors[i] = error;
                walk.done[i] = Done::Failed;
                trouble.store(true);
                return false;
            }
            walk.done[i] = Done::Relinked;
        }
        return true;
    });
}

// The sequential walk's step for one file, with whole paths.
void relinkInOrder(const Walk &walk, const WalkEntry &entry, QStringList &problems, int &relinked)
{
    if (!entry.path.startsWith(walk.prefix)) {
        problems.append(u"Unexpected path outside src: "_s + QFile::decodeName(entry.path));
        return;
    }
    const QByteArray rel = entry.path.mid(walk.prefix.size());
    const QByteArray counterpart = walk.destinationRoot + rel;
    struct stat found {
    };
    found.st_dev = entry.device;
    found.st_ino = entry.inode;
    if (counterpartMissing(entry.path, counterpart, found)) {
        problems.append(u"Missing dst counterpart: "_s + QFile::decodeName(rel));
        return;
    }
    if (const int error = relink(entry.path, counterpart))
        problems.append(QFile::decodeName(rel) + u": "_s + errorDescription(error));
    else
        ++relinked;
}

// The stretch of clear files from `from` on, up to the first file the look ahead flagged.
std::size_t clearUntil(const Walk &walk, std::size_t from)
{
    std::size_t to = from;
    while (to < walk.entries.size() && (!walk.entries[to].file || walk.checks[to] == Check::Clear))
        ++to;
    return to;
}

RelocateResult walkFolder(const QString &source, const QString &destination)
{
    RelocateResult result;
    std::optional<Walk> walk = listWalk(source, destination);
    if (!walk) {
        result.errors = 1;
        result.errorText = u"Could not enumerate "_s + source;
        return result;
    }
    checkAll(*walk);
    // The outcome is the sequential walk's: entries are settled in walk order, the stretches
    // the look ahead found clear relinked in parallel first. A flagged file, and anything a
    // parallel pass left undone, is done here in order, so the stop after the fifth problem
    // falls where it always did.
    QStringList problems;
    const auto failure = [&walk](std::size_t i) {
        return QFile::decodeName(walk->entries[i].path.mid(walk->prefix.size())) + u": "_s
            + errorDescription(walk->errors[i]);
    };
    std::size_t clearTo = 0;
    std::size_t i = 0;
    for (; i < walk->entries.size() && problems.size() < kMaxProblems; ++i) {
        if (i >= clearTo) {
            clearTo = clearUntil(*walk, i);
            if (clearTo > i)
                relinkInParallel(*walk, i, clearTo);
            else
                clearTo = i + 1; // a flagged file: done in order below
        }
        const WalkEntry &entry = walk->entries[i];
        if (!entry.file) {
            ++result.skipped;
            continue;
        }
        switch (walk->done[i]) {
        case Done::Relinked:
            ++result.relinked;
            break;
        case Done::Failed:
            problems.append(failure(i));
            break;
        case Done::No:
            relinkInOrder(*walk, entry, problems, result.relinked);
            break;
        }
    }
    // Only a change made meanwhile (a drive pulled mid-walk) stops the walk inside a clear
    // stretch; what a parallel pass already did beyond the stop is still told, so the counts
    // match the tree.
    for (; i < walk->entries.size(); ++i) {
        if (walk->done[i] == Done::Relinked)
            ++result.relinked;
        else if (walk->done[i] == Done::Failed)
            problems.append(failure(i));
    }
    result.errors = static_cast<int>(problems.size());
    if (!problems.isEmpty())
        result.errorText = problems.join(u"; "_s);
    return result;
}

} // namespace

RelocateResult relocateWalk(const QString &source, const QString &destination)
{
    // A trailing slash would make every path fail the prefix test.
    QString root = source;
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    struct stat info {
    };
    if (::stat(QFile::encodeName(root).constData(), &info) != 0) {
        RelocateResult result;
        result.errors = 1;
        result.errorText = u"Source not found: "_s + source;
        return result;
    }
    return S_ISDIR(info.st_mode) ? walkFolder(root, destination) : walkFile(root, destination);
}

int missingLinks(const QString &source, const QString &destination, bool make)
{
    struct stat root {
    };
    const QByteArray sourceRoot = QFile::encodeName(source);
    if (::lstat(sourceRoot.constData(), &root) != 0 || !S_ISDIR(root.st_mode))
        return 0;
    QByteArray copyRoot = QFile::encodeName(destination);
    char *roots[] = { copyRoot.data(), nullptr };
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!fts)
        return 0;
    int missing = 0;
    while (FTSENT *entry = ::fts_read(fts)) {
        if (entry->fts_level == FTS_ROOTLEVEL || entry->fts_info != FTS_F)
            continue;
        const QByteArray rel =
            QByteArray(entry->fts_path, static_cast<qsizetype>(entry->fts_pathlen)).mid(copyRoot.size() + 1);
        const QByteArray path = sourceRoot + '/' + rel;
        struct stat there {
        };
        if (::lstat(path.constData(), &there) == 0 || errno != ENOENT)
            continue;
        // Only in a folder the source still has as a folder: a folder that is gone, or a link,
        // was the user's doing, not a stopped relink's.
        const QByteArray folder = path.left(path.lastIndexOf('/'));
        if (::lstat(folder.constData(), &there) != 0 || !S_ISDIR(there.st_mode))
            continue;
        if (!make || ::symlink(entry->fts_path, path.constData()) == 0)
            ++missing;
    }
    ::fts_close(fts);
    return missing;
}

std::optional<QString> flushCopyToDrive(const QString &copy)
{
    // O_NOFOLLOW: a copy that is itself a link names nothing of ours to flush; its folder is.
    const QByteArray path = QFile::encodeName(copy);
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid() && errno == ELOOP)
        fd = UniqueFd(
            ::open(QFile::encodeName(copy.section(u'/', 0, -2)).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (!fd.valid())
        return u"cannot open "_s + copy + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
    if (::syncfs(fd.get()) != 0)
        return u"the copy could not be written out to the drive: "_s + QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

bool driveRefusesWrites(const QString &path)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (!fd.valid())
        return errno == EIO;
    return ::syncfs(fd.get()) != 0 && errno == EIO;
}
