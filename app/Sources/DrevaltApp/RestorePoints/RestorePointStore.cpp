/*
 * Keeps each restore point as a JSON file on the drive, with an optional config folder beside it
 * and one meta file for the whole store. The store's location is worked out anew on each call, so
 * a drive that comes or goes needs no notice here. Points, manifests and meta are written through
 * a folder descriptor from openBelowPerMacFolder, and read back by path through StoreFileReader. A
 * missing drive is an ordinary case that gives an empty result; persist is the one that logs its
 * failures.
 */
#include "RestorePoints/RestorePointStore.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/AtomicFile.h"
#include "Platform/InternetDate.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/UniqueFd.h"
#include "Platform/DrivePresence.h"
#include "Platform/SystemLog.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kRootName = u".timemachine"_s;
const QString kPointsName = u"restore-points"_s;
// The limit for meta.json and config-manifest.json, 16 MiB; point files have their own,
// kMaxPointFileBytes.
constexpr qint64 kMaxSmallFileBytes = 16LL * 1024 * 1024;

// This computer's folder on the mounted drive, when it is a real folder there.
std::optional<QString> perMacFolderOnDrive()
{
    const QString drive = RestorePointStore::drivePath();
    if (!Platform::isDrivePresent(drive))
        return std::nullopt;
    const QString folder = perMacFolder(drive);
    const QFileInfo info(folder);
    // isDir follows links, so a link to a folder would pass without the second test.
    if (!info.isDir() || info.isSymLink())
        return std::nullopt;
    return folder;
}

// A folder below this computer's folder, opened through that folder and never through a link,
// so a drive pulled meanwhile cannot turn the folders made here into folders on the internal
// disk under the empty mount point.
Result<UniqueFd, FileError> openBelowPerMacFolder(const QString &relative, bool create)
{
    const std::optional<QString> folder = perMacFolderOnDrive();
    if (!folder)
        return Result<UniqueFd, FileError>::failure(FileError { ENOENT });
    // The folder may have changed since it was checked, so the open itself refuses a link or a
    // plain file in its place. From here on the path is resolved relative to this descriptor.
    UniqueFd base(::open(QFile::encodeName(*folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!base.valid())
        return Result<UniqueFd, FileError>::failure(FileError { errno });
    return AtomicFile::openFolderAt(base.get(), relative, create, RestorePointStore::kFolderMode);
}

QString fileName(const QUuid &id)
{
    return uuidText(id) + u".json"_s;
}

// Shares the point's id with its .json file, so remove finds both; the different suffix makes
// loadAll pass over it.
QString configName(const QUuid &id)
{
    return uuidText(id) + u".config"_s;
}

// A date of the meta file: absent or null is none; anything but the store's date form fails
// the whole file.
bool metaDate(const nlohmann::json &object, const char *key, std::optional<QDateTime> *out)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    *out = RecordJson::date(object, key);
    return out->has_value();
}

} // namespace

RestorePointStore &RestorePointStore::shared()
{
    static RestorePointStore instance;
    return instance;
}

QString RestorePointStore::drivePath()
{
    // The leading :: picks the free function; without it the member would call itself.
    return ::drivePath();
}

// A plain path, despite the name. It shows that this computer's folder is there, not that the
// store's own folder exists yet.
std::optional<QString> RestorePointStore::rootURL() const
{
    const std::optional<QString> folder = perMacFolderOnDrive();
    if (!folder)
        return std::nullopt;
    return *folder + u'/' + kRootName;
}

bool RestorePointStore::isAvailable() const
{
    return rootURL().has_value();
}

// Makes the folder as a side effect, even for callers that just read. The path comes back even
// when that fails, so a value does not prove the folder exists.
std::optional<QString> RestorePointStore::restorePointsDirectory() const
{
    const std::optional<QString> root = rootURL();
    if (!root)
        return std::nullopt;
    (void)openBelowPerMacFolder(kRootName + u'/' + kPointsName, true);
    return *root + u'/' + kPointsName;
}

std::optional<QString> RestorePointStore::metaURL() const
{
    const std::optional<QString> root = rootURL();
    if (!root)
        return std::nullopt;
    (void)openBelowPerMacFolder(kRootName, true);
    return *root + u"/meta.json"_s;
}

// persist and remove raise the count before they touch the drive, even if the work then fails.
// Manifest and meta writes do not raise it.
quint64 RestorePointStore::changeCount() const
{
    return m_changes.load();
}

void RestorePointStore::persist(const RestorePoint &point) const
{
    ++m_changes;
    const Result<UniqueFd, FileError> folder = openBelowPerMacFolder(kRootName + u'/' + kPointsName, true);
    if (!folder) {
        // No store (drive or this computer's folder missing) is no failure.
        if (isAvailable())
            SystemLog::write(u"Velmora: failed to persist restore point "_s + uuidText(point.id) + u": "_s
                + folder.error().description());
        return;
    }
    // Encoded before anything is written, so a point that cannot be encoded leaves its earlier
    // file as it was.
    const std::optional<QByteArray> bytes = point.encode();
    if (!bytes) {
        SystemLog::write(u"Velmora: failed to encode restore point "_s + uuidText(point.id));
        return;
    }
    const Result<void, FileError> written = AtomicFile::writeAt(folder.value().get(), fileName(point.id), *bytes, {});
    if (!written)
        SystemLog::write(u"Velmora: failed to persist restore point "_s + uuidText(point.id) + u": "_s
            + written.error().description());
}

// The point's file goes first and its config folder second: if the removal is cut short in
// between, the point is already out of loadAll's sight and just the folder is left behind.
void RestorePointStore::remove(const QUuid &id) const
{
    ++m_changes;
    const Result<UniqueFd, FileError> folder = openBelowPerMacFolder(kRootName + u'/' + kPointsName, true);
    if (!folder)
        return;
    (void)::unlinkat(folder.value().get(), QFile::encodeName(fileName(id)).constData(), 0);
    if (const std::optional<QString> directory = configDirectory(id, false)) {
        const QFileInfo info(*directory);
        // The link test must come before isDir, which follows links: a link is removed itself, and
        // the folder it names keeps its contents.
        if (info.isSymLink())
            QFile::remove(*directory);
        else if (info.isDir())
            QDir(*directory).removeRecursively();
    }
}

// With no drive, an empty list is queued instead of passed on at once, so done does not run inside
// this call. done must be set, since it is called without a check.
void RestorePointStore::loadAll(QObject *context, std::function<void(std::vector<RestorePoint>)> done) const
{
    const std::optional<QString> folder = restorePointsDirectory();
    QPointer<QObject> receiver(context);
    if (!folder) {
        QMetaObject::invokeMethod(
            context,
            [receiver, done = std::move(done)] {
                if (receiver)
                    done({});
            },
            Qt::QueuedConnection);
        return;
    }
    // The work captures the path alone and calls the static overload, so the pool thread touches
    // no member of the store.
    thenWhileAlive(QtConcurrent::run([path = *folder] { return loadAll(path); }),
        context,
        [receiver, done = std::move(done)](std::vector<RestorePoint> points) {
            if (receiver)
                done(std::move(points));
        });
}

std::vector<RestorePoint> RestorePointStore::loadAll(const QString &folder)
{
    std::vector<RestorePoint> points;
    // Unsorted is enough because the points are ordered by date below.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.endsWith(u".json"_s))
            continue;
        // A file that cannot be read or decoded is skipped and does not cost the other points.
        if (std::optional<RestorePoint> point = readPoint(folder + u'/' + name))
            points.push_back(std::move(*point));
    }
    // Newest first, the order RestorePointPruning::Input requires.
    std::stable_sort(points.begin(), points.end(), [](const RestorePoint &a, const RestorePoint &b) {
        return a.createdAt > b.createdAt;
    });
    return points;
}

std::optional<RestorePoint> RestorePointStore::readPoint(const QString &path)
{
    const Result<QByteArray, FileError> bytes = StoreFileReader::read(path, kMaxPointFileBytes);
    if (!bytes)
        return std::nullopt;
    return RestorePoint::decode(bytes.value(), QDateTime::currentDateTimeUtc());
}

// With create false the config folder is not made and may not exist, so the caller has to look, as
// remove does.
std::optional<QString> RestorePointStore::configDirectory(const QUuid &id, bool create) const
{
    const std::optional<QString> folder = restorePointsDirectory();
    if (!folder)
        return std::nullopt;
    if (create)
        (void)openBelowPerMacFolder(kRootName + u'/' + kPointsName + u'/' + configName(id), true);
    return *folder + u'/' + configName(id);
}

void RestorePointStore::writeConfigManifest(const RestorePointConfig &config, const QUuid &id) const
{
    if (!configDirectory(id, true))
        return;
    // Opened without create: if the folder could not be made above, this fails and nothing is
    // written.
    const Result<UniqueFd, FileError> folder =
        openBelowPerMacFolder(kRootName + u'/' + kPointsName + u'/' + configName(id), false);
    const std::optional<QByteArray> bytes = config.encode();
    if (!folder || !bytes)
        return;
    (void)AtomicFile::writeAt(folder.value().get(), u"config-manifest.json"_s, *bytes, {});
}

std::optional<RestorePointConfig> RestorePointStore::readConfigManifest(const QUuid &id) const
{
    const std::optional<QString> folder = restorePointsDirectory();
    if (!folder)
        return std::nullopt;
    const Result<QByteArray, FileError> bytes =
        StoreFileReader::read(*folder + u'/' + configName(id) + u"/config-manifest.json"_s, kMaxSmallFileBytes);
    if (!bytes)
        return std::nullopt;
    // A manifest without capturedAt takes the time of this read, so two reads of the same file can
    // differ in that field.
    return RestorePointConfig::decode(bytes.value(), QDateTime::currentDateTimeUtc());
}

// Returns the number of bytes copied. An empty source is a success with 0, which callers must tell
// apart from no value.
std::optional<qint64> RestorePointStore::copyConfigFile(
    const QString &sourcePath, const QString &folder, const QString &relativePath)
{
    (void)AtomicFile::createFolders(folder, kFolderMode);
    // relativePath may hold folders of its own: for "a/b.json" the next step makes folder/a.
    const QString destination = folder + u'/' + relativePath;
    (void)AtomicFile::createFolders(QFileInfo(destination).path(), kFolderMode);
    // The old copy goes before the source is read, so a failed read cannot leave it behind to pass
    // for a new one.
    QFile::remove(destination);
    // Only a regular file is copied: a link put in a record's place would carry whatever it
    // names onto the drive, and a FIFO would block the copy.
    const Result<QByteArray, FileError> bytes = StoreFileReader::read(sourcePath);
    if (!bytes || !AtomicFile::write(destination, bytes.value()))
        return std::nullopt;
    return static_cast<qint64>(bytes.value().size());
}

// Adds up the lengths of regular files, not the disk blocks they take: files of 1000 and 24 bytes
// give 1024. Folders and links add nothing.
qint64 RestorePointStore::directorySize(const QString &folder)
{
    QByteArray path = QFile::encodeName(folder);
    char *roots[] = { path.data(), nullptr };
    // FTS_PHYSICAL keeps the walk from following links out of the folder. FTS_NOCHDIR leaves the
    // working directory alone, which the whole process shares and a walk on a pool thread must not
    // change.
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return 0;
    qint64 total = 0;
    // fts_read also returns null on an error, in which case the total covers what was seen so far.
    while (FTSENT *entry = ::fts_read(walk)) {
        if (entry->fts_info == FTS_F && entry->fts_statp)
            total += static_cast<qint64>(entry->fts_statp->st_size);
    }
    ::fts_close(walk);
    return total;
}

RestorePointStore::Meta RestorePointStore::readMeta() const
{
    const std::optional<QString> url = metaURL();
    if (!url)
        return {};
    const Result<QByteArray, FileError> bytes = StoreFileReader::read(*url, kMaxSmallFileBytes);
    if (!bytes)
        return {};
    const nlohmann::json object = RecordJson::parse(bytes.value());
    if (object.is_discarded() || !object.is_object())
        return {};
    Meta meta;
    // Returns a new Meta, as the first date may already be filled in when the second fails: a good
    // lastHealAt beside a malformed lastPruneAt gives neither.
    if (!metaDate(object, "lastHealAt", &meta.lastHealAt) || !metaDate(object, "lastPruneAt", &meta.lastPruneAt))
        return {};
    return meta;
}

void RestorePointStore::writeMeta(const Meta &meta) const
{
    // Called for its side effect too: it makes the store's root folder, which the open below does
    // not create.
    if (!metaURL())
        return;
    const Result<UniqueFd, FileError> root = openBelowPerMacFolder(kRootName, false);
    if (!root)
        return;
    // The file is replaced as a whole and an unset date is left out, so a caller that changes one
    // date must pass the other along or lose it.
    nlohmann::json object = nlohmann::json::object();
    if (meta.lastHealAt)
        object["lastHealAt"] = InternetDate::format(*meta.lastHealAt).toStdString();
    if (meta.lastPruneAt)
        object["lastPruneAt"] = InternetDate::format(*meta.lastPruneAt).toStdString();
    (void)AtomicFile::writeAt(root.value().get(), u"meta.json"_s, QByteArray::fromStdString(object.dump(2)), {});
}
