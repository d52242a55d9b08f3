// The background half of a scan: which files of a policy's folder are suitable, and the
// path tests that keep policies away from system folders.
#include "Relocation/AutoSyncManager.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/StrictUtf8.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/ProtectedLocations.h"

using namespace Qt::StringLiterals;

namespace
{

// Standardised, and without a leading /private when the rest names an existing item.
QString standardForm(const QString &path)
{
    QString standard = standardizedPath(path);
    // Taking 8 characters off drops "/private" but keeps the slash after it: "/private/tmp/a"
    // becomes "/tmp/a", provided that exists.
    if (standard.startsWith(u"/private/"_s) && QFileInfo::exists(standard.mid(8)))
        standard = standard.mid(8);
    return standard;
}

// Callers look up whole paths here, so an entry bars that folder itself and not what lies below
// it. The set is built anew on each call, from the home folder and volume roots reported at that
// moment.
QSet<QString> protectedRoots()
{
    QSet<QString> roots;
    for (const char16_t *root : { u"/", u"/Users", u"/System", u"/Library", u"/Applications", u"/opt", u"/usr",
             u"/private", u"/etc", u"/var", u"/bin", u"/sbin", u"/Volumes" })
        roots.insert(QString::fromUtf16(root));
    const QString home = standardForm(QDir::homePath());
    roots.insert(home);
    for (const char16_t *sub : { u"/Library", u"/Documents", u"/Downloads", u"/Desktop", u"/Pictures", u"/Movies",
             u"/Music", u"/Public" })
        roots.insert(home + QString::fromUtf16(sub));
    // Here also the system roots no removal may target, and where drives are mounted.
    for (const QString &root : ProtectedLocations::neverRemovedRoots())
        roots.insert(standardizedPath(root));
    for (const QString &root : Platform::volumeRoots())
        roots.insert(standardizedPath(root));
    return roots;
}

// plan() does not descend into such a folder, so an application bundle is left whole instead of
// losing single files to the drive.
bool isPackage(const QString &name)
{
    return name.endsWith(u".app"_s, Qt::CaseInsensitive);
}

} // namespace

bool AutoSyncManager::matchesExcludePattern(const QString &name, const QStringList &patterns)
{
    for (const QString &pattern : patterns) {
        // An exact match counts first, so a pattern without a star is a plain, case-sensitive name
        // and never becomes an expression.
        if (pattern == name)
            return true;
        if (!pattern.contains(u'*'))
            continue;
        QString expression = pattern;
        // Dots are escaped before stars are expanded; the other way round would also escape the
        // dot of each new ".*". "*.tmp" becomes "^.*\.tmp$", which matches "a.tmp" but not
        // "a.tmp.txt".
        expression.replace(u"."_s, u"\\."_s).replace(u"*"_s, u".*"_s);
        const QRegularExpression re(u'^' + expression + u'$');
        // A pattern that does not compile matches nothing.
        if (re.isValid() && re.match(name).hasMatch())
            return true;
    }
    return false;
}

bool AutoSyncManager::isSafeInternalPath(const QString &path)
{
    const QString standard = standardForm(path);
    if (!standard.startsWith(u'/') || protectedRoots().contains(standard))
        return false;
    // At least three components are required: "/data/a" is refused for its depth, while
    // "/data/a/b" goes on to the folder test.
    if (standard.split(u'/', Qt::SkipEmptyParts).size() <= 2)
        return false;
    return QFileInfo(standard).isDir();
}

bool AutoSyncManager::isDriveDestination(const QString &path)
{
    const QString standard = standardForm(path);
    if (!standard.startsWith(u'/'))
        return false;
    if (standard.startsWith(u"/Volumes/"_s) || standard.startsWith(u"/private/Volumes/"_s)
        || Platform::isUnderVolumeRoot(standard))
        return true;
    // The drive may be mounted anywhere; its reported mount point counts.
    const QString drive = standardizedPath(nvmePath());
    // The added slash keeps a neighbour out: with the drive at "/mnt/disk", "/mnt/disk2/x" does
    // not pass, and neither does "/mnt/disk" itself. A drive path of "/" is ruled out first.
    return drive != u"/"_s && standard.startsWith(drive + u'/');
}

QString AutoSyncManager::nvmePath()
{
    return drivePath();
}

bool AutoSyncManager::isFileInUse(const QString &path)
{
    const QString lsof = PlatformTools::path(Tool::Lsof);
    const QFileInfo program(lsof);
    // Without a usable lsof the question stays open, so the file counts as in use and plan()
    // leaves it out.
    if (!program.isFile() || !program.isExecutable())
        return true;
    ProcessEngine::Request request;
    request.launchPath = lsof;
    // With -t lsof prints bare process ids, and "--" ends the options, so a path beginning with
    // "-" is still read as a file name.
    request.args = { u"-t"_s, u"--"_s, path };
    request.timeoutSeconds = kLsofTimeoutSeconds;
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(request);
    if (!finished.launched || finished.timedOut)
        return true;
    const std::optional<QString> text = decodeStrictUtf8(finished.output);
    if (!text)
        return false;
    // Any id in the output means that some process has the file open: "412\n" gives true, empty
    // output false.
    return !text->trimmed().isEmpty();
}

// Walks the folder with an explicit stack and applies the cheap tests first. The lsof probe comes
// last because it starts a process and can block for up to two seconds per file.
AutoSyncManager::PolicyPlan AutoSyncManager::plan(
    const AutoSyncPolicy &policy, const QSet<QString> &inFlight, const QSet<QString> &blocked)
{
    PolicyPlan result { policy, {}, 0 };
    if (!QFileInfo(policy.internalPath).isDir())
        return result;
    const QString prefix = policy.internalPath + u'/';
    // Taken once, so every file of this walk is measured against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Depth first: a folder's entries in listing order, then its subfolders.
    std::vector<QString> pending { policy.internalPath };
    while (!pending.empty()) {
        const QString folder = pending.back();
        pending.pop_back();
        // Without QDir::Hidden, names beginning with "." are left out.
        const QStringList names
            = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        std::vector<QString> subfolders;
        for (const QString &name : names) {
            const QString path = folder + u'/' + name;
            struct stat facts {};
            // lstat describes a link itself, not its target, so files already replaced by links
            // are passed over below. An entry that vanished since the listing is skipped here.
            if (::lstat(QFile::encodeName(path).constData(), &facts) != 0)
                continue;
            if (S_ISLNK(facts.st_mode))
                continue;
            // Folders are kept for later; FIFOs, sockets and devices are dropped.
            if (!S_ISREG(facts.st_mode)) {
                if (S_ISDIR(facts.st_mode) && !isPackage(name))
                    subfolders.push_back(path);
                continue;
            }
            if (!path.startsWith(prefix) || inFlight.contains(path) || blocked.contains(path))
                continue;
            if (matchesExcludePattern(name, policy.excludePatterns))
                continue;
            if (facts.st_size < kMinimumFileSize)
                continue;
            const QDateTime modified = QDateTime::fromSecsSinceEpoch(facts.st_mtim.tv_sec, Qt::UTC)
                                           .addMSecs(facts.st_mtim.tv_nsec / 1'000'000);
            // With a minimum of 10 s, a file changed 9,999 ms before the walk began is skipped and
            // one changed 10,000 ms before it passes. A time later than the start gives a negative
            // age and is skipped too.
            if (modified.msecsTo(now) < kMinimumAgeSeconds * 1000)
                continue;
            // The limit is tested before the probe, so once 200 candidates are held the next file
            // to get this far ends the whole walk without another lsof run. Files found in use do
            // not count towards the 200.
            if (int(result.candidates.size()) >= kMaxCandidatesPerPolicy)
                return result;
            if (isFileInUse(path)) {
                ++result.skippedInUse;
                continue;
            }
            result.candidates.push_back({ path, qint64(facts.st_size), modified });
        }
        // Entered in listing order: the stack takes them last first.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            pending.push_back(*it);
    }
    return result;
}
