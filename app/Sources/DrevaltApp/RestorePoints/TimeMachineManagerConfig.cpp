/*
 * Copies Velmora's settings and record files from ~/.velmora into a restore point's folder and
 * later puts them back. captureConfig runs snapshotConfig on a worker thread, where one Snapshot
 * gathers copies, skip reasons and a running total under a byte budget; the continuation then
 * writes the manifest. restoreConfig reads that manifest and passes its file list to
 * restoreCapturedFiles, again on a worker, which checks each entry, backs up the current file and
 * renames the saved one into place. Both directions rely on the same copy paths and folder table,
 * so they have to change together. A continuation whose epoch is no longer current drops its
 * result.
 */
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/AtomicFile.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ConfigFile.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/StrictUtf8.h"
#include "Platform/UniqueFd.h"
#include "Platform/Formatters.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kSettingsGroup = u"Velmora settings"_s;
const QString kRecordsGroup = u"Velmora records"_s;
// Copy paths are relative to the snapshot folder. capturedFrom maps them back, so a changed value
// would make copies already on a drive unrestorable.
const QString kConfCopyPath = u"velmora/velmora.conf"_s;
const QString kFailuresCopyPath = u"state/autosync-failures.json"_s;

struct RecordFolder {
    const char16_t *name;
    const char16_t *label;
};
// Each name serves both as the folder below state/ and as part of the copy path, so a new row is
// captured and accepted for restore at once. The check for unfinished moves in
// restoreCapturedFiles names its two folders itself and does not follow this table.
constexpr RecordFolder kRecordFolders[] = {
    { u"folder-moves", u"Folder move records" },
    { u"app-moves", u"App move records" },
    { u"offloads", u"Offloaded app records" },
    { u"auto-sync", u"Auto-sync rules" },
};

const QString kTooLargeStart = u"Too large to include in a restore point ("_s;
const QString kOverBudget = u"Skipped to stay within this restore point’s space limit."_s;
const QString kCopyFailed = u"Couldn’t be copied (it may be locked or unreadable)."_s;

QString velmoraRoot()
{
    return standardizedPath(QDir::homePath() + u"/.velmora"_s);
}

// Both paths must already be standardized. The added slash keeps a sibling apart: ~/.velmora-old/x
// does not lie inside ~/.velmora.
bool isInside(const QString &standardized, const QString &root)
{
    return standardized == root || standardized.startsWith(root + u'/');
}

// What one snapshot gathers as it goes.
struct Snapshot {
    QString root;
    qint64 budget = 0;
    qint64 maxFileBytes = 0;
    QString folder;
    qint64 total = 0;
    RestorePointConfig config;

    // A path outside the root, an excluded one or anything but a regular file is passed over
    // without a trace; a file too large, over budget or failing to copy is listed in
    // config.skipped with its reason.
    void admit(const QString &path, const QString &copyPath, const QString &group)
    {
        const QString standardized = standardizedPath(path);
        if (!isInside(standardized, root) || TimeMachineManager::isExcludedFromSnapshot(standardized))
            return;
        // Only a regular file: a link in a record's place could name the vault or a sealed
        // file that the exclusions above never see.
        struct stat facts {
        };
        if (::lstat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode))
            return;
        const qint64 size = static_cast<qint64>(facts.st_size);
        // A file of exactly maxFileBytes is still taken. captureConfig passes the same limit that
        // the restore hands to readSaved, so a size admitted here is not refused there.
        if (size > maxFileBytes) {
            config.skipped.push_back(SkippedConfigFile {
                path, kTooLargeStart + Formatters::sharedByteCountFormatter().string(size) + u")."_s });
            return;
        }
        // With a budget of 1000 and 900 already copied, a file of 100 fits and one of 101 is
        // skipped. Only that file is turned away; a smaller one after it can still be admitted.
        if (total + size > budget) {
            config.skipped.push_back(SkippedConfigFile { path, kOverBudget });
            return;
        }
        const std::optional<qint64> copied = RestorePointStore::copyConfigFile(path, folder, copyPath);
        if (!copied) {
            config.skipped.push_back(SkippedConfigFile { path, kCopyFailed });
            return;
        }
        // The number the copy returned is counted, not the size from lstat, because the file can
        // change between the two.
        total += *copied;
        config.copiedFiles.push_back(CapturedConfigFile { path, copyPath, *copied, group });
    }
};

// --- Restore ---------------------------------------------------------------------------

const QString kNoteMissing = u": the saved copy is missing."_s;
const QString kNoteOutside = u": outside Velmora’s folder, so it wasn’t restored."_s;
const QString kNoteInProgress = u": skipped an in-progress move record so Velmora won’t redo a move."_s;
const QString kNoteNoBackup = u": couldn’t back up the current record, so it wasn’t changed."_s;
const QString kNoteFailed = u": couldn’t be restored."_s;
const QString kNoteNotPlain = u": not a plain settings file, so it wasn’t restored."_s;
// Any phase not listed here counts as a move still in progress and keeps its record from being
// restored.
const QStringList kFinishedPhases { u"done"_s, u"failed"_s, u"cancelled"_s };

// The path below ~/.velmora that a capture takes the copy at `rel` from; none for a copy
// path no capture makes.
std::optional<QString> capturedFrom(const QString &rel)
{
    // The settings file is the one whose copy path differs from its place below the root; the
    // other copies keep the same relative path on both sides.
    if (rel == kConfCopyPath)
        return u"velmora.conf"_s;
    if (rel == kFailuresCopyPath)
        return u"state/autosync-failures.json"_s;
    for (const RecordFolder &folder : kRecordFolders) {
        const QString prefix = u"state/"_s + QString::fromUtf16(folder.name) + u'/';
        if (!rel.startsWith(prefix))
            continue;
        const QString name = rel.mid(prefix.size());
        // The length test asks for at least one character before the five of ".json". A further
        // slash would reach into a subfolder, and a zero character would end the path early in a
        // system call. So state/offloads/a.json is accepted and state/offloads/x/a.json is not.
        if (name.size() <= 5 || !name.endsWith(u".json"_s) || name.contains(u'/') || name.contains(QChar(0)))
            return std::nullopt;
        return rel;
    }
    return std::nullopt;
}

// Missing is kept apart because it gets a note of its own; refused paths, other file types,
// oversized files and read errors all fall under Unusable.
enum class SavedCopy { Read, Missing, Unusable };

// The saved copy's bytes, reached below the open snapshot folder without following any link
// and without leaving it; only a regular file of at most `limit` bytes is read.
SavedCopy readSaved(int folder, const QString &rel, qint64 limit, QByteArray *bytes)
{
    // The empty braces zero the whole struct. openat2 rejects a nonzero mode when no file is being
    // created.
    struct open_how how {
    };
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, before fstat below gets
    // the chance to refuse it.
    how.flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW looks only at the last component; these flags also refuse a link in the middle of
    // the path, an absolute path and a climb out through "..".
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const QByteArray name = QFile::encodeName(rel);
    const long fd = ::syscall(SYS_openat2, folder, name.constData(), &how, sizeof how);
    // Other errors, such as a refused link or a kernel that lacks this call, must not be reported
    // as a missing copy.
    if (fd < 0)
        return errno == ENOENT ? SavedCopy::Missing : SavedCopy::Unusable;
    const UniqueFd file(static_cast<int>(fd));
    struct stat facts {
    };
    // The open descriptor is examined, not the name, so the file that passes is the very file read
    // below, even if the name is replaced meanwhile.
    if (::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size > limit)
        return SavedCopy::Unusable;
    QFile reader;
    // The UniqueFd owns the descriptor; without DontCloseHandle it would be closed twice.
    if (!reader.open(file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return SavedCopy::Unusable;
    *bytes = reader.read(limit + 1);
    // One byte beyond the limit was asked for, so a file that grew after fstat is noticed here
    // instead of being silently cut off.
    if (bytes->size() > limit || reader.error() != QFileDevice::NoError)
        return SavedCopy::Unusable;
    return SavedCopy::Read;
}

// Bytes that don't parse, a value that is no object and a missing phase all answer false, so a
// doubtful record is treated as unfinished.
bool isFinishedMoveRecord(const QByteArray &bytes)
{
    const nlohmann::json object = RecordJson::parse(bytes);
    if (object.is_discarded() || !object.is_object())
        return false;
    const std::optional<QString> phase = RecordJson::string(object, "phase");
    return phase && kFinishedPhases.contains(*phase);
}

// lstat also finds a dangling link, which stat would report as absent.
bool existsHere(const QString &path)
{
    struct stat facts {
    };
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0;
}

// The current file into the backup folder at its copy path; never over an earlier backup.
bool backUp(const QString &orig, const QString &destination)
{
    (void)AtomicFile::createFolders(QFileInfo(destination).path(), RestorePointStore::kFolderMode);
    // The backup folder's stamp counts whole seconds, so two restores in one second share it, and
    // a manifest may list one file twice. The first backup is kept, and the later entry then
    // fails.
    if (existsHere(destination))
        return false;
    const Result<QByteArray, FileError> bytes = StoreFileReader::read(orig);
    return bytes && AtomicFile::write(destination, bytes.value());
}

// For example, 1 restored with 2 notes gives "Restored 1 record; 2 were skipped."
QString restoreMessage(int restored, qsizetype notes)
{
    const QString records = restored == 1 ? u"1 record"_s : QString::number(restored) + u" records"_s;
    if (restored > 0 && notes > 0)
        return u"Restored "_s + records + u"; "_s + QString::number(notes) + u" were skipped."_s;
    if (restored > 0)
        return u"Restored "_s + records + u". Velmora’s records and settings are back to this point."_s;
    if (notes > 0)
        return u"Couldn’t restore any records — "_s + QString::number(notes) + u" item(s) were skipped."_s;
    return u"There were no records to restore."_s;
}

} // namespace

// Asked on capture and again on restore, so a file kept out of snapshots can't be written back
// from one either. The last test covers the secrets folder itself as well as what lies below it.
bool TimeMachineManager::isExcludedFromSnapshot(const QString &path)
{
    const QString standardized = standardizedPath(path);
    if (standardized.endsWith(u".enc"_s) || standardized.endsWith(u".log"_s) || standardized.endsWith(u".sh"_s))
        return true;
    if (QFileInfo(standardized).fileName().startsWith(u"status.json"_s))
        return true;
    return standardized.contains(u"/.velmora/secrets/"_s) || standardized.endsWith(u"/.velmora/secrets"_s);
}

// A path that can't be examined counts as 0, and a link counts with its own size, not its
// target's.
qint64 TimeMachineManager::itemSize(const QString &path)
{
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0)
        return 0;
    if (S_ISDIR(facts.st_mode))
        return RestorePointStore::directorySize(path);
    return static_cast<qint64>(facts.st_size);
}

// Runs on a worker thread and works from its arguments alone. The settings file is admitted first,
// so the records can't use up the budget before it.
RestorePointConfig TimeMachineManager::snapshotConfig(qint64 budgetBytes, qint64 maxFileBytes, const QString &folder)
{
    const QString home = QDir::homePath();
    const QString state = home + u"/.velmora/state"_s;
    Snapshot snapshot { velmoraRoot(), budgetBytes, maxFileBytes, folder, 0, {} };
    snapshot.admit(home + u"/.velmora/velmora.conf"_s, kConfCopyPath, kSettingsGroup);
    for (const RecordFolder &records : kRecordFolders) {
        const QString name = QString::fromUtf16(records.name);
        const QString path = state + u'/' + name;
        const QFileInfo info(path);
        // isDir() follows links, so a link to a folder needs the second test; otherwise the
        // listing would read from wherever it points.
        if (!info.isDir() || info.isSymLink())
            continue;
        // The location is noted before the listing, so a folder that is empty or unreadable still
        // appears. A manifest can therefore exist without one copied file, which restoreConfig
        // tests for.
        snapshot.config.recordedLocations.push_back(
            RecordedConfigLocation { path, itemSize(path), kRecordsGroup, QString::fromUtf16(records.label) });
        QDir listing(path);
        if (!listing.isReadable())
            continue;
        QStringList entries =
            listing.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        // Sorting makes the choice of files that fit the budget depend on names, not on the order
        // the file system lists them in.
        std::sort(entries.begin(), entries.end());
        for (const QString &entry : entries) {
            if (!entry.endsWith(u".json"_s))
                continue;
            // Once the budget is used up, the rest of this folder gets no skip entries. The outer
            // loop goes on, so the locations of later folders are still recorded.
            if (snapshot.total >= budgetBytes)
                break;
            snapshot.admit(path + u'/' + entry, u"state/"_s + name + u'/' + entry, kRecordsGroup);
        }
    }
    snapshot.admit(state + u"/autosync-failures.json"_s, kFailuresCopyPath, kRecordsGroup);
    snapshot.config.version = 1;
    snapshot.config.capturedAt = QDateTime::currentDateTimeUtc();
    return snapshot.config;
}

// done runs at once when there is nothing to capture to, otherwise after the worker has finished;
// it does not run if the epoch has changed by then.
void TimeMachineManager::captureConfig(const RestorePoint &point, std::function<void()> done)
{
    const RestorePointStore &store = RestorePointStore::shared();
    if (!m_enabled || !store.isAvailable()) {
        done();
        return;
    }
    // The cap covers the whole store, so what was last measured there is taken off. With a cap of
    // 500 and 480 used, 20 remain; with 520 used the budget is 0, not -20.
    const qint64 budget = std::max<qint64>(0, spaceCap(m_cachedDriveAvailableBytes, m_cachedDriveBytes) - m_insights.bytesUsed);
    const std::optional<QString> folder = store.configDirectory(point.id, true);
    if (!folder) {
        done();
        return;
    }
    const quint64 epoch = m_epoch;
    thenWhileAlive(
        QtConcurrent::run([budget, folder = *folder] { return snapshotConfig(budget, kConfigMaxFileBytes, folder); }),
        this,
        [this, epoch, id = point.id, done = std::move(done)](RestorePointConfig config) {
            if (!current(epoch))
                return;
            if (!config.isEmpty())
                RestorePointStore::shared().writeConfigManifest(config, id);
            done();
        });
}

// Entries stand alone: a refused one adds a note and the loop goes on. Within an entry the order
// matters, because the current file is replaced only after the saved bytes have passed their
// checks and a backup exists.
ConfigRestoreResult TimeMachineManager::restoreCapturedFiles(
    const std::vector<CapturedConfigFile> &files, const QString &folder)
{
    const QString root = velmoraRoot();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd'T'HHmmss'Z'"_s);
    const QString backup = folder + u"/pre-restore-"_s + stamp;
    (void)AtomicFile::createFolders(backup, RestorePointStore::kFolderMode);
    // Holding the folder open makes all entries resolve from the same directory. If it can't be
    // opened, each entry ends as Unusable and nothing is written.
    const UniqueFd snapshot(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int restored = 0;
    std::vector<QString> notes;
    bool backedUp = false;
    for (const CapturedConfigFile &file : files) {
        const QString &orig = file.originalPath;
        const QString &rel = file.relativePath;
        // Only the pairs a capture makes: the manifest lives on a removable drive, and an edited
        // one must not reach the service script, the vault or anything outside ~/.velmora.
        const std::optional<QString> below = capturedFrom(rel);
        QByteArray bytes;
        const SavedCopy saved = below && snapshot.valid() ? readSaved(snapshot.get(), rel, kConfigMaxFileBytes, &bytes)
                                                          : SavedCopy::Unusable;
        if (saved == SavedCopy::Missing) {
            notes.push_back(orig + kNoteMissing);
            continue;
        }
        if (orig.isEmpty())
            continue;
        const QString target = standardizedPath(orig);
        // The target must be exactly the place the copy path stands for. A copy at
        // state/offloads/a.json listed for state/offloads/b.json is refused, and so is a path
        // below another home folder.
        if (saved != SavedCopy::Read || !isInside(target, root) || target != root + u'/' + *below
            || isExcludedFromSnapshot(target)) {
            notes.push_back(orig + kNoteOutside);
            continue;
        }
        if (rel.startsWith(u"state/folder-moves/"_s) || rel.startsWith(u"state/app-moves/"_s)) {
            // The phase is read from the same buffer that is written later, so a change on the
            // drive in between has no effect.
            if (!isFinishedMoveRecord(bytes)) {
                notes.push_back(orig + kNoteInProgress);
                continue;
            }
        }
        if (rel == kConfCopyPath) {
            // The service sources this file.
            const std::optional<QString> text = decodeStrictUtf8(bytes);
            // One line that isn't plain refuses the whole file, since sourcing it would run that
            // line as shell code.
            if (!text || ConfigFile::firstNonPlainLine(*text)) {
                notes.push_back(orig + kNoteNotPlain);
                continue;
            }
        }
        if (existsHere(target)) {
            if (!backUp(target, backup + u'/' + rel)) {
                notes.push_back(orig + kNoteNoBackup);
                continue;
            }
            backedUp = true;
        } else {
            (void)AtomicFile::createFolders(QFileInfo(target).path(), 0700);
        }
        const QFileInfo place(target);
        // The temporary file sits beside its target because rename(2) can't cross file systems.
        // Its name doesn't end in ".json", so a capture listing the folder meanwhile passes over
        // it.
        const QString temporary = place.path() + u"/."_s + place.fileName() + u".vl-restore-"_s
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // rename(2) puts the file in place in one step, over the current one when there is one.
        if (!AtomicFile::write(temporary, bytes)
            || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
            notes.push_back(orig + kNoteFailed);
            continue;
        }
        ++restored;
    }
    ConfigRestoreResult result;
    // One restored file is enough for success, even with notes; the notes tell the caller that the
    // result is partial.
    result.success = restored > 0;
    result.restoredCount = restored;
    result.message = restoreMessage(restored, static_cast<qsizetype>(notes.size()));
    result.skippedNotes = std::move(notes);
    // The backup folder is created up front, so its path is reported only when a file was really
    // saved there.
    if (backedUp)
        result.backupPath = backup;
    return result;
}

void TimeMachineManager::restoreConfig(const QUuid &pointID, std::function<void(const ConfigRestoreResult &)> done)
{
    // Answers from the event loop, so done never runs inside restoreConfig. It moves done away, so
    // each path may use it once and has to return afterwards.
    const auto deliverLater = [this, &done](const ConfigRestoreResult &result) {
        QTimer::singleShot(0, this, [done = std::move(done), result] {
            if (done)
                done(result);
        });
    };
    const RestorePointStore &store = RestorePointStore::shared();
    if (!store.isAvailable()) {
        deliverLater(ConfigRestoreResult::driveNotConnected());
        return;
    }
    const std::optional<RestorePointConfig> manifest = store.readConfigManifest(pointID);
    const std::optional<QString> points = store.restorePointsDirectory();
    if (!manifest || manifest->copiedFiles.empty() || !points) {
        deliverLater(ConfigRestoreResult::nothingCaptured());
        return;
    }
    const QString folder = *points + u'/' + uuidText(pointID) + u".config"_s;
    const quint64 epoch = m_epoch;
    thenWhileAlive(
        QtConcurrent::run([files = manifest->copiedFiles, folder] { return restoreCapturedFiles(files, folder); }),
        this,
        [this, epoch, done = std::move(done)](ConfigRestoreResult result) {
            if (!current(epoch))
                return;
            // A single note makes the run Partial, also when nothing at all was restored.
            BackgroundJobsStore::shared().recordRun(JobKind::TimeMachine,
                result.skippedNotes.empty() ? JobOutcome::Ok : JobOutcome::Partial,
                result.message,
                result.restoredCount,
                0);
            if (result.success && m_inventory.refresh)
                m_inventory.refresh();
            // Later, as on the paths above: a restore that ended before this continuation was
            // attached would otherwise answer inside the call.
            QTimer::singleShot(0, this, [done, result] {
                if (done)
                    done(result);
            });
        });
}
