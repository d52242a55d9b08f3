/*
 * Moves the app over from the old drive to the new one after its files have been copied. run()
 * sends a worker thread through a fixed order: check the copy, find the links that lead into the
 * old working folder, replace the protected ones and then the writable ones, and correct the
 * manifests. The service script's commit comes last, and a step that reports an error ends the
 * switch there. Paths are translated by mapped(), which swaps the old working folder for the new
 * one. The manifests are read afresh from disk by each step that needs them.
 */
#include "Drives/DriveSwitchEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include "Drives/DriveTransferModel.h"
#include "Platform/AtomicFile.h"
#include "Foundation/PrivilegedSession.h"
#include "Foundation/ProcessRunner.h"
#include "Foundation/ShellQuote.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/UniqueFd.h"
#include "Platform/PlatformTools.h"
#include "Platform/Xattr.h"
#include "Relocation/LocalFolderMover.h"

using namespace Qt::StringLiterals;

namespace
{

using SwitchError = DriveSwitchEngine::SwitchError;

constexpr auto kMarkerName = u"/.tandrel-managed";
constexpr auto kUUIDKey = u"volume_uuid=";
constexpr qint64 kManifestReadLimit = 4 * 1024 * 1024;

SwitchError preflightFailed(const QString &reason)
{
    return { SwitchError::Kind::PreflightFailed, reason };
}

SwitchError switchFailed(const QString &reason)
{
    return { SwitchError::Kind::SwitchFailed, reason };
}

// `path` is `root` or lies below it: a sibling that only shares the first characters
// ("VELM-Mac-mini" beside "VELM-Mac") is outside.
bool inside(const QString &path, const QString &root)
{
    return path == root || (path.size() > root.size() && path.startsWith(root) && path.at(root.size()) == u'/');
}

bool existsOnDisk(const QString &path)
{
    // lstat(2) looks at the entry itself, so a link whose own target is missing still counts as
    // present. The question here is whether something was copied to this place, not whether it can
    // be opened.
    struct stat facts {};
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0;
}

bool isRealFolder(const QString &path)
{
    struct stat facts {};
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// Missing, null and non-string values come back as nothing, so a malformed record does not make
// get<std::string>() throw.
std::optional<QString> text(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// A path the engine may act on: absolute, so no reading of it depends on where we run.
std::optional<QString> absolutePath(const nlohmann::json &object, const char *key)
{
    std::optional<QString> value = text(object, key);
    if (value && !value->startsWith(u'/'))
        return std::nullopt;
    return value;
}

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

std::optional<QByteArray> rawLinkTarget(const QString &path)
{
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), buffer.size());
    // readlink(2) cuts a long target without saying so. A result that fills the buffer may have
    // been cut, so it counts as unreadable instead of being compared.
    if (n < 0 || n >= buffer.size())
        return std::nullopt;
    buffer.truncate(n);
    return buffer;
}

} // namespace

QString DriveSwitchEngine::SwitchError::sentence() const
{
    switch (kind) {
    case Kind::PreflightFailed:
        return u"The copy isn't complete enough to switch safely — your current drive is unchanged. ("_s + reason
            + u')';
    case Kind::SwitchFailed:
        return u"Couldn't finish switching to the new drive. Your old drive still has everything. ("_s + reason + u')';
    case Kind::PermissionDenied:
        return u"Permission was needed to update some app links and wasn't granted. Your current drive is unchanged."_s;
    }
    return {};
}

QString DriveSwitchEngine::oldWorking() const
{
    return sourceRoot + u'/' + velmName;
}

QString DriveSwitchEngine::newWorking() const
{
    return destRoot + u'/' + velmName;
}

// With source /mnt/a, destination /mnt/b and folder V, /mnt/a/V/x becomes /mnt/b/V/x. /mnt/a/V
// itself becomes /mnt/b/V, since mid() then leaves an empty rest, and /mnt/a/V2/x gives nothing.
std::optional<QString> DriveSwitchEngine::mapped(const QString &path) const
{
    const QString old = oldWorking();
    if (!inside(path, old))
        return std::nullopt;
    return newWorking() + path.mid(old.size());
}

QString DriveSwitchEngine::folderMovesFolder()
{
    return stateURL(u"folder-moves"_s);
}

QString DriveSwitchEngine::appMovesFolder()
{
    return stateURL(u"app-moves"_s);
}

// Manifests come in file-name order. One that cannot be read, does not parse or holds something
// other than an object is left out without an error, and a missing folder gives an empty list. The
// path travels with each manifest so that rewriteRecords() can write back to the same file.
std::vector<std::pair<QString, nlohmann::json>> DriveSwitchEngine::loadManifests(const QString &folder)
{
    std::vector<std::pair<QString, nlohmann::json>> manifests;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (QFileInfo(name).suffix() != u"json"_s)
            continue;
        const QString path = dir.filePath(name);
        const Result<QByteArray, FileError> read = StoreFileReader::read(path, kManifestReadLimit);
        if (!read)
            continue;
        const QByteArray &bytes = read.value();
        nlohmann::json object = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (object.is_object())
            manifests.emplace_back(path, std::move(object));
    }
    return manifests;
}

std::optional<SwitchError> DriveSwitchEngine::preflight() const
{
    // A job file without its drives or folder name cannot name a working folder at all.
    const bool named = sourceRoot.startsWith(u'/') && destRoot.startsWith(u'/') && !velmName.isEmpty()
        && !velmName.contains(u'/') && velmName != u".."_s && velmName != u"."_s;
    if (!named || !QFileInfo(newWorking()).isDir())
        return preflightFailed(u"the new drive's folder is missing"_s);
    const QString marker = newWorking() + QString::fromUtf16(kMarkerName);
    if (!QFileInfo::exists(marker))
        return preflightFailed(u"the new drive isn't set up"_s);
    // Without an expected UUID there is nothing to compare. Otherwise a marker that names another
    // volume refuses the switch, while an unreadable marker, a missing line, an empty value and
    // "unknown" pass.
    if (!destVolumeUUID.isEmpty()) {
        const Result<QByteArray, FileError> read = StoreFileReader::read(marker, kManifestReadLimit);
        if (read) {
            const QStringList lines = QString::fromUtf8(read.value()).split(u'\n', Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                if (!line.startsWith(QStringView(kUUIDKey)))
                    continue;
                const QString value = line.mid(QStringView(kUUIDKey).size());
                if (!value.isEmpty() && value != u"unknown"_s && value != destVolumeUUID)
                    return preflightFailed(u"the new drive doesn't match"_s);
                break;
            }
        }
    }

    // One loop serves both kinds of move through this table. They differ in their busy phases:
    // folder moves have a hashing phase, app moves a linking one.
    struct Records {
        QString folder;
        QStringList busy;
        const char *copyKey;
        QString busyReason;
        QString missingReason;
    };
    const Records records[] = {
        { folderMovesFolder(),
            { u"writing"_s, u"copying"_s, u"hashing"_s, u"verifying"_s },
            "finalDst",
            u"a move is still in progress"_s,
            u"something didn't copy across"_s },
        { appMovesFolder(),
            { u"writing"_s, u"copying"_s, u"verifying"_s, u"linking"_s },
            "nvmePath",
            u"an app move is still in progress"_s,
            u"an app didn't copy across"_s },
    };
    for (const Records &kind : records) {
        for (const auto &[path, manifest] : loadManifests(kind.folder)) {
            const QString phase = text(manifest, "phase").value_or(QString());
            // A running move stops the switch, since its files and paths may still change under
            // the steps that follow. Phases that are neither busy nor "done" are passed over.
            if (kind.busy.contains(phase))
                return preflightFailed(kind.busyReason);
            if (phase != u"done"_s)
                continue;
            const std::optional<QString> copy = absolutePath(manifest, kind.copyKey);
            // A copy recorded outside the old working folder has no counterpart on the new drive
            // and is not checked. For one inside it, the same place under the new working folder
            // must hold an entry.
            const std::optional<QString> target = copy ? mapped(*copy) : std::nullopt;
            if (target && !existsOnDisk(*target))
                return preflightFailed(kind.missingReason);
        }
    }
    return std::nullopt;
}

// Decides whether one path is a link to re-point, and to where. It must lead into the old working
// folder, its counterpart must exist on the new drive, and it must be tied to a move, either by
// leading into folderMoveDst or by the mark. It must go on changing nothing, because
// collectRepoints() runs it on several threads at once.
std::optional<DriveSwitchEngine::Repoint> DriveSwitchEngine::candidate(
    const QString &path, const QString &manifestID, const std::optional<QString> &folderMoveDst) const
{
    // None for anything but a link.
    const std::optional<QString> destination = LocalFolderMover::symlinkDestination(path);
    if (!destination)
        return std::nullopt;
    const std::optional<QString> target = mapped(*destination);
    if (!target || !existsOnDisk(*target))
        return std::nullopt;
    // Folder moves set no mark: their links qualify when they lead into that move's own copy,
    // and the new drive's copy carries the same attributes as the old, so there is no mark to
    // read (one read per link, a good part of the switch's time over many links) or put back.
    if (folderMoveDst && inside(*destination, *folderMoveDst))
        return Repoint { path, *target, manifestID, false };
    // Without a mark, or with an empty one, nothing ties the link to a move, so it is left alone.
    // With one, `marked` is set so that the mark is written again, with the manifest's id, once
    // the link is replaced.
    const Result<QByteArray, XattrError> mark = Xattr::get(path, relocatedAttribute);
    if (!mark || mark.value().isEmpty())
        return std::nullopt;
    return Repoint { path, *target, manifestID, true };
}

std::vector<DriveSwitchEngine::Repoint> DriveSwitchEngine::collectRepoints() const
{
    std::vector<Repoint> repoints;
    for (const auto &[file, manifest] : loadManifests(folderMovesFolder())) {
        const std::optional<QString> src = absolutePath(manifest, "src");
        if (text(manifest, "phase") != u"done"_s || !src)
            continue;
        const QString id = text(manifest, "id").value_or(QString());
        std::optional<QString> finalDst = absolutePath(manifest, "finalDst");
        // A copy recorded outside the old working folder cannot vouch for a link. Without it,
        // candidate() falls back to the mark.
        if (finalDst && !inside(*finalDst, oldWorking()))
            finalDst.reset();
        // The source may itself be one link to the copy, which settles the record. Otherwise it
        // may be a real folder with links inside, which is walked below.
        if (std::optional<Repoint> one = candidate(*src, id, finalDst)) {
            repoints.push_back(std::move(*one));
            continue;
        }
        if (!isRealFolder(*src))
            continue;
        // The per-file links a move left in place of each file: listed in one walk, then
        // examined side by side, in the walk's order.
        QByteArray root = QFile::encodeName(*src);
        char *roots[] = { root.data(), nullptr };
        // FTS_PHYSICAL reports links themselves instead of following them onto the drive.
        // FTS_NOCHDIR leaves the working directory alone, which the whole process shares with its
        // other threads.
        FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
        if (!walk)
            continue;
        QList<QString> links;
        while (FTSENT *entry = ::fts_read(walk)) {
            // Both link codes are taken, as candidate() checks the target itself. decodeName()
            // makes a copy of the path, which is needed because fts reuses that buffer for the
            // next entry.
            if (entry->fts_info == FTS_SL || entry->fts_info == FTS_SLNONE)
                links.append(QFile::decodeName(entry->fts_path));
        }
        ::fts_close(walk);
        // Returns only after the last call has ended, so the references to `id` and `finalDst`
        // stay valid, and keeps the results in the order of `links`.
        const QList<std::optional<Repoint>> found = QtConcurrent::blockingMapped(
            links, [this, &id, &finalDst](const QString &link) { return candidate(link, id, finalDst); });
        for (const std::optional<Repoint> &one : found) {
            if (one)
                repoints.push_back(*one);
        }
    }
    for (const auto &[file, manifest] : loadManifests(appMovesFolder())) {
        const std::optional<QString> original = absolutePath(manifest, "originalPath");
        if (text(manifest, "phase") != u"done"_s || !original)
            continue;
        // App moves pass no folder destination, so their links qualify by the mark alone.
        if (std::optional<Repoint> one = candidate(*original, text(manifest, "id").value_or(QString()), std::nullopt))
            repoints.push_back(std::move(*one));
    }
    return repoints;
}

bool DriveSwitchEngine::isProtected(const Repoint &repoint)
{
    // Replacing a link changes the folder that holds it, so that folder's write permission
    // decides. Any other failure of access(2) also counts as protected.
    return ::access(QFile::encodeName(QFileInfo(repoint.link).path()).constData(), W_OK) != 0;
}

QString DriveSwitchEngine::privilegedCommand(const Repoint &repoint) const
{
    // Paths and the id are quoted because a shell reads this line. The mark is written only after
    // ln has succeeded, and a failed ln gives the whole command its status.
    QString command = shellQuote(PlatformTools::path(Tool::Ln)) + u' ' + PlatformTools::symlinkReplaceOption() + u' '
        + shellQuote(repoint.newTarget) + u' ' + shellQuote(repoint.link);
    if (repoint.marked) {
        command += u" && "_s + shellQuote(PlatformTools::path(Tool::Xattr)) + u" -w "_s
            + shellQuote(relocatedAttribute) + u' ' + shellQuote(repoint.manifestID) + u' ' + shellQuote(repoint.link);
    }
    return command;
}

std::optional<SwitchError> DriveSwitchEngine::repointWithAdministratorRights(const std::vector<Repoint> &repoints) const
{
    if (repoints.empty())
        return std::nullopt;
    QStringList commands;
    for (const Repoint &repoint : repoints)
        commands.append(privilegedCommand(repoint));
    // Joined with && so the first failing link stops the line and its status reaches the marker.
    switch (PrivilegedSession::shared().run(commands.join(u" && "_s))) {
    case PrivilegedOutcome::Success:
        break;
    case PrivilegedOutcome::Cancelled:
        return SwitchError { SwitchError::Kind::PermissionDenied, {} };
    case PrivilegedOutcome::Failed:
        return switchFailed(u"couldn't update protected app links"_s);
    }
    // A zero status proves only that the last command ran; each link must now say so itself.
    for (const Repoint &repoint : repoints) {
        // rawLinkTarget() gives nothing for a path that is missing or is not a link. Nothing
        // differs from any target, so that case is a failure too.
        if (rawLinkTarget(repoint.link) != QFile::encodeName(repoint.newTarget))
            return switchFailed(u"couldn't update protected app links"_s);
    }
    return std::nullopt;
}

std::optional<SwitchError> DriveSwitchEngine::repoint(const Repoint &repoint) const
{
    return repointIn(AT_FDCWD, QFile::encodeName(repoint.link), repoint);
}

std::optional<SwitchError> DriveSwitchEngine::repointIn(int folder, const QByteArray &name, const Repoint &repoint) const
{
    // A name no other switch, nor an earlier one of this process, uses: nothing to clear first.
    static const QByteArray run = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    // Atomic because repointAll() gets here from several threads. Each call needs only a number of
    // its own, so relaxed order is enough.
    static std::atomic<quint64> serial { 0 };
    // `name` is a bare name in `folder` or a whole path, and the temporary link lands beside it
    // either way: "/opt/App" keeps the prefix "/opt/", while "App" has no slash and keeps -1 + 1 =
    // 0 characters. It must be in the same folder because rename(2) cannot cross file systems.
    const QByteArray temporary = name.left(name.lastIndexOf('/') + 1) + ".vl-relink-" + run + '-'
        + QByteArray::number(serial.fetch_add(1, std::memory_order_relaxed));
    if (::symlinkat(QFile::encodeName(repoint.newTarget).constData(), folder, temporary.constData()) != 0)
        return switchFailed(u"couldn't prepare a link at "_s + lastComponent(repoint.link));
    // rename(2) swaps the link in one step: whoever follows it meanwhile finds the old or the new.
    if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return switchFailed(u"couldn't update a link at "_s + lastComponent(repoint.link));
    }
    // The link now in place is a new one, so the mark is written after the rename. A failure to
    // write it is not reported: the link already leads to the new drive.
    if (repoint.marked)
        (void)Xattr::set(repoint.link, relocatedAttribute, repoint.manifestID.toUtf8());
    return std::nullopt;
}

std::optional<SwitchError> DriveSwitchEngine::repointAll(const std::vector<Repoint> &repoints) const
{
    // Blocks of neighbours in the walk's order share a folder, whose changes take its lock:
    // each block goes whole to one thread, and changes its links by name in their folder, which
    // spares the system a walk down each link's whole path twice. As in order, every link before
    // the first failure is re-pointed and that failure is told; of those after it, some may be
    // re-pointed too (each one then leads to its verified copy, the old drive untouched either way).
    constexpr std::size_t kLinksPerTask = 64;
    // With 150 links the blocks start at 0, 64 and 128, and the last one covers 128 to 149.
    QList<std::size_t> blocks;
    for (std::size_t from = 0; from < repoints.size(); from += kLinksPerTask)
        blocks.append(from);
    // The lowest index that has failed so far; repoints.size() stands for none, as no link has
    // that index.
    std::atomic<std::size_t> firstFailed { repoints.size() };
    const QList<std::optional<std::pair<std::size_t, SwitchError>>> outcomes = QtConcurrent::blockingMapped(
        blocks, [&](std::size_t from) -> std::optional<std::pair<std::size_t, SwitchError>> {
            const std::size_t to = std::min(from + kLinksPerTask, repoints.size());
            QByteArray openFolder;
            UniqueFd folder;
            // Links after a known failure are dropped, those before it are still done: a failure
            // at 70 stops the block from 128 at its next check, while the block from 0 runs on
            // through 63. Seeing a slightly old value only re-points a few more links, so relaxed
            // order will do.
            for (std::size_t i = from; i < to && i < firstFailed.load(std::memory_order_relaxed); ++i) {
                const QByteArray link = QFile::encodeName(repoints[i].link);
                const qsizetype slash = link.lastIndexOf('/');
                // A link directly under the root has its slash at 0, where left(0) would give an
                // empty path.
                const QByteArray folderPath = slash > 0 ? link.left(slash) : QByteArray("/");
                if (!folder.valid() || folderPath != openFolder) {
                    // Followed as the whole path would be; a folder that cannot be opened is
                    // left to the whole path, which then tells what fails.
                    folder = UniqueFd(::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                    openFolder = folderPath;
                }
                std::optional<SwitchError> failed = folder.valid()
                    ? repointIn(folder.get(), link.mid(slash + 1), repoints[i])
                    : repoint(repoints[i]);
                if (failed) {
                    // Lowers firstFailed to `i` unless a lower index is already there. A failed
                    // exchange reloads `seen`, so each turn compares with the newest value: with
                    // 70 stored, 12 replaces it and 130 ends the loop.
                    for (std::size_t seen = firstFailed.load(); i < seen && !firstFailed.compare_exchange_weak(seen, i);)
                        ;
                    return std::pair { i, *failed };
                }
            }
            return std::nullopt;
        });
    std::optional<std::pair<std::size_t, SwitchError>> first;
    for (const auto &outcome : outcomes) {
        if (outcome && (!first || outcome->first < first->first))
            first = outcome;
    }
    return first ? std::optional<SwitchError>(first->second) : std::nullopt;
}

void DriveSwitchEngine::rewriteRecords(const QString &folder, std::initializer_list<const char *> keys) const
{
    for (auto &[path, manifest] : loadManifests(folder)) {
        bool remapped = false;
        for (const char *key : keys) {
            const std::optional<QString> value = absolutePath(manifest, key);
            const std::optional<QString> target = value ? mapped(*value) : std::nullopt;
            if (!target)
                continue;
            manifest[key] = target->toStdString();
            remapped = true;
        }
        if (!remapped)
            continue;
        // Only a record whose data moved names the new drive.
        if (!destVolumeUUID.isEmpty() && text(manifest, "driveUUID") != destVolumeUUID)
            manifest["driveUUID"] = destVolumeUUID.toStdString();
        std::string json;
        // dump() throws on a string that is not valid UTF-8. That record stays on disk as it was,
        // and the others are still rewritten.
        try {
            json = manifest.dump(2) + '\n';
        } catch (const nlohmann::json::exception &) {
            continue;
        }
        (void)AtomicFile::write(path, QByteArray::fromStdString(json), AtomicFile::Options { .mode = 0600 });
    }
}

void DriveSwitchEngine::rewriteRecords() const
{
    rewriteRecords(folderMovesFolder(), { "dstParent", "finalDst" });
    // originalPath is left out because it names the place of the link, which stays where it is;
    // only the copy's path changes.
    rewriteRecords(appMovesFolder(), { "nvmePath" });
}

void DriveSwitchEngine::run(DriveTransferModel &model, std::function<void(std::optional<SwitchError>)> done) const
{
    QPointer<DriveTransferModel> target(&model);
    // Called on the worker thread, so each line is queued to the application object's thread, and
    // the model's existence is checked there, right before it is used.
    const auto say = [target](const QString &line) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, line] {
                if (target)
                    target->setSwitchMessage(line);
            },
            Qt::QueuedConnection);
    };
    // The work goes on after run() has returned, so the lambdas hold a copy of the engine instead
    // of `this`.
    const DriveSwitchEngine engine = *this;
    QFuture<std::optional<SwitchError>> work = QtConcurrent::run([engine, say]() -> std::optional<SwitchError> {
        say(u"Checking the copy…"_s);
        if (std::optional<SwitchError> failed = engine.preflight())
            return failed;
        say(u"Finding what to move over…"_s);
        std::vector<Repoint> writable;
        std::vector<Repoint> protectedLinks;
        for (Repoint &repoint : engine.collectRepoints())
            (isProtected(repoint) ? protectedLinks : writable).push_back(std::move(repoint));
        // Protected links come first: if permission is refused, no writable link and no record has
        // been changed yet, as the sentence for that case tells the user.
        if (!protectedLinks.empty()) {
            say(u"Asking for permission to update app links…"_s);
            if (std::optional<SwitchError> failed = engine.repointWithAdministratorRights(protectedLinks))
                return failed;
        }
        say(u"Updating links to the new drive…"_s);
        if (std::optional<SwitchError> failed = engine.repointAll(writable))
            return failed;
        // Records come after the links because collectRepoints() recognises unmarked links by a
        // finalDst in the old working folder. With the records rewritten first, a switch that
        // failed on a link could not find the remaining ones on the next try.
        say(u"Updating records…"_s);
        engine.rewriteRecords();
        return std::nullopt;
    });
    thenWhileAlive(work, &model, [engine, target, done](std::optional<SwitchError> failed) {
        if (failed) {
            done(failed);
            return;
        }
        target->setSwitchMessage(u"Switching over…"_s);
        runScript(engine.scriptPath,
            { u"transfer-commit"_s },
            kCommitSeconds,
            PlatformTools::scriptEnvironment(),
            target,
            [target, done](const ProcessResult &result) {
                // The script's trimmed output becomes the reason that sentence() puts in
                // parentheses. By now the links and records already name the new drive.
                if (result.status != 0) {
                    done(switchFailed(result.output.trimmed()));
                    return;
                }
                target->setSwitchMessage(u"Done."_s);
                // Jobs the mover holds in memory must not write the old drive's paths back.
                LocalFolderMover::shared().reloadManifests();
                done(std::nullopt);
            });
    });
}
