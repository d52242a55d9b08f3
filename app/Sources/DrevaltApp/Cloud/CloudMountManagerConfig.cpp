// The combine remote, the reachability probe, this computer's folder on the drive and the
// server's cache folder.
#include "Cloud/CloudMountManager.h"

#include <algorithm>
#include <memory>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/AtomicFile.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/DrivePresence.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qsizetype kLogExcerpt = 300;
constexpr qsizetype kSentenceExcerpt = 140;
constexpr const char16_t *kPerMacPrefix = u"VELM-";

QThreadPool &lookupPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

QString CloudMountManager::upstreamsValue(const QList<Entry> &entries, const QString &localRemote)
{
    QStringList items;
    for (const Entry &entry : entries) {
        const QString spec = entry.isLocal ? localRemote + u':' + entry.localPath.value_or(QString())
                                           : entry.remote.value_or(QString()) + u':';
        items.append(u'"' + entry.id + u'=' + spec + u'"');
    }
    return items.join(u' ');
}

QFuture<std::optional<QString>> CloudMountManager::buildConfig(const QString &rclone, const QList<Entry> &entries)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    const QString value = upstreamsValue(entries, m_localRemote);
    auto combine = [this, rclone, value, promise] {
        log(u"combine upstreams: "_s + value);
        const QStringList arguments {
            u"config"_s, u"create"_s, m_combineRemote, u"combine"_s, u"upstreams"_s, value, u"--non-interactive"_s
        };
        thenWhileAlive(run(rclone, arguments), this, [this, promise](const ProcessResult &result) {
            std::optional<QString> failure;
            if (result.status != 0) {
                log(u"combine config rc="_s + QString::number(result.status) + u" — "_s
                    + result.output.left(kLogExcerpt));
                failure = u"Couldn't build the combined drive: "_s + result.output.left(kSentenceExcerpt);
            }
            promise->addResult(failure);
            promise->finish();
        });
    };
    const bool anyLocal = std::any_of(entries.cbegin(), entries.cend(), [](const Entry &e) { return e.isLocal; });
    if (!anyLocal) {
        combine();
    } else {
        thenWhileAlive(run(rclone, { u"config"_s, u"create"_s, m_localRemote, u"local"_s, u"--non-interactive"_s }),
            this,
            [combine](const ProcessResult &) { combine(); });
    }
    return promise->future();
}

QFuture<bool> CloudMountManager::preflight(const QString &remote, const QString &rclone)
{
    return thenWhileAliveResult(
        probeFailure(remote, rclone), this, [](const std::optional<QString> &failure) { return !failure; });
}

QFuture<std::optional<QString>> CloudMountManager::probeFailure(const QString &remote, const QString &rclone)
{
    const QStringList arguments { u"lsf"_s,
        remote + u':',
        u"--dirs-only"_s,
        u"--max-depth"_s,
        u"1"_s,
        u"--timeout"_s,
        u"30s"_s,
        u"--contimeout"_s,
        u"10s"_s,
        u"--low-level-retries"_s,
        u"3"_s,
        u"--retries"_s,
        u"2"_s };
    return thenWhileAliveResult(
        run(rclone, arguments), this, [](const ProcessResult &result) -> std::optional<QString> {
            if (result.status == 0)
                return std::nullopt;
            const QStringList lines = result.output.split(u'\n', Qt::SkipEmptyParts);
            return lines.isEmpty() ? u"rclone exited with code "_s + QString::number(result.status)
                                   : lines.last().trimmed();
        });
}

std::optional<QString> CloudMountManager::drivePathFromStatus()
{
    // An unplugged drive leaves its folder behind: only a mounted drive counts.
    const std::optional<QString> drive = reportedDrivePath();
    if (!drive || drive->isEmpty() || !Platform::isDrivePresent(*drive))
        return std::nullopt;
    return drive;
}

std::optional<QString> CloudMountManager::perMacFolderOnDrive()
{
    const std::optional<QString> drive = drivePathFromStatus();
    if (!drive)
        return std::nullopt;
    // This computer's own folder first: on a drive two computers share, the other's folder may
    // come first in the listing.
    const QString own = perMacFolder(*drive);
    if (QFileInfo(own).isDir())
        return own;
    QDir folder(*drive);
    if (!folder.exists())
        return std::nullopt;
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::NoSort);
    std::optional<QByteArray> first;
    for (const QString &name : names) {
        if (!name.startsWith(QString::fromUtf16(kPerMacPrefix)))
            continue;
        const QByteArray bytes = QFile::encodeName(name);
        if (!first || bytes < *first)
            first = bytes;
    }
    if (!first)
        return std::nullopt;
    return *drive + u'/' + QFile::decodeName(*first);
}

QFuture<void> CloudMountManager::refreshCachedHome()
{
    return thenWhileAlive(QtConcurrent::run(&lookupPool(), [] { return perMacFolderOnDrive(); }),
        this,
        [this](const std::optional<QString> &found) {
            if (found == m_cachedHome)
                return;
            m_cachedHome = found;
            Q_EMIT cachedHomeChanged();
        });
}

QString CloudMountManager::cacheFolder()
{
    const std::optional<QString> drive = drivePathFromStatus();
    if (drive && ::access(QFile::encodeName(*drive).constData(), W_OK) == 0) {
        const QString onDrive = *drive + u"/.velmora-cloud-cache"_s;
        (void)AtomicFile::createFolders(onDrive, 0700);
        if (QFileInfo(onDrive).isDir())
            return onDrive;
    }
    const QString local = QDir::homePath() + u"/.velmora/.cloud-cache"_s;
    (void)AtomicFile::createFolders(local, 0700);
    return local;
}
