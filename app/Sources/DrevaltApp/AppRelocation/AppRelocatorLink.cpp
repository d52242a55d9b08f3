// The relocator's last step: the link at the app's place (a move to the drive) or the verified
// copy in place of the link (a move back), then the ledger and the finished manifest.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QFile>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocator.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

namespace
{

// Why the link step failed. The log line shows all three values, while the job's failure text
// carries only the description.
struct LinkError {
    QString domain;
    int code = 0;
    QString description;
};

// Failures that performLink detects itself carry this domain with code 1 (no sidecar), 2 (link
// reads back wrong) or 3 (something else at the app's place). Failed system calls carry the POSIX
// domain with their errno.
const QString kDomain = u"Velmora"_s;
const QString kPosixDomain = u"NSPOSIXErrorDomain"_s;

// Takes errno as an argument, so callers must read it straight after the failing call, before
// another call overwrites it.
LinkError posixError(int error)
{
    return { kPosixDomain, error, QString::fromLocal8Bit(std::strerror(error)) };
}

QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

// Anything at the path, a dangling link included.
bool itemExists(const QString &path)
{
    return EngineFiles::isSymlink(path) || EngineFiles::exists(path);
}

// An empty result means success. Callers here rename between siblings in one folder, so the bundle
// changes its name without its files being copied.
std::optional<LinkError> renameItem(const QString &from, const QString &to)
{
    if (::rename(bytes(from).constData(), bytes(to).constData()) != 0)
        return posixError(errno);
    return std::nullopt;
}

#ifdef VELMORA_TEST_BUILD
// A function-local static handed out by reference, so the setter and performLink share one hook;
// it is empty until a test sets it.
std::function<void(const QString &)> &linkMadeHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}
#endif

} // namespace

#ifdef VELMORA_TEST_BUILD
void AppRelocator::setLinkMadeHookForTesting(std::function<void(const QString &link)> hook)
{
    linkMadeHook() = std::move(hook);
}
#endif

// Each direction either fills `failure` or changes the ledger in memory, never both. The shared
// tail then either fails the job, or saves the ledger, closes the manifest and starts the queue
// again. Does nothing when the job is gone.
void AppRelocator::performLink(const QUuid &id)
{
    AppMoveJob *j = job(id);
    if (!j)
        return;
    const QString o = j->manifest.originalPath;
    const QString n = j->manifest.nvmePath;
    std::optional<LinkError> failure;

    if (j->direction == AppMoveDirection::ToNVMe) {
        // For /Applications/Foo.app this is /Applications/Foo.app.relinking. A leftover from an
        // earlier attempt goes first, since a folder can't be renamed onto one that still has
        // contents.
        const QString staging = o + u".relinking"_s;
        if (itemExists(staging))
            (void)EngineFiles::removeItem(staging);
        bool staged = false;
        if (itemExists(o)) {
            log(id, Source::Info, u"linking: stage aside "_s + o);
            failure = renameItem(o, staging);
            staged = !failure;
        } else {
            log(id, Source::Info, u"linking: original was already absent (no staging needed)"_s);
        }
        if (!failure) {
            log(id, Source::Info, u"linking: symlink "_s + o + u" → "_s + n);
            // symlink() never replaces an existing item, it fails with EEXIST; that is why the
            // bundle had to be staged aside first.
            if (::symlink(bytes(n).constData(), bytes(o).constData()) != 0) {
                failure = posixError(errno);
            } else {
#ifdef VELMORA_TEST_BUILD
                // Runs between making the link and reading it back, so a test can alter the link
                // and reach the verification failure.
                if (linkMadeHook())
                    linkMadeHook()(o);
#endif
                char target[PATH_MAX + 1];
                // readlink adds no terminating zero, so the text is built from the returned
                // length.
                const ssize_t length = ::readlink(bytes(o).constData(), target, PATH_MAX);
                if (length < 0)
                    failure = posixError(errno);
                else if (const QString read = QFile::decodeName(QByteArray(target, length)); read != n)
                    failure = LinkError { kDomain,
                        2,
                        u"Symlink verification failed (points at %1, expected %2)."_s.arg(read, n) };
            }
            // The link, if one was made, must go before the bundle can take its name back. Without
            // staging there is no bundle to put back.
            if (failure && staged) {
                ::unlink(bytes(o).constData());
                (void)renameItem(staging, o);
                log(id, Source::Info, u"linking: rollback — restored original bundle to "_s + o);
            }
        }
        if (!failure) {
            // The staged bundle is the only way back, so it is deleted only once the link has been
            // read back correctly.
            if (staged)
                (void)EngineFiles::removeItemOnThreads(staging);
            log(id, Source::Info, u"linking: symlink created + verified"_s);
            std::vector<MovedApp> &moved = m_ledger.moved();
            // Dropping older entries for this path first keeps one ledger entry per app place,
            // even when the app is moved again. The manifest counts in KB, the ledger in bytes.
            std::erase_if(moved, [&](const MovedApp &app) { return app.originalPath == o; });
            moved.push_back({ j->manifest.bundleID, o, n, j->manifest.displayName, j->manifest.srcSizeKB * 1024,
                QDateTime::currentDateTimeUtc() });
        }
    } else {
        // The copy brought back from the drive waits beside the link, as Foo.app.restoring. If it
        // is missing, the link stays untouched.
        const QString restoring = o + u".restoring"_s;
        if (!itemExists(restoring)) {
            failure = LinkError { kDomain, 1, u"Restore sidecar missing at %1. Cannot complete restore."_s.arg(restoring) };
        } else if (itemExists(o) && !EngineFiles::isSymlink(o)) {
            // Most likely a vendor reinstalled the app while the copy ran: keep both for the user.
            failure = LinkError { kDomain,
                3,
                u"Something other than the link is at %1; it and the restored copy at %2 were left in place"_s.arg(
                    o, restoring) };
        } else {
            // A folder can't be renamed over a link, so the link is removed first. With nothing at
            // the place, the rename runs directly.
            if (EngineFiles::isSymlink(o) && ::unlink(bytes(o).constData()) != 0)
                failure = posixError(errno);
            if (!failure)
                failure = renameItem(restoring, o);
            if (!failure)
                std::erase_if(m_ledger.moved(), [&](const MovedApp &app) { return app.originalPath == o; });
        }
    }

    if (failure) {
        log(id,
            Source::RsyncError,
            u"LINK FAILED: %1 code=%2 — %3"_s.arg(failure->domain).arg(failure->code).arg(failure->description));
        fail(id, u"Linking step failed: "_s + failure->description + u'.');
        return;
    }

    // Copied while `j` is at hand: nothing below the save and the signal uses the pointer, and the
    // job is looked up by its id again.
    const AppMoveDirection direction = j->direction;
    const std::optional<QString> bundleID = j->manifest.bundleID;
    saveLedger();
    Q_EMIT movedChanged();
    if (direction == AppMoveDirection::ToNVMe)
        log(id, Source::Info, u"linking complete — symlink in place at "_s + o);
    // The key differs by direction: a move to the drive uses the bundle identifier, or the path
    // when there is none; a move back uses the path.
    const QString opKey = direction == AppMoveDirection::ToNVMe ? bundleID.value_or(o) : o;
    if (m_activeOps.erase(opKey))
        Q_EMIT activeOpsChanged();
    updateJob(id, AppMovePhase::Done);
    // A finished move to the drive stays on record in `done` (the registry, the move back and the
    // reinstall watch read it); a finished move back has nothing left to describe.
    if (direction == AppMoveDirection::ToNVMe) {
        if (AppMoveJob *finished = job(id))
            AppManifestStore::shared().save(finished->manifest);
    } else {
        AppManifestStore::shared().deleteManifest(id);
    }
    RelocatedAppRegistry::shared().scheduleReload();
    (void)runAndWait(PlatformTools::path(Tool::Mdimport), { direction == AppMoveDirection::ToNVMe ? n : o });
    advanceQueue();
}
