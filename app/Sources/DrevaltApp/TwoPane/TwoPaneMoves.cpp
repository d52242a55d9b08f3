// The move arrows between the paired panes: enabling and help, the move request with its
// mirrored destination, link shortcut and conflict check, the replace confirmation, the
// recent-write scan and the queueing of local moves.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include "Cloud/RcloneClient.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/ThenWhileAlive.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/RecentWriteGuard.h"
#include "Transfers/PairHistory.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

namespace
{

// Carries a move arrow from the click to queued work. startMove checks the selection, the pairing
// and the paths, settles links that already point at their destination, and then looks for items a
// replacing move would overwrite. If there are some, it stores a MoveConfirmRequest and stops;
// confirmReplace later continues from that request alone. Local moves go through
// handOffLocalMoves, which may scan for recent writes first, and end in enqueueLocalMoves, while a
// move with a cloud side goes to queueCloudTransfers. Slow scans and rclone lookups run on a pool
// of their own and continue on the model when done.
constexpr std::chrono::milliseconds kAfterEnqueue { 1500 };
// Used when startMove removed links and had nothing left to queue.
constexpr std::chrono::milliseconds kAfterLinkCleanup { 800 };

QString plural(int count, const QString &word)
{
    // Adds a plain "s", so pass only words with a regular plural. Zero takes the plural too.
    return count == 1 ? word : word + u's';
}

QString standardizedFilePath(const QString &path)
{
    // Works on the text of the path: "/a/b/../c" becomes "/a/c", and links are not resolved. A
    // relative path is taken from the process's working directory.
    return QDir::cleanPath(QDir(path).absolutePath());
}

QThreadPool &twoPaneScanPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        // Cloud conflict lookups and recent-write scans share these two threads, so a third one
        // waits for its turn.
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// Counts regular files and links below the open folder `fd` (closed here), skipping hidden
// names; an entry whose type cannot be read counts as a file.
void countFilesIn(int fd, int &count)
{
    // On success the stream owns the descriptor and closedir() closes it. On failure it still
    // belongs to this function, which has to close it itself.
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // The count is shared by the whole recursion, so reaching the limit in a deep folder also
    // stops the loops above it.
    while (count < TwoPaneWindowModel::kCountLimit) {
        const dirent *entry = readdir(dir);
        if (!entry)
            break;
        // This also skips "." and "..", without which the recursion would never end.
        if (entry->d_name[0] == '.')
            continue;
        unsigned char type = entry->d_type;
        // Some file systems don't fill in d_type, so the type is then read from the entry itself,
        // without following a link.
        if (type == DT_UNKNOWN) {
            struct stat facts {};
            if (fstatat(dirfd(dir), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
                ++count;
                continue;
            }
            type = S_ISDIR(facts.st_mode) ? DT_DIR : S_ISLNK(facts.st_mode) ? DT_LNK : S_ISREG(facts.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Sockets, pipes and devices are neither counted nor entered.
        if (type == DT_REG || type == DT_LNK) {
            ++count;
        } else if (type == DT_DIR) {
            // Opening relative to the parent with O_NOFOLLOW keeps the walk inside the tree, even
            // if the folder was swapped for a link after it was read. A folder that can't be
            // opened adds nothing. One descriptor stays open for each level of depth.
            const int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                countFilesIn(child, count);
        }
    }
    closedir(dir);
}

} // namespace

const QList<TwoPaneWindowModel::MoveButton> &TwoPaneWindowModel::moveButtons()
{
    // The values are title, from, to, replace and relocate. Relocate exists from left to right
    // only. "Move" and "Merge" appear twice, so a title alone doesn't identify a button.
    static const QList<MoveButton> buttons {
        { u"Move"_s, Side::Left, Side::Right, true, false },
        { u"Merge"_s, Side::Left, Side::Right, false, false },
        { u"Relocate"_s, Side::Left, Side::Right, true, true },
        { u"Move"_s, Side::Right, Side::Left, true, false },
        { u"Merge"_s, Side::Right, Side::Left, false, false },
    };
    return buttons;
}

bool TwoPaneWindowModel::engineAvailable() const
{
    // One cloud pane is enough to need rclone; rsync serves only moves between two local folders.
    if (isCloudPath(m_leftPath) || isCloudPath(m_rightPath))
        return RcloneClient::locateRclone().has_value();
    return RsyncSupport::current().has_value();
}

bool TwoPaneWindowModel::isMoveEnabled(const MoveButton &button) const
{
    return isMoveEnabled(button, engineAvailable());
}

// Takes the engine's state as an argument, so one engineAvailable() lookup can serve several
// buttons.
bool TwoPaneWindowModel::isMoveEnabled(const MoveButton &button, bool engine) const
{
    return !selection(button.from).isEmpty() && m_isPaired && engine;
}

QString TwoPaneWindowModel::moveHelp(const MoveButton &button) const
{
    if (!RsyncSupport::current())
        return u"GNU rsync 3.x is required — see the red banner above for install instructions."_s;
    if (!m_isPaired)
        return u"Pair the two panes first to enable moves."_s;
    QString detail;
    QString note;
    if (button.relocate) {
        detail = u"replaces destination, then leaves a symlink at the original source path so referers keep working"_s;
        note = u"Source remains — replaced with a symlink pointing at the destination so anything still referencing the original path keeps working. The ☑ checkbox in the button reflects this."_s;
    } else {
        detail = button.replace ? u"replaces destination if it exists"_s
                                : u"merges directories — keeps extras already at destination"_s;
        note = u"Source is deleted after a successful transfer + verify. The ✕ marker in the button reflects this — the source goes away."_s;
    }
    const QString direction = button.from == Side::Left ? u"LEFT TO RIGHT"_s : u"RIGHT TO LEFT"_s;
    return button.title + u" from "_s + direction + u" — "_s + detail + u".\n\n"_s + note;
}

// Gives 0 for a path that is missing or can't be opened, 1 for anything that isn't a folder, and
// otherwise the files below it up to kCountLimit. A link passed as the path is followed, whereas
// links inside the tree count as one each. The walk blocks the calling thread.
int TwoPaneWindowModel::countFiles(const QString &path)
{
    struct stat facts {};
    const QByteArray native = encodeNativePath(path);
    if (::stat(native.constData(), &facts) != 0)
        return 0;
    if (!S_ISDIR(facts.st_mode))
        return 1;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int count = 0;
    countFilesIn(fd, count);
    return std::min(count, kCountLimit);
}

std::optional<QString> TwoPaneWindowModel::unnamableItem(
    const QString &source, const QString &destination, const QStringList &names)
{
    // Moves and transfers name their paths in UTF-8 (records, rclone's arguments); a name with
    // other bytes would reach them as another name, maybe a same-looking neighbour's.
    for (const QString &name : names) {
        // The item's own name is checked before the two folders, so the message names the item
        // when both are at fault. With no names nothing is checked.
        const QString offending = !isPlainNativeName(name) ? name
            : !isPlainNativeName(source)                    ? source
            : !isPlainNativeName(destination)               ? destination
                                                            : QString();
        if (!offending.isEmpty())
            return u"“"_s + displayedNativeName(offending)
                + u"” has a name that isn't valid UTF-8, so it can't be moved exactly. Rename it, then try again. Nothing was changed."_s;
    }
    return std::nullopt;
}

QSet<QString> TwoPaneWindowModel::fileItemNames(Side side, const QStringList &names) const
{
    QSet<QString> files;
    for (const FolderEntry &entry : entries(side)) {
        // Links count as neither files nor folders here, so they are left out.
        if (!entry.isDir && !entry.isSymlink && names.contains(entry.name))
            files.insert(entry.name);
    }
    return files;
}

void TwoPaneWindowModel::reloadBothPanesAfter(std::chrono::milliseconds delay)
{
    schedule(delay, [this] {
        reloadLeftPane();
        reloadRightPane();
    });
}

// The checks run in a fixed order, and until the links are handled no file has been touched. From
// there the request ends in one of four ways: nothing left to move, a cloud lookup, a question to
// the user, or queued work. Each refusal shows its own toast and returns.
void TwoPaneWindowModel::startMove(Side from, Side to, bool replace, bool relocate)
{
    QStringList names;
    // Names come from the listing, not from the selection, so a selected item that is no longer
    // listed drops out and the move follows the listing's order.
    for (const FolderEntry &entry : entries(from)) {
        if (selection(from).contains(entry.name) && !entry.isAppBundle)
            names.append(entry.name);
    }
    if (names.isEmpty()) {
        showToast(
            u"No movable items selected (app bundles are excluded — use the Apps window for those)."_s, ToastColor::Orange);
        return;
    }
    if (relocate && (isCloudPath(paneFolder(from)) || isCloudPath(paneFolder(to)))) {
        showToast(
            u"Relocate keeps a symlink at the source, which doesn't work for cloud destinations. Use Move or Merge instead."_s,
            ToastColor::Orange);
        return;
    }
    if (!m_isPaired) {
        showToast(
            u"Pair the two panes first. Click the Pair button in the middle column once both sides point at folders with the same name."_s,
            ToastColor::Red);
        return;
    }
    const std::optional<QString> sourceRoot = pairRoot(from);
    const std::optional<QString> destinationRoot = pairRoot(to);
    // The panes claim to be paired but a root is missing, so the pairing is dropped and the user
    // has to make it again.
    if (!sourceRoot || !destinationRoot) {
        unpairPanes();
        showToast(u"Pair state is inconsistent. Pair the panes again."_s, ToastColor::Red);
        return;
    }
    const QString source = paneFolder(from);
    QString relative;
    if (source != *sourceRoot) {
        // The added slash matters: without it "/data/ab" would pass as lying inside "/data/a".
        if (!source.startsWith(*sourceRoot + u'/')) {
            unpairPanes();
            showToast(
                u"Source pane has navigated outside its pair root. Repaired — please pair again if you still want this transfer."_s,
                ToastColor::Orange);
            return;
        }
        // The extra 1 skips the slash. With the roots "/src/Docs" and "/mnt/Docs" and the source
        // "/src/Docs/old", the relative part is "old" and the destination becomes "/mnt/Docs/old".
        relative = source.mid(sourceRoot->size() + 1);
    }
    const QString destination = relative.isEmpty() ? *destinationRoot : *destinationRoot + u'/' + relative;
    // Has to come before the conflict check, where each item would otherwise be found as its own
    // conflict.
    if (source == destination) {
        showToast(u"Source and destination resolve to the same folder."_s, ToastColor::Orange);
        return;
    }
    if (const std::optional<QString> unnamable = unnamableItem(source, destination, names)) {
        showToast(*unnamable, ToastColor::Orange);
        return;
    }
    const bool local = !isCloudPath(source) && !isCloudPath(destination);
    // A move still under way on an item, its copy or a folder around them: asking to replace
    // that copy would only lead to a refusal, so the request ends here, changing nothing.
    if (local) {
        for (const QString &name : std::as_const(names)) {
            if (const std::optional<QString> busy = mover().busyWith(source + u'/' + name, destination + u'/' + name)) {
                showToast(*busy, ToastColor::Orange);
                return;
            }
        }
    }

    // Links that already point at their destination: nothing of theirs needs to move. For a
    // relocation such a link is the relocation itself, so it stays.
    int links = 0;
    QStringList staying;
    for (const QString &name : std::as_const(names)) {
        const QString item = source + u'/' + name;
        // Links are looked at only when both sides are local, so with a cloud side every name
        // stays.
        const std::optional<QString> target = local ? LocalFolderMover::symlinkDestination(item) : std::nullopt;
        // Both paths are normalised first, so a target written with ".." or a doubled slash still
        // matches.
        if (target && standardizedFilePath(*target) == standardizedFilePath(destination + u'/' + name)) {
            // QFile::remove deletes the link itself and leaves what it points at. This happens
            // before any question about conflicts is asked.
            if (!relocate)
                QFile::remove(item);
            ++links;
            continue;
        }
        staying.append(name);
    }
    if (staying.isEmpty()) {
        // The relocation changed nothing on disk, so the panes need no reload here, unlike after
        // the removal below.
        if (relocate) {
            showToast(u"Kept "_s + QString::number(links) + u' ' + plural(links, u"source symlink"_s)
                    + u" already pointing at the destination — already relocated, nothing to move."_s,
                ToastColor::Green);
            return;
        }
        showToast(u"Removed "_s + QString::number(links) + u' ' + plural(links, u"source symlink"_s)
                + u" already pointing at the destination — no data needed to move."_s,
            ToastColor::Green);
        reloadBothPanesAfter(kAfterLinkCleanup);
        return;
    }
    // A relocation kept its links, so the final report must not claim that they were removed.
    const int removedLinks = relocate ? 0 : links;

    // A cloud destination is listed through rclone, off this thread, before a replacing move asks.
    if (replace && isCloudPath(destination)) {
        // The rest of a replacing cloud move runs from the lookup's continuation, so nothing below
        // applies to it.
        lookUpCloudConflicts(from, to, source, destination, staying);
        return;
    }
    QStringList conflicts;
    int conflictFiles = 0;
    // A merge into a cloud folder arrives here too; it asks no question, so its conflicts are not
    // gathered.
    if (!isCloudPath(destination)) {
        for (const QString &name : std::as_const(staying)) {
            const QString target = destination + u'/' + name;
            if (QFileInfo::exists(target)) {
                conflicts.append(target);
                conflictFiles += countFiles(target);
            }
        }
    }
    if (replace && !conflicts.isEmpty()) {
        // The request holds the folders and names as they are now. The user may change the
        // selection or open another folder before answering, and the confirmed move must still be
        // the one that was asked about.
        moveConfirmRequest = MoveConfirmRequest { QUuid::createUuid(),
            from,
            to,
            MoveConflictPolicy::Override,
            relocate,
            source,
            destination,
            staying,
            conflicts,
            conflictFiles,
            removedLinks };
        Q_EMIT stateChanged();
        return;
    }
    // The arrow's merge asks nothing: on this computer a file newer at the destination is kept
    // rather than overwritten by the older one.
    const MoveConflictPolicy policy = replace ? MoveConflictPolicy::Override
        : local                              ? MoveConflictPolicy::MergeKeepNewer
                                             : MoveConflictPolicy::Merge;
    // One cloud side is enough to send the whole move through rclone. A relocation can't reach
    // this branch, because it was refused above.
    if (!local) {
        queueCloudTransfers(source, destination, staying, policy);
        return;
    }
    handOffLocalMoves(source, destination, staying, policy, relocate, removedLinks);
}

namespace
{

// A cloud destination's items of the move's names: their paths and the files they hold.
struct CloudConflicts {
    // When error is set the lookup failed, and an empty list of paths then doesn't mean that the
    // destination is free.
    QStringList paths;
    int files = 0;
    std::optional<QString> error;
};

// The files at and below a cloud path, at most kCountLimit; 1 when it cannot be listed.
int countCloudFiles(const QString &rclone, const QString &path)
{
    // The listing is recursive and leaves folders out, so the length of the array is the number of
    // files.
    const RcloneRunResult run = RcloneClient::runNow(rclone, { u"lsjson"_s, u"-R"_s, u"--files-only"_s, path });
    const QByteArray output = run.standardOutput.toUtf8();
    const nlohmann::json parsed =
        nlohmann::json::parse(output.constData(), output.constData() + output.size(), nullptr, false);
    // An answer of 1 keeps the question to the user going when only the count failed. A folder
    // that lists properly but holds no files gives 0.
    if (run.exitStatus != 0 || !parsed.is_array())
        return 1;
    return static_cast<int>(std::min<std::size_t>(parsed.size(), TwoPaneWindowModel::kCountLimit));
}

// Lists the destination once and matches the names against it. Each matching folder costs one more
// rclone run for its count, so this can take a while and belongs on a worker thread.
CloudConflicts findCloudConflicts(const QString &rclone, const QString &destination, const QStringList &names)
{
    CloudConflicts found;
    const RcloneRunResult run = RcloneClient::runNow(rclone, { u"lsjson"_s, destination });
    if (!run.launchError.isEmpty()) {
        found.error = u"Couldn't run rclone: "_s + run.launchError;
        return found;
    }
    if (run.exitStatus != 0) {
        const QString error = run.standardError.trimmed();
        // Nothing there yet: nothing to replace.
        if (error.contains(u"directory not found"_s, Qt::CaseInsensitive))
            return found;
        found.error = u"Couldn't look for existing items at the destination. Details: "_s
            + (error.isEmpty() ? u"rclone exited with status %1."_s.arg(run.exitStatus) : error.left(300));
        return found;
    }
    const std::optional<QList<FolderEntry>> entries = TwoPaneWindowModel::decodeLsjson(run.standardOutput.toUtf8());
    if (!entries) {
        found.error = u"Couldn't read the folder listing rclone returned."_s;
        return found;
    }
    for (const QString &name : names) {
        // The comparison is exact, including upper and lower case.
        const auto entry = std::find_if(
            entries->begin(), entries->end(), [&name](const FolderEntry &listed) { return listed.name == name; });
        if (entry == entries->end())
            continue;
        const QString path = TwoPaneWindowModel::childPath(destination, name);
        found.paths.append(path);
        found.files += entry->isDir ? countCloudFiles(rclone, path) : 1;
    }
    return found;
}

} // namespace

// Reached only for a replacing move, which is why the policy is Override throughout. The returned
// future ends with the continuation; startMove ignores it.
QFuture<void> TwoPaneWindowModel::lookUpCloudConflicts(
    Side from, Side to, const QString &source, const QString &destination, const QStringList &names)
{
    const std::optional<QString> rclone = RcloneClient::locateRclone();
    if (!rclone) {
        // The queueing says so in its own words.
        queueCloudTransfers(source, destination, names, MoveConflictPolicy::Override);
        return QtFuture::makeReadyFuture();
    }
    showToast(u"Looking for existing items at "_s + displayPath(destination) + u"…"_s, ToastColor::Blue);
    // The task captures copies and calls a free function, so it doesn't depend on the model while
    // rclone runs.
    QFuture<CloudConflicts> lookup = QtConcurrent::run(&twoPaneScanPool(),
        [rclone = *rclone, destination, names] { return findCloudConflicts(rclone, destination, names); });
    return thenWhileAlive(lookup, this, [this, from, to, source, destination, names](CloudConflicts found) {
        // If the lookup failed, nothing is queued, since the move could replace items the user was
        // never asked about.
        if (found.error) {
            showToast(*found.error, ToastColor::Red);
            return;
        }
        // Nothing would be replaced, so the transfer is queued without a question.
        if (found.paths.isEmpty()) {
            queueCloudTransfers(source, destination, names, MoveConflictPolicy::Override);
            return;
        }
        // The fixed false and 0 at relocate and removed links hold because startMove refuses cloud
        // relocations and looks for links only between local folders.
        moveConfirmRequest = MoveConfirmRequest { QUuid::createUuid(),
            from,
            to,
            MoveConflictPolicy::Override,
            false,
            source,
            destination,
            names,
            found.paths,
            found.files,
            0 };
        Q_EMIT stateChanged();
    });
}

void TwoPaneWindowModel::handOffLocalMoves(const QString &source,
    const QString &destination,
    const QStringList &names,
    MoveConflictPolicy policy,
    bool relocate,
    int removedLinks)
{
    const MoverSettings &settings = moverSettings();
    // The guard needs both the switch and a window above zero; with 0 hours the moves are queued
    // at once.
    if (settings.recentWriteGuardEnabled() && settings.recentWriteWindowHours() > 0) {
        QList<std::pair<QString, QString>> items;
        // The name is kept beside the path, because the queueing works with names and the scan
        // with paths.
        for (const QString &name : names)
            items.append({ name, source + u'/' + name });
        showToast(u"Scanning "_s + QString::number(items.size()) + u' ' + plural(int(items.size()), u"folder"_s)
                + u" for recent writes…"_s,
            ToastColor::Blue);
        scanRecentWritesThenEnqueue(
            items, settings.recentWriteWindowHours(), source, destination, policy, relocate, removedLinks);
        return;
    }
    enqueueLocalMoves(source, destination, names, policy, relocate, removedLinks);
}

// Queues each name with the mover, sorts out which were refused, and reports the outcome in one
// toast. The list must not be empty: with no names the first refusal would be read from an empty
// list. startMove and the recent-write scan both check this before they hand over.
void TwoPaneWindowModel::enqueueLocalMoves(const QString &sourceRoot,
    const QString &destinationRoot,
    const QStringList &names,
    MoveConflictPolicy policy,
    bool relocate,
    int removedLinks)
{
    // Remembers the jobs known beforehand, so the ones added by the loop can be told apart
    // afterwards and put into tierJobIDs.
    QSet<QUuid> before;
    for (const MoveJob &job : mover().jobs())
        before.insert(job.id());
    int existing = 0;
    // The mover's refusals: a job that ended failed at once was never started.
    QStringList refusals;
    for (const QString &name : names) {
        // Has to be checked before enqueue(), since a started move may create the destination
        // itself.
        if (QFileInfo::exists(destinationRoot + u'/' + name))
            ++existing;
        const std::optional<QUuid> id =
            mover().enqueue(sourceRoot + u'/' + name, destinationRoot, policy, relocate, MoveTriggerSource::UserMove);
        // The job is looked up straight after queueing to catch a refusal, which shows as a job
        // already in the Failed phase with its reason in lastError.
        const std::optional<MoveJob> made = id ? mover().job(*id) : std::nullopt;
        if (made && made->manifest.phase == MovePhase::Failed)
            refusals.append(made->manifest.lastError.value_or(QString()));
    }
    for (const MoveJob &job : mover().jobs()) {
        if (!before.contains(job.id()))
            tierJobIDs.insert(job.id());
    }
    // Nothing was started, so the pair isn't recorded in the history. With three refusals the
    // toast shows the first reason and "… and 2 more not started."
    if (refusals.size() == names.size()) {
        QString text = refusals.first();
        if (refusals.size() > 1)
            text += u"\n… and "_s + QString::number(refusals.size() - 1) + u" more not started."_s;
        showToast(text, ToastColor::Orange);
        Q_EMIT stateChanged();
        reloadBothPanesAfter(kAfterEnqueue);
        return;
    }
    const QString word = relocate ? u"relocate (move + symlink at source)"_s
        : policy == MoveConflictPolicy::Override ? u"move (replace destination)"_s
                                                  : u"merge"_s;
    const int count = int(names.size() - refusals.size());
    // For three names with one refused and one already at the destination, a replacing move
    // reports "Queued 2 move (replace destination) transfers; 1 had pre-existing destination.
    // Progress shown above." and then the refusal on a new line. The count of existing items
    // includes refused ones.
    QString report = u"Queued "_s + QString::number(count) + u' ' + word + u' ' + plural(count, u"transfer"_s);
    if (existing > 0)
        report += u"; "_s + QString::number(existing) + u" had pre-existing "_s + plural(existing, u"destination"_s);
    if (removedLinks > 0)
        report += u"; also removed "_s + QString::number(removedLinks) + u' '
            + plural(removedLinks, u"stale source symlink"_s) + u" already pointing at the destination"_s;
    report += u". Progress shown above."_s;
    if (!refusals.isEmpty())
        report += u"\nNot started: "_s + refusals.first()
            + (refusals.size() > 1 ? u" (and "_s + QString::number(refusals.size() - 1) + u" more)"_s : QString());
    // Orange marks a report that deserves a look: something existing is to be replaced, or an item
    // was not started. A merge onto existing items stays green.
    showToast(report,
        (existing > 0 && policy == MoveConflictPolicy::Override) || !refusals.isEmpty() ? ToastColor::Orange
                                                                                        : ToastColor::Green);
    const PairKind kind = relocate ? PairKind::Relocate
        : policy == MoveConflictPolicy::Override ? PairKind::Move
                                                  : PairKind::Merge;
    // Records the pair's roots rather than the open folders, so a move made from a subfolder
    // counts for the same pair. The open paths serve only when no root is set.
    m_pairHistory.record(m_leftPairRoot.value_or(m_leftPath), m_rightPairRoot.value_or(m_rightPath), kind);
    Q_EMIT stateChanged();
    reloadBothPanesAfter(kAfterEnqueue);
}

// Sorts the items on a worker thread and queues those without recent writes. Blocked items don't
// hold the others back, so one request can end partly moved, with a toast listing what stayed.
QFuture<void> TwoPaneWindowModel::scanRecentWritesThenEnqueue(QList<std::pair<QString, QString>> items,
    int windowHours,
    const QString &sourceRoot,
    const QString &destinationRoot,
    MoveConflictPolicy policy,
    bool relocate,
    int removedLinks)
{
    struct Sorted {
        QStringList passed;
        QList<std::pair<QString, QString>> blocked;
    };
    QFuture<Sorted> scan = QtConcurrent::run(&twoPaneScanPool(), [items = std::move(items), windowHours] {
        Sorted sorted;
        for (const auto &[name, path] : items) {
            const RecentWriteReport report = scanForRecentWrites(path, windowHours);
            // An item is held back only if the report is recent and also carries a message to
            // show.
            if (report.isRecent && report.message)
                sorted.blocked.append({ name, *report.message });
            else
                sorted.passed.append(name);
        }
        return sorted;
    });
    return thenWhileAlive(
        scan, this, [this, windowHours, sourceRoot, destinationRoot, policy, relocate, removedLinks](Sorted sorted) {
            const int blocked = int(sorted.blocked.size());
            if (blocked > 0) {
                QStringList lines;
                // At most three items are spelled out. With five blocked, the toast lists three
                // and adds "… and 2 more."
                for (int i = 0; i < std::min(blocked, 3); ++i)
                    lines.append(u"• "_s + sorted.blocked[i].first + u": "_s + sorted.blocked[i].second);
                QString text = u"Blocked "_s + QString::number(blocked) + u' ' + plural(blocked, u"folder"_s)
                    + u" with recent writes (within "_s + QString::number(windowHours) + u"h):\n"_s
                    + lines.join(u'\n');
                if (blocked > 3)
                    text += u"\n… and "_s + QString::number(blocked - 3) + u" more."_s;
                text += u"\nEnable Bypass recent-write guard in Tier preferences to override."_s;
                showToast(text, ToastColor::Orange);
            }
            // Also keeps enqueueLocalMoves from being called with an empty list when every item
            // was blocked.
            if (!sorted.passed.isEmpty())
                enqueueLocalMoves(sourceRoot, destinationRoot, sorted.passed, policy, relocate, removedLinks);
        });
}

QString TwoPaneWindowModel::replaceAlertTitle(const MoveConfirmRequest &request)
{
    return (request.isRelocate ? u"Relocate"_s : u"Move"_s) + u": replace existing files at destination?"_s;
}

QString TwoPaneWindowModel::replaceAlertButton(const MoveConfirmRequest &request)
{
    return (request.isRelocate ? u"Relocate"_s : u"Move"_s) + u" and replace"_s;
}

QString TwoPaneWindowModel::conflictList(const MoveConfirmRequest &request)
{
    // mid() copes with fewer than three conflicts. Five give three paths and "+ 2 more".
    const QStringList shown = request.conflicts.mid(0, 3);
    QString list = shown.join(u'\n');
    if (request.conflicts.size() > 3)
        list += u"\n+ "_s + QString::number(request.conflicts.size() - 3) + u" more"_s;
    return list;
}

QString TwoPaneWindowModel::replaceAlertMessage(const MoveConfirmRequest &request)
{
    // The file total in the message adds up one count per item, and each of those stops at
    // kCountLimit, so for very large folders the real number can be higher.
    const int destinations = int(request.conflicts.size());
    // A cloud move sends file by file: what it replaces is the same-named files it sends.
    if (isCloudPath(request.destinationFolder))
        return QString::number(destinations) + u' ' + plural(destinations, u"destination"_s)
            + u" already exist. Files there with the same names as the source's are replaced, except newer ones, "
              u"which stay there, as do their source files ("_s
            + QString::number(request.conflictFileCount) + u' ' + plural(request.conflictFileCount, u"file"_s)
            + u" total).\n\n"_s + conflictList(request);
    // A local move replaces the whole item, so this text warns of removal, unlike the cloud text
    // above.
    return QString::number(destinations) + u' ' + plural(destinations, u"destination"_s)
        + u" already exist and would be removed before the source is copied across ("_s
        + QString::number(request.conflictFileCount) + u' ' + plural(request.conflictFileCount, u"file"_s)
        + u" total).\n\n"_s + conflictList(request);
}

// Continues the move from the request alone and doesn't look at the panes again. The recent-write
// guard still applies to local moves, because they go through handOffLocalMoves.
void TwoPaneWindowModel::confirmReplace(const MoveConfirmRequest &request)
{
    if (!isCloudPath(request.sourceFolder) && !isCloudPath(request.destinationFolder))
        handOffLocalMoves(request.sourceFolder,
            request.destinationFolder,
            request.names,
            request.policy,
            request.isRelocate,
            request.staleSymlinksRemoved);
    else
        queueCloudTransfers(request.sourceFolder, request.destinationFolder, request.names, request.policy);
    // The reset comes after the last use of the request, since the caller may have passed a
    // reference to this very member.
    moveConfirmRequest.reset();
    Q_EMIT stateChanged();
    reloadBothPanesAfter(kAfterEnqueue);
}

void TwoPaneWindowModel::cancelReplace()
{
    // Nothing has been queued while the question is open, so dropping the request is enough to end
    // the move.
    moveConfirmRequest.reset();
    Q_EMIT stateChanged();
}
