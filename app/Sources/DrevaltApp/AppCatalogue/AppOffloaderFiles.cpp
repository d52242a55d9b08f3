// The offloader's file work: archiving, restoring, the administrator removal and the small
// checks they share. Blocking; run on the pool.
#include <cerrno>
#include <cstring>
#include <fts.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "AppCatalogue/AppOffloader.h"
#include "Platform/AtomicFile.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ShellQuote.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/Trash.h"
#include "Platform/WellKnownFolders.h"
#include "Relocation/TreeQuickCompare.h"
#include "treecopy/TreeCopier.h"

using namespace Qt::StringLiterals;

namespace
{

using Archived = OffloadRecord::Archived;

// Mode given to createFolders for the archive folder: the owner may write, everyone else may list
// and read.
constexpr mode_t kArchiveFolderMode = 0755;
// Marks an archive folder as belonging to a finished offload: archiveItems refuses a folder that
// holds this file, and restoreItems deletes it once the items are back on the Mac.
const QString kRecordOnDrive = u"offload.json"_s;

// Guards the three functions below, which are read on the pool and set from another thread. They
// are set only by the test-build functions at the end, so in other builds they stay empty.
std::mutex g_hooksLock;
std::function<qint64(const QString &)> g_availableBytes;
std::function<void(int, const QString &, bool)> g_copyHook;
std::function<void()> g_putBackHook;

// The step that checks for space asks here, never availableBytes directly, so a test can pretend a
// volume is full. The substitute runs with g_hooksLock held, so it must not set a hook itself: the
// mutex is not recursive and the call would block forever.
qint64 freeBytes(const QString &path)
{
    {
        std::lock_guard lock(g_hooksLock);
        if (g_availableBytes)
            return g_availableBytes(path);
    }
    return AppOffloader::availableBytes(path);
}

void copyHook(int n, const QString &copy, bool copied)
{
    // The function is copied out under the lock and called after it is released, so a hook may
    // take its time or set another hook without a deadlock.
    std::function<void(int, const QString &, bool)> hook;
    {
        std::lock_guard lock(g_hooksLock);
        hook = g_copyHook;
    }
    if (hook)
        hook(n, copy, copied);
}

// Looks at the entry itself, not at what a link points to. `info` is filled in only when this
// returns true.
bool lstatOf(const QString &path, struct stat &info)
{
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A link whose target is gone still counts as existing, because it occupies the place and would be
// in the way of a copy. An entry that cannot be looked at reads as absent.
bool exists(const QString &path)
{
    struct stat info {
    };
    return lstatOf(path, info);
}

bool isLink(const QString &path)
{
    struct stat info {
    };
    return lstatOf(path, info) && S_ISLNK(info.st_mode);
}

// A path without a slash comes back whole, as lastIndexOf gives -1 and the cut starts at 0. A path
// ending in a slash gives an empty name, which the callers that check archive paths test for.
QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// "/a/b" gives "/a"; "/a" and a bare "a" both give "/". The result is never empty, so a loop that
// climbs with this function ends at the root.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

// Plain text comparison: a prefix has to end in a slash to stand for a folder, otherwise "/Apps"
// would also match "/AppsOld/x". The path should be standardized first, so that ".." cannot lead
// out of the prefix.
bool startsWithAny(const QString &path, const QStringList &prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&path](const QString &p) { return path.startsWith(p); });
}

QStringList applicationsPrefixes()
{
    // The closing slash keeps sibling folders with a longer name out, and also the applications
    // folder itself, which must never count as an item inside it.
    return { PlatformPaths::applicationsFolder() + u'/', PlatformPaths::userApplicationsFolder() + u'/' };
}

// What the file manager calls deletable: the folder holding the item takes changes, and in a
// sticky folder the item or the folder is ours.
bool isDeletable(const QString &path)
{
    // Removing an entry changes its parent folder, so the parent's write permission decides here,
    // not the item's own.
    const QString parent = parentOf(path);
    if (::access(QFile::encodeName(parent).constData(), W_OK) != 0)
        return false;
    struct stat folder {
    };
    struct stat item {
    };
    if (!lstatOf(parent, folder) || !lstatOf(path, item))
        return false;
    const uid_t me = ::geteuid();
    // Without the sticky bit, write access to the folder is enough. With it, the system lets only
    // root, the item's owner or the folder's owner remove the entry, so the same three are tested
    // here.
    return !(folder.st_mode & S_ISVTX) || me == 0 || item.st_uid == me || folder.st_uid == me;
}

// Sorts the originals in archiveItems: one that is not writable goes to the administrator removal.
// This differs from isDeletable, since a folder may be removable by its parent's rights while its
// own entries cannot be taken out.
bool isWritable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Removes the item, a folder with everything in it; links are removed, never followed. Every
// entry that can go goes; the first failure is reported.
bool removeItem(const QString &path, QString *error = nullptr)
{
    const QByteArray root = QFile::encodeName(path);
    struct stat info {
    };
    // Something already gone counts as removed, so callers can clean up without checking first.
    if (::lstat(root.constData(), &info) != 0)
        return errno == ENOENT;
    // Keeps the first failure only, which is why the caller has to pass an empty string: text
    // already in it would be taken for an earlier failure.
    const auto failed = [error](const char *where, int code) {
        if (error && error->isEmpty())
            *error = QFile::decodeName(where) + u": "_s + QString::fromLocal8Bit(std::strerror(code));
    };
    // Files and links end here. As lstat was used, a link to a folder is not a folder at this
    // point, so the link goes and its target stays.
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(root.constData()) == 0)
            return true;
        failed(root.constData(), errno);
        return false;
    }
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    // FTS_PHYSICAL reports links as links instead of walking into them. FTS_NOCHDIR leaves the
    // working directory alone; it belongs to the whole process, and other threads would see it
    // change.
    FTS *tree = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!tree) {
        failed(root.constData(), errno);
        return false;
    }
    bool ok = true;
    while (FTSENT *entry = ::fts_read(tree)) {
        switch (entry->fts_info) {
        // A folder is met twice. On the way in nothing can be done, since rmdir takes only an
        // empty folder; it is removed at FTS_DP, after its entries.
        case FTS_D:
            break;
        case FTS_DP:
            if (::rmdir(entry->fts_path) != 0) {
                ok = false;
                failed(entry->fts_path, errno);
            }
            break;
        // A folder that cannot be read or an entry that cannot be examined. Its error comes from
        // fts_errno, not errno, and the walk goes on to the remaining entries.
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            ok = false;
            failed(entry->fts_path, entry->fts_errno);
            break;
        default:
            if (::unlink(entry->fts_path) != 0) {
                ok = false;
                failed(entry->fts_path, errno);
            }
            break;
        }
    }
    ::fts_close(tree);
    return ok;
}

// The one way items are copied, in both directions. Owners are not carried over, while attributes
// and the quarantine mark are asked to stay. `error` may be null, as when putBack calls it.
bool copyItem(const QString &from, const QString &to, QString *error)
{
    TreeCopier copier(TreeCopier::Options { .attributes = true, .dropQuarantine = false, .owners = false });
    std::string reason;
    if (copier.copy(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), reason))
        return true;
    if (error)
        *error = QString::fromStdString(reason);
    return false;
}

// Puts what is missing at `original` back from its copy: the whole item, or the entries a
// removal that stopped halfway took. Entries still there are left alone, so nothing the
// removal could not touch stands in the way. Failures are not reported.
void putBack(const QString &copy, const QString &original)
{
    if (!exists(original)) {
        copyItem(copy, original, nullptr);
        return;
    }
    // The copy is the reference side here, so "Missing" means an entry the copy has and the
    // original lacks.
    const std::optional<std::vector<TreeQuickCompare::Difference>> differences =
        TreeQuickCompare::quickCompare(copy, original);
    // Without a comparison there is no telling what is missing, so the original is left as it is;
    // undoCopies then finds no match and keeps the copy.
    if (!differences)
        return;
    QStringList restored;
    for (const TreeQuickCompare::Difference &difference : *differences) {
        // Entries that merely differ are not overwritten. An empty path stands for the item
        // itself, which exists at this point.
        if (difference.reason.kind != TreeQuickCompare::DiffReason::Kind::Missing || difference.path.isEmpty())
            continue;
        const QString relative = QFile::decodeName(difference.path);
        // Copying a missing folder brings its contents along, so entries below it are skipped.
        // After "Contents" was put back, "Contents/Info.plist" is passed over, but "ContentsOld"
        // is not, thanks to the slash.
        if (std::any_of(restored.begin(), restored.end(), [&relative](const QString &done) {
                return relative.startsWith(done + u'/');
            }))
            continue;
        copyItem(copy + u'/' + relative, original + u'/' + relative, nullptr);
        restored << relative;
    }
}

// One verified copy in the archive. Items whose copy failed never get one of these, and since
// removal works from this list alone, their originals are not touched.
struct Copied {
    QString original;
    QString copy;
    AppUninstaller::Item item;
};

// Takes the copies off the drive again, each only once its original holds everything it
// holds; a copy whose original is not back stays, and is named in `kept`.
void undoCopies(const std::vector<Copied> &copied, const QString &archiveDir, std::vector<AppOffloader::KeptCopy> &kept)
{
    for (const Copied &c : copied) {
        // A copy out of reach (the drive went) is neither removed nor kept here.
        if (!exists(c.copy))
            continue;
        // The copy may be the last complete one, so it goes only after the original is compared
        // with it again, not merely found to exist.
        if (exists(c.original) && AppOffloader::copyMatches(c.original, c.copy)) {
            removeItem(c.copy);
            continue;
        }
        SystemLog::write(u"AppOffloader: kept "_s + c.copy + u" because "_s + c.original + u" could not be put back"_s);
        kept.push_back({ c.copy, c.original });
    }
    // Has an effect only when no copy was kept: a kept copy leaves the folder with contents, and
    // it then stays.
    AppOffloader::removeFolderIfEmpty(archiveDir);
}

// Has to run before undoCopies, which judges by the originals as they stand then. All items are
// gone through, not just the one that failed, because earlier ones may already be removed
// completely.
void putOriginalsBack(const std::vector<Copied> &copied)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(g_hooksLock);
        hook = g_putBackHook;
    }
    if (hook)
        hook();
    for (const Copied &c : copied)
        putBack(c.copy, c.original);
}

// `kept` is taken by value at the call, so undoCopies must have filled the list before the failure
// is built.
AppOffloader::ArchiveFailure failureOf(OffloadError error, std::vector<AppOffloader::KeptCopy> kept = {})
{
    return { OffloadFailure(std::move(error)), std::move(kept) };
}

AppOffloader::ArchiveFailure systemFailureOf(const QString &description, std::vector<AppOffloader::KeptCopy> kept = {})
{
    return { OffloadFailure::system(description), std::move(kept) };
}

} // namespace

// ---- Small checks ----

QString AppOffloader::archiveFolder(
    const QString &drivePath, const std::optional<QString> &bundleID, const QString &name)
{
    // An application without a bundle identifier falls back to its name: "My App" is kept in
    // "Offloaded/My_App". Applications that arrive at the same stem share one folder, which the
    // AlreadyOffloaded check in archiveItems guards.
    return perMacFolder(drivePath) + u"/Offloaded/"_s + recordFileStem(bundleID.value_or(name));
}

// The folder need not exist yet: archiveItems asks before creating it, and isLink answers false
// for a missing path.
bool AppOffloader::isArchiveFolder(const QString &archiveDir)
{
    // Only a path already in its plain form: "a/../b" would be resolved through a link at "a".
    const QString standard = standardizedPath(archiveDir);
    if (!archiveDir.startsWith(u'/') || standard != archiveDir)
        return false;
    const QString stem = lastComponent(standard);
    // An empty name would make the path end at the folder that holds all archives, and
    // restoreItems clears what it is given.
    if (stem.isEmpty() || stem.startsWith(u'.'))
        return false;
    const QString offloaded = parentOf(standard);
    const QString perMac = parentOf(offloaded);
    // Tied to this computer's own folder name, so the archive of another Mac that uses the same
    // drive is not accepted.
    if (lastComponent(offloaded) != u"Offloaded"_s || lastComponent(perMac) != u"VELM-"_s + perMacFolderName())
        return false;
    // A link on the way would take the archive, or what is cleared with it, off the drive.
    return !isLink(perMac) && !isLink(offloaded) && !isLink(standard);
}

// Bundles in subfolders of the applications folders pass too; a folder without the ".app" ending
// does not, nor does one that only gets there through ".." once the path is standardized.
bool AppOffloader::isInApplicationsFolder(const QString &path)
{
    const QString standard = standardizedPath(path);
    return startsWithAny(standard, applicationsPrefixes()) && standard.endsWith(u".app"_s);
}

qint64 AppOffloader::availableBytes(const QString &path)
{
    struct statvfs facts {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &facts) != 0)
        return 0;
    // Counts the blocks open to ordinary users, not those reserved for root. The space checks take
    // 0 to mean "unknown", not "full".
    return qint64(facts.f_bavail) * qint64(facts.f_frsize);
}

AppOffloader::Measure AppOffloader::measureItem(const QString &path)
{
    const QByteArray root = QFile::encodeName(path);
    struct stat info {
    };
    if (::lstat(root.constData(), &info) != 0)
        return {};
    if (!S_ISDIR(info.st_mode))
        return { 1, AppUninstaller::allocatedSize(path) };
    Measure measure;
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    FTS *tree = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!tree)
        return measure;
    // Links and other special entries inside a folder are not counted, and neither are the folders
    // themselves.
    while (FTSENT *entry = ::fts_read(tree)) {
        if (entry->fts_info == FTS_F) {
            ++measure.files;
            // st_blocks counts units of 512 bytes whatever the volume's block size: a 10-byte file
            // that occupies 8 of them adds 4096 bytes.
            measure.bytes += qint64(entry->fts_statp->st_blocks) * 512;
        }
    }
    ::fts_close(tree);
    return measure;
}

// Decides whether an original may be deleted, so anything not explicitly tolerated below,
// including a kind of difference added later, makes the copy fail.
bool AppOffloader::copyMatches(const QString &original, const QString &copy)
{
    using Kind = TreeQuickCompare::DiffReason::Kind;
    const std::optional<std::vector<TreeQuickCompare::Difference>> differences =
        TreeQuickCompare::quickCompare(original, copy);
    // No comparison is treated as no match; otherwise an unreadable tree could pass as verified
    // and its original be removed.
    if (!differences)
        return false;
    for (const TreeQuickCompare::Difference &difference : *differences) {
        switch (difference.reason.kind) {
        case Kind::Mtime:
            continue;
        case Kind::Mode: {
            // Permissions differ between volumes; the type must not. The compare stops at the
            // mode, so sizes and link targets are looked at here.
            const quint32 a = difference.reason.srcMode;
            const quint32 b = difference.reason.dstMode;
            // S_IFMT cuts the permissions off: 0100644 against 0100755 is a regular file on both
            // sides and passes, 0100644 against 0120755 is a file against a link and fails.
            if ((a & S_IFMT) != (b & S_IFMT))
                return false;
            // For the item itself the path is empty and no slash is added, so the two roots are
            // compared as they were passed in.
            const QString relative = difference.path.isEmpty() ? QString() : u'/' + QFile::decodeName(difference.path);
            struct stat left {
            };
            struct stat right {
            };
            if (!lstatOf(original + relative, left) || !lstatOf(copy + relative, right))
                return false;
            // Only regular files are held to their size; the size reported for a folder depends on
            // the file system.
            if (S_ISREG(a) && left.st_size != right.st_size)
                return false;
            if (S_ISLNK(a) && linkTarget(original + relative) != linkTarget(copy + relative))
                return false;
            continue;
        }
        default:
            return false;
        }
    }
    return true;
}

void AppOffloader::removeFolderIfEmpty(const QString &path)
{
    // Hidden and system entries count as contents, so a folder holding just a dot file is not
    // taken for empty. rmdir would refuse such a folder in any case.
    if (QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QDir().rmdir(path);
}

// Lets archiveItems leave such an item in place when its copy fails, where any other item would
// end the whole offload.
bool AppOffloader::isSandboxContainer(const QString &path)
{
    const QString standard = standardizedPath(path);
    const QString home = QDir::homePath();
    QStringList prefixes { home + u"/Library/Containers/"_s, home + u"/Library/Group Containers/"_s };
    // Where this platform has an equivalent; Linux has none.
    for (const QString &relative : { u"Library/Containers/"_s, u"Library/Group Containers/"_s }) {
        // Asks for a made-up entry and cuts its 13 characters, "velmora-probe", off again, which
        // leaves the folder with its closing slash. The name and the number have to change
        // together.
        for (const QString &place : WellKnownFolders::paths(relative + u"velmora-probe"_s, home))
            prefixes << place.chopped(13);
    }
    return startsWithAny(standard, prefixes);
}

bool AppOffloader::isSafeRestoreTarget(const QString &path)
{
    if (!path.startsWith(u'/'))
        return false;
    const QString standard = standardizedPath(path);
    // A ".." that standardizing could not resolve would let a path start with an allowed prefix
    // and still lead out of it.
    if (standard.contains(u"/../"_s) || standard.endsWith(u"/.."_s))
        return false;
    return startsWithAny(standard, AppUninstaller::libraryRoots() + applicationsPrefixes());
}

std::optional<QString> AppOffloader::registerWithLaunchServices(const QString &path)
{
    const QString tool = PlatformTools::path(Tool::Lsregister);
    if (!QFileInfo(tool).isExecutable())
        return std::nullopt;
    QProcess program;
    // The tool's error output is joined to its normal output, so the readAll below also finds a
    // message written to stderr.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(tool, { u"-f"_s, path });
    if (!program.waitForStarted())
        return program.errorString();
    // The stand-in and the system's tool both finish in well under a minute.
    if (!program.waitForFinished(60000)) {
        // The second wait collects the killed process before `program` is destroyed.
        program.kill();
        program.waitForFinished();
        return u"lsregister did not finish"_s;
    }
    if (program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
        return std::nullopt;
    const QString output = QString::fromUtf8(program.readAll()).trimmed();
    // Only the first line of the output is passed on as the reason.
    return output.isEmpty() ? u"lsregister failed"_s : output.section(u'\n', 0, 0);
}

// ---- The Trash and the administrator removal ----

Result<void, OffloadFailure> AppOffloader::trashArchivedItem(const QString &path)
{
    // Checked before anything is moved: the path comes from a record, and a wrong one must not
    // reach the rest of the drive.
    if (!isInPerMacFolder(path))
        return Result<void, OffloadFailure>::failure(OffloadError { OffloadError::Kind::OutsideDriveFolder, path });
    if (!Trash::moveToTrash(path))
        return Result<void, OffloadFailure>::failure(
            OffloadFailure::system(u"“"_s + lastComponent(path) + u"” couldn’t be moved to the Trash."_s));
    return {};
}

PrivilegedOutcome AppOffloader::privilegedRemove(const QStringList &paths)
{
    // Returns before the session is used, so the user is not asked for a password when there is
    // nothing to remove.
    if (paths.isEmpty())
        return PrivilegedOutcome::Success;
    const QStringList allowed = applicationsPrefixes() + AppUninstaller::libraryRoots();
    QStringList commands;
    // The command runs only after the loop, so one unexpected path among several means none is
    // removed.
    for (const QString &path : paths) {
        const QString standard = standardizedPath(path);
        if (!startsWithAny(standard, allowed)) {
            SystemLog::write(u"AppOffloader.privilegedRemove: refusing unexpected path "_s + standard);
            return PrivilegedOutcome::Failed;
        }
        // Quoting keeps a path with spaces or quotes a single argument of a recursive removal run
        // with administrator rights.
        commands << u"/bin/rm -rf "_s + shellQuote(path);
    }
    // With ";" a later removal runs even if an earlier one failed, and the shell reports the
    // status of the last. Success therefore does not prove that each path is gone, and
    // archiveItems looks for itself.
    return PrivilegedSession::shared().run(commands.join(u" ; "_s));
}

// ---- Archiving ----

Result<std::vector<Archived>, AppOffloader::ArchiveFailure> AppOffloader::archiveItems(
    const std::vector<AppUninstaller::Item> &items,
    const QString &archiveDir,
    const QString &drivePath,
    const std::optional<QString> &bundleID,
    const QString &name,
    const QString &appPath)
{
    using Outcome = Result<std::vector<Archived>, ArchiveFailure>;
    // For the checks ahead of the first copy: nothing has been changed yet, so there are no kept
    // copies to name.
    const auto refuse = [](OffloadError error) {
        return Outcome::failure(failureOf(std::move(error)));
    };

    // 1. The archive is a folder of its own in this Mac's folder on that drive, and no earlier
    //    offload's only copies lie there.
    if (!isInPerMacFolder(archiveDir) || !isArchiveFolder(archiveDir)
        || parentOf(parentOf(standardizedPath(archiveDir))) != standardizedPath(perMacFolder(drivePath)))
        return refuse({ OffloadError::Kind::OutsideDriveFolder, archiveDir });
    // Copies lying there without this file come from an attempt that did not finish, and step 5
    // replaces those it meets under the same name.
    if (exists(archiveDir + u'/' + kRecordOnDrive))
        return refuse({ OffloadError::Kind::AlreadyOffloaded, name });

    // 2. Every item is there and may be removed as this application's.
    qint64 total = 0;
    for (const AppUninstaller::Item &item : items) {
        if (!exists(item.url))
            return refuse({ OffloadError::Kind::SourceMissing, lastComponent(item.url) });
        const bool deletable = isDeletable(item.url);
        // The last two cases cover the bundle itself: one in an applications folder, or a
        // relocated one that already lives in this Mac's folder on the drive.
        const bool owned = AppUninstaller::isSafeToRemove(item.url, bundleID, name)
            || (item.isAppBundle && isInApplicationsFolder(item.url))
            || (item.isAppBundle && isInPerMacFolder(item.url));
        if (!deletable || !owned)
            return refuse({ OffloadError::Kind::NotRemovable, lastComponent(item.url) });
        total += item.sizeBytes;
    }

    // 3. Space on the drive.
    const qint64 free = freeBytes(drivePath);
    qint64 needed = 0;
    // For items of 800,000,000 bytes, 1,000,000,000 must be free, and 999,999,999 is refused. A
    // sum too large for qint64 counts as too little space. A free value of 0 means the volume
    // could not be read and does not refuse.
    if (free > 0 && (__builtin_add_overflow(total, kSpaceMargin, &needed) || free < needed))
        return refuse({ OffloadError::Kind::NotEnoughSpace });

    // 4. The folder, never on the disk below an empty mount point.
    if (!Platform::isDrivePresent(drivePath))
        return refuse({ OffloadError::Kind::DriveNotConnected });
    // The first change on the drive; everything above only looks.
    if (const Result<void, FileError> made = AtomicFile::createFolders(archiveDir, kArchiveFolderMode); !made)
        return Outcome::failure(systemFailureOf(made.error().description()));

    // 5. Copy and verify, one item after the other.
    std::vector<Copied> copied;
    std::vector<KeptCopy> kept;
    int containersLeft = 0;
    int n = 0;
    for (const AppUninstaller::Item &item : items) {
        ++n;
        // The number keeps items with equal names apart, such as a "com.example.notes" folder from
        // two places in the Library: "1-com.example.notes" and "2-com.example.notes". Skipped
        // items use up their number, so gaps can occur.
        const QString copy = archiveDir + u'/' + QString::number(n) + u'-' + lastComponent(item.url);
        copyHook(n, copy, false);
        QString error;
        bool ok = true;
        // A leftover has to go first, or its old entries would mix with the new copy and the
        // verification would fail.
        if (exists(copy) && !removeItem(copy, &error)) {
            undoCopies(copied, archiveDir, kept);
            return Outcome::failure(systemFailureOf(error, kept));
        }
        std::optional<OffloadFailure> failure;
        if (!copyItem(item.url, copy, &error)) {
            ok = false;
            failure = OffloadFailure::system(error);
        } else if (copyHook(n, copy, true); !copyMatches(item.url, copy)) {
            ok = false;
            failure = OffloadFailure(OffloadError { OffloadError::Kind::IncompleteCopy, lastComponent(item.url) });
        }
        if (ok) {
            copied.push_back({ item.url, copy, item });
            continue;
        }
        // The container's original stays on the Mac: it is not added to `copied`, so it is neither
        // removed nor part of the returned list.
        if (isSandboxContainer(item.url)) {
            removeItem(copy);
            ++containersLeft;
            continue;
        }
        undoCopies(copied, archiveDir, kept);
        return Outcome::failure({ *failure, kept });
    }

    // 6. Nothing at all could be copied.
    if (copied.empty()) {
        // Reached when each item was a container that could not be copied, or when the list was
        // empty. Going on would report an offload that moved nothing.
        undoCopies(copied, archiveDir, kept);
        return Outcome::failure(failureOf({ OffloadError::Kind::IncompleteCopy, name }, kept));
    }
    // 7.
    if (containersLeft > 0)
        SystemLog::write(u"AppOffloader: left "_s + QString::number(containersLeft)
            + u" macOS-protected sandbox container(s) in place for “"_s + name
            + u"” — bundle and other data offloaded."_s);

    // 8. Remove the originals, only while the copies are still reachable on the drive.
    if (!Platform::isDrivePresent(drivePath)) {
        undoCopies(copied, archiveDir, kept);
        return Outcome::failure(failureOf({ OffloadError::Kind::DriveNotConnected }, kept));
    }
    // Sorted out before the first removal. A single locked original sends the whole removal
    // through the administrator branch, where the prompt comes first.
    QStringList locked;
    for (const Copied &c : copied) {
        if (!isWritable(c.original))
            locked << c.original;
    }
    if (locked.isEmpty()) {
        for (const Copied &c : copied) {
            QString error;
            if (!removeItem(c.original, &error)) {
                // The order matters: the originals are completed from the copies first, and then
                // undoCopies removes the copies whose originals match again.
                putOriginalsBack(copied);
                undoCopies(copied, archiveDir, kept);
                return Outcome::failure(systemFailureOf(error, kept));
            }
        }
    } else {
        switch (privilegedRemove(locked)) {
        case PrivilegedOutcome::Failed:
            // Some of the commands may have taken effect before the failure, so missing parts are
            // brought back first.
            putOriginalsBack(copied);
            undoCopies(copied, archiveDir, kept);
            return Outcome::failure(
                failureOf({ OffloadError::Kind::RemovalFailed, lastComponent(locked.first()) }, kept));
        case PrivilegedOutcome::Cancelled:
            // Nothing is put back here: the unlocked originals wait until after the prompt, so a
            // cancelled one leaves them untouched and the copies can simply go.
            undoCopies(copied, archiveDir, kept);
            return Outcome::failure(failureOf({ OffloadError::Kind::AdminPromptCancelled }, kept));
        case PrivilegedOutcome::Success:
            // The reported success covers the command line as a whole, so each locked original is
            // looked for before the others are removed.
            for (const QString &original : locked) {
                if (exists(original)) {
                    putOriginalsBack(copied);
                    undoCopies(copied, archiveDir, kept);
                    return Outcome::failure(
                        failureOf({ OffloadError::Kind::RemovalFailed, lastComponent(original) }, kept));
                }
            }
            // Unlocked originals go last, once the step that could be refused or cancelled is
            // behind.
            for (const Copied &c : copied) {
                if (!locked.contains(c.original))
                    removeItem(c.original);
            }
            break;
        }
    }

    // 9.
    std::vector<Archived> archived;
    for (const Copied &c : copied) {
        // A relocated bundle is archived from its place on the drive, but it has to return to
        // where the application is installed, so the bundle's entry takes `appPath` instead of the
        // path it was copied from.
        const QString original = c.item.isAppBundle ? standardizedPath(appPath) : standardizedPath(c.original);
        archived.push_back({ original, c.copy, c.item.isAppBundle, c.item.sizeBytes });
    }
    return archived;
}

// ---- Restoring ----

Result<void, OffloadFailure> AppOffloader::restoreItems(const OffloadRecord &record)
{
    using Outcome = Result<void, OffloadFailure>;
    const auto refuse = [](OffloadError error) {
        return Outcome::failure(OffloadFailure(std::move(error)));
    };

    // Records can come back with a settings restore: only an archive folder of this Mac's, and
    // only its own entries, are copied from and cleared.
    if (!isInPerMacFolder(record.archiveDir) || !isArchiveFolder(record.archiveDir))
        return refuse({ OffloadError::Kind::OutsideDriveFolder, record.archiveDir });
    const QString archiveDir = standardizedPath(record.archiveDir);

    // 1.
    for (const Archived &item : record.items) {
        // Each archived path must be plain and lie directly in the archive folder:
        // "<archiveDir>/1-Notes.app" passes, "<archiveDir>/sub/Notes.app" and
        // "<archiveDir>/.hidden" do not. Step 7 deletes these paths, so a looser check would let a
        // record delete elsewhere.
        if (standardizedPath(item.archivedPath) != item.archivedPath || parentOf(item.archivedPath) != archiveDir
            || lastComponent(item.archivedPath).isEmpty() || lastComponent(item.archivedPath).startsWith(u'.'))
            return refuse({ OffloadError::Kind::OutsideDriveFolder, item.archivedPath });
        if (!exists(item.archivedPath))
            return refuse({ OffloadError::Kind::ArchiveMissing, record.displayName });
        if (!isSafeRestoreTarget(item.originalPath))
            return refuse({ OffloadError::Kind::UnsafeRestorePath, item.originalPath });
    }
    // 2. Reinstalled application.
    for (const Archived &item : record.items) {
        if (!item.isBundle)
            continue;
        // Refusing here is also what allows a failed restore to delete whatever stands at this
        // place later on.
        if (exists(item.originalPath))
            return refuse({ OffloadError::Kind::RestoreConflict,
                record.displayName,
                u"a copy is already installed at "_s + item.originalPath
                    + u" (it looks like it was reinstalled while offloaded)."_s });
        break;
    }
    // 3. Reappeared data.
    for (const Archived &item : record.items) {
        if (!item.isBundle && exists(item.originalPath))
            return refuse({ OffloadError::Kind::RestoreConflict,
                record.displayName,
                u"some of its data is already present at "_s + lastComponent(item.originalPath)
                    + u", which would be overwritten."_s });
    }
    // A sorted copy, as the record is const. With the bundle first, a bundle that cannot be
    // restored stops the work before any data is copied.
    std::vector<Archived> ordered = record.items;
    sortBundleFirst(ordered);
    // 4. Space on every volume an item goes back to (an app folder may be on another one than
    // the home), each counted with what goes there.
    std::map<dev_t, std::pair<QString, qint64>> volumes;
    for (const Archived &item : ordered) {
        QString place = parentOf(item.originalPath);
        struct stat facts {
        };
        // The parent folder may not exist yet, so the nearest existing one above it tells the
        // volume. stat follows links here on purpose: the bytes land on the volume the link leads
        // to.
        while (::stat(QFile::encodeName(place).constData(), &facts) != 0 && place != u"/"_s && !place.isEmpty())
            place = parentOf(place);
        // Keeps one running total per device, with the first place found on it. Items of 300 MB
        // and 500 MB on the same volume add up to 800 MB, and the margin is then added once for
        // that volume, not per item.
        qint64 &bytes = volumes.try_emplace(facts.st_dev, place, 0).first->second.second;
        if (__builtin_add_overflow(bytes, item.sizeBytes, &bytes))
            return refuse({ OffloadError::Kind::NotEnoughSpace });
    }
    for (const auto &[device, use] : volumes) {
        const qint64 free = freeBytes(use.first);
        qint64 needed = 0;
        if (free > 0 && (__builtin_add_overflow(use.second, kSpaceMargin, &needed) || free < needed))
            return refuse({ OffloadError::Kind::NotEnoughSpace });
    }

    // 5-6. Copy back, bundle first, verifying each.
    QStringList restored;
    for (const Archived &item : ordered) {
        QString error;
        std::optional<OffloadFailure> failure;
        if (!QDir().mkpath(parentOf(item.originalPath)))
            failure = OffloadFailure::system(parentOf(item.originalPath) + u": the folder couldn’t be created"_s);
        else if (!copyItem(item.archivedPath, item.originalPath, &error))
            failure = OffloadFailure::system(error);
        else if (!copyMatches(item.archivedPath, item.originalPath))
            failure =
                OffloadFailure(OffloadError { OffloadError::Kind::IncompleteCopy, lastComponent(item.originalPath) });
        if (failure) {
            // Nothing stood at these places before (steps 2 and 3): what a failed copy left
            // there goes too, so that a retry finds the places free.
            if (exists(item.originalPath))
                removeItem(item.originalPath);
            // A restore is all or nothing: items already brought back are removed again. No data
            // is lost, since the archive is not touched before step 7.
            for (const QString &done : restored)
                removeItem(done);
            return Outcome::failure(*failure);
        }
        // Listed only after its copy was verified; the failed item itself is cleaned up separately
        // above.
        restored << item.originalPath;
    }

    // 7. Clear the archive.
    for (const Archived &item : record.items)
        removeItem(item.archivedPath);
    QFile::remove(archiveDir + u'/' + kRecordOnDrive);
    // Reached only when all items are back and verified. Takes the folder with anything still in
    // it, such as leftovers of an unfinished attempt that the record does not list.
    removeItem(archiveDir);
    return {};
}

#ifdef VELMORA_TEST_BUILD
// Lets a test change the files between a failed removal and the repair, for instance so that an
// original cannot be put back and its copy is kept. An empty function removes the hook.
void AppOffloader::setPutBackHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(g_hooksLock);
    g_putBackHook = std::move(hook);
}

// Applies to the drive when archiving and to each receiving volume when restoring; the path passed
// in tells them apart. Returning 0 switches the check off, as for an unreadable volume.
void AppOffloader::setAvailableBytesForTesting(std::function<qint64(const QString &path)> available)
{
    std::lock_guard lock(g_hooksLock);
    g_availableBytes = std::move(available);
}

// The call with `copied` true comes before the verification, so a test can damage the copy there
// and see it rejected.
void AppOffloader::setCopyHookForTesting(std::function<void(int n, const QString &copy, bool copied)> hook)
{
    std::lock_guard lock(g_hooksLock);
    g_copyHook = std::move(hook);
}
#endif
