#include "AppRelocation/AppManifestStore.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include "AppRelocation/EngineWorkers.h"
#include "Platform/AtomicFile.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/SystemLog.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace
{

// Far above any real manifest (a few kilobytes); a huge file is skipped unread.
constexpr qint64 kMaximumFileSize = 8 << 20;

} // namespace

AppManifestStore &AppManifestStore::shared()
{
    static AppManifestStore store;
    // The home folder can change between calls (each test has its own), so the folder is
    // made for the home of the moment. Saves never make it: a folder removed later makes
    // them fail with their log line.
    AtomicFile::createFolders(folder(), 0700);
    return store;
}

QString AppManifestStore::folder()
{
    return stateURL(u"app-moves"_s);
}

QString AppManifestStore::url(const QUuid &id)
{
    return folder() + u'/' + uuidText(id) + u".json"_s;
}

void AppManifestStore::save(const AppMoveManifest &manifest)
{
    AppMoveManifest copy = manifest;
    copy.updatedAt = QDateTime::currentDateTimeUtc();
    const std::optional<QByteArray> bytes = copy.encode();
    if (!bytes) {
        SystemLog::write(u"Velmora: failed to encode app-move manifest "_s + uuidText(copy.id));
        return;
    }
    const auto written = AtomicFile::write(url(copy.id), *bytes, AtomicFile::Options { .mode = 0600 });
    if (!written)
        SystemLog::write(u"Velmora: failed to persist app-move manifest "_s + uuidText(copy.id) + u": "_s
            + written.error().description());
}

void AppManifestStore::deleteManifest(const QUuid &id)
{
    QFile::remove(url(id));
}

QString AppManifestStore::setAsideFolder()
{
    return folder() + u"/set-aside"_s;
}

QStringList AppManifestStore::setAside(const QUuid &id)
{
    QStringList moved;
    const QDir dir(folder());
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (!name.endsWith(u".json"_s))
            continue;
        const Result<QByteArray, FileError> bytes = StoreFileReader::read(dir.filePath(name), kMaximumFileSize);
        const std::optional<AppMoveManifest> manifest = bytes ? AppMoveManifest::decode(bytes.value()) : std::nullopt;
        if (!manifest || manifest->id != id)
            continue;
        if (!AtomicFile::createFolders(setAsideFolder(), 0700)) {
            SystemLog::write(u"AppManifestStore.setAside: can't make "_s + setAsideFolder());
            return moved;
        }
        // A name taken by an earlier one gets a stamp; rename never replaces what is there.
        QString target = setAsideFolder() + u'/' + name;
        if (QFileInfo::exists(target))
            target += u'.' + QString::number(QDateTime::currentMSecsSinceEpoch());
        if (QFile::rename(dir.filePath(name), target))
            moved.append(target);
        else
            SystemLog::write(u"AppManifestStore.setAside: can't move "_s + dir.filePath(name) + u" to "_s + target);
    }
    return moved;
}

std::vector<AppMoveManifest> AppManifestStore::loadAll()
{
    return readManifests(folder());
}

QFuture<std::vector<AppMoveManifest>> AppManifestStore::loadAllInBackground()
{
    return QtConcurrent::run(&engineWorkers(), [folder = folder()] { return readManifests(folder); });
}

std::optional<QString> AppManifestStore::copyOwnedElsewhere(const QUuid &id, const QString &nvmePath)
{
    const std::vector<AppMoveManifest> records = loadAll();
    for (AppMoveManifest record : records) {
        if (record.id == id) {
            record.nvmePath = nvmePath;
            return ::copyOwnedElsewhere(record, records);
        }
    }
    return u"no record of this move is left"_s;
}

std::vector<AppMoveManifest> AppManifestStore::readManifests(const QString &folder)
{
    std::vector<AppMoveManifest> manifests;
    const QDir dir(folder);
    // Unsorted: equal start times keep the order of the listing.
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.endsWith(u".json"_s))
            continue;
        // Not through a link, never a FIFO or device, never past the size limit.
        Result<QByteArray, FileError> bytes = StoreFileReader::read(dir.filePath(name), kMaximumFileSize);
        if (!bytes)
            continue;
        std::optional<AppMoveManifest> manifest = AppMoveManifest::decode(bytes.value());
        if (!manifest)
            continue;
        if (manifest->version <= 1) {
            manifest->version = AppMoveManifest::kCurrentVersion;
            manifest->migratedFromV1 = true;
        }
        manifests.push_back(std::move(*manifest));
    }
    std::stable_sort(manifests.begin(), manifests.end(), [](const AppMoveManifest &a, const AppMoveManifest &b) {
        return a.startedAt > b.startedAt;
    });
    return manifests;
}
