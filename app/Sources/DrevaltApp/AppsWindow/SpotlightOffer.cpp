/*
 * Decides whether a move gets the Spotlight offer, with the cheap answers given at once and the
 * slow checks sent to a worker thread. The set of drives is read and written without a lock, so it
 * must stay on the main thread.
 */
#include "AppsWindow/SpotlightOffer.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Space/SpotlightHelper.h"

namespace
{

QSet<QString> &movedAnywayDrives()
{
    static QSet<QString> drives;
    return drives;
}

QThreadPool &checkPool()
{
    // Never deleted, so quitting does not wait in the pool's destructor for a running check.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

} // namespace

namespace SpotlightOffer
{

bool holdsAtLeast(const QString &folder, int threshold)
{
    int count = 0;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (count < threshold && entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        // A link counts as one entry even when it points to a folder.
        if (entry.isSymLink() || !entry.isDir())
            ++count;
    }
    return count >= threshold;
}

QFuture<bool> shouldOffer(const QString &bundle, const QString &volume)
{
    if (volume.isEmpty() || movedAnywayDrives().contains(volume))
        return QtFuture::makeReadyFuture(false);
    return QtConcurrent::run(&checkPool(), [bundle, volume] {
        // The drive is asked only when the count is reached, and no answer counts as indexing off.
        return holdsAtLeast(bundle, kFileThreshold) && SpotlightHelper::indexingEnabled(volume).value_or(false);
    });
}

void rememberMoveAnyway(const QString &volume)
{
    if (!volume.isEmpty())
        movedAnywayDrives().insert(volume);
}

} // namespace SpotlightOffer
