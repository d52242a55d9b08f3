/*
 * Sets up the shared ground of the restore point tests: a scaled clock rate, a freshly reset
 * manager whose time is the fixture's now, and helpers that read and write point files on a
 * mounted drive. A test calls plugDrive() first, since the path helpers all start from the drive's
 * path. From then on onDrive() shows what is stored, while reload() makes the manager take it in.
 */
#include "RestorePointsFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "Relocation/MoveManifest.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

void RestorePointsFixture::SetUp()
{
    // Set before the base setup and the manager's reset, so the scale is in place for whatever
    // they start.
    environment.set("VELMORA_TEST_TIME_SCALE", QString::number(kTimeScale));
    MoverFixture::SetUp();
    TimeMachineManager::shared().resetForTesting();
    // The clock reads the member at each call, so a point's completion time can be compared with
    // now exactly.
    TimeMachineManager::shared().setClockForTesting([this] { return now; });
}

void RestorePointsFixture::TearDown()
{
    TimeMachineManager::shared().resetForTesting();
}

bool RestorePointsFixture::plugDrive(qint64 sizeMiB)
{
    // The drive is kept even when it is not available, because the caller reads skipReason() from
    // it after a false.
    drive = std::make_unique<DriveFixture>(DriveFixture::Options { .sizeMiB = sizeMiB });
    if (!drive->isAvailable())
        return false;
    useDrive(*drive);
    return true;
}

QString RestorePointsFixture::perMac() const
{
    return perMacFolder(drive->path());
}

QString RestorePointsFixture::pointsFolder() const
{
    return perMac() + u"/.timemachine/restore-points"_s;
}

QString RestorePointsFixture::pointFile(const QUuid &id) const
{
    return pointsFolder() + u'/' + uuidText(id) + u".json"_s;
}

bool RestorePointsFixture::writePointFile(const QString &name, const QByteArray &bytes) const
{
    return QDir().mkpath(pointsFolder()) && TreeFiles::writeFile(pointsFolder() + u'/' + name, bytes);
}

std::vector<RestorePoint> RestorePointsFixture::onDrive() const
{
    return RestorePointStore::loadAll(pointsFolder());
}

RestorePoint RestorePointsFixture::makePoint(qint64 ageSeconds, int items, RestorePointStatus status)
{
    RestorePoint point;
    point.id = QUuid::createUuid();
    point.batchID = QUuid::createUuid();
    // A larger age means an earlier point: of ages 300 and 100, the one of 100 is the newer.
    point.createdAt = now.addSecs(-ageSeconds);
    point.completedAt = point.createdAt;
    point.status = status;
    point.summary = u"Moved folders"_s;
    for (int i = 0; i < items; ++i) {
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.originalPath = home.file(u"Folder"_s + QString::number(i));
        // The item's own id names the copy, so no two items share a folder. Nothing is created at
        // the original path.
        item.relocatedPath = perMac() + u"/Moved/"_s + uuidText(item.id);
        QDir().mkpath(item.relocatedPath);
        point.items.push_back(item);
    }
    return point;
}

bool RestorePointsFixture::reload()
{
    bool done = false;
    TimeMachineManager::shared().reloadFromStore([&] { done = true; });
    return QTest::qWaitFor([&] { return done; }, kWaitMs);
}

int RestorePointsFixture::debounceMs()
{
    return static_cast<int>(TimeMachineManager::kDebounceSeconds * 1000 * kTimeScale);
}

QByteArray RestorePointsFixture::readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList RestorePointsFixture::filesBelow(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(folder.size() + 1);
    names.sort();
    return names;
}
