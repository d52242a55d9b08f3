/*
 * Moves an application bundle and the data found for it into an archive folder on the fast drive,
 * keeps one record per offload on the Mac, and later restores that archive or sends it to the
 * Trash. An operation claims the single busy slot through begin, hands its file work to a pool as
 * plain values, and publishes the outcome in a continuation on this object. Offloads meet in
 * startOffload and runOffload; restoring and removing share runOnRecord. The records live both in
 * memory, sorted by name, and as JSON files in the records folder, and the two are changed
 * together by addRecord and dropRecord.
 */
#include "AppCatalogue/AppOffloader.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QtConcurrent>

#include "AppCatalogue/AppEntry.h"
#include "AppCatalogue/RelocatedAppEntry.h"
#include "Platform/AtomicFile.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/DrivePresence.h"
#include "Platform/SystemLog.h"
#include "Relocation/RestorePointRecorder.h"

using namespace Qt::StringLiterals;

namespace
{

// Owner access only, since the records list the user's apps and paths.
constexpr mode_t kRecordsFolderMode = 0700;

QString quoted(const QString &name)
{
    return u"“"_s + name + u"”"_s;
}

// Uses lstat, so a link counts as present even when its target is gone. A path that can't be
// examined for some other reason reads as absent.
bool existsNoFollow(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isLink(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Expects a count of at least 1: 1 gives “1 offloaded item … it isn’t shown”, 3 gives “3 offloaded
// items … they aren’t shown”.
QString unreadableNotice(int count)
{
    return QString::number(count) + u" offloaded item"_s + (count > 1 ? u"s"_s : QString())
        + u" couldn’t be read, so "_s + (count == 1 ? u"it isn’t"_s : u"they aren’t"_s)
        + u" shown here. Nothing was changed — the offloaded files are still on your fast drive and can be recovered "
          u"manually."_s;
}

// An empty identifier names nothing: the path and the display name stand in for it.
std::optional<QString> identifierOf(const std::optional<QString> &bundleID)
{
    return bundleID && !bundleID->isEmpty() ? bundleID : std::nullopt;
}

// Sums bytes; the run history takes the figure as it is, while the restore point wants KiB and
// divides it.
qint64 totalBytes(const OffloadRecord &record)
{
    qint64 total = 0;
    for (const OffloadRecord::Archived &item : record.items)
        total += item.sizeBytes;
    return total;
}

// What runs when an operation has ended: the caller's `done`, when it gave one.
std::function<void()> ending(std::function<void()> done)
{
    // The wrapper can be called without checking for an empty callback, which lets each exit path
    // below simply call it.
    return [done = std::move(done)] {
        if (done)
            done();
    };
}

void recordOffloadRun(const OffloadRecord &record)
{
    BackgroundJobsStore::shared().recordRun(JobKind::AppsRelocator,
        JobOutcome::Ok,
        u"Offloaded "_s + quoted(record.displayName) + u" to your fast drive — restore it any time."_s,
        1,
        totalBytes(record));
}

} // namespace

// What an offload of one application hands the pool: plain values only.
struct AppOffloader::OffloadJob {
    QString bundleSource; // where the bundle is read from (for a relocated app: on the drive)
    QString appPath; // the path the record remembers for the bundle
    QString id;
    std::optional<QString> bundleID;
    QString name;
    QString archiveDir;
    QString drivePath;

    // The identity is the bundle identifier, else the path the app is known by.
    static OffloadJob of(const QString &bundleSource,
        const QString &appPath,
        const std::optional<QString> &givenID,
        const QString &name,
        const QString &drivePath)
    {
        // An empty identifier is dropped before the identity is chosen. An app at
        // /Applications/Foo.app with identifier "" therefore gets that path as its id, not an
        // empty text that other such apps would share. For a relocated app the fallback is the
        // original path, not the one on the drive.
        const std::optional<QString> bundleID = identifierOf(givenID);
        return { bundleSource,
            appPath,
            bundleID.value_or(appPath),
            bundleID,
            name,
            archiveFolder(drivePath, bundleID, name),
            drivePath };
    }
};

// Runs on the pool and works from the job alone, touching no member of the offloader. It plans the
// items, archives them, then builds the record the caller has to add. Nothing is archived until
// the bundle itself has been found.
AppOffloader::OffloadResult AppOffloader::runOffload(const OffloadJob &job)
{
    const std::optional<AppUninstaller::Item> bundle = AppUninstaller::appBundleItem(job.bundleSource, false);
    if (!bundle) {
        // The app itself is gone: offloading only its data would report an app offloaded
        // that is not in the archive.
        const QString standard = standardizedPath(job.bundleSource);
        // The error names just the last path component: for /Applications/Foo.app the last slash
        // is at index 13, so the text from 14 on is Foo.app. Without a slash the index is -1 and
        // the whole text is used.
        return OffloadResult::failure(
            { OffloadError { OffloadError::Kind::SourceMissing, standard.mid(standard.lastIndexOf(u'/') + 1) }, {} });
    }
    // The bundle heads the plan and its leftovers, looked up by name and identifier, follow it.
    std::vector<AppUninstaller::Item> plan { *bundle };
    for (AppUninstaller::Item &item : AppUninstaller::findLeftovers(job.name, job.bundleID))
        plan.push_back(std::move(item));
    // Items flagged for direct removal are not worth a place in the archive, so they leave the
    // plan before anything is copied.
    std::erase_if(plan, [](const AppUninstaller::Item &item) { return item.removeDirectly; });

    auto archived = archiveItems(plan, job.archiveDir, job.drivePath, job.bundleID, job.name, job.appPath);
    if (!archived)
        return OffloadResult::failure(archived.error());
    OffloadRecord record;
    record.id = job.id;
    record.bundleID = job.bundleID;
    record.displayName = job.name;
    // The remembered path is where the app belongs on the Mac. For a relocated app this differs
    // from bundleSource, which points at the drive.
    record.originalBundlePath = standardizedPath(job.appPath);
    record.archiveDir = job.archiveDir;
    record.items = std::move(archived).value();
    // Cut to whole seconds in UTC: an offload ending at 12:00:00.900 is stored as 12:00:00.
    record.offloadedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    record.version = OffloadRecord::kCurrentVersion;
    record.phase = OffloadPhase::Done;
    // Beside the copies, so an archive stays understandable without the record on the Mac.
    if (const std::optional<QByteArray> bytes = record.encode()) {
        // This name is also what alreadyOffloaded looks for, so renaming it here means renaming it
        // there.
        QFile file(job.archiveDir + u"/offload.json"_s);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(*bytes);
    }
    return record;
}

// Created on first use and not deleted here, so the instance stays valid for code that runs late
// in the process.
AppOffloader &AppOffloader::shared()
{
    static AppOffloader *instance = new AppOffloader;
    return *instance;
}

AppOffloader::AppOffloader()
    : m_pool(new QThreadPool(this))
{
    // Loading happens inside the constructor, before anyone can connect, so the signals it emits
    // reach no listener. A new reader has to fetch records() and lastError() once after
    // connecting.
    load();
}

const std::vector<OffloadRecord> &AppOffloader::records() const
{
    return m_records;
}

const std::optional<QString> &AppOffloader::busyKey() const
{
    return m_busyKey;
}

const std::optional<QString> &AppOffloader::statusText() const
{
    return m_statusText;
}

const std::optional<QString> &AppOffloader::lastError() const
{
    return m_lastError;
}

// This and the other three callbacks may stay unset; each is tested before it is called.
void AppOffloader::setManifestDelete(ManifestDelete deleteManifest)
{
    m_deleteManifest = std::move(deleteManifest);
}

// The reload function receives a continuation and has to call it when finished. That continuation
// ends the offload of a relocated app, so dropping it would leave the busy key set and later
// operations refused.
void AppOffloader::setRegistryReload(RegistryReload reload)
{
    m_reloadRegistry = std::move(reload);
}

// The function returns a text when the copy on the drive belongs to something else, and that text
// is shown in the error. No value lets the offload go on.
void AppOffloader::setCopyOwnership(CopyOwnership ownership)
{
    m_copyOwnership = std::move(ownership);
}

void AppOffloader::setFootprintRefresh(FootprintRefresh refresh)
{
    m_refreshFootprint = std::move(refresh);
}

// ---- Records ----

QString AppOffloader::recordsFolder()
{
    return stateURL(u"offloads"_s);
}

QString AppOffloader::recordFilePath(const QString &id)
{
    return recordsFolder() + u'/' + recordFileStem(id) + u".json"_s;
}

// Turns an id into a file name: letters, numbers, “.” and “-” stay, the rest become “_”.
// /Applications/My App.app gives _Applications_My_App.app. Two ids can share a stem, as “a b” and
// “a_b” do; alreadyOffloaded then refuses the second while the first one's file exists, so it does
// not overwrite it.
QString AppOffloader::recordFileStem(const QString &text)
{
    // Character by character as the user sees them: a letter with its combining marks is one.
    QString stem;
    stem.reserve(text.size());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder returns -1 past the last boundary, which ends the loop; an empty text yields an
    // empty stem.
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const QStringView cluster = QStringView(text).mid(start, next - start);
        // A character outside the basic plane takes two UTF-16 units, so the pair is joined before
        // it is classified. An “e” followed by a combining accent is judged by the “e” and kept
        // whole, while an emoji of two units becomes a single “_”.
        const char32_t first = cluster.size() > 1 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate()
            ? QChar::surrogateToUcs4(cluster[0], cluster[1])
            : cluster[0].unicode();
        const bool kept = QChar::isLetterOrNumber(first) || cluster == u"."_s || cluster == u"-"_s;
        stem += kept ? cluster.toString() : u"_"_s;
        start = next;
    }
    return stem;
}

// Ignores case when comparing, and the stable sort leaves records with equal names in their
// previous order.
void AppOffloader::sortByName(std::vector<OffloadRecord> &records)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(records.begin(), records.end(), [&collator](const OffloadRecord &a, const OffloadRecord &b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    });
}

// Brings the bundle to the front and keeps the relative order of the other items, which a plain
// partition would not promise.
void AppOffloader::sortBundleFirst(std::vector<OffloadRecord::Archived> &items)
{
    std::stable_partition(
        items.begin(), items.end(), [](const OffloadRecord::Archived &item) { return item.isBundle; });
}

void AppOffloader::saveRecord(const OffloadRecord &record)
{
    if (!AtomicFile::createFolders(recordsFolder(), kRecordsFolderMode))
        return;
    const std::optional<QByteArray> bytes = record.encode();
    if (!bytes)
        return;
    // The file name depends only on the id, so saving a record again targets the same file and
    // adds no second one.
    AtomicFile::write(recordFilePath(record.id), *bytes);
}

void AppOffloader::deleteRecordFile(const QString &id)
{
    QFile::remove(recordFilePath(id));
}

// Replaces the list in memory with what the folder holds. A missing folder is the normal state
// before the first offload: the list is left as it is and no signal goes out.
void AppOffloader::load()
{
    const QDir folder(recordsFolder());
    if (!folder.exists())
        return;
    std::vector<OffloadRecord> loaded;
    int unreadable = 0;
    // Hidden files are included because a stem keeps its dots, so an id starting with “.” makes a
    // hidden file. The System filter also lists dangling links, which then fail to open and are
    // counted as unreadable instead of passing unnoticed.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (!name.endsWith(u".json"_s))
            continue;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            ++unreadable;
            continue;
        }
        std::optional<OffloadRecord> record = OffloadRecord::decode(file.readAll());
        // An undecodable file is counted and logged but left in place. Its presence still makes
        // alreadyOffloaded refuse a new offload under that id.
        if (!record) {
            ++unreadable;
            SystemLog::write(u"Velmora: offload record "_s + name
                + u" couldn't be read; its archived files remain on the fast drive. Skipping in the Offloaded list "
                  u"this session."_s);
            continue;
        }
        loaded.push_back(std::move(*record));
    }
    sortByName(loaded);
    m_records = std::move(loaded);
    Q_EMIT recordsChanged();
    // The notice stays until the next operation starts, because begin clears the last error.
    if (unreadable > 0)
        setLastError(unreadableNotice(unreadable));
}

// The file is written before the signal is sent, so a listener finds memory and disk already
// updated.
void AppOffloader::addRecord(const OffloadRecord &record)
{
    m_records.push_back(record);
    sortByName(m_records);
    saveRecord(record);
    Q_EMIT recordsChanged();
}

void AppOffloader::dropRecord(const QString &id)
{
    std::erase_if(m_records, [&id](const OffloadRecord &r) { return r.id == id; });
    deleteRecordFile(id);
    Q_EMIT recordsChanged();
}

// Asks three places in turn: the loaded records, the record file on the Mac, and offload.json in
// the archive folder. The last one catches an archive whose record on this Mac is gone. Without it
// a new offload would write into a folder that already holds someone's only copies.
bool AppOffloader::alreadyOffloaded(const QString &id, const QString &archiveDir) const
{
    if (std::any_of(m_records.begin(), m_records.end(), [&id](const OffloadRecord &r) { return r.id == id; }))
        return true;
    // A record file that did not load still stands for an offload whose copies are the only ones.
    if (existsNoFollow(recordFilePath(id)))
        return true;
    return existsNoFollow(archiveDir + u"/offload.json"_s);
}

// ---- Published state ----

void AppOffloader::setBusyKey(const std::optional<QString> &key)
{
    // An unchanged value sends no signal, and the member is set before the signal, so a slot that
    // reads it back sees the new value. The two setters below work the same way.
    if (m_busyKey == key)
        return;
    m_busyKey = key;
    Q_EMIT busyKeyChanged();
}

void AppOffloader::setStatusText(const std::optional<QString> &text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    Q_EMIT statusTextChanged();
}

void AppOffloader::setLastError(const std::optional<QString> &text)
{
    if (m_lastError == text)
        return;
    m_lastError = text;
    Q_EMIT lastErrorChanged();
}

// The gate that lets one operation run at a time. When it returns false, the status and error of
// the running operation are untouched. After true, the caller must reach finish, fail or failWith
// on every path, or the slot stays taken.
bool AppOffloader::begin(const QString &key, const QString &status)
{
    if (m_busyKey)
        return false;
    setBusyKey(key);
    setStatusText(status);
    setLastError(std::nullopt);
    return true;
}

// Leaves the last error alone, so a failure remains readable once the operation is over.
void AppOffloader::finish()
{
    setBusyKey(std::nullopt);
    setStatusText(std::nullopt);
}

void AppOffloader::fail(const QString &description)
{
    // The error is set before the busy key is cleared, so a listener that reacts to the end of the
    // operation can already read why it failed. Unlike failWith, this adds nothing to the job
    // history.
    setLastError(description);
    finish();
}

void AppOffloader::refreshAppsFootprint()
{
    if (m_refreshFootprint)
        m_refreshFootprint();
}

void AppOffloader::failWith(
    const QString &verb, const QString &name, const OffloadFailure &failure, const std::vector<KeptCopy> &kept)
{
    const QString description = failure.description();
    setLastError(description);
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    jobs.recordIssue(JobKind::AppsRelocator, u"Couldn’t "_s + verb + u' ' + quoted(name) + u": "_s + description, name);
    // Each copy that had to stay on the drive gets an issue of its own, so the user can find it by
    // path after the main error has been replaced.
    for (const KeptCopy &copy : kept) {
        jobs.recordIssue(JobKind::AppsRelocator,
            u"Kept "_s + copy.copy + u" on your fast drive because "_s + copy.original + u" could not be put back."_s,
            name);
    }
    finish();
}

// ---- Offloading ----

void AppOffloader::startOffload(
    const OffloadJob &job, const std::function<void()> &end, std::function<void()> afterQuit)
{
    // From here to the quit, a refusal calls end itself. Once the app has been asked to quit, that
    // duty passes to afterQuit, which must both release the busy slot and call end.
    if (!begin(job.id, u"Preparing to offload "_s + quoted(job.name) + u"…"_s)) {
        end();
        return;
    }
    // The drive and the earlier offload are checked before the app is asked to quit, so an offload
    // that can't start leaves the app running.
    if (job.drivePath.isEmpty() || !Platform::isDrivePresent(job.drivePath)) {
        fail(OffloadError { OffloadError::Kind::DriveNotConnected }.description());
        end();
        return;
    }
    if (alreadyOffloaded(job.id, job.archiveDir)) {
        failWith(u"offload"_s, job.name, OffloadError { OffloadError::Kind::AlreadyOffloaded, job.name });
        end();
        return;
    }
    setStatusText(u"Quitting "_s + quoted(job.name) + u"…"_s);
    // Whether it quit is not asked: the copies are verified against what is on disk.
    AppUninstaller::quitApp(job.bundleID, this, [afterQuit = std::move(afterQuit)](bool) { afterQuit(); });
}

void AppOffloader::offload(const AppEntry &app, const QString &drivePath, std::function<void()> done)
{
    const std::function<void()> end = ending(std::move(done));
    // Here the bundle is read from the same path the record remembers, which is why app.path is
    // passed twice.
    const OffloadJob job = OffloadJob::of(app.path, app.path, app.bundleID, app.name, drivePath);
    startOffload(job, end, [this, job, end] {
        setStatusText(u"Copying "_s + quoted(job.name) + u" and its data to your fast drive…"_s);
        thenWhileAlive(
            QtConcurrent::run(m_pool, [job] { return runOffload(job); }), this, [this, job, end](OffloadResult result) {
                if (!result) {
                    failWith(u"offload"_s, job.name, result.error().failure, result.error().kept);
                    end();
                    return;
                }
                const OffloadRecord record = std::move(result).value();
                // The record is added first, so the history entry and restore point that follow
                // describe an offload that is already listed.
                addRecord(record);
                recordOffloadRun(record);
                RestorePointItem item;
                item.id = QUuid::createUuid();
                item.originalPath = record.originalBundlePath;
                item.relocatedPath = record.archiveDir;
                item.kind = RestoreItemKind::App;
                item.op = RestoreOp::Offload;
                // Whole KiB, rounded down: 1,536,000 bytes become 1500, and 2,047 bytes become 1.
                item.sizeKB = totalBytes(record) / 1024;
                item.symlinkAtOriginal = false;
                item.reversible = true;
                RestorePointRecorder::shared().recordItem(item, RestoreTrigger::Offload);
                refreshAppsFootprint();
                // The slot is released before the caller's callback runs, so that callback may
                // start the next operation at once. In the opposite order begin would refuse it.
                finish();
                end();
            });
    });
}

void AppOffloader::offload(const RelocatedAppEntry &app, const QString &drivePath, std::function<void()> done)
{
    const std::function<void()> end = ending(std::move(done));
    // Read from the copy on the drive, but recorded under the original path, so a later restore
    // goes to the place the user knows.
    const OffloadJob job = OffloadJob::of(app.nvmePath, app.originalPath, app.bundleID, app.displayName, drivePath);
    const QUuid manifestID = app.id;
    // A record naming a folder of this Mac's on the drive (its Relocated folder, say) would
    // archive other moves' copies.
    if (!isAppCopyPlace(app.nvmePath)) {
        // The error is published only if the slot is free; while another operation runs, its own
        // messages stay and this request just ends.
        if (begin(job.id, u"Preparing to offload "_s + quoted(job.name) + u"…"_s))
            fail(OffloadError { OffloadError::Kind::OutsideDriveFolder, app.nvmePath }.description());
        end();
        return;
    }
    // Without an ownership callback there is no objection and the offload continues.
    if (const std::optional<QString> theirs = m_copyOwnership ? m_copyOwnership(manifestID, app.nvmePath) : std::nullopt) {
        if (begin(job.id, u"Preparing to offload "_s + quoted(job.name) + u"…"_s))
            fail(u"Couldn’t offload "_s + quoted(job.name) + u": the drive copy at "_s + app.nvmePath + u" isn’t this app’s ("_s
                + *theirs + u")."_s);
        end();
        return;
    }
    startOffload(job, end, [this, job, manifestID, end] {
        setStatusText(u"Archiving "_s + quoted(job.name) + u" and its data…"_s);
        // The link is removed only after the archive has succeeded, so a failed offload leaves it
        // alone. Because isLink doesn't follow links, a real folder standing at the original path
        // is not touched.
        auto work = [job] {
            OffloadResult result = runOffload(job);
            // The link at the original place leads nowhere once the bundle is archived.
            if (result && isLink(job.appPath))
                QFile::remove(job.appPath);
            return result;
        };
        thenWhileAlive(
            QtConcurrent::run(m_pool, std::move(work)), this, [this, job, manifestID, end](OffloadResult result) {
                if (!result) {
                    failWith(u"offload"_s, job.name, result.error().failure, result.error().kept);
                    end();
                    return;
                }
                const OffloadRecord record = std::move(result).value();
                // The offload record is added before the move's manifest is deleted. With the
                // order reversed, an interruption between the two steps would leave the app listed
                // by neither.
                addRecord(record);
                if (m_deleteManifest)
                    m_deleteManifest(manifestID);
                // Holds its own copy of the record because the reload may call it later. The busy
                // slot stays taken until then, so no other operation starts while the registry is
                // still being read.
                const auto afterReload = [this, record, end] {
                    recordOffloadRun(record);
                    finish();
                    end();
                };
                if (m_reloadRegistry)
                    m_reloadRegistry(afterReload);
                else
                    afterReload();
            });
    });
}

// ---- Restoring and removing ----

void AppOffloader::runOnRecord(const OffloadRecord &record,
    const QString &drivePath,
    const QString &status,
    const QString &verb,
    std::function<Result<void, OffloadFailure>()> work,
    std::function<void()> succeeded,
    std::function<void()> done)
{
    // Shared frame for restoring and removing: work runs on the pool and reports a result,
    // succeeded runs afterwards and only on success. The caller's callback runs once on each path,
    // including a refusal.
    const std::function<void()> end = ending(std::move(done));
    if (!begin(record.id, status)) {
        end();
        return;
    }
    // A disconnected drive and a deleted archive look alike here. In both cases the record is
    // kept, so the user can try again when the drive is back.
    if (drivePath.isEmpty() || !existsNoFollow(record.archiveDir)) {
        fail(OffloadError { OffloadError::Kind::ArchiveMissing, record.displayName }.description());
        end();
        return;
    }
    thenWhileAlive(QtConcurrent::run(m_pool, std::move(work)),
        this,
        [this, record, verb, succeeded = std::move(succeeded), end](Result<void, OffloadFailure> result) {
            if (result) {
                // Only a successful result drops the record; after a failure it stays listed,
                // since its archive may still hold the files.
                dropRecord(record.id);
                succeeded();
                finish();
            } else {
                failWith(verb, record.displayName, result.error());
            }
            end();
        });
}

void AppOffloader::restore(const OffloadRecord &record, const QString &drivePath, std::function<void()> done)
{
    // Carries the registration outcome from the pool to the success handler. It is written before
    // the work returns and read only after the result has arrived, so the two don't overlap. No
    // value means the app was registered, or that the restore failed and the handler never runs.
    auto registration = std::make_shared<std::optional<QString>>();
    runOnRecord(
        record,
        drivePath,
        u"Restoring "_s + quoted(record.displayName) + u" to this Mac…"_s,
        u"restore"_s,
        [record, registration] {
            Result<void, OffloadFailure> restored = restoreItems(record);
            if (restored)
                *registration = registerWithLaunchServices(record.originalBundlePath);
            return restored;
        },
        [this, record, registration] {
            // The app is back either way; one the system was not told of is no clean restore.
            if (*registration) {
                // The first star reaches the shared optional, the second the reason text inside
                // it.
                const QString text = u"Restored "_s + quoted(record.displayName)
                    + u" from your fast drive, but it couldn’t be registered with the system: "_s + **registration;
                // Counted as partial and also raised as an issue, yet the offload record is still
                // dropped, because the files are back on the Mac.
                BackgroundJobsStore::shared().recordRun(JobKind::AppsRelocator, JobOutcome::Partial, text, 1, 0);
                BackgroundJobsStore::shared().recordIssue(JobKind::AppsRelocator, text, record.displayName);
            } else {
                BackgroundJobsStore::shared().recordRun(JobKind::AppsRelocator,
                    JobOutcome::Ok,
                    u"Restored "_s + quoted(record.displayName) + u" from your fast drive."_s,
                    1,
                    0);
            }
            refreshAppsFootprint();
        },
        std::move(done));
}

// Sends the archive folder to the Trash as a whole, offload.json included, so that file no longer
// blocks a new offload of the same app.
void AppOffloader::removeOffloaded(const OffloadRecord &record, const QString &drivePath, std::function<void()> done)
{
    runOnRecord(
        record,
        drivePath,
        u"Removing "_s + quoted(record.displayName) + u"…"_s,
        u"remove"_s,
        [record]() -> Result<void, OffloadFailure> {
            // An edited record must not send anything but an archive folder to the Trash.
            if (!isArchiveFolder(record.archiveDir))
                return Result<void, OffloadFailure>::failure(
                    OffloadError { OffloadError::Kind::OutsideDriveFolder, record.archiveDir });
            return trashArchivedItem(record.archiveDir);
        },
        [record] {
            BackgroundJobsStore::shared().recordRun(JobKind::AppsRelocator,
                JobOutcome::Ok,
                u"Removed offloaded app "_s + quoted(record.displayName) + u" (moved to Trash)."_s,
                1,
                0);
        },
        std::move(done));
}

#ifdef VELMORA_TEST_BUILD
void AppOffloader::resetForTesting()
{
    // Waits for the workers first, so none is still running when the callbacks and test hooks are
    // cleared. The members are reset directly, without change signals.
    m_pool->waitForDone();
    m_busyKey.reset();
    m_statusText.reset();
    m_lastError.reset();
    m_records.clear();
    m_deleteManifest = {};
    m_reloadRegistry = {};
    m_copyOwnership = {};
    m_refreshFootprint = {};
    setAvailableBytesForTesting({});
    setCopyHookForTesting({});
    setPutBackHookForTesting({});
    // Comes last so that a notice about unreadable records survives the reset instead of being
    // cleared by it.
    load();
}
#endif
